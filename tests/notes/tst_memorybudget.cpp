#include "notes/memorybudget_p.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <limits>
#include <sys/resource.h>
#include <thread>

using namespace Qt::StringLiterals;

// Files to make, by path, with their content.
using CgroupFiles = QMap<QByteArray, QByteArray>;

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
        QTest::addColumn<qint64>("cgroup");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("nothing known")
            << -1LL << 10LL << -1LL << 5LL << -1LL << -1LL << std::numeric_limits<qint64>::max();
        QTest::newRow("address space") << 1000LL << 300LL << -1LL << 5LL << 5000LL << -1LL << 700LL;
        QTest::newRow("data") << 1000LL << 300LL << 400LL << 350LL << 5000LL << -1LL << 50LL;
        QTest::newRow("system") << 1000LL << 300LL << -1LL << 5LL << 20LL << 30LL << 20LL;
        QTest::newRow("cgroup") << 1000LL << 300LL << -1LL << 5LL << 5000LL << 30LL << 30LL;
        QTest::newRow("over a limit") << 1000LL << 1200LL << -1LL << 5LL << 5000LL << -1LL << 0LL;
    }
    void allocatableBytesTakesTheLeast()
    {
        QFETCH(qint64, asLimit);
        QFETCH(qint64, asUsed);
        QFETCH(qint64, dataLimit);
        QFETCH(qint64, dataUsed);
        QFETCH(qint64, system);
        QFETCH(qint64, cgroup);
        QFETCH(qint64, expected);
        QCOMPARE(allocatableBytes({asLimit, asUsed, dataLimit, dataUsed, system, cgroup}),
                 expected);
    }

    // The cgroup's room is read from the process's cgroup and each one above it, in the memory
    // controller's hierarchy of version 1 where there is one, else in that of version 2. The
    // files (path: content) are made in a folder that stands for /sys/fs/cgroup, with "self"
    // standing for /proc/self/cgroup.
    void cgroupRoomIsTheLeastUpTheHierarchy_data()
    {
        QTest::addColumn<CgroupFiles>("files");
        QTest::addColumn<qint64>("expected");
        const QByteArray v2 = "0::/user.slice/app.scope\n";
        const QByteArray v1 = "4:memory:/box/app\n2:cpu,cpuacct:/\n0::/\n";
        QTest::newRow("v2, limit on the process's cgroup")
            << CgroupFiles{{"self", v2},
                           {"user.slice/app.scope/memory.max", "1000\n"},
                           {"user.slice/app.scope/memory.current", "300\n"}}
            << 700LL;
        QTest::newRow("v2, tighter limit above, inactive cache left out")
            << CgroupFiles{{"self", v2},
                           {"user.slice/app.scope/memory.max", "1000\n"},
                           {"user.slice/app.scope/memory.current", "300\n"},
                           {"user.slice/memory.max", "900\n"},
                           {"user.slice/memory.current", "800\n"},
                           {"user.slice/memory.stat",
                            "anon 500\ninactive_file 250\nactive_file 50\n"}}
            << 350LL;
        QTest::newRow("v2, no limit anywhere")
            << CgroupFiles{{"self", v2},
                           {"user.slice/app.scope/memory.max", "max\n"},
                           {"user.slice/app.scope/memory.current", "300\n"},
                           {"user.slice/memory.max", "max\n"},
                           {"user.slice/memory.current", "800\n"}}
            << -1LL;
        QTest::newRow("v2, the limit used up") << CgroupFiles{{"self", "0::/\n"},
                                                              {"memory.max", "1000\n"},
                                                              {"memory.current", "1200\n"}}
                                               << 0LL;
        QTest::newRow("v1 memory controller beside v2")
            << CgroupFiles{{"self", v1},
                           {"memory/box/app/memory.limit_in_bytes", "9223372036854771712\n"},
                           {"memory/box/app/memory.usage_in_bytes", "300\n"},
                           {"memory/box/memory.limit_in_bytes", "1000\n"},
                           {"memory/box/memory.usage_in_bytes", "600\n"},
                           {"memory/box/memory.stat", "inactive_file 1\ntotal_inactive_file 100\n"},
                           {"memory.max", "10\n"},
                           {"memory.current", "0\n"}}
            << 500LL;
        QTest::newRow("no cgroup file") << CgroupFiles{} << -1LL;
    }
    void cgroupRoomIsTheLeastUpTheHierarchy()
    {
        QFETCH(CgroupFiles, files);
        QFETCH(qint64, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (auto file = files.cbegin(); file != files.cend(); ++file) {
            const QString path = dir.filePath(QString::fromUtf8(file.key()));
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            QVERIFY(out.write(file.value()) == file.value().size());
        }
        const CgroupPaths paths{QFile::encodeName(dir.path()),
                                QFile::encodeName(dir.filePath(u"self"_s))};
        QCOMPARE(cgroupRoom(paths), expected);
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
