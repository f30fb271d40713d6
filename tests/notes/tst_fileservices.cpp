/*
 * Tests the file services against real entries that a temporary folder holds: files, links,
 * folders, FIFOs, sockets and paths that name nothing. A _data slot fills a table whose rows
 * mostly name a Kind or a Reach; the test slot builds that situation in a new QTemporaryDir, calls
 * the service, then looks at the result and often at the whole folder. Cases that need dropped
 * privileges or a write that fails half-way run in a forked child, whose exit status carries the
 * answer back. Mode changes, the current folder and the umask are undone by scope guards, because
 * a failing check returns from the slot at once.
 */
#include "notes/fileservices.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX

#include <cerrno>
#include <csignal>
#include <cstring>
#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace
{

// What stands at the path handed to the function under test.
enum class Kind {
    File,
    LinkToFile,
    DanglingLink,
    Folder,
    LinkToFolder,
    Fifo,
    Socket,
    Device,
    // The folder exists and only the file does not, so creating the file is possible; with
    // MissingFolder it is not.
    Missing,
    MissingFolder,
    EmptyPath,
    PathWithNul,
};

// How a saved file is reached.
enum class Reach { Direct, SymbolicLink, HardLink, RelativePath };

const QByteArray oldContent = "old note\r\nsecond line\r\n";

// Gives the bytes that POSIX calls take. The result is a temporary at most call sites, so its
// constData() may be used only within the same expression.
QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// WriteOnly truncates, so an existing file holds just these bytes afterwards, and a symbolic link
// is written through to its target.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A failed read gives a marker text rather than empty bytes, so it cannot pass for a file that was
// emptied.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : "<unreadable>"_ba;
}

// Follows symbolic links, unlike the lstat in snapshot(). The struct starts zeroed, so a path that
// cannot be examined does not yield stray stack bytes.
struct stat statOf(const QString& path)
{
    struct stat st {
    };
    ::stat(native(path).constData(), &st);
    return st;
}

// Binding a Unix socket to a path is what creates the entry in the folder.
bool makeSocket(const QString& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = native(path);
    // The comparison is >= because one byte must stay free for the terminating NUL, which the
    // zeroed address supplies: with a sun_path of 108 bytes, 107 is the longest name taken.
    if (size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // Closing the descriptor does not remove the entry, so the socket stays in the folder for the
    // test.
    if (fd >= 0)
        ::close(fd);
    return bound;
}

// Puts an entry of the given kind into dir and returns the path that names it.
QString makeEntry(const QString& dir, Kind kind)
{
    // A null string means that the entry could not be made, and callers check isNull() before they
    // go on. They must not check isEmpty(), since an empty path is one of the cases.
    const QString note = dir + u"/note.txt"_s;
    const QString link = dir + u"/link.txt"_s;
    switch (kind) {
    case Kind::File:
        return writeFile(note, oldContent) ? note : QString();
    // The link's target is relative and is resolved from the link's own folder, not from the
    // current one.
    case Kind::LinkToFile:
        return writeFile(note, oldContent) && QFile::link(u"note.txt"_s, link) ? link : QString();
    case Kind::DanglingLink:
        return QFile::link(u"gone.txt"_s, link) ? link : QString();
    case Kind::Folder:
        return QDir(dir).mkdir(u"note.txt"_s) ? note : QString();
    case Kind::LinkToFolder:
        return QDir(dir).mkdir(u"sub"_s) && QFile::link(u"sub"_s, link) ? link : QString();
    case Kind::Fifo:
        return ::mkfifo(native(note).constData(), 0644) == 0 ? note : QString();
    case Kind::Socket:
        return makeSocket(note) ? note : QString();
    case Kind::Device:
        // Uses the system's device, as making a device node would need root. It lies outside dir,
        // so a snapshot of dir does not cover it.
        return u"/dev/null"_s;
    case Kind::Missing:
        return note;
    case Kind::MissingFolder:
        return dir + u"/none/note.txt"_s;
    case Kind::EmptyPath:
        return u""_s;
    case Kind::PathWithNul:
        // Cut at the NUL, this would name note.txt.
        return writeFile(note, oldContent) ? note + QChar(0) + u"x"_s : QString();
    }
    return {};
}

// Every entry under dir, hidden ones included, with its type and a regular file's content: a
// leftover temporary or backup, or a changed file, shows as a difference.
QStringList snapshot(const QString& dir)
{
    QStringList entries;
    // QDir::System is what lists FIFOs, sockets and dangling links; without it they would drop out
    // of the comparison unseen.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // lstat describes a link itself, so a link that was replaced by a regular file shows as a
        // change of type.
        struct stat st {
        };
        ::lstat(native(path).constData(), &st);
        // The mode is in octal and includes the file type: a regular file with mode 0644 starts as
        // "note.txt 100644", followed by its bytes in hex. Only regular files are read, as opening
        // a FIFO for reading would block.
        QString entry = QDir(dir).relativeFilePath(path) + u' ' + QString::number(st.st_mode, 8);
        if (S_ISREG(st.st_mode))
            entry += u' ' + QString::fromLatin1(contentOf(path).toHex());
        entries.append(entry);
    }
    // The iterator promises no order, so two snapshots are comparable only once sorted.
    entries.sort();
    return entries;
}

