// Throughput of the note codec next to Qt's codecs, glibc iconv and memcpy, in bytes per second
// of the file body. Names are operation/implementation/corpus/size; bench/report.py turns the
// JSON output into a table of ratios.
#include "codec/textcodec.h"
#include "corpus.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <array>
#include <benchmark/benchmark.h>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr std::array kKinds = {CorpusKind::Ascii, CorpusKind::Accented, CorpusKind::Cjk,
                               CorpusKind::Emoji};
constexpr std::array<qsizetype, 2> kSizes = {qsizetype(1) << 20, qsizetype(64) << 20};

// Benchmarks run in registration order, grouped by corpus, so one corpus at a time is held and
// each is generated once.
const Corpus& corpusFor(CorpusKind kind, qsizetype bytes)
{
    static std::unique_ptr<Corpus> current;
    static CorpusKind currentKind;
    static qsizetype currentBytes = -1;
    if (!current || currentKind != kind || currentBytes != bytes) {
        current.reset();
        current = std::make_unique<Corpus>(makeCorpus(kind, bytes));
        currentKind = kind;
        currentBytes = bytes;
    }
    return *current;
}

// A preallocated output buffer with its pages already mapped, so that competitors that write
// into caller memory are timed without page faults.
template <typename Buffer> Buffer touchedBuffer(qsizetype size)
{
    Buffer buffer(size, Qt::Uninitialized);
    std::memset(static_cast<void*>(buffer.data()), 0, size * sizeof(*buffer.data()));
    return buffer;
}

