#include "notes/memorybudget.h"

#include <QTest>
#include <limits>
#include <sys/resource.h>
#include <thread>

// The room left is the least of what each limit and the system leave; unknown figures do not
// limit, and the room is never negative.
class TestMemoryBudget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void allocatableBytesTakesTheLeast_data()
    {
        QTest::addColumn<qint64>("asLimit");
        QTest::addColumn<qint64>("asUsed");
        QTest::addColumn<qint64>("dataLimit");
        QTest::addColumn<qint64>("dataUsed");
        QTest::addColumn<qint64>("system");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("nothing known")
            << -1LL << 10LL << -1LL << 5LL << -1LL << std::numeric_limits<qint64>::max();
        QTest::newRow("address space") << 1000LL << 300LL << -1LL << 5LL << 5000LL << 700LL;
        QTest::newRow("data") << 1000LL << 300LL << 400LL << 350LL << 5000LL << 50LL;
        QTest::newRow("system") << 1000LL << 300LL << -1LL << 5LL << 20LL << 20LL;
        QTest::newRow("over a limit") << 1000LL << 1200LL << -1LL << 5LL << 5000LL << 0LL;
    }
    void allocatableBytesTakesTheLeast()
    {
        QFETCH(qint64, asLimit);
        QFETCH(qint64, asUsed);
        QFETCH(qint64, dataLimit);
        QFETCH(qint64, dataUsed);
        QFETCH(qint64, system);
        QFETCH(qint64, expected);
        QCOMPARE(allocatableBytes({asLimit, asUsed, dataLimit, dataUsed, system}), expected);
    }

    // What a budget grants counts as spent until it is given back, whichever thread asked:
    // requests that each fit do not all fit together.
    void budgetCountsWhatItGrants()
    {
        constexpr qint64 MiB = qint64(1) << 20;
        MemoryBudget budget(100 * MiB);
        QVERIFY(budget.take(60 * MiB));
        bool second = true;
        std::thread([&] { second = budget.take(50 * MiB); }).join();
        QVERIFY(!second);
        budget.giveBack(20 * MiB);
        QVERIFY(budget.take(50 * MiB));
        QVERIFY(!budget.take(10 * MiB + 1));
        QVERIFY(budget.take(10 * MiB));
        QVERIFY(!budget.take(-1));
    }

    // The figures read from the system follow a limit set now.
    void figuresFollowTheLimits()
    {
        rlimit saved{};
        QVERIFY(getrlimit(RLIMIT_DATA, &saved) == 0);
        const MemoryFigures before = currentMemoryFigures();
        QVERIFY(before.addressSpaceUsed > 0);
        QVERIFY(before.dataUsed > 0);
        QVERIFY(before.systemAvailable > 0);
        rlimit limited = saved;
        limited.rlim_cur = rlim_t(before.dataUsed + (qint64(100) << 20));
        QVERIFY(setrlimit(RLIMIT_DATA, &limited) == 0);
        const MemoryFigures after = currentMemoryFigures();
        const bool small = canAllocate(qint64(10) << 20);
        const bool large = canAllocate(qint64(90) << 20);
        QVERIFY(setrlimit(RLIMIT_DATA, &saved) == 0);
        QCOMPARE(after.dataLimit, qint64(limited.rlim_cur));
        QVERIFY(small);
        QVERIFY(!large); // within the limit, but not with the margin kept for the program
    }
};

QTEST_APPLESS_MAIN(TestMemoryBudget)
#include "tst_memorybudget.moc"
