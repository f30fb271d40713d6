// The editor's height map at the size of a 100 MB note: 1.3 M lines of about 80 units. Building
// it, lookups between line and row, a resize with the 50 lines in view laid out, and edits.
#include "textmodel/heightmap.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <random>
#include <vector>

namespace
{

constexpr qint64 kLines = 1'300'000;
constexpr int kCharsPerRow = 60;

// Line lengths of prose: mostly 60 to 100 units, some empty, now and then a long paragraph.
const std::vector<qint64>& noteLengths()
{
    static const std::vector<qint64> lengths = [] {
        std::mt19937_64 random(1);
        std::vector<qint64> result(kLines);
        for (qint64& length : result) {
            const auto pick = random() % 100;
            length = pick < 10   ? 0
                     : pick < 98 ? 60 + qint64(random() % 41)
                                 : qint64(random() % 2000);
        }
        return result;
    }();
    return lengths;
}

HeightMap builtMap()
{
    HeightMap map;
    map.reset(noteLengths(), kCharsPerRow);
    return map;
}

void build(benchmark::State& state)
{
    const auto& lengths = noteLengths();
    for (auto _ : state) {
        const std::size_t before = mallinfo2().uordblks;
        HeightMap map;
        map.reset(lengths, kCharsPerRow);
        state.counters["heap_MiB"] = double(mallinfo2().uordblks - before) / (1 << 20);
        benchmark::DoNotOptimize(map.totalRows());
    }
}

void rowOfLine(benchmark::State& state)
{
    HeightMap map = builtMap();
    // Half the lines measured, as after scrolling through half the text.
    for (qint64 line = 0; line < kLines; line += 2)
        map.setMeasured(line, 2);
    std::mt19937_64 random(2);
    for (auto _ : state)
        benchmark::DoNotOptimize(map.rowOfLine(qint64(random() % kLines)));
}

void lineAtRow(benchmark::State& state)
{
    HeightMap map = builtMap();
    for (qint64 line = 0; line < kLines; line += 2)
        map.setMeasured(line, 2);
    std::mt19937_64 random(3);
    const quint64 rows = quint64(map.totalRows());
    for (auto _ : state)
        benchmark::DoNotOptimize(map.lineAtRow(qint64(random() % rows)));
}

// One resize as the view does it: every line estimated again at the new width, the 50 lines
// in view laid out, the top line kept in place.
void resize(benchmark::State& state)
{
    HeightMap map = builtMap();
    for (qint64 line = 0; line < kLines; line += 2)
        map.setMeasured(line, 2);
    const HeightMap::Position top = map.lineAtRow(map.totalRows() / 2);
    int charsPerRow = kCharsPerRow;
    for (auto _ : state) {
        charsPerRow = charsPerRow == kCharsPerRow ? kCharsPerRow + 7 : kCharsPerRow;
        map.rewrap(charsPerRow);
        for (qint64 line = top.line; line < top.line + 50; ++line)
            map.setMeasured(line, 1 + noteLengths()[std::size_t(line)] / charsPerRow);
        benchmark::DoNotOptimize(map.anchorRow(top));
    }
}

// Typing: a line's length changes and it is measured again; Return: a line is inserted and
// later removed; both at random places.
void typing(benchmark::State& state)
{
    HeightMap map = builtMap();
    std::mt19937_64 random(4);
    for (auto _ : state) {
        const qint64 line = qint64(random() % kLines);
        map.lineLengthChanged(line, 81);
        map.setMeasured(line, 2);
    }
}

void insertAndRemoveLine(benchmark::State& state)
{
    HeightMap map = builtMap();
    std::mt19937_64 random(5);
    const std::vector<qint64> one{40};
    for (auto _ : state) {
        const qint64 line = qint64(random() % kLines);
        map.insertLines(line, one);
        map.removeLines(qint64(random() % kLines), 1);
    }
}

// A paste of 10 000 lines in the middle, and its undo.
void pasteAndUndo(benchmark::State& state)
{
    HeightMap map = builtMap();
    const std::vector<qint64> pasted(10'000, 80);
    for (auto _ : state) {
        map.insertLines(kLines / 2, pasted);
        map.removeLines(kLines / 2, qint64(pasted.size()));
    }
}

} // namespace

BENCHMARK(build)->Unit(benchmark::kMillisecond);
BENCHMARK(rowOfLine);
BENCHMARK(lineAtRow);
BENCHMARK(resize)->Unit(benchmark::kMicrosecond);
BENCHMARK(typing);
BENCHMARK(insertAndRemoveLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(pasteAndUndo)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
