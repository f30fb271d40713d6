// Saving a big note from an editor: time and the memory that the save needs on top of the
// loaded editor (peak resident set during the save less the resident set before it). The
// streamed save is compared with encoding a whole copy of the text into one buffer.
// Usage: bench_save [MiB]    (default: 100); run on the offscreen platform.
#include "codec/textcodec.h"
#include "corpus.h"
#include "files/fileservices.h"
#include "notes/noteeditor.h"
#include "procstatus.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace
{

using Clock = std::chrono::steady_clock;

// Sets the peak resident set back to the current one.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void measure(const char* name, const std::function<bool()>& save)
{
    resetPeak();
    const double before = statusMiB("VmRSS:");
    const auto start = Clock::now();
    const bool saved = save();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("| %-28s | %8.1f | %10.1f | %s\n", name, ms, statusMiB("VmHWM:") - before,
                saved ? "" : "FAILED");
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const qsizetype mib = argc > 1 ? std::atoi(argv[1]) : 100;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("note.txt"));
    {
        const Corpus corpus = makeCorpus(CorpusKind::Accented, mib << 20);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("\xEF\xBB\xBF") != 3 ||
            file.write(corpus.utf8) != corpus.utf8.size())
            return 1;
    }
    NoteEditor memo;
    if (!memo.Lines.LoadFromFile(path))
        return 1;
    const QByteArray original = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    std::printf("Save of a %lld MiB UTF-8 note (editor loaded: %.0f MiB resident)\n",
                static_cast<long long>(mib), statusMiB("VmRSS:"));
    std::printf("| %-28s | %8s | %10s |\n", "save", "ms", "extra MiB");
    measure("streamed from the text store", [&] { return memo.Lines.SaveToFile(path); });
    measure("whole copy, one buffer", [&] {
        return replaceFileContent(path, encodeNoteFile(memo.toPlainText(), memo.Lines.Encoding));
    });
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.readAll() != original) {
        std::fprintf(stderr, "bench_save: the saved file differs from the loaded one\n");
        return 1;
    }
    return 0;
}
