// Any sequence of measurements, edits and width changes leaves the height map equal to the
// plain vector model, with the line at the top of the view kept in place.
#include "heightmapmodel.h"
#include "textmodel/heightmap.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

namespace
{

void check(const QString& error)
{
    if (!error.isEmpty()) {
        std::fprintf(stderr, "fuzz_heightmap: %s\n", qPrintable(error));
        std::abort();
    }
}

qint64 lengthFrom(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return in.ConsumeIntegralInRange<qint64>(0, 8);
    case 1:
        return in.ConsumeIntegralInRange<qint64>(0, 300);
    case 2:
        return in.ConsumeIntegralInRange<qint64>(0, 5000);
    default:
        return in.ConsumeIntegralInRange<qint64>(60000, 70000);
    }
}

std::vector<qint64> lengthsFrom(FuzzedDataProvider& in, qint64 maxCount)
{
    std::vector<qint64> lengths(std::size_t(in.ConsumeIntegralInRange<qint64>(0, maxCount)));
    for (qint64& length : lengths)
        length = lengthFrom(in);
    return lengths;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const int charsPerRow = in.ConsumeIntegralInRange(0, 100);
    const std::vector<qint64> lengths = lengthsFrom(in, 700);
    HeightMap map;
    map.reset(lengths, charsPerRow);
    HeightMapModel model;
    model.reset(lengths, charsPerRow);
    check(compareHeightMap(map, model));
    while (in.remaining_bytes() > 0) {
        const qint64 n = map.lineCount();
        HeightMapStep s;
        s.kind = HeightMapStep::Kind(in.ConsumeIntegralInRange(0, 4));
        if (n == 0 && s.kind != HeightMapStep::Rewrap)
            s.kind = HeightMapStep::Insert;
        s.line = in.ConsumeIntegralInRange<qint64>(0, std::max<qint64>(0, n - 1));
        switch (s.kind) {
        case HeightMapStep::Measure:
            s.value = in.ConsumeIntegralInRange<qint64>(0, 3000);
            break;
        case HeightMapStep::Rewrap:
            s.value = in.ConsumeIntegralInRange(-1, 300);
            break;
        case HeightMapStep::Insert:
            s.line = in.ConsumeIntegralInRange<qint64>(0, n);
            s.lengths = lengthsFrom(in, in.ConsumeBool() ? 3 : 600);
            break;
        case HeightMapStep::Remove:
            s.value = in.ConsumeIntegralInRange<qint64>(0, n - s.line);
            break;
        case HeightMapStep::ChangeLength:
            s.value = lengthFrom(in);
            break;
        }
        const qint64 top = in.ConsumeIntegralInRange<qint64>(0, map.totalRows());
        check(playHeightMapStep(map, model, s, top));
        check(compareHeightMap(map, model, 1 + map.lineCount() / 16));
    }
    check(compareHeightMap(map, model));
    return 0;
}
