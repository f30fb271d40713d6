// Whole load of a big note file as the program loads it (loadNoteFile: read in slices, decoded
// in two halves side by side, line breaks found on the way), next to its parts done one after
// the other: reading the whole file (QFile), decoding it whole (the codec), and the allocation of
// the decoded text with and without its first touch. Checks that the load allocates the text's
// buffer and nothing else of even a quarter of its size (no copy of the file or the text).
//
// Usage: bench_load [MiB] [ascii|accented|cjk|emoji]    (default: 100 accented)
#include "alloccounter.h"
#include "base/largebuffer.h"
#include "codec/textcodec.h"
#include "corpus.h"
#include "notefilereference.h"
#include "notes/noteloader.h"
#include "procstatus.h"
#include "testfiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

constexpr int kRuns = 5;

// Resets the process's peak resident size (VmHWM) to its present size; false where the kernel
// does not allow it.
bool resetPeakResidentSize()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}
constexpr std::size_t kLargeAllocation = std::size_t(1) << 20;

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Timings {
    std::vector<double> ms;
    double best() const { return *std::min_element(ms.begin(), ms.end()); }
    double median() const
    {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

// Throughput (of the file's bytes, at the best time) is shown for whole phases only.
void printRow(const char* phase, const Timings& t, qsizetype fileBytes = 0)
{
    std::printf("| %-36s | %8.1f | %8.1f | ", phase, t.best(), t.median());
    if (fileBytes > 0)
        std::printf("%7.2f |\n", double(fileBytes) / (t.best() * 1e6));
    else
        std::printf("%7s |\n", "");
}

void printAllocations(const char* what, const AllocationCount& count)
{
    std::printf("%s: %ld allocation(s), %d of at least 1 MiB", what, count.calls, count.large);
    for (int i = 0; i < std::min<int>(count.large, count.largeSizes.size()); ++i)
        std::printf("%s%zu", i == 0 ? " (bytes: " : ", ", count.largeSizes[i]);
    std::printf("%s\n", count.large > 0 ? ")" : "");
}

int fail(const char* message)
{
    std::fprintf(stderr, "bench_load: %s\n", message);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    const qsizetype mib = argc > 1 ? std::atoi(argv[1]) : 100;
    CorpusKind kind = CorpusKind::Accented;
    if (argc > 2) {
        const std::array all = {CorpusKind::Ascii, CorpusKind::Accented, CorpusKind::Cjk,
                                CorpusKind::Emoji};
        auto found = std::find_if(all.begin(), all.end(), [&](CorpusKind k) {
            return std::strcmp(corpusName(k), argv[2]) == 0;
        });
        if (found == all.end())
            return fail("usage: bench_load [MiB] [ascii|accented|cjk|emoji]");
        kind = *found;
    }
    if (mib <= 0)
        return fail("usage: bench_load [MiB] [ascii|accented|cjk|emoji]");

    QTemporaryDir dir;
    if (!dir.isValid())
        return fail("cannot create a temporary folder");
    const QString path = dir.filePath(QStringLiteral("note.txt"));
    const QString expected = [&] {
        Corpus corpus = makeCorpus(kind, mib << 20);
        QFile file(path);
        const QByteArray mark("\xEF\xBB\xBF");
        if (!file.open(QIODevice::WriteOnly) || file.write(mark) != mark.size() ||
            file.write(corpus.utf8) != corpus.utf8.size() || !file.flush())
            return QString();
        return corpus.editorText;
    }();
    if (expected.isEmpty())
        return fail("cannot write the test file");
    const qsizetype fileBytes = QFile(path).size();

    Timings load, read, decode, allocate, allocateTouch;
    AllocationCount loadCount, readCount, decodeCount;
    double loadPeakMiB = -1; // the most the load raised the resident size, over the runs
    for (int run = 0; run < kRuns; ++run) {
        const bool peakReset = resetPeakResidentSize();
        const double residentBefore = statusMiB("VmRSS:");
        auto start = Clock::now();
        startCountingAllocations(kLargeAllocation);
        std::optional<LoadedNote> loaded = loadNoteFile(path);
        loadCount = stopCountingAllocations();
        load.ms.push_back(millisecondsSince(start));
        if (peakReset)
            loadPeakMiB = std::max(loadPeakMiB, statusMiB("VmHWM:") - residentBefore);
        if (!loaded || loaded->encoding != TextEncoding::Utf8)
            return fail("loadNoteFile failed");
        if (run == 0 && loaded->store.text(0, loaded->store.length()) != expected)
            return fail("loadNoteFile gives a wrong result");
        loaded.reset();

        start = Clock::now();
        startCountingAllocations(kLargeAllocation);
        QByteArray bytes = readBytes(path);
        readCount = stopCountingAllocations();
        read.ms.push_back(millisecondsSince(start));
        if (bytes.size() != fileBytes)
            return fail("reading the file failed");

        start = Clock::now();
        startCountingAllocations(kLargeAllocation);
        std::optional<DecodedText> decoded = decodeNoteFile(bytes);
        decodeCount = stopCountingAllocations();
        decode.ms.push_back(millisecondsSince(start));
        if (!decoded)
            return fail("decodeNoteFile failed");
        if (run == 0 && (decoded->encoding != TextEncoding::Utf8 || decoded->text != expected))
            return fail("decodeNoteFile gives a wrong result");
        const qsizetype length = decoded->text.size();
        decoded.reset();
        bytes.clear();

        // The bare allocation that decoding makes (room for the longest text), then the first
        // write to each page of the text, which is where a fresh mapping costs its time.
        start = Clock::now();
        QString text(maxDecodedLength(fileBytes - 3, TextEncoding::Utf8), Qt::Uninitialized);
        adviseHugePages(text.data(), text.size() * qsizetype(sizeof(QChar)));
        allocate.ms.push_back(millisecondsSince(start));
        volatile char16_t* data = reinterpret_cast<char16_t*>(text.data());
        for (qsizetype i = 0; i < length; i += 2048)
            data[i] = 0;
        allocateTouch.ms.push_back(millisecondsSince(start));
    }
    Timings total, work;
    for (int run = 0; run < kRuns; ++run) {
        total.ms.push_back(read.ms[run] + decode.ms[run]);
        work.ms.push_back(decode.ms[run] - allocateTouch.ms[run]);
    }

    std::printf("Whole load of a %lld-byte %s note file (UTF-8 with mark, in the page cache), "
                "%d runs\n\n",
                static_cast<long long>(fileBytes), corpusName(kind), kRuns);
    std::printf("| %-36s | %8s | %8s | %7s |\n", "phase", "best ms", "med. ms", "GB/s");
    std::printf("|%s|----------|----------|---------|\n", std::string(38, '-').c_str());
    printRow("load: loadNoteFile", load, fileBytes);
    printRow("read: QFile readAll", read, fileBytes);
    printRow("decode: decodeNoteFile", decode, fileBytes);
    printRow("  of it, allocation: malloc alone", allocate);
    printRow("  of it, allocation + first touch", allocateTouch);
    printRow("  of it, decoding (the rest)", work);
    printRow("read + decode, one after the other", total, fileBytes);
    std::printf("\n");
    if (loadPeakMiB >= 0)
        std::printf("loadNoteFile: peak resident size %.1f MiB above that before the load\n",
                    loadPeakMiB);
    printAllocations("loadNoteFile", loadCount);
    printAllocations("QFile readAll", readCount);
    printAllocations("decodeNoteFile", decodeCount);
    const std::size_t textBytes = std::size_t(expected.size()) * 2;
    // realloc counts as a call: the second is the text's buffer shrinking to the text.
    const auto large = std::count_if(loadCount.largeSizes.begin(),
                                     loadCount.largeSizes.begin() + std::min(loadCount.large, 8),
                                     [&](std::size_t size) { return size >= textBytes / 4; });
    const bool oneAllocation = loadCount.large <= 8 && large <= 2;
    std::printf("The load's only calls for a quarter of the text's size (%zu bytes) or more are "
                "the text's buffer and its shrinking: %s\n",
                textBytes, oneAllocation ? "yes" : "NO");
    return oneAllocation ? 0 : 1;
}