// Names alone, for the tests where a file's content is meant to change but no entry may appear or
// vanish.
QStringList namesIn(const QString& dir)
{
    QStringList names;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(QDir(dir).relativeFilePath(it.next()));
    names.sort();
    return names;
}

// Makes the same bytes on each call: 0, 131, 6 (262 & 0xff) and so on. The i / 4099 term shifts
// the sequence as it goes; without it the bytes would repeat every 256, and a block written twice
// or in the wrong place could go unnoticed.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 4099) & 0xff);
    return bytes;
}

// How a forked child ends. Failed is not 1, the status a sanitizer's report ends a child with.
enum ChildExit { Succeeded = 0, Failed = 3, CannotSetUp = 77, Crashed = -1 };

// Filled by position at the call sites, as {dropRoot, limit}, so the order of the fields matters.
struct ChildSetup {
    bool dropRoot = false;  // run as nobody (65534) when the tests run as root
    rlim_t fileSizeLimit{}; // a full disk: writes beyond it fail with EFBIG; 0 for none
};

// Runs op (which returns a ChildExit) in a forked child set up as asked, reachable folder
// checked, and returns how the child ended. The child only calls op and _exit.
template <typename Op> int runInChild(const ChildSetup& setup, const QString& folder, Op op)
{
    // Encoded before the fork, so that the child has less to do between fork and op.
    const QByteArray nativeFolder = native(folder);
    // The child must leave through _exit: by returning, it would go on with the test and remove
    // the parent's temporary folder, and exit would run handlers and flush buffers copied from the
    // parent.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The order is fixed: once setuid has given root up, the groups can no longer be changed.
        // When the tests do not run as root this is skipped, and the child is unprivileged
        // already.
        if (setup.dropRoot && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(CannotSetUp);
        // Checked after the change of user, since a parent of the temporary folder may be closed
        // to the new one. That would make op fail for a reason the test is not about, so it is
        // reported apart.
        if (::access(nativeFolder.constData(), X_OK) != 0)
            ::_exit(CannotSetUp);
        // By default SIGXFSZ kills a process that writes past the limit; ignored, it lets the
        // write return an error that op can handle.
        if (setup.fileSizeLimit != 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{setup.fileSizeLimit, setup.fileSizeLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(CannotSetUp);
        }
        ::_exit(op());
    }
    // Without a child there is nothing to wait for, and Crashed makes the caller's comparison
    // fail.
    if (pid < 0)
        return Crashed;
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so EINTR means to wait again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit status. It gives -1, which no exit status can equal,
    // as those lie between 0 and 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : Crashed;
}

bool isRoot()
{
    return ::geteuid() == 0;
}

} // namespace

// Lets Kind and Reach be stored in test tables and fetched with QFETCH. The macro specializes a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Reach)