void memcpyBytes(benchmark::State& state, const QByteArray& bytes)
{
    auto out = touchedBuffer<QByteArray>(bytes.size());
    for (auto _ : state) {
        std::memcpy(out.data(), bytes.constData(), bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void decodeOurs(benchmark::State& state, const QByteArray& body, TextEncoding encoding,
                const QString& expected)
{
    if (decodeNoteText(body, encoding) != expected) {
        state.SkipWithError("decodeNoteText gives a wrong result");
        return;
    }
    for (auto _ : state) {
        auto text = decodeNoteText(body, encoding);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}

void loadOurs(benchmark::State& state, const Corpus& c)
{
    decodeOurs(state, c.utf8, TextEncoding::Utf8, c.editorText);
}

// The same decoding into a preallocated buffer, as the competitors below get: the difference
// to loadOurs is the allocation and first touch of the result.
void loadOursInto(benchmark::State& state, const Corpus& c)
{
    auto out = touchedBuffer<QString>(maxDecodedLength(c.utf8.size(), TextEncoding::Utf8));
    auto* units = reinterpret_cast<char16_t*>(out.data());
    for (auto _ : state) {
        const qsizetype length = decodeNoteTextInto(c.utf8, TextEncoding::Utf8, units);
        if (length != c.editorText.size()) {
            state.SkipWithError("decodeNoteTextInto gives a wrong length");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * c.utf8.size());
}

void loadQt(benchmark::State& state, const Corpus& c)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    auto out = touchedBuffer<QString>(decoder.requiredSpace(c.utf8.size()));
    for (auto _ : state) {
        QChar* end = decoder.appendToBuffer(out.data(), c.utf8);
        if (decoder.hasError()) {
            state.SkipWithError("QStringDecoder reports an error");
            break;
        }
        benchmark::DoNotOptimize(end);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * c.utf8.size());
}

// QString::fromUtf8 allocates its result, as decodeNoteText does: shown for comparison.
void loadQtAllocating(benchmark::State& state, const Corpus& c)
{
    for (auto _ : state) {
        QString text = QString::fromUtf8(c.utf8);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * c.utf8.size());
}

void loadIconv(benchmark::State& state, const Corpus& c)
{
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    if (cd == iconv_t(-1)) {
        state.SkipWithError("iconv_open failed");
        return;
    }
    auto out = touchedBuffer<QByteArray>(c.utf8.size() * 2);
    for (auto _ : state) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(c.utf8.constData());
        std::size_t inLeft = c.utf8.size();
        char* outPtr = out.data();
        std::size_t outLeft = out.size();
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == std::size_t(-1)) {
            state.SkipWithError("iconv failed");
            break;
        }
        benchmark::DoNotOptimize(outPtr);
        benchmark::ClobberMemory();
    }
    iconv_close(cd);
    state.SetBytesProcessed(state.iterations() * c.utf8.size());
}

void loadMemcpy(benchmark::State& state, const Corpus& c)
{
    memcpyBytes(state, c.utf8);
}

// The save path is measured in bytes of the file written (the UTF-8 body).
void saveOurs(benchmark::State& state, const Corpus& c)
{
    const QByteArray file = encodeNoteFile(c.editorText, TextEncoding::Utf8);
    if (!file.startsWith("\xEF\xBB\xBF") || QByteArrayView(file).sliced(3) != c.utf8) {
        state.SkipWithError("encodeNoteFile gives a wrong result");
        return;
    }
    for (auto _ : state) {
        auto bytes = encodeNoteFile(c.editorText, TextEncoding::Utf8);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * c.utf8.size());
}

void saveOursInto(benchmark::State& state, const Corpus& c)
{
    auto out = touchedBuffer<QByteArray>(maxEncodedLength(c.editorText.size(), TextEncoding::Utf8));
    for (auto _ : state) {
        const qsizetype length = encodeNoteTextInto(c.editorText, TextEncoding::Utf8, out.data());
        if (length != c.utf8.size()) {
            state.SkipWithError("encodeNoteTextInto gives a wrong length");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * c.utf8.size());
}

// Qt's encoder gets the text with CR LF breaks, so both write the same bytes.
void saveQt(benchmark::State& state, const Corpus& c)
{
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    auto out = touchedBuffer<QByteArray>(encoder.requiredSpace(c.crlfText.size()));
    for (auto _ : state) {
        char* end = encoder.appendToBuffer(out.data(), c.crlfText);
        if (encoder.hasError()) {
            state.SkipWithError("QStringEncoder reports an error");
            break;
        }
        benchmark::DoNotOptimize(end);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * c.utf8.size());
}

void saveMemcpy(benchmark::State& state, const Corpus& c)
{
    memcpyBytes(state, c.utf8);
}

void utf16leOurs(benchmark::State& state, const Corpus& c)
{
    decodeOurs(state, c.utf16le, TextEncoding::Utf16LE, c.editorText);
}

void utf16beOurs(benchmark::State& state, const Corpus& c)
{
    decodeOurs(state, c.utf16be, TextEncoding::Utf16BE, c.editorText);
}

// UTF-16BE into a preallocated buffer, as memcpy gets it.
void utf16beOursInto(benchmark::State& state, const Corpus& c)
{
    auto out = touchedBuffer<QString>(maxDecodedLength(c.utf16be.size(), TextEncoding::Utf16BE));
    auto* units = reinterpret_cast<char16_t*>(out.data());
    for (auto _ : state) {
        const qsizetype length = decodeNoteTextInto(c.utf16be, TextEncoding::Utf16BE, units);
        if (length != c.editorText.size()) {
            state.SkipWithError("decodeNoteTextInto gives a wrong length");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * c.utf16be.size());
}

void utf16Memcpy(benchmark::State& state, const Corpus& c)
{
    memcpyBytes(state, c.utf16le);
}

struct Case {
    const char* name;
    void (*run)(benchmark::State&, const Corpus&);
};

constexpr std::array<Case, 14> kCases = {{
    {"load/quillmar", loadOurs},
    {"load/quillmar-into", loadOursInto},
    {"load/qt", loadQt},
    {"load/fromutf8", loadQtAllocating},
    {"load/iconv", loadIconv},
    {"load/memcpy", loadMemcpy},
    {"save/quillmar", saveOurs},
    {"save/quillmar-into", saveOursInto},
    {"save/qt", saveQt},
    {"save/memcpy", saveMemcpy},
    {"utf16le/quillmar", utf16leOurs},
    {"utf16be/quillmar", utf16beOurs},
    {"utf16be/quillmar-into", utf16beOursInto},
    {"utf16/memcpy", utf16Memcpy},
}};

void registerBenchmarks()
{
    for (qsizetype size : kSizes) {
        for (CorpusKind kind : kKinds) {
            for (const Case& c : kCases) {
                const std::string name = std::string(c.name) + '/' + corpusName(kind) + '/' +
                                         std::to_string(size >> 20) + "MiB";
                benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                    c.run(state, corpusFor(kind, size));
                })->Unit(benchmark::kMillisecond);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Defaults: a short minimum time keeps the whole run within a few minutes, and the median
    // of three repetitions steadies it on a shared machine. Flags given later override them.
    std::vector<char*> args(argv, argv + argc);
    std::array<std::string, 3> defaults = {"--benchmark_min_time=0.1", "--benchmark_repetitions=3",
                                           "--benchmark_display_aggregates_only=true"};
    for (std::string& flag : defaults)
        args.insert(args.begin() + 1, flag.data());
    int count = static_cast<int>(args.size());

    registerBenchmarks();
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
