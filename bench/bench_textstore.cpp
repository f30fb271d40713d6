// The editor's text store on a 100 MB note: adopting the decoded text (the line scan), typing
// at the start, the middle and the end, edits alternating between the two ends, line lookups
// after many edits, and visiting the whole text as spans. Times per operation as median and
// 99th percentile; memory as resident set.
// Usage: bench_textstore [million units]    (default: 100, about 1.3 M lines)
#include "procstatus.h"
#include "textmodel/textstore.h"

#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Lines of 60 to 100 units of lower-case words, each ending in a line break.
std::unique_ptr<char16_t[]> makeText(qint64 length)
{
    std::unique_ptr<char16_t[]> text =
        std::make_unique_for_overwrite<char16_t[]>(std::size_t(length));
    quint64 state = 1;
    const auto next = [&state](unsigned below) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return unsigned(state >> 33) % below;
    };
    qint64 i = 0;
    while (i < length) {
        const qint64 end = std::min(length - 1, i + 60 + next(41));
        while (i < end)
            text[std::size_t(i++)] = next(6) ? char16_t(u'a' + next(26)) : u' ';
        text[std::size_t(i++)] = u'\n';
    }
    return text;
}

void report(const char* name, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const auto at = [&times](double fraction) {
        return times[std::min(times.size() - 1, std::size_t(fraction * double(times.size())))];
    };
    std::printf("| %-40s | %8zu | %10.2f | %10.2f | %10.2f |\n", name, times.size(), at(0.5) * 1000,
                at(0.99) * 1000, times.back() * 1000);
}

template <typename Operation> std::vector<double> timeEach(int count, Operation operation)
{
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        operation(i);
        times.push_back(msSince(start));
    }
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    const qint64 length = qint64(argc > 1 ? std::atoi(argv[1]) : 100) * 1000 * 1000;
    std::unique_ptr<char16_t[]> units = makeText(length);
    const double generated = statusMiB("VmRSS:");

    const long faults = minorFaults();
    auto start = Clock::now();
    TextStore store = TextStore::fromBuffer(std::move(units), length);
    const double adoptMs = msSince(start);
    const long adoptFaults = minorFaults() - faults;
    std::printf("Text store, %.1f M units (%.0f MiB), %.2f M lines\n", double(length) / 1e6,
                double(length) * 2 / (1 << 20), double(store.lineCount()) / 1e6);
    std::printf("adopt (line scan): %.1f ms, %ld page faults, resident %.0f MiB -> %.0f MiB\n\n",
                adoptMs, adoptFaults, generated, statusMiB("VmRSS:"));

    std::printf("| %-40s | %8s | %10s | %10s | %10s |\n", "operation", "count", "median us",
                "p99 us", "max us");
    for (const auto& [name, at] : {std::pair{"typing 1000 units at the start", qint64(0)},
                                   std::pair{"typing 1000 units in the middle", length / 2},
                                   std::pair{"typing 1000 units at the end", qint64(-1)}}) {
        const qint64 from = at < 0 ? store.length() : at;
        report(name, timeEach(1000, [&, from](int i) {
                   store.insert(from + i, u"x", TextSelection{from + i, from + i});
               }));
    }
    report("Enter, alternating between the ends",
           timeEach(1000, [&](int i) { store.insert(i % 2 ? store.length() : 0, u"\n"); }));
    report("typing, alternating between the ends",
           timeEach(1000, [&](int i) { store.insert(i % 2 ? store.length() : 0, u"y"); }));
    report("Backspace, alternating between the ends",
           timeEach(1000, [&](int i) { store.remove(i % 2 ? store.length() - 1 : 0, 1); }));

    // Edits all over the text, then lookups in the many pieces they made.
    quint64 state = 7;
    const auto random = [&state](qint64 below) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return qint64((state >> 11) % quint64(below));
    };
    report("insert at random offsets",
           timeEach(20000, [&](int) { store.insert(random(store.length() + 1), u"z\n"); }));
    report("remove at random offsets",
           timeEach(20000, [&](int) { store.remove(random(store.length() - 10), 3); }));
    report("lineOfOffset after 45000 edits", timeEach(100000, [&](int) {
               volatile qint64 line = store.lineOfOffset(random(store.length() + 1));
               Q_UNUSED(line);
           }));
    report("lineStart after 45000 edits", timeEach(100000, [&](int) {
               volatile qint64 offset = store.lineStart(random(store.lineCount()));
               Q_UNUSED(offset);
           }));
    report("undo", timeEach(1000, [&](int) { store.undo(); }));
    report("redo", timeEach(1000, [&](int) { store.redo(); }));

    start = Clock::now();
    qint64 spans = 0;
    quint64 sum = 0;
    store.forEachSpan(0, store.length(), [&](QStringView span) {
        ++spans;
        sum += span.front().unicode();
    });
    std::printf("\nforEachSpan over the whole text: %.1f ms, %lld spans\n", msSince(start),
                static_cast<long long>(spans));
    std::printf("peak resident %.0f MiB, now %.0f MiB\n", statusMiB("VmHWM:"), statusMiB("VmRSS:"));
    return sum == 0; // keeps the visit from being optimised away
}
