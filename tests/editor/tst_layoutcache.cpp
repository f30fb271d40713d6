// The editor's layout cache: least recently used out first, by count and by units of text,
// and the units it counts stay those of the layouts it holds through every way of dropping.

#include "editor/layoutcache.h"

#include <QTest>

namespace
{

// The layout is given a text but no lines: what counts here is the key it is stored under and the
// length of that text, which is the measure of units().
std::unique_ptr<QTextLayout> layoutOf(qsizetype units)
{
    return std::make_unique<QTextLayout>(QString(units, u'x'));
}

} // namespace

class TestLayoutCache : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void evictsLeastRecentlyUsed_data()
    {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("budget");
        QTest::addColumn<int>("units");
        // Three inserts of 10 units stay far below the budget, so the capacity of 2 forces one
        // out. In the next row 512 layouts are allowed, but three of 4000 make 12000, over 9000,
        // and two make 8000, which fits.
        QTest::newRow("by count") << 2 << 1'000'000 << 10;
        QTest::newRow("by units") << 512 << 9000 << 4000;
    }

    void evictsLeastRecentlyUsed()
    {
        QFETCH(int, capacity);
        QFETCH(int, budget);
        QFETCH(int, units);
        LayoutCache cache(std::size_t(capacity), budget);
        cache.insert({0, 0}, layoutOf(units));
        cache.insert({1, 0}, layoutOf(units));
        // A find counts as a use: it makes {0, 0} more recent than {1, 0}, so the third insert
        // must evict {1, 0}, though {0, 0} went in first.
        QVERIFY(cache.find({0, 0}));
        cache.insert({2, 0}, layoutOf(units));
        QVERIFY(cache.find({0, 0}));
        QVERIFY(!cache.find({1, 0}));
        QVERIFY(cache.find({2, 0}));
        QCOMPARE(cache.units(), 2 * units);
    }

    void countsUnitsHeld()
    {
        LayoutCache cache(512, 1'000'000);
        for (qint64 line = 0; line < 5; ++line)
            for (qint64 piece = 0; piece < 3; ++piece)
                cache.insert({line, piece}, layoutOf(100 * line + piece + 1));
        cache.insert({1, 1}, layoutOf(7)); // replaces 102 units
        cache.drop({4, 2});
        cache.drop({9, 0});
        cache.dropPieces(3, 1);
        cache.replaceLines(0, 1, 2); // line 0 goes, 1..4 become 3..6
        qsizetype held = 0;
        for (qint64 line = 0; line < 8; ++line)
            for (qint64 piece = 0; piece < 3; ++piece)
                if (const QTextLayout* layout = cache.find({line, piece}))
                    held += layout->text().size();
        QCOMPARE(cache.units(), held);
        QCOMPARE(held, qsizetype(101 + 7 + 103 + 201 + 202 + 203 + 301 + 401 + 402));
        cache.clear();
        QCOMPARE(cache.units(), 0);
    }
};

QTEST_MAIN(TestLayoutCache)
#include "tst_layoutcache.moc"