class TestFileServices : public QObject
{
    Q_OBJECT

private:
    // The kinds of entry that no file service takes as a file; a missing file and a dangling
    // link are created through by createDefaultNoteFile.
    static void addNonFileRows(bool withMissing);

private Q_SLOTS:
    // Qt Test finds a table by the test's name plus _data and runs the test once for each of its
    // rows, so the two slots must be renamed together.
    void fileExistsOnlyForRegularFiles_data();
    void fileExistsOnlyForRegularFiles();
    void pathParts_data();
    void pathParts();
    void executableFolderHoldsTheProgram();

    void readWholeFileReadsEveryByte_data();
    void readWholeFileReadsEveryByte();
    void readWholeFileReadsPastAReportedSizeOfZero();
    void readWholeFileRefusesNonFiles_data();
    void readWholeFileRefusesNonFiles();

    void replaceFileContentKeepsWhatTheUserReliesOn_data();
    void replaceFileContentKeepsWhatTheUserReliesOn();
    void replaceFileContentRefusesNonFiles_data();
    void replaceFileContentRefusesNonFiles();
    void replaceFileContentInAChild_data();
    void replaceFileContentInAChild();

    void createDefaultNoteFileWritesItsLine_data();
    void createDefaultNoteFileWritesItsLine();
    void createDefaultNoteFileRefusesNonFiles_data();
    void createDefaultNoteFileRefusesNonFiles();
    void createDefaultNoteFileFailsInAChild_data();
    void createDefaultNoteFileFailsInAChild();
};

void TestFileServices::addNonFileRows(bool withMissing)
{
    // Adds the "kind" column itself, before the first row as Qt Test requires, so a caller must
    // not add it again.
    QTest::addColumn<Kind>("kind");
    QTest::newRow("folder") << Kind::Folder;
    QTest::newRow("symbolic link to a folder") << Kind::LinkToFolder;
    QTest::newRow("FIFO") << Kind::Fifo;
    QTest::newRow("socket") << Kind::Socket;
    QTest::newRow("device") << Kind::Device;
    // Refused even by a service that creates files, because the folder to create it in is not
    // there.
    QTest::newRow("missing folder") << Kind::MissingFolder;
    QTest::newRow("empty path") << Kind::EmptyPath;
    QTest::newRow("path with a NUL") << Kind::PathWithNul;
    if (!withMissing)
        return;
    QTest::newRow("dangling symbolic link") << Kind::DanglingLink;
    QTest::newRow("missing file") << Kind::Missing;
}

// Has a row for each Kind, so a new Kind needs one here too. Links are judged by what they lead
// to.
void TestFileServices::fileExistsOnlyForRegularFiles_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("exists");
    QTest::newRow("regular file") << Kind::File << true;
    QTest::newRow("symbolic link to a file") << Kind::LinkToFile << true;
    QTest::newRow("dangling symbolic link") << Kind::DanglingLink << false;
    QTest::newRow("folder") << Kind::Folder << false;
    QTest::newRow("symbolic link to a folder") << Kind::LinkToFolder << false;
    QTest::newRow("FIFO") << Kind::Fifo << false;
    QTest::newRow("socket") << Kind::Socket << false;
    QTest::newRow("device") << Kind::Device << false;
    QTest::newRow("missing file") << Kind::Missing << false;
    QTest::newRow("missing folder") << Kind::MissingFolder << false;
    QTest::newRow("empty path") << Kind::EmptyPath << false;
    // note.txt does exist here, so a service that cut the path at the NUL would answer true.
    QTest::newRow("path with a NUL") << Kind::PathWithNul << false;
}

void TestFileServices::fileExistsOnlyForRegularFiles()
{
    QFETCH(Kind, kind);
    QFETCH(bool, exists);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = makeEntry(dir.path(), kind);
    // Tells a failed setup from a wrong answer, which matters because most rows expect false.
    QVERIFY(!path.isNull());
    QCOMPARE(fileExists(path), exists);
}

