#include "heightmapmodel.h"
#include "textmodel/heightmap.h"

#include <QTest>
#include <random>

using Lengths = std::vector<qint64>;

namespace
{

// Random steps over lengths that are mostly short, sometimes a few rows, now and then beyond the
// counted lengths or the narrow storage; inserts and removes of a few lines and, now and then,
// of whole blocks.
class StepSource
{
public:
    explicit StepSource(quint64 seed) : m_random(seed) {}

    qint64 below(qint64 n) { return std::uniform_int_distribution<qint64>(0, n - 1)(m_random); }

    qint64 length()
    {
        const qint64 kind = below(100);
        if (kind < 70)
            return below(121);
        if (kind < 90)
            return below(1001);
        if (kind < 98)
            return below(6001);
        return 60000 + below(20001);
    }

    Lengths lengths(qint64 count)
    {
        Lengths result;
        for (qint64 i = 0; i < count; ++i)
            result.push_back(length());
        return result;
    }

    qint64 count() { return below(10) == 0 ? 1 + below(500) : 1 + below(3); }

    HeightMapStep next(const HeightMap& map)
    {
        const qint64 n = map.lineCount();
        const qint64 kind = n == 0 ? 60 : below(100);
        HeightMapStep s;
        if (kind < 35) {
            s.kind = HeightMapStep::Measure;
            s.line = below(n);
            s.value = 1 + below(map.rowsOfLine(s.line) + 3);
        } else if (kind < 55) {
            s.kind = HeightMapStep::ChangeLength;
            s.line = below(n);
            s.value = below(2) == 0 ? std::max<qint64>(0, length() / 50) : length();
        } else if (kind < 75) {
            s.kind = HeightMapStep::Insert;
            s.line = below(n + 1);
            s.lengths = lengths(count());
        } else if (kind < 95) {
            s.kind = HeightMapStep::Remove;
            s.line = below(n);
            s.value = std::min(count(), n - s.line);
        } else {
            s.kind = HeightMapStep::Rewrap;
            s.value = 1 + below(200);
        }
        return s;
    }

private:
    std::mt19937_64 m_random;
};

} // namespace

