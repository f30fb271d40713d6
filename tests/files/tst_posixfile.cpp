/*
 * Runs the file helpers against real files and checks both the results and the errno they leave.
 * All tests share one temporary directory that is not emptied between them, so each test that
 * makes files there uses names of its own. The local open() makes a missing file but never
 * truncates one, so a second open of a name sees what the first wrote.
 */
#include "files/filehandle.h"
#include "files/posixfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// The shared POSIX calls where their callers rely on an edge: a file's end, a full device, a
// lock another open file holds, a name that no longer names the file open.
class TestPosixFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QByteArray path(const char* name) const { return QFile::encodeName(m_dir.path()) + '/' + name; }
    static FileHandle open(const QByteArray& path, int flags = O_RDWR | O_CREAT)
    {
        return FileHandle(::open(path.constData(), flags | O_CLOEXEC, 0600));
    }

private Q_SLOTS:
    void readsStopAtTheEnd()
    {
        // More than one read's buffer, so that readRest goes round.
        QByteArray content(200000, Qt::Uninitialized);
        // The letters repeat every 26 bytes, so a chunk read from the wrong place shows: byte
        // 70000 is 'i' (70000 % 26 = 8), where a read begun again at 0 would give 'a'.
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char('a' + i % 26);
        const FileHandle file = open(path("read"));
        qint64 offset = 0;
        QVERIFY(PosixFile::writeAllAt(file.get(), content, offset));
        QCOMPARE(offset, content.size());

        QCOMPARE(PosixFile::readStart(file.get(), 10), content.first(10));
        QCOMPARE(PosixFile::readStart(file.get(), content.size() + 5), content);
        // The 70000 bytes already held are kept, and the remaining 130000 go after them.
        QByteArray rest = content.first(70000);
        QVERIFY(PosixFile::readRest(file.get(), rest));
        QCOMPARE(rest, content);
        char buffer[8];
        // Eight bytes are asked for at 199997, where three are left: a short count is the end, not
        // a failure.
        QCOMPARE(PosixFile::readFullAt(file.get(), content.size() - 3, buffer, 8), 3);
        QCOMPARE(PosixFile::readAt(file.get(), content.size(), buffer, 8), 0);
    }

    void aFullDeviceTellsNoSpace()
    {
        // Without O_CREAT a system lacking the device skips the test instead of making a plain
        // file there.
        const FileHandle full = open("/dev/full", O_WRONLY);
        if (!full.valid())
            QSKIP("no /dev/full here");
        errno = 0;
        QVERIFY(!PosixFile::writeAll(full.get(), "bytes"));
        QCOMPARE(errno, ENOSPC);
    }

    void aLockHeldElsewhereIsNotTaken()
    {
        const QByteArray name = path("lock");
        const FileHandle first = open(name);
        const FileHandle second = open(name);
        QVERIFY(PosixFile::lockNamed(AT_FDCWD, name.constData(), first.get()));
        QCOMPARE(PosixFile::lock(second.get()), PosixFile::Lock::Held);
        // The name still leads to this file, so only the held lock can refuse it.
        QVERIFY(!PosixFile::lockNamed(AT_FDCWD, name.constData(), second.get()));
    }

    void aNameThatMovedOnNamesTheFileNoLonger()
    {
        const QByteArray name = path("moved");
        const FileHandle file = open(name);
        QVERIFY(PosixFile::namesFile(AT_FDCWD, name.constData(), file.get()));
        // Renamed away, and another file made under the name.
        QCOMPARE(::rename(name.constData(), path("elsewhere").constData()), 0);
        QVERIFY(!PosixFile::namesFile(AT_FDCWD, name.constData(), file.get()));
        const FileHandle other = open(name);
        // Nobody holds a lock on this file; the refusal comes from the name now leading to the
        // other one.
        QVERIFY(!PosixFile::lockNamed(AT_FDCWD, name.constData(), file.get()));
        // A symbolic link to the file is not its name either.
        QCOMPARE(::symlink(path("elsewhere").constData(), path("link").constData()), 0);
        QVERIFY(!PosixFile::namesFile(AT_FDCWD, path("link").constData(), file.get()));
    }

    void aDurableRenameReplacesOrLeavesTheTemporary()
    {
        const QByteArray temporary = path("temporary");
        const QByteArray target = path("target");
        const FileHandle file = open(temporary);
        QVERIFY(PosixFile::writeAll(file.get(), "new"));
        const FileHandle old = open(target);
        QVERIFY(PosixFile::writeAll(old.get(), "old"));

        QVERIFY(!PosixFile::renameDurably(file.get(), temporary, path("missing/target"),
                                          path("missing")));
        // The caller learns the cause from errno, so it has to outlast any tidying up after the
        // failed rename.
        QCOMPARE(errno, ENOENT);
        QVERIFY(::access(temporary.constData(), F_OK) == 0);

        QVERIFY(PosixFile::renameDurably(file.get(), temporary, target, path("")));
        QVERIFY(::access(temporary.constData(), F_OK) != 0);
        // Opened anew by name, as the old handle still refers to the replaced file.
        const FileHandle renamed = open(target, O_RDONLY);
        QCOMPARE(PosixFile::readStart(renamed.get(), 10), QByteArray("new"));
    }
};

QTEST_MAIN(TestPosixFile)
#include "tst_posixfile.moc"