// The folder part keeps its trailing slash, so in every row the two parts joined give the path
// again: "/a/" and "b.c" make "/a/b.c".
void TestFileServices::pathParts_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("folder and name") << u"/a/b.c"_s << u"/a/"_s << u"b.c"_s;
    QTest::newRow("bare name") << u"b.c"_s << u""_s << u"b.c"_s;
    QTest::newRow("root") << u"/"_s << u"/"_s << u""_s;
    QTest::newRow("trailing slash") << u"a/"_s << u"a/"_s << u""_s;
    QTest::newRow("several dots") << u"/x/y.plan.txt"_s << u"/x/"_s << u"y.plan.txt"_s;
    QTest::newRow("empty") << u""_s << u""_s << u""_s;
    // On Unix both characters may be part of a file name, so the whole string is the name.
    QTest::newRow("backslash and colon are no separators")
        << u"C:\\x\\y.txt"_s << u""_s << u"C:\\x\\y.txt"_s;
}

void TestFileServices::pathParts()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(QString, fileName);
    QCOMPARE(folderPart(path), folder);
    QCOMPARE(fileNamePart(path), fileName);
}

void TestFileServices::executableFolderHoldsTheProgram()
{
    const QString folder = executableFolder();
    QVERIFY(folder.startsWith(u'/'));
    QVERIFY(folder.endsWith(u'/'));
    // When no application name is set, Qt gives the executable's own file name, so this path is
    // the running test. The plain join relies on the trailing slash checked before.
    QVERIFY(fileExists(folder + QCoreApplication::applicationName()));
}

void TestFileServices::readWholeFileReadsEveryByte_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    // The _ba literal takes its length from the compiler, so the bytes after the NUL are kept; a
    // plain C string would end there.
    QTest::newRow("small, with NUL, CR and high bytes") << "a\0b\r\n\xff\xfe"_ba;
    QTest::newRow("several MB, not a whole number of pages") << pattern(5 * 1024 * 1024 + 3);
}

void TestFileServices::readWholeFileReadsEveryByte()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"note.txt"_s);
    QVERIFY(writeFile(path, bytes));
    const std::optional<QByteArray> read = readWholeFile(path);
    // An empty file must give a value that holds no bytes; no value at all stands for a failed
    // read.
    QVERIFY(read.has_value());
    // The sizes are compared first for a readable message; the bytes are then checked with
    // QVERIFY, which does not print megabytes when they differ.
    QCOMPARE(read->size(), bytes.size());
    QVERIFY(*read == bytes);
}

void TestFileServices::readWholeFileReadsPastAReportedSizeOfZero()
{
    // Kernel files report a size of 0 and still hold text: the read goes on to the real end.
    const QString path = u"/proc/version"_s;
    if (!QFile::exists(path))
        QSKIP("no /proc/version on this system");
    // Checks the premise: with a true size reported, the test would show nothing about reading
    // past it.
    QCOMPARE(statOf(path).st_size, off_t(0));
    const std::optional<QByteArray> read = readWholeFile(path);
    QVERIFY(read.has_value());
    QVERIFY(!read->isEmpty());
    QCOMPARE(*read, contentOf(path));
}

void TestFileServices::readWholeFileRefusesNonFiles_data()
{
    // Reading creates nothing, so a missing file and a dangling link are refused as well.
    addNonFileRows(true);
}