class TestHeightMap : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The estimate of all lines is exactly the sum of ceil(length / charsPerRow), at least one
    // row a line, at the first width and after a rewrap to another.
    void estimatesAddUp_data()
    {
        QTest::addColumn<Lengths>("lengths");
        QTest::addColumn<int>("charsPerRow");
        QTest::addColumn<qint64>("rows");
        QTest::addColumn<int>("newCharsPerRow");
        QTest::addColumn<qint64>("newRows");
        QTest::newRow("none") << Lengths{} << 10 << 0LL << 3 << 0LL;
        QTest::newRow("one row each") << Lengths{0, 1, 5, 10} << 10 << 4LL << 5 << 5LL;
        QTest::newRow("wrapped") << Lengths{11, 20, 21, 100} << 10 << 17LL << 100 << 4LL;
        QTest::newRow("one unit a row") << Lengths{3, 0, 3} << 1 << 7LL << 2 << 5LL;
        QTest::newRow("long and wide lines")
            << Lengths{70000, 5000, 1, 4095, 4096} << 80 << 875LL + 63 + 1 + 52 + 52 << 4096
            << 18LL + 2 + 1 + 1 + 1;
        QTest::newRow("no width") << Lengths{7, 8} << 0 << 15LL << -4 << 15LL;
    }
    void estimatesAddUp()
    {
        QFETCH(Lengths, lengths);
        QFETCH(int, charsPerRow);
        QFETCH(qint64, rows);
        QFETCH(int, newCharsPerRow);
        QFETCH(qint64, newRows);
        HeightMap map;
        map.reset(lengths, charsPerRow);
        QCOMPARE(map.totalRows(), rows);
        map.rewrap(newCharsPerRow);
        QCOMPARE(map.totalRows(), newRows);
        HeightMapModel model;
        model.reset(lengths, newCharsPerRow);
        QCOMPARE(compareHeightMap(map, model), QString());
    }

    // A measured line keeps its rows through a change of less than a row's worth of units and
    // is estimated again after a larger one.
    void lengthChangeKeepsOrDropsTheMeasurement_data()
    {
        QTest::addColumn<qint64>("newLength");
        QTest::addColumn<qint64>("rows");
        QTest::newRow("typed") << 45LL << 5LL;
        QTest::newRow("almost a row more") << 59LL << 5LL;
        QTest::newRow("a row more") << 60LL << 3LL;
        QTest::newRow("almost a row less") << 21LL << 5LL;
        QTest::newRow("a row less") << 20LL << 1LL;
        QTest::newRow("pasted") << 100000LL << 5000LL;
    }
    void lengthChangeKeepsOrDropsTheMeasurement()
    {
        QFETCH(qint64, newLength);
        QFETCH(qint64, rows);
        HeightMap map;
        map.reset(Lengths{0, 40, 0}, 20); // empty neighbours: the estimate is line 1's own
        map.setMeasured(1, 5);
        map.lineLengthChanged(1, newLength);
        QCOMPARE(map.rowsOfLine(1), rows);
        QCOMPARE(map.totalRows(), rows + 2);
        QCOMPARE(map.lineAtRow(rows + 1).line, 2LL);
    }

    // An empty map has no rows; lines can be added to it and all removed again.
    void emptyMap()
    {
        HeightMap map;
        QCOMPARE(map.totalRows(), 0LL);
        QCOMPARE(map.lineAtRow(3), HeightMap::Position{});
        QCOMPARE(map.anchorRow({2, 1}), 0LL);
        map.insertLines(0, Lengths{25, 0});
        map.rewrap(10);
        QCOMPARE(map.totalRows(), 4LL);
        map.setMeasured(0, 2);
        map.removeLines(0, 2);
        QCOMPARE(map.lineCount(), 0LL);
        QCOMPARE(map.totalRows(), 0LL);
        map.insertLines(0, Lengths{5});
        QCOMPARE(map.totalRows(), 1LL);
        QVERIFY(!map.isMeasured(0));
    }

    // What the view does on a resize: every line is estimated again, then the lines shown are
    // laid out one by one from the top, and after each the top line stays where it is.
    void resizeKeepsTheTopLine()
    {
        StepSource source(7);
        const Lengths lengths = source.lengths(20000);
        HeightMap map;
        map.reset(lengths, 40);
        HeightMapModel model;
        model.reset(lengths, 40);
        const HeightMap::Position top = map.lineAtRow(map.totalRows() / 2 + 1);
        map.rewrap(90);
        model.rewrap(90);
        for (qint64 line = top.line; line < top.line + 50; ++line) {
            const qint64 rows = (lengths[line] + 89) / 90 + 1;
            HeightMapStep s{HeightMapStep::Measure, line, rows, {}};
            QCOMPARE(playHeightMapStep(map, model, s, map.anchorRow(top)), QString());
            QCOMPARE(map.lineAtRow(map.anchorRow(top)).line, top.line);
        }
        QCOMPARE(compareHeightMap(map, model, 97), QString());
    }

    // Seeded random runs of measurements, edits and width changes against the vector model,
    // with the anchor checked at a random top row after every step.
    void randomRunsMatchTheModel_data()
    {
        QTest::addColumn<quint64>("seed");
        QTest::addColumn<qint64>("initialLines");
        QTest::newRow("empty start") << quint64(1) << 0LL;
        QTest::newRow("one line") << quint64(2) << 1LL;
        QTest::newRow("a few blocks") << quint64(3) << 1500LL;
        QTest::newRow("many blocks") << quint64(4) << 6000LL;
        QTest::newRow("many blocks again") << quint64(5) << 6000LL;
    }
    void randomRunsMatchTheModel()
    {
        QFETCH(quint64, seed);
        QFETCH(qint64, initialLines);
        StepSource source(seed);
        const Lengths lengths = source.lengths(initialLines);
        const int charsPerRow = int(1 + source.below(120));
        HeightMap map;
        map.reset(lengths, charsPerRow);
        HeightMapModel model;
        model.reset(lengths, charsPerRow);
        for (int step = 0; step < 3000; ++step) {
            const HeightMapStep s = source.next(map);
            const qint64 top = map.totalRows() > 0 ? source.below(map.totalRows()) : 0;
            const QString anchorError = playHeightMapStep(map, model, s, top);
            QVERIFY2(anchorError.isEmpty(), qPrintable(QString::number(step) + u' ' + anchorError));
            const qint64 stride = step % 250 == 0 ? 1 : 1 + map.lineCount() / 23;
            const QString error = compareHeightMap(map, model, stride);
            QVERIFY2(error.isEmpty(), qPrintable(QString::number(step) + u' ' + error));
        }
        QCOMPARE(compareHeightMap(map, model), QString());
    }
};

QTEST_GUILESS_MAIN(TestHeightMap)
#include "tst_heightmap.moc"