void TestFileServices::readWholeFileRefusesNonFiles()
{
    QFETCH(Kind, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = makeEntry(dir.path(), kind);
    QVERIFY(!path.isNull());
    // A FIFO without a writer would block a plain open; this returns at once.
    QVERIFY(!readWholeFile(path).has_value());
}

void TestFileServices::replaceFileContentKeepsWhatTheUserReliesOn_data()
{
    QTest::addColumn<Reach>("reach");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("owner"); // -1: the test's own user
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray text = "new text\r\nwith two lines"_ba;
    QTest::newRow("plain file, mode 0640") << Reach::Direct << 0640 << -1 << text;
    // With a umask of 022, a file newly created with 0666 gets 0644, so a save that replaces the
    // file has to set the mode explicitly to pass.
    QTest::newRow("mode 0666 beyond the umask") << Reach::Direct << 0666 << -1 << text;
    QTest::newRow("emptied") << Reach::Direct << 0644 << -1 << QByteArray();
    QTest::newRow("several MB") << Reach::Direct << 0644 << -1 << pattern(3 * 1024 * 1024 + 7);
    QTest::newRow("through a symbolic link") << Reach::SymbolicLink << 0640 << -1 << text;
    // Renaming a new file over this name would leave the second name with the old content, so the
    // save has to write in place.
    QTest::newRow("with a second hard link") << Reach::HardLink << 0640 << -1 << text;
    QTest::newRow("relative path") << Reach::RelativePath << 0644 << -1 << text;
    QTest::newRow("another user's file, as root") << Reach::Direct << 0640 << 65534 << text;
}

void TestFileServices::replaceFileContentKeepsWhatTheUserReliesOn()
{
    QFETCH(Reach, reach);
    QFETCH(int, mode);
    QFETCH(int, owner);
    QFETCH(QByteArray, bytes);
    if (owner >= 0 && !isRoot())
        QSKIP("giving a file to another user needs root");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The file lives in a subfolder, so a temporary put next to a link instead shows.
    QVERIFY(QDir(dir.path()).mkdir(u"sub"_s));
    const QString file = dir.filePath(u"sub/note.txt"_s);
    QVERIFY(writeFile(file, oldContent));
    // chmod is not subject to the umask, so the file has exactly the row's mode.
    QCOMPARE(::chmod(native(file).constData(), mode_t(mode)), 0);
    if (owner >= 0)
        QCOMPARE(::chown(native(file).constData(), uid_t(owner), gid_t(owner)), 0);

    // path is what the service is given, while file stays the real location that the checks look
    // at.
    QString path = file;
    // The complete listing expected after the save; an entry beyond these, such as a leftover
    // temporary, fails the last check.
    QStringList names = {u"sub"_s, u"sub/note.txt"_s};
    const QString other = dir.filePath(u"other.txt"_s);
    if (reach == Reach::SymbolicLink) {
        path = dir.filePath(u"link.txt"_s);
        QVERIFY(QFile::link(u"sub/note.txt"_s, path));
        names.append(u"link.txt"_s);
    } else if (reach == Reach::HardLink) {
        QCOMPARE(::link(native(file).constData(), native(other).constData()), 0);
        names.append(u"other.txt"_s);
    }
    const QString savedDir = QDir::currentPath();
    // Declared after dir and so run before it is destroyed: the process has left the temporary
    // folder when that is removed, even if a check fails in between.
    const auto restoreDir = qScopeGuard([&] { QDir::setCurrent(savedDir); });
    if (reach == Reach::RelativePath) {
        QVERIFY(QDir::setCurrent(dir.filePath(u"sub"_s)));
        path = u"note.txt"_s;
    }
    names.sort();
    const struct stat before = statOf(file);

    QVERIFY(replaceFileContent(path, bytes));

    QVERIFY(contentOf(file) == bytes);
    const struct stat after = statOf(file);
    // The mask drops the file type bits and keeps the permissions: 0100640 becomes 0640.
    QCOMPARE(after.st_mode & 07777, mode_t(mode));
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    if (reach == Reach::SymbolicLink) {
        // A save that renamed its new file over the link would leave a regular file here and the
        // old text in the target.
        QVERIFY(QFileInfo(path).isSymLink());
        QCOMPARE(QFile::symLinkTarget(path), file);
    }
    if (reach == Reach::HardLink) {
        // The same inode shows that the file was written in place, which is what keeps both names
        // on one content.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_nlink, nlink_t(2));
        QVERIFY(contentOf(other) == bytes);
    }
    QCOMPARE(namesIn(dir.path()), names);
}

void TestFileServices::replaceFileContentRefusesNonFiles_data()
{
    // Replacing needs a file that is there, so the missing ones are refused too and nothing may be
    // created for them.
    addNonFileRows(true);
}

void TestFileServices::replaceFileContentRefusesNonFiles()
{
    QFETCH(Kind, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = makeEntry(dir.path(), kind);
    QVERIFY(!path.isNull());
    const QStringList before = snapshot(dir.path());
    QVERIFY(!replaceFileContent(path, "new"_ba));
    QCOMPARE(snapshot(dir.path()), before);
}

void TestFileServices::replaceFileContentInAChild_data()
{
    QTest::addColumn<bool>("hardLinked");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<bool>("dropRoot");
    QTest::addColumn<int>("fileSizeLimit"); // 0: none
    QTest::addColumn<bool>("needsRoot");    // the file must belong to another user than the child
    QTest::addColumn<bool>("saved");
    // 64 KiB, against the 1 MiB the test saves: a write starts well and fails part-way, while the
    // short old content still fits within the limit when it has to be put back.
    const int full = 64 * 1024;
    QTest::newRow("full disk, atomic replace")
        << false << 0777 << 0644 << false << full << false << false;
    QTest::newRow("full disk, hard link written in place")
        << true << 0777 << 0644 << false << full << false << false;
    // In a folder with mode 0555 the unprivileged child can create no file, so neither a temporary
    // nor a backup can stand beside the note.
    QTest::newRow("full disk, in place with the old content in memory only")
        << false << 0555 << 0666 << true << full << false << false;
    // The folder would allow a rename over the file, but a file the user made read-only must still
    // be refused.
    QTest::newRow("read-only file, unprivileged")
        << false << 0777 << 0444 << true << 0 << false << false;
    QTest::newRow("read-only folder, writable file, unprivileged: in place")
        << false << 0555 << 0666 << true << 0 << false << true;
    // A new file made by the child would belong to the child, so keeping the owner means writing
    // into the existing one.
    QTest::newRow("another user's file, unprivileged: in place")
        << false << 0777 << 0666 << true << 0 << true << true;
}

void TestFileServices::replaceFileContentInAChild()
{
    QFETCH(bool, hardLinked);
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    QFETCH(bool, dropRoot);
    QFETCH(int, fileSizeLimit);
    QFETCH(bool, needsRoot);
    QFETCH(bool, saved);
    if (needsRoot && !isRoot())
        QSKIP("a file of another user needs the tests to run as root");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(u"note.txt"_s);
    const QString other = dir.filePath(u"other.txt"_s);
    QVERIFY(writeFile(file, oldContent));
    QCOMPARE(::chmod(native(file).constData(), mode_t(fileMode)), 0);
    QStringList names = {u"note.txt"_s};
    if (hardLinked) {
        QCOMPARE(::link(native(file).constData(), native(other).constData()), 0);
        names.append(u"other.txt"_s);
    }
    // Done only once the files and links exist, as a mode of 0555 would keep an unprivileged test
    // from making them.
    QCOMPARE(::chmod(native(dir.path()).constData(), mode_t(folderMode)), 0);
    // Runs before dir is destroyed; without write permission on the folder its entries could not
    // be removed.
    const auto restoreFolder = qScopeGuard([&] { ::chmod(native(dir.path()).constData(), 0700); });
    const struct stat before = statOf(file);
    const QByteArray bytes = pattern(1024 * 1024);

    const int exit = runInChild({dropRoot, rlim_t(fileSizeLimit)}, dir.path(), [&] {
        return replaceFileContent(file, bytes) ? Succeeded : Failed;
    });
    if (exit == CannotSetUp)
        QSKIP("the child could not drop privileges or reach the temporary folder");

    // A child that crashed gives -1 and fails here, even in the rows that expect the save to fail.
    QCOMPARE(exit, int(saved ? Succeeded : Failed));
    // A failed save must leave the old content whole, not cut short or partly overwritten.
    QVERIFY(contentOf(file) == (saved ? bytes : oldContent));
    const struct stat after = statOf(file);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    // Every case here leaves the file where it was: failed, or written in place.
    QCOMPARE(after.st_ino, before.st_ino);
    if (hardLinked)
        QVERIFY(contentOf(other) == contentOf(file));
    QCOMPARE(namesIn(dir.path()), names);
}

void TestFileServices::createDefaultNoteFileWritesItsLine_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QByteArray>("before"); // the content of an existing file
    QTest::newRow("new file") << Kind::Missing << QByteArray();
    QTest::newRow("existing empty file") << Kind::File << QByteArray();
    // Longer than the new line, so bytes left behind by a missing truncation would show in the
    // content and the size.
    QTest::newRow("existing longer file") << Kind::File << pattern(10000);
    QTest::newRow("through a symbolic link") << Kind::LinkToFile << pattern(100);
}

void TestFileServices::createDefaultNoteFileWritesItsLine()
{
    QFETCH(Kind, kind);
    QFETCH(QByteArray, before);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = makeEntry(dir.path(), kind);
    QVERIFY(!path.isNull());
    const QString file = dir.filePath(u"note.txt"_s);
    // Replaces the content that makeEntry wrote with the row's own; for the link, this is its
    // target.
    if (kind != Kind::Missing)
        QVERIFY(writeFile(file, before));
    // Set after the setup, so it acts on the service's own creation: 0666 without the bits of 027
    // is 0640, the mode checked below. The umask belongs to the whole process, hence the guard.
    const mode_t savedMask = ::umask(027);
    const auto restoreMask = qScopeGuard([&] { ::umask(savedMask); });

    QCOMPARE(createDefaultNoteFile(path), 0);

    QCOMPARE(contentOf(file), "Quillmar.txt\r\n"_ba);
    // Twelve characters of text plus CR and LF make 14 bytes.
    QCOMPARE(statOf(file).st_size, off_t(14));
    // An existing file keeps the mode it had, so only a new one shows the effect of the umask.
    if (kind == Kind::Missing)
        QCOMPARE(statOf(file).st_mode & 0777, mode_t(0640));
    if (kind == Kind::LinkToFile)
        QVERIFY(QFileInfo(path).isSymLink());
}

void TestFileServices::createDefaultNoteFileRefusesNonFiles_data()
{
    addNonFileRows(false);
}

void TestFileServices::createDefaultNoteFileRefusesNonFiles()
{
    QFETCH(Kind, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = makeEntry(dir.path(), kind);
    QVERIFY(!path.isNull());
    const QStringList before = snapshot(dir.path());
    // Nothing is truncated, and a FIFO without a reader does not block.
    QVERIFY(createDefaultNoteFile(path) != 0);
    QCOMPARE(snapshot(dir.path()), before);
}

void TestFileServices::createDefaultNoteFileFailsInAChild_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("dropRoot");
    QTest::addColumn<int>("fileSizeLimit");
    QTest::newRow("read-only folder, unprivileged") << 0555 << true << 0;
    // Ten bytes are fewer than the 14 of the default line, so the file can be created but not
    // written in full.
    QTest::newRow("full disk") << 0700 << false << 10;
}

void TestFileServices::createDefaultNoteFileFailsInAChild()
{
    QFETCH(int, folderMode);
    QFETCH(bool, dropRoot);
    QFETCH(int, fileSizeLimit);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"note.txt"_s);
    QCOMPARE(::chmod(native(dir.path()).constData(), mode_t(folderMode)), 0);
    const auto restoreFolder = qScopeGuard([&] { ::chmod(native(dir.path()).constData(), 0700); });

    const int exit = runInChild({dropRoot, rlim_t(fileSizeLimit)}, dir.path(), [&] {
        // The service's own code is not passed on, as an exit status keeps only 8 bits and could
        // coincide with CannotSetUp.
        return createDefaultNoteFile(path) != 0 ? Failed : Succeeded;
    });
    if (exit == CannotSetUp)
        QSKIP("the child could not drop privileges or reach the temporary folder");
    QCOMPARE(exit, int(Failed));
}

#else // Every service above is tested through POSIX calls.

// Has the same name as the Unix class, so the main function below serves both.
class TestFileServices : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Makes the run report a skip with its reason instead of a pass with no tests.
    void onlyOnUnix() { QSKIP("the file service tests use POSIX calls"); }
};

#endif

// Creates the application object before the tests run; Qt's application name and path depend on
// it.
QTEST_MAIN(TestFileServices)
#include "tst_fileservices.moc"
