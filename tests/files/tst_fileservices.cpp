/*
 * Runs the file services on real entries in temporary folders and compares what is left on disk:
 * bytes, mode, owner, inode, attributes and the names in the folder. A test typically builds its
 * entry, records the state, calls the service once and compares. Cases that need fewer rights or a
 * file-size limit run the service in a forked child, which answers through its exit status.
 * Failures of rename and fsetxattr come from two global error numbers, which a test sets just
 * before the call and puts back to 0 right after it. Elsewhere than on Unix the program holds one
 * skipped test.
 */
#include "codec/pathbytes.h"
#include "files/fileservices.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QtEndian>

#ifdef Q_OS_UNIX

#include "files/filehandle.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

// Failures injected into the calls that the file services make: these definitions take the
// place of the C library's in this program. 0 lets the call through.
namespace
{
// The errno value that rename fails with. It is shared by the whole process, so a test that leaves
// it set would make the saves of later tests fail as well.
int injectedRenameError = 0;
// The same for fsetxattr. Attributes that the tests set themselves go through setxattr, which this
// does not touch.
int injectedSetAttributeError = 0;
} // namespace

// Calls that are let through go to renameat with AT_FDCWD, which resolves relative paths like
// rename does. Calling rename by name here would enter this function again without end.
extern "C" int rename(const char* from, const char* to) noexcept
{
    if (injectedRenameError == 0)
        return ::renameat(AT_FDCWD, from, AT_FDCWD, to);
    // As with the real call, the reason is in errno and the result is -1, so the caller can choose
    // its next step by the error.
    errno = injectedRenameError;
    return -1;
}

// The call that is let through goes straight to the kernel by its number, since the function's own
// name now leads here.
extern "C" int fsetxattr(int fd, const char* name, const void* value, size_t size,
                         int flags) noexcept
{
    if (injectedSetAttributeError == 0)
        return int(::syscall(SYS_fsetxattr, fd, name, value, size, flags));
    errno = injectedSetAttributeError;
    return -1;
}

using namespace Qt::StringLiterals;

namespace
{

// What stands at the path handed to the function under test.
enum class Kind {
    // makeEntry gives this entry the name note.txt; the kinds that are links are named link.txt
    // instead.
    File,
    LinkToFile,
    DanglingLink,
    Folder,
    LinkToFolder,
    Fifo,
    Socket,
    Device,
    Missing,
    MissingFolder,
    // An empty path, but not a null one: makeEntry returns null for an entry it could not make.
    EmptyPath,
    PathWithNul,
};

// How a saved file is reached.
enum class Reach { Direct, SymbolicLink, HardLink, RelativePath };

// The content before a save. The tests compare against it to see that a failed or refused save
// left the file alone.
const QByteArray kOldContent = "old note\r\nsecond line\r\n";

// The path as bytes for the POSIX calls. The result is a temporary: a constData() taken from it is
// valid only to the end of the full expression, so it is used inside the call or the array is kept
// in a variable.
QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Creates a missing file and empties an existing one. An existing file keeps its inode and mode,
// and a symbolic link is written through. False when the file does not open or takes fewer bytes
// than given.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened yields a marker text, not an empty array, so that it does not pass
// for a file that was emptied.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : "<unreadable>"_ba;
}

// Follows symbolic links, so a link reports the file it leads to. The structure starts zeroed:
// after a failed stat its fields are 0.
struct stat statOf(const QString& path)
{
    struct stat st {
    };
    ::stat(native(path).constData(), &st);
    return st;
}

// Binding a Unix socket creates its entry in the folder, and the entry stays when the descriptor
// is closed. So the path can be tested with no process listening on it.
bool makeSocket(const QString& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = native(path);
    // The address has a fixed room for the path, and one byte is left for the ending NUL, which
    // the zeroed structure supplies. With 108 bytes, as on Linux, a path of 107 still fits; a
    // longer one fails here and is not cut.
    if (size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound;
}

// Puts an entry of the given kind into dir and returns the path that names it.
QString makeEntry(const QString& dir, Kind kind)
{
    // Returns a null string when the entry could not be made, and the tests check for that before
    // they use the path. The kinds that stand for something missing make nothing and return just
    // the path.
    const QString note = dir + u"/note.txt"_s;
    const QString link = dir + u"/link.txt"_s;
    switch (kind) {
    case Kind::File:
        return writeFile(note, kOldContent) ? note : QString();
    case Kind::LinkToFile:
        // The target is given relative to the folder of the link, so it resolves whatever the
        // working folder is.
        return writeFile(note, kOldContent) && QFile::link(u"note.txt"_s, link) ? link : QString();
    case Kind::DanglingLink:
        // Nothing creates gone.txt, so the link itself exists and its target does not.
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
        // This one lies outside dir, so nothing is created and a snapshot of dir stays empty.
        return u"/dev/null"_s;
    case Kind::Missing:
        return note;
    case Kind::MissingFolder:
        // The folder none is not created, so both the file and its parent are missing.
        return dir + u"/none/note.txt"_s;
    case Kind::EmptyPath:
        // The literal is empty but not null, so it passes the check for a failed setup and reaches
        // the function under test.
        return u""_s;
    case Kind::PathWithNul:
        // Cut at the NUL, this would name note.txt.
        return writeFile(note, kOldContent) ? note + QChar(0) + u"x"_s : QString();
    }
    return {};
}

// Every entry under dir, hidden ones included, with its type and a regular file's content: a
// leftover temporary or backup, or a changed file, shows as a difference.
QStringList snapshot(const QString& dir)
{
    QStringList entries;
    // System adds the entries that are neither files nor folders, such as FIFOs and sockets, as
    // well as links whose target is missing. Without it they would be absent from both snapshots
    // and a change to them would not show.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // lstat describes a link itself. With stat, a link replaced by a regular file of the same
        // mode would look unchanged.
        struct stat st {
        };
        ::lstat(native(path).constData(), &st);
        // A file note.txt of mode 0644 that holds "old" becomes "note.txt 100644 6f6c64". The
        // leading 100 is the octal type of a regular file, so a change of type shows as well as a
        // change of permissions.
        QString entry = QDir(dir).relativeFilePath(path) + u' ' + QString::number(st.st_mode, 8);
        if (S_ISREG(st.st_mode))
            entry += u' ' + QString::fromLatin1(contentOf(path).toHex());
        entries.append(entry);
    }
    // The iterator promises no order, and two lists are equal only with the same order.
    entries.sort();
    return entries;
}

// Only the relative names, for tests in which the content is meant to change. Entries in
// subfolders appear as "sub/note.txt". The list is sorted, so the list it is compared with must be
// sorted too.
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

// The names in a folder as the system holds them, where Qt's own listing would lose bytes.
QByteArrayList nativeNamesIn(const QByteArray& folder)
{
    // A folder that cannot be opened gives an empty list, which fails the comparison with the
    // expected names.
    QByteArrayList names;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            // readdir also reports the folder itself and its parent, which are not entries put
            // there by a test.
            if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
                names.append(entry->d_name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Bytes that can be computed again from the size alone. Steps of 131 repeat after 256 bytes, which
// would make all pages equal, so one more is added for each 4099 bytes passed: byte 3 is 137,
// while byte 4099, the fourth of the second page, is 138. A page that is swapped, repeated or left
// out therefore shows.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 4099) & 0xff);
    return bytes;
}

// The file's bytes [from, to) through readFileInSlices, taking about half of each slice, so
// that the rest comes again; nullopt when the read fails or a slice breaks the rules (full
// before the end, what was left first).
std::optional<QByteArray> readInSlices(const QString& path, qsizetype sliceBytes, qint64 from = 0,
                                       qint64 to = -1)
{
    // whole gathers the bytes taken, left holds what the last call did not take, and kept turns
    // false for good at the first slice that breaks a rule.
    QByteArray whole;
    QByteArray left;
    bool kept = true;
    const auto take = [&](QByteArrayView bytes, bool atEnd) {
        // Bytes left over must come first in the next slice. With slices of 7 the first call takes
        // 3 and leaves 4, so the second must start with those 4 and bring 3 new ones. Only the
        // slice at the end may be shorter than asked.
        kept = kept && bytes.startsWith(left) && (atEnd || bytes.size() == sliceBytes);
        // At least one byte is taken before the end, since taking none would end the read as a
        // failure: half of a slice of 1 rounds down to 0. At the end all must go, as nothing may
        // be left over.
        const qsizetype taken = atEnd ? bytes.size() : std::max<qsizetype>(1, bytes.size() / 2);
        whole += bytes.first(taken);
        // A deep copy, because the view is only certain to hold during the call.
        left = bytes.sliced(taken).toByteArray();
        return taken;
    };
    const ReadableFile file(path);
    // The file is tested first, so a path that did not open gives nullopt without a read.
    const bool read = file.isOpen() && readFileInSlices(file, from, to, sliceBytes, take);
    return read && kept ? std::optional(whole) : std::nullopt;
}

// How a forked child ends. Failed is not 1, the status a sanitizer's report ends a child with.
enum ChildExit { Succeeded = 0, Failed = 3, CannotSetUp = 77, Crashed = -1 };

// A default setup changes nothing and simply gives op a process of its own, which is enough for a
// save that is to end part-way.
struct ChildSetup {
    bool dropRoot = false;  // run as nobody (65534) when the tests run as root
    rlim_t fileSizeLimit{}; // a full disk: writes beyond it fail with EFBIG; 0 for none
};

// Runs op (which returns a ChildExit) in a forked child set up as asked, reachable folder
// checked, and returns how the child ended. The child only calls op and _exit.
template <typename Op> int runInChild(const ChildSetup& setup, const QString& folder, Op op)
{
    // The name is converted before the fork, so the child needs only system calls to prepare
    // itself.
    const QByteArray nativeFolder = native(folder);
    // The child leaves through _exit in each branch. No destructor of the parent's objects runs
    // there, so the child does not remove the temporary folder that the parent still uses.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The order matters: once the user is changed, the process may no longer change its
        // groups. When the tests do not run as root there is nothing to drop and op runs as the
        // same user.
        if (setup.dropRoot && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(CannotSetUp);
        // Checked after the rights are dropped: a parent folder closed to nobody would make each
        // save fail for a reason that the test is not about. The caller can skip the test on this
        // status.
        if (::access(nativeFolder.constData(), X_OK) != 0)
            ::_exit(CannotSetUp);
        if (setup.fileSizeLimit != 0) {
            catchFileSizeLimitSignal(); // as the program does at start-up
            // Soft and hard limit are the same. They hold for this child only, so the test process
            // can go on writing files of any size.
            const rlimit limit{setup.fileSizeLimit, setup.fileSizeLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(CannotSetUp);
        }
        ::_exit(op());
    }
    // No child was started, so there is nothing to wait for.
    if (pid < 0)
        return Crashed;
    int status = 0;
    // A signal can interrupt the wait while the child still runs; only then is the wait repeated.
    // Any other error ends the loop with status 0.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit status lies between 0 and 255, so the -1 for a child ended by a signal cannot be
    // mistaken for one.
    return WIFEXITED(status) ? WEXITSTATUS(status) : Crashed;
}

// The effective user is what decides whether chown and the protected attributes work.
bool isRoot()
{
    return ::geteuid() == 0;
}

// A producer of bytes in pieces of 64 KB that, like a failing encoder, stops at its third piece
// in the way asked, and counts its calls.
enum class Stop { Never, ReturnsFalse, ThrowsBadAlloc, ThrowsOther };

// The producer keeps its own reference to the bytes but only a pointer to the counter, so the
// counter must outlive it. The count shows whether a save asked for the content a second time.
ByteProducer piecesOf(const QByteArray& bytes, Stop stop, int* calls = nullptr)
{
    return [bytes, stop, calls](const ByteSink& sink) {
        if (calls)
            ++*calls;
        constexpr qsizetype piece = 64 * 1024;
        for (qsizetype at = 0, n = 0; at < bytes.size(); at += piece, ++n) {
            // n counts from 0, so two pieces, 128 KB, have been delivered when it stops. The bytes
            // must be longer than that for a stop to happen at all: 300 KB makes five pieces.
            if (stop != Stop::Never && n == 2) {
                if (stop == Stop::ThrowsBadAlloc)
                    throw std::bad_alloc();
                if (stop == Stop::ThrowsOther)
                    throw std::runtime_error("encoder failed");
                return false;
            }
            // When the sink refuses a piece, the producer passes the failure on and offers nothing
            // more.
            if (!sink(QByteArrayView(bytes).sliced(at, qMin(piece, bytes.size() - at))))
                return false;
        }
        return true;
    };
}

// The extended attributes of a file by name, the ACL among them.
QMap<QByteArray, QByteArray> attributesOf(const QString& path)
{
    // Works on the entry itself, as neither call follows a symbolic link. Both buffers have 65536
    // bytes, the most that Linux returns for a list of names or for one value.
    QMap<QByteArray, QByteArray> attributes;
    const QByteArray file = native(path);
    QByteArray names(65536, '\0');
    const ssize_t size = ::llistxattr(file.constData(), names.data(), size_t(names.size()));
    // The names stand one after another, each ended by a NUL: after "user.tag", 8 characters, the
    // next starts at 9. A failed listing returns -1, so the loop does not run and the map stays
    // empty.
    for (qsizetype at = 0; at < size; at += qstrlen(names.constData() + at) + 1) {
        const char* name = names.constData() + at;
        QByteArray value(65536, '\0');
        const ssize_t n = ::lgetxattr(file.constData(), name, value.data(), size_t(value.size()));
        // A value that cannot be read has the length -1, which is raised to 0: the name is still
        // recorded, with an empty value.
        attributes.insert(name, value.left(qMax(n, ssize_t(0))));
    }
    return attributes;
}

// A POSIX ACL as the kernel stores it in system.posix_acl_access or _default: version 2, then
// per entry its tag, permission bits and id, little-endian, sorted by tag and id.
struct AclEntry {
    quint16 tag;
    quint16 permissions;
    // The default marks an entry that names no user or group. Only User entries are given an id
    // here; the owner, the group, the mask and the others go without.
    quint32 id = 0xffffffff;
};
enum AclTag : quint16 { UserObj = 1, User = 2, GroupObj = 4, Mask = 0x10, Other = 0x20 };

// Writes the entries in the order given and does not sort them, so the caller must pass them
// sorted. The result has 4 bytes for the version and 8 for each entry, 44 bytes for five entries.
QByteArray aclValue(std::initializer_list<AclEntry> entries)
{
    QByteArray value;
    // The type of the argument sets the width, so tag and permissions take 2 bytes and the id
    // takes 4. The entry {User, 6, 65534} becomes 02 00 06 00 fe ff 00 00.
    const auto append = [&value](auto number) {
        const auto little = qToLittleEndian(number);
        value.append(reinterpret_cast<const char*>(&little), sizeof little);
    };
    // The cast fixes the version at 4 bytes, whatever the width of a plain number.
    append(quint32(2));
    for (const AclEntry& entry : entries) {
        append(entry.tag);
        append(entry.permissions);
        append(entry.id);
    }
    return value;
}

// user:nobody:rw- with the group's own bits r--: the mode shows the mask, rw-, as group bits.
const QByteArray kNobodyAcl =
    aclValue({{UserObj, 6}, {User, 6, 65534}, {GroupObj, 4}, {Mask, 6}, {Other, 0}});
// Grants more than the ACL above, execute bits included, so a file that took its rights from the
// folder would differ from the one it replaces.
const QByteArray kNobodyDefaultAcl =
    aclValue({{UserObj, 7}, {User, 7, 65534}, {GroupObj, 5}, {Mask, 7}, {Other, 5}});

// With flags of 0 the attribute is created or replaced. It follows links and works by path, so an
// error injected into fsetxattr does not reach it.
bool setAttribute(const QString& path, const char* name, const QByteArray& value)
{
    return ::setxattr(native(path).constData(), name, value.constData(), size_t(value.size()), 0) ==
           0;
}

// A folder in which files take user attributes and ACLs: the temporary folder, or else the
// build tree. Empty when neither does.
QString attributeCapableFolder()
{
    // The kinds are tried together, since a file system can take user attributes and still refuse
    // ACLs. The temporary folder comes first and the program's folder is the fallback.
    for (const QString& root : {QDir::tempPath(), QCoreApplication::applicationDirPath()}) {
        // The probe removes itself at the end of each round, whether or not the root is returned.
        QTemporaryDir probe(root + u"/xattr-probe-XXXXXX"_s);
        const QString file = probe.filePath(u"probe"_s);
        if (probe.isValid() && writeFile(file, "x") && setAttribute(file, "user.probe", "1") &&
            setAttribute(file, "system.posix_acl_access", kNobodyAcl))
            return root;
    }
    return {};
}

// A child that holds an flock on path until release() or its own end.
class LockHolder
{
public:
    // Returns only after the child has reported, so when locked is true the lock is already held
    // and a save started next will meet it.
    explicit LockHolder(const QString& path)
    {
        // ready carries one byte from the child, telling whether it has the lock. hold carries
        // nothing: the child waits on it until the parent closes the other end.
        int ready[2], hold[2];
        if (::pipe(ready) != 0 || ::pipe(hold) != 0)
            return;
        const QByteArray file = native(path);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            // The child opens the file itself. An flock belongs to the open file, so a descriptor
            // inherited from the parent would leave the parent sharing the lock.
            const int fd = ::open(file.constData(), O_RDONLY);
            // Another holder would make this wait, and the parent with it, since LOCK_EX is used
            // without LOCK_NB.
            const char ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 1 : 0;
            [[maybe_unused]] const auto written = ::write(ready[1], &ok, 1);
            char byte;
            // The read returns at the end of the pipe, which comes when no write end is open any
            // more. That is why the child closed its own copy of hold[1] first; with it open, it
            // would wait for itself for ever.
            [[maybe_unused]] const auto read = ::read(hold[0], &byte, 1); // until released
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        m_releaseFd = hold[1];
        char ok = 0;
        // When the child ends without a word, the read gets 0 bytes, because the parent has closed
        // its copy of the write end. Then locked stays false and the constructor does not hang.
        locked = m_pid > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 1;
        ::close(ready[0]);
    }
    ~LockHolder() { release(); }
    // A copy would close the same descriptor and wait for the same child a second time.
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Can be called more than once: each member is set back to -1 as it is used, so the destructor
    // finds nothing to do after an explicit release.
    void release()
    {
        // Closing comes before waiting. The child ends only when the pipe closes, so the other
        // order would wait for ever.
        if (m_releaseFd >= 0)
            ::close(std::exchange(m_releaseFd, -1));
        if (m_pid > 0)
            ::waitpid(std::exchange(m_pid, -1), nullptr, 0);
    }

    // Says whether the child got the lock at the start. release() does not reset it.
    bool locked = false;

private:
    pid_t m_pid = -1;
    int m_releaseFd = -1;
};

} // namespace

// QtTest can keep these enums in a data table only when they are known as meta types. The macro
// specialises a template of Qt, so it must stand outside the namespace.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Reach)
Q_DECLARE_METATYPE(Stop)

class TestFileServices : public QObject
{
    Q_OBJECT

private:
    // The kinds of entry that no file service takes as a file; a missing file and a dangling
    // link are created through by createDefaultNoteFile.
    static void addNonFileRows(bool withMissing);

private Q_SLOTS:
    // QtTest fills the table from the slot with the suffix _data, then runs the slot of the plain
    // name once for each row. The pair is matched by name, so both must be renamed together.
    void fileExistsOnlyForRegularFiles_data();
    void fileExistsOnlyForRegularFiles();
    void pathParts_data();
    void pathParts();
    void executableFolderHoldsTheProgram();
    void pathsOfAnyBytes_data();
    void pathsOfAnyBytes();
    void localPathOfUrl_data();
    void localPathOfUrl();

    void readingGetsEveryByte_data();
    void readingGetsEveryByte();
    void readingGoesPastAReportedSizeOfZero();
    void readingRefusesNonFiles_data();
    void readingRefusesNonFiles();
    void readingInSlicesGetsAPart_data();
    void readingInSlicesGetsAPart();
    void readingInSlicesEndsWhereTheTakerDoes_data();
    void readingInSlicesEndsWhereTheTakerDoes();

    // The saves. Depending on the case a save must swap in a new file or write into the old one,
    // and the inode number tells the tests which of the two happened.
    void replaceFileContentKeepsWhatTheUserReliesOn_data();
    void replaceFileContentKeepsWhatTheUserReliesOn();
    void replaceFileContentRefusesNonFiles_data();
    void replaceFileContentRefusesNonFiles();
    void replaceFileContentInAChild_data();
    void replaceFileContentInAChild();
    void replaceFileContentWithAFailingProducer_data();
    void replaceFileContentWithAFailingProducer();
    void replaceFileContentKeepsAttributesAndACL_data();
    void replaceFileContentKeepsAttributesAndACL();
    void replaceFileContentWritesInPlaceWhereAttributesCannotBeCopied_data();
    void replaceFileContentWritesInPlaceWhereAttributesCannotBeCopied();
    void replaceFileContentWritesInPlaceWhereRenameFails_data();
    void replaceFileContentWritesInPlaceWhereRenameFails();
    void replaceFileContentFollowsOnlyLinksOfTheOwner_data();
    void replaceFileContentFollowsOnlyLinksOfTheOwner();
    void replaceFileContentNearTheLongestPath();
    void replaceFileContentRemovesStaleTemporariesOnly();

    void createDefaultNoteFileWritesItsLine_data();
    void createDefaultNoteFileWritesItsLine();
    void createDefaultNoteFileRefusesNonFiles_data();
    void createDefaultNoteFileRefusesNonFiles();
    void createDefaultNoteFileFailsInAChild_data();
    void createDefaultNoteFileFailsInAChild();
};

// Adds the column as well as the rows, so a caller must not add a column of its own with the name
// kind.
void TestFileServices::addNonFileRows(bool withMissing)
{
    QTest::addColumn<Kind>("kind");
    QTest::newRow("folder") << Kind::Folder;
    QTest::newRow("symbolic link to a folder") << Kind::LinkToFolder;
    QTest::newRow("FIFO") << Kind::Fifo;
    QTest::newRow("socket") << Kind::Socket;
    QTest::newRow("device") << Kind::Device;
    QTest::newRow("missing folder") << Kind::MissingFolder;
    QTest::newRow("empty path") << Kind::EmptyPath;
    QTest::newRow("path with a NUL") << Kind::PathWithNul;
    // Reading and replacing need a file that exists, so for them a missing file is a refusal too.
    // createDefaultNoteFile makes one instead, and its test leaves these rows out.
    if (!withMissing)
        return;
    QTest::newRow("dangling symbolic link") << Kind::DanglingLink;
    QTest::newRow("missing file") << Kind::Missing;
}

void TestFileServices::fileExistsOnlyForRegularFiles_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("exists");
    QTest::newRow("regular file") << Kind::File << true;
    // The answer is about the target of a link, not the link: the same kind of link gives true
    // here, and false where it leads to a folder or to nothing.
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
    QTest::newRow("path with a NUL") << Kind::PathWithNul << false;
}

void TestFileServices::fileExistsOnlyForRegularFiles()
{
    QFETCH(Kind, kind);
    QFETCH(bool, exists);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = makeEntry(dir.path(), kind);
    // Makes sure the entry was really made. Otherwise a failed setup would look like a file that
    // does not exist and the false rows would pass.
    QVERIFY(!path.isNull());
    QCOMPARE(fileExists(path), exists);
}

void TestFileServices::pathParts_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("fileName");
    // The folder part keeps its slash, so the two parts joined give the path again in each row:
    // "/a/" and "b.c".
    QTest::newRow("folder and name") << u"/a/b.c"_s << u"/a/"_s << u"b.c"_s;
    QTest::newRow("bare name") << u"b.c"_s << u""_s << u"b.c"_s;
    // The last slash ends the folder part, so a path that ends in one has an empty file name.
    QTest::newRow("root") << u"/"_s << u"/"_s << u""_s;
    QTest::newRow("trailing slash") << u"a/"_s << u"a/"_s << u""_s;
    QTest::newRow("several dots") << u"/x/y.plan.txt"_s << u"/x/"_s << u"y.plan.txt"_s;
    QTest::newRow("empty") << u""_s << u""_s << u""_s;
    // Both are ordinary characters in a Unix file name, so the whole text is the name.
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
    // The folder ends in a slash, so the name can be appended directly. The application name is
    // that of the executable unless something sets another.
    QVERIFY(fileExists(folder + QCoreApplication::applicationName()));
}

void TestFileServices::pathsOfAnyBytes_data()
{
    QTest::addColumn<QByteArray>("name"); // of a folder, as the system holds it
    QTest::addColumn<QString>("decoded");
    QTest::newRow("ASCII") << "notes"_ba << u"notes"_s;
    QTest::newRow("UTF-8") << "caf\xc3\xa9 \xf0\x9f\x93\x9d"_ba << u"caf\u00e9 \U0001F4DD"_s;
    // A byte that is not valid UTF-8 becomes the code unit 0xDC00 plus the byte: 0xe9 gives
    // 0xdce9. Such a lone surrogate does not come from valid UTF-8, so it can be turned back into
    // the byte.
    QTest::newRow("Latin-1") << "caf\xe9"_ba << u"caf\xdce9"_s;
    QTest::newRow("cut UTF-8 sequence") << "a\xc3"_ba << u"a\xdcc3"_s;
    // These three bytes are what 0xdce9 would look like in UTF-8. Read as one character they would
    // turn into the single byte e9 on the way back and name another folder, so each byte is
    // escaped on its own.
    QTest::newRow("UTF-8 form of an escape") << "\xed\xb3\xa9"_ba << u"\xdced\xdcb3\xdca9"_s;
    QTest::newRow("CR, LF and CR LF") << "a\rb\nc\r\n"_ba << u"a\rb\nc\r\n"_s;
}

// A folder named with any bytes is found and written in by its decoded path.
void TestFileServices::pathsOfAnyBytes()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, decoded);
    // Both directions are compared: the decoded path must be the expected one and must lead back
    // to exactly the same bytes.
    QCOMPARE(decodePath(name), decoded);
    QCOMPARE(encodePath(decoded), name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = native(dir.path()) + '/' + name;
    // The folder is made from its raw bytes, independently of the conversion under test.
    QCOMPARE(::mkdir(folder.constData(), 0755), 0);
    const QString path = decodePath(folder) + u"/note.txt"_s;
    QCOMPARE(createDefaultNoteFile(path), 0);
    QVERIFY(fileExists(path));
    QCOMPARE(readInSlices(path, 4096), std::optional("Quillmar.txt\r\n"_ba));
    QVERIFY(replaceFileContent(path, "new"_ba));
    // Read by its bytes: Qt's own conversion of the name would lose them.
    const FileHandle file(::open((folder + "/note.txt").constData(), O_RDONLY | O_CLOEXEC));
    char read[8] = {};
    // The buffer has room for 8 bytes and exactly 3 come back, so nothing of the longer first line
    // is left behind the new text.
    QCOMPARE(::read(file.get(), read, sizeof read), ssize_t(3));
    QCOMPARE(QByteArray(read), "new"_ba);
    // Exactly one folder, under its original bytes: a conversion that changed the name could have
    // made a second one beside it.
    QCOMPARE(nativeNamesIn(native(dir.path())), QByteArrayList{name});
    QCOMPARE(nativeNamesIn(folder), QByteArrayList{"note.txt"});
}

void TestFileServices::localPathOfUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("path");
    QTest::newRow("UTF-8 name") << u"file:///tmp/caf%C3%A9.txt"_s << u"/tmp/caf\u00e9.txt"_s;
    // The percent code gives the raw byte 0xe9, which is escaped in the same way as a byte in a
    // path from the system.
    QTest::newRow("Latin-1 name") << u"file:///tmp/caf%E9.txt"_s << u"/tmp/caf\xdce9.txt"_s;
    QTest::newRow("blank and percent") << u"file:///a%20b/100%25.txt"_s << u"/a b/100%.txt"_s;
    QTest::newRow("localhost") << u"file://localhost/tmp/a.txt"_s << u"/tmp/a.txt"_s;
    // Only an empty host or localhost means this machine in these rows; a file on another host has
    // no local path.
    QTest::newRow("another host") << u"file://elsewhere/tmp/a.txt"_s << QString();
    QTest::newRow("not a file") << u"https://example.org/a.txt"_s << QString();
}

void TestFileServices::localPathOfUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, path);
    // The leading colons pick the free function. Inside the class the plain name means this test
    // slot, which takes no argument.
    QCOMPARE(::localPathOfUrl(QUrl(url)), path);
}

void TestFileServices::readingGetsEveryByte_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    // The literal suffix keeps the full length, so the NUL is a byte of the content and not its
    // end.
    QTest::newRow("small, with NUL, CR and high bytes") << "a\0b\r\n\xff\xfe"_ba;
    QTest::newRow("several MB, not a whole number of pages") << pattern(5 * 1024 * 1024 + 3);
}

// In slices larger than the file, of a page and of a few bytes.
void TestFileServices::readingGetsEveryByte()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"note.txt"_s);
    QVERIFY(writeFile(path, bytes));
    for (const qsizetype slice : {qsizetype(8 << 20), qsizetype(4096), qsizetype(7)}) {
        // Leaves out the pairs that would take too many calls: 5 MB in slices of 7 would be about
        // 749,000 slices, in slices of 4096 it is 1280.
        if (bytes.size() / slice > 100000)
            continue;
        const std::optional<QByteArray> sliced = readInSlices(path, slice);
        // A missing value means that the read failed or broke a rule for slices; the message names
        // the slice size.
        QVERIFY2(sliced.has_value(), qPrintable(QString::number(slice)));
        QVERIFY2(*sliced == bytes, qPrintable(QString::number(slice)));
    }
}

void TestFileServices::readingGoesPastAReportedSizeOfZero()
{
    // Kernel files report a size of 0 and still hold text: the read goes on to the real end.
    const QString path = u"/proc/version"_s;
    if (!QFile::exists(path))
        QSKIP("no /proc/version on this system");
    // Confirms the premise: only with a reported size of 0 does this test show that the read does
    // not rely on it.
    QCOMPARE(statOf(path).st_size, off_t(0));
    // Slices of 16 bytes are shorter than the text, so the read has to continue after the first
    // one.
    const std::optional<QByteArray> read = readInSlices(path, 16);
    QVERIFY(read.has_value());
    QVERIFY(!read->isEmpty());
    QCOMPARE(*read, contentOf(path));
}

void TestFileServices::readingRefusesNonFiles_data()
{
    addNonFileRows(true);
}

void TestFileServices::readingRefusesNonFiles()
{
    QFETCH(Kind, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = makeEntry(dir.path(), kind);
    QVERIFY(!path.isNull());
    // A FIFO without a writer would block a plain open; this returns at once.
    QVERIFY(!ReadableFile(path).isOpen());
}

// A part of the file, [from, to): exactly those bytes, or a failure where the file ends before
// `to`.
void TestFileServices::readingInSlicesGetsAPart_data()
{
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<bool>("read");
    // A `to` of -1 stands for the end of the file. Of 100000 bytes this leaves 29999.
    QTest::newRow("from inside to the end") << qint64(70001) << qint64(-1) << true;
    QTest::newRow("inside") << qint64(3) << qint64(90000) << true;
    QTest::newRow("empty") << qint64(5000) << qint64(5000) << true;
    QTest::newRow("up to the end") << qint64(99990) << qint64(100000) << true;
    // One byte more than the file has. The whole read counts as failed, even though ten of the
    // bytes exist.
    QTest::newRow("past the end") << qint64(99990) << qint64(100001) << false;
    QTest::newRow("wholly past the end") << qint64(200000) << qint64(200010) << false;
    // With no fixed end nothing is missing, so a start behind the end gives an empty part and
    // success.
    QTest::newRow("from past the end to the end") << qint64(200000) << qint64(-1) << true;
}

void TestFileServices::readingInSlicesGetsAPart()
{
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(bool, read);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"note.txt"_s);
    const QByteArray bytes = pattern(100000);
    QVERIFY(writeFile(path, bytes));
    const std::optional<QByteArray> part = readInSlices(path, 4096, from, to);
    QCOMPARE(part.has_value(), read);
    // The first half guards the second: for a failed read the optional is empty and must not be
    // dereferenced. The length is given to mid as -1 where the part runs to the end of the file.
    QVERIFY(!read || *part == bytes.mid(from, to < 0 ? -1 : to - from));
}

// A taker that stops, or breaks the rule (nothing taken before the end, more than there is,
// something left at the end), ends the read as a failure at once: never a loop without end.
void TestFileServices::readingInSlicesEndsWhereTheTakerDoes_data()
{
    QTest::addColumn<int>("lastCall");
    QTest::addColumn<qsizetype>("taken"); // what the last call returns, of 16 bytes offered
    QTest::addColumn<bool>("read");
    // A negative result is how a taker asks to stop. It comes at the second call, after one slice
    // was taken normally.
    QTest::newRow("stops") << 2 << qsizetype(-1) << false;
    QTest::newRow("takes nothing") << 1 << qsizetype(0) << false;
    QTest::newRow("takes more than there is") << 2 << qsizetype(17) << false;
    // The fourth call is the last and offers 4 bytes, so taking 3 leaves one that no later call
    // could deliver.
    QTest::newRow("leaves some at the end") << 4 << qsizetype(3) << false;
    QTest::newRow("takes all") << 4 << qsizetype(4) << true;
}

void TestFileServices::readingInSlicesEndsWhereTheTakerDoes()
{
    QFETCH(int, lastCall);
    QFETCH(qsizetype, taken);
    QFETCH(bool, read);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"note.txt"_s);
    QVERIFY(writeFile(path, pattern(52))); // three full slices, then 4 bytes and the end
    int calls = 0;
    bool endSeen = false;
    const ReadableFile file(path);
    QVERIFY(file.isOpen());
    const bool done = readFileInSlices(file, 0, -1, 16, [&](QByteArrayView bytes, bool atEnd) {
        ++calls;
        endSeen = atEnd;
        // Each call before the chosen one takes all it is offered, so the read moves on by whole
        // slices: 16, 16, 16 and then 4 bytes.
        return calls == lastCall ? taken : bytes.size();
    });
    QCOMPARE(done, read);
    // The call that broke the rule must also be the last one: a further call would raise the
    // count.
    QCOMPARE(calls, lastCall);
    // The end must be announced with the fourth call, together with its 4 bytes, and not before.
    QCOMPARE(endSeen, calls == 4);
}

void TestFileServices::replaceFileContentKeepsWhatTheUserReliesOn_data()
{
    QTest::addColumn<Reach>("reach");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("owner"); // -1: the test's own user
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray text = "new text\r\nwith two lines"_ba;
    QTest::newRow("plain file, mode 0640") << Reach::Direct << 0640 << -1 << text;
    // A file created under a umask of 022 comes out as 0644 at most. A replacement therefore has
    // to be given the old mode explicitly.
    QTest::newRow("mode 0666 beyond the umask") << Reach::Direct << 0666 << -1 << text;
    QTest::newRow("emptied") << Reach::Direct << 0644 << -1 << QByteArray();
    QTest::newRow("several MB") << Reach::Direct << 0644 << -1 << pattern(3 * 1024 * 1024 + 7);
    QTest::newRow("through a symbolic link") << Reach::SymbolicLink << 0640 << -1 << text;
    // A rename would give this name a new file and leave the second name with the old one.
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
    QVERIFY(writeFile(file, kOldContent));
    // Set explicitly, because the mode of a newly written file depends on the umask of whoever
    // runs the tests.
    QCOMPARE(::chmod(native(file).constData(), mode_t(mode)), 0);
    if (owner >= 0)
        QCOMPARE(::chown(native(file).constData(), uid_t(owner), gid_t(owner)), 0);

    // path is what the save is given and file is where the content must arrive. They differ for a
    // link and for a relative path.
    QString path = file;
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
    // The working folder belongs to the whole process. The guard is declared after dir and so runs
    // before it: the process has left the folder by the time it is removed.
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
    // The mask drops the file type and keeps the permission bits with set-user-ID, set-group-ID
    // and sticky.
    QCOMPARE(after.st_mode & 07777, mode_t(mode));
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    if (reach == Reach::SymbolicLink) {
        // The link must still be a link with the same target, so the save has to replace the file
        // behind it and not the link.
        QVERIFY(QFileInfo(path).isSymLink());
        QCOMPARE(QFile::symLinkTarget(path), file);
    }
    if (reach == Reach::HardLink) {
        // The same inode with two links shows that the file was written in place and both names
        // still lead to it.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_nlink, nlink_t(2));
        QVERIFY(contentOf(other) == bytes);
    }
    // No temporary may remain, neither beside the file nor beside the link.
    QCOMPARE(namesIn(dir.path()), names);
}

void TestFileServices::replaceFileContentFollowsOnlyLinksOfTheOwner_data()
{
    QTest::addColumn<QString>("linkName"); // made in home, nobody's folder
    QTest::addColumn<QString>("linkTarget");
    QTest::addColumn<bool>("byNobody");   // the link belongs to nobody, else to root
    QTest::addColumn<QString>("path");    // saved, under the test's folder
    QTest::addColumn<QString>("written"); // the file that gets the text; empty: the save fails
    // Root could write this target, so permissions alone would not stop the save. It has to fail
    // because of who owns the link.
    QTest::newRow("nobody's link to root's file")
        << u"note.txt"_s << u"../rootdir/secret.txt"_s << true << u"home/note.txt"_s << QString();
    // The second link belongs to root, but the way there starts with nobody's link, and the save
    // must still fail.
    QTest::newRow("nobody's link to root's link to root's file")
        << u"note.txt"_s << u"../rootdir/link.txt"_s << true << u"home/note.txt"_s << QString();
    // Here the link is a folder in the middle of the path and the last part is a regular file, so
    // looking at the last part only would not be enough.
    QTest::newRow("nobody's folder link to root's folder")
        << u"sub"_s << u"../rootdir"_s << true << u"home/sub/secret.txt"_s << QString();
    QTest::newRow("nobody's link to nobody's file")
        << u"note.txt"_s << u"own.txt"_s << true << u"home/note.txt"_s << u"home/own.txt"_s;
    // Root runs the save and made the link, so it is followed although the target belongs to
    // another user.
    QTest::newRow("root's own link to nobody's file")
        << u"note.txt"_s << u"own.txt"_s << false << u"home/note.txt"_s << u"home/own.txt"_s;
}

// A link planted by the user nobody in a folder of theirs, saved through by root.
void TestFileServices::replaceFileContentFollowsOnlyLinksOfTheOwner()
{
    QFETCH(QString, linkName);
    QFETCH(QString, linkTarget);
    QFETCH(bool, byNobody);
    QFETCH(QString, path);
    QFETCH(QString, written);
    if (!isRoot())
        QSKIP("a link of another user than the one running the save needs root to make");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A temporary folder is open to its owner only. nobody needs to pass through it to reach home
    // and make the link there.
    QCOMPARE(::chmod(native(dir.path()).constData(), 0755), 0);
    QVERIFY(QDir(dir.path()).mkdir(u"rootdir"_s));
    QVERIFY(QDir(dir.path()).mkdir(u"home"_s));
    const QString home = dir.filePath(u"home"_s);
    QCOMPARE(::chown(native(home).constData(), 65534, 65534), 0);
    QVERIFY(writeFile(dir.filePath(u"rootdir/secret.txt"_s), kOldContent));
    QVERIFY(QFile::link(u"secret.txt"_s, dir.filePath(u"rootdir/link.txt"_s)));
    const QString own = dir.filePath(u"home/own.txt"_s);
    QVERIFY(writeFile(own, kOldContent));
    QCOMPARE(::chown(native(own).constData(), 65534, 65534), 0);
    const QByteArray link = native(home + u'/' + linkName);
    const QByteArray target = native(linkTarget);
    // The owner of a link is the user who makes it, so the same step runs in a child for nobody's
    // link and directly for root's.
    const auto plant = [&] {
        return ::symlink(target.constData(), link.constData()) == 0 ? Succeeded : Failed;
    };
    if (byNobody)
        QCOMPARE(runInChild({.dropRoot = true}, home, plant), int(Succeeded));
    else
        QCOMPARE(plant(), Succeeded);
    // Taken after the link is planted, so a refused save must leave the link as it was, along with
    // the files.
    const QStringList before = snapshot(dir.path());

    const QByteArray bytes = "the tab's text"_ba;
    // The column for the written file also gives the expected result: empty means that the save
    // must report a failure.
    QCOMPARE(replaceFileContent(dir.filePath(path), bytes), !written.isEmpty());

    if (written.isEmpty()) {
        QCOMPARE(snapshot(dir.path()), before);
        return;
    }
    QVERIFY(contentOf(dir.filePath(written)) == bytes);
    // The text must go to the target while the link stays in place.
    QVERIFY(QFileInfo(QString::fromLocal8Bit(link)).isSymLink());
    QCOMPARE(contentOf(dir.filePath(u"rootdir/secret.txt"_s)), kOldContent);
}

void TestFileServices::replaceFileContentRefusesNonFiles_data()
{
    addNonFileRows(true);
}

void TestFileServices::replaceFileContentRefusesNonFiles()
{
    QFETCH(Kind, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = makeEntry(dir.path(), kind);
    QVERIFY(!path.isNull());
    // Types, modes and contents are recorded, so a save that put a regular file where the FIFO or
    // the folder was would show.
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
    QTest::addColumn<QByteArray>("old");
    // The new text has 1 MB, so with a limit of 64 KB the write starts well and fails part-way.
    const int full = 64 * 1024;
    QTest::newRow("full disk, atomic replace")
        << false << 0777 << 0644 << false << full << false << false << kOldContent;
    QTest::newRow("full disk, hard link written in place")
        << true << 0777 << 0644 << false << full << false << false << kOldContent;
    // The folder is read-only, so no temporary can be created in it and the file has to be written
    // directly.
    QTest::newRow("full disk, in place with the old content in memory only")
        << false << 0555 << 0666 << true << full << false << false << kOldContent;
    // A rename needs write permission only on the folder, which is given here. The save must still
    // respect the file being read-only.
    QTest::newRow("read-only file, unprivileged")
        << false << 0777 << 0444 << true << 0 << false << false << kOldContent;
    QTest::newRow("read-only folder, writable file, unprivileged: in place")
        << false << 0555 << 0666 << true << 0 << false << true << kOldContent;
    // The child could replace this file by a rename, but the new file would then belong to nobody.
    // Writing in place keeps the owner.
    QTest::newRow("another user's file, unprivileged: in place")
        << false << 0777 << 0666 << true << 0 << true << true << kOldContent;
    // The old file is bigger than the limit: a write past it raises SIGXFSZ, and putting the
    // old bytes back rewrites only what was overwritten.
    const QByteArray big = pattern(5800);
    const int limit = 4096;
    QTest::newRow("file-size limit below the old size, atomic replace")
        << false << 0777 << 0644 << false << limit << false << false << big;
    QTest::newRow("file-size limit below the old size, hard link written in place")
        << true << 0777 << 0644 << false << limit << false << false << big;
    QTest::newRow("file-size limit below the old size, in place in a read-only folder")
        << false << 0555 << 0666 << true << limit << false << false << big;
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
    QFETCH(QByteArray, old);
    if (needsRoot && !isRoot())
        QSKIP("a file of another user needs the tests to run as root");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(u"note.txt"_s);
    const QString other = dir.filePath(u"other.txt"_s);
    QVERIFY(writeFile(file, old));
    QCOMPARE(::chmod(native(file).constData(), mode_t(fileMode)), 0);
    QStringList names = {u"note.txt"_s};
    if (hardLinked) {
        QCOMPARE(::link(native(file).constData(), native(other).constData()), 0);
        names.append(u"other.txt"_s);
    }
    // The folder is closed only now, since adding the second link needs write permission on it.
    QCOMPARE(::chmod(native(dir.path()).constData(), mode_t(folderMode)), 0);
    // Opens the folder again however the test ends, even after a failed check, so that the
    // temporary folder can remove its content.
    const auto restoreFolder = qScopeGuard([&] { ::chmod(native(dir.path()).constData(), 0700); });
    const struct stat before = statOf(file);
    const QByteArray bytes = pattern(1024 * 1024);

    // The result of the save comes back as an exit status, because the variables of the child are
    // not shared with the parent.
    const int exit = runInChild({dropRoot, rlim_t(fileSizeLimit)}, dir.path(), [&] {
        return replaceFileContent(file, bytes) ? Succeeded : Failed;
    });
    if (exit == CannotSetUp)
        QSKIP("the child could not drop privileges or reach the temporary folder");

    // A child ended by a signal gives -1 and matches neither value, so a crash is not taken for an
    // orderly failure.
    QCOMPARE(exit, int(saved ? Succeeded : Failed));
    QVERIFY(contentOf(file) == (saved ? bytes : old));
    const struct stat after = statOf(file);
    // Compared in full, as a save that fails must not change the mode or the owner either.
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    // Every case here leaves the file where it was: failed, or written in place.
    QCOMPARE(after.st_ino, before.st_ino);
    if (hardLinked)
        QVERIFY(contentOf(other) == contentOf(file));
    QCOMPARE(namesIn(dir.path()), names);
}

void TestFileServices::replaceFileContentWithAFailingProducer_data()
{
    QTest::addColumn<bool>("hardLinked"); // written in place
    QTest::addColumn<Stop>("stop");
    // Each way of stopping is run against both ways of writing, which makes eight rows. The second
    // hard link is what forces the write in place.
    for (const bool hardLinked : {false, true}) {
        const char* path = hardLinked ? "in place" : "atomic";
        QTest::addRow("%s, every piece", path) << hardLinked << Stop::Never;
        QTest::addRow("%s, returns false", path) << hardLinked << Stop::ReturnsFalse;
        QTest::addRow("%s, throws bad_alloc", path) << hardLinked << Stop::ThrowsBadAlloc;
        QTest::addRow("%s, throws another exception", path) << hardLinked << Stop::ThrowsOther;
    }
}

void TestFileServices::replaceFileContentWithAFailingProducer()
{
    QFETCH(bool, hardLinked);
    QFETCH(Stop, stop);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(u"note.txt"_s);
    const QString other = dir.filePath(u"other.txt"_s);
    QVERIFY(writeFile(file, kOldContent));
    QStringList names = {u"note.txt"_s};
    if (hardLinked) {
        QCOMPARE(::link(native(file).constData(), native(other).constData()), 0);
        names.append(u"other.txt"_s);
    }
    const struct stat before = statOf(file);
    // Five pieces, so the stop at the third comes after some text was delivered and before all of
    // it.
    const QByteArray bytes = pattern(300 * 1024);
    const bool saved = stop == Stop::Never;
    int calls = 0;

    // An exception from the producer must come back as false: the test does not catch one, so it
    // would not get past this line.
    QCOMPARE(replaceFileContent(file, piecesOf(bytes, stop, &calls)), saved);

    // The content must be asked for once only, also when the file is written in place.
    QCOMPARE(calls, 1);
    QVERIFY(contentOf(file) == (saved ? bytes : kOldContent));
    // A new inode is allowed only for a completed save of a file with a single name.
    if (hardLinked || !saved)
        QCOMPARE(statOf(file).st_ino, before.st_ino);
    if (hardLinked)
        QVERIFY(contentOf(other) == contentOf(file));
    QCOMPARE(namesIn(dir.path()), names);
}

void TestFileServices::replaceFileContentKeepsAttributesAndACL_data()
{
    QTest::addColumn<bool>("acl");
    QTest::addColumn<bool>("userAttribute");
    QTest::addColumn<bool>("trustedAttribute"); // needs root
    QTest::addColumn<bool>("folderDefaultAcl");
    QTest::newRow("ACL and user attribute") << true << true << false << false;
    QTest::newRow("ACL, in a folder with a default ACL") << true << false << false << true;
    QTest::newRow("no ACL, in a folder with a default ACL") << false << false << false << true;
    QTest::newRow("trusted attribute, as root") << false << true << true << false;
}

void TestFileServices::replaceFileContentKeepsAttributesAndACL()
{
    QFETCH(bool, acl);
    QFETCH(bool, userAttribute);
    QFETCH(bool, trustedAttribute);
    QFETCH(bool, folderDefaultAcl);
    if (trustedAttribute && !isRoot())
        QSKIP("trusted attributes need root");
    // Looks for a place where attributes work at all, so the test is skipped, not failed, on a
    // file system without them.
    const QString root = attributeCapableFolder();
    if (root.isEmpty())
        QSKIP("neither the temporary folder nor the build tree takes user attributes and ACLs");
    QTemporaryDir dir(root + u"/quillmar-XXXXXX"_s);
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(u"note.txt"_s);
    QVERIFY(writeFile(file, kOldContent));
    // Comes before the ACL: once there is an ACL with a mask, chmod changes the mask through the
    // group bits.
    QCOMPARE(::chmod(native(file).constData(), 0640), 0);
    if (acl)
        QVERIFY(setAttribute(file, "system.posix_acl_access", kNobodyAcl));
    if (userAttribute)
        QVERIFY(setAttribute(file, "user.tag", "blue"));
    if (trustedAttribute)
        QVERIFY(setAttribute(file, "trusted.quillmar", "kept"));
    // Set after the file exists: the temporary inherits it, the file has none of it.
    if (folderDefaultAcl)
        QVERIFY(setAttribute(dir.path(), "system.posix_acl_default", kNobodyDefaultAcl));
    // The state to be kept. The map holds the ACL too, and the default ACL set on the folder is
    // not part of it.
    const QMap<QByteArray, QByteArray> attributes = attributesOf(file);
    const struct stat before = statOf(file);
    // The ACL gives the owner 6, the mask 6 and others 0, which stat shows as 0660. Without it the
    // 0640 from above stays.
    QCOMPARE(before.st_mode & 07777, mode_t(acl ? 0660 : 0640)); // with an ACL, the mask
    const QByteArray bytes = "new text"_ba;

    QVERIFY(replaceFileContent(file, bytes));

    QCOMPARE(contentOf(file), bytes);
    // The maps must be equal in both directions: nothing lost from the old file and nothing gained
    // from the folder.
    QCOMPARE(attributesOf(file), attributes);
    const struct stat after = statOf(file);
    QCOMPARE(after.st_mode, before.st_mode);
    QVERIFY(after.st_ino != before.st_ino); // replaced by the rename, not written in place
    QCOMPARE(namesIn(dir.path()), QStringList{u"note.txt"_s});
}

void TestFileServices::replaceFileContentWritesInPlaceWhereAttributesCannotBeCopied_data()
{
    QTest::addColumn<bool>("unprivileged"); // else the file system refuses the attribute
    QTest::newRow("security attribute, unprivileged") << true;
    QTest::newRow("the file system refuses user attributes") << false;
}

void TestFileServices::replaceFileContentWritesInPlaceWhereAttributesCannotBeCopied()
{
    QFETCH(bool, unprivileged);
    if (unprivileged && !isRoot())
        QSKIP("setting a security attribute for another user needs the tests to run as root");
    const QString root = attributeCapableFolder();
    if (root.isEmpty())
        QSKIP("neither the temporary folder nor the build tree takes user attributes and ACLs");
    QTemporaryDir dir(root + u"/quillmar-XXXXXX"_s);
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(u"note.txt"_s);
    QVERIFY(writeFile(file, kOldContent));
    QVERIFY(setAttribute(file, "user.tag", "blue"));
    if (unprivileged) {
        // An attribute of this class can be read without privileges, but setting it needs them. So
        // the child can see it and cannot copy it to a new file.
        QVERIFY(setAttribute(file, "security.quillmar", "kept"));
        // The child's user owns the file and may write to the folder, so the attribute is the one
        // obstacle left to a replacement.
        QCOMPARE(::chown(native(file).constData(), 65534, 65534), 0);
        QCOMPARE(::chmod(native(dir.path()).constData(), 0777), 0);
    }
    const QMap<QByteArray, QByteArray> attributes = attributesOf(file);
    const struct stat before = statOf(file);
    const QByteArray bytes = pattern(200 * 1024);

    bool saved = false;
    if (unprivileged) {
        const int exit = runInChild({true, 0}, dir.path(), [&] {
            return replaceFileContent(file, bytes) ? Succeeded : Failed;
        });
        if (exit == CannotSetUp)
            QSKIP("the child could not drop privileges or reach the folder");
        saved = exit == Succeeded;
    } else {
        // Set after the attribute was put on the file and cleared right after the save, so only
        // the save meets the error.
        injectedSetAttributeError = ENOTSUP;
        saved = replaceFileContent(file, bytes);
        injectedSetAttributeError = 0;
    }

    QVERIFY(saved);
    QVERIFY(contentOf(file) == bytes);
    // The old inode shows that the file was written in place, which is what keeps the attributes
    // that could not be copied.
    QCOMPARE(statOf(file).st_ino, before.st_ino);
    QCOMPARE(statOf(file).st_mode, before.st_mode);
    QCOMPARE(attributesOf(file), attributes);
    QCOMPARE(namesIn(dir.path()), QStringList{u"note.txt"_s});
}

void TestFileServices::replaceFileContentWritesInPlaceWhereRenameFails_data()
{
    QTest::addColumn<int>("renameError");
    QTest::addColumn<bool>("saved");
    // For this and the next three errors the save must still succeed by writing into the existing
    // file.
    QTest::newRow("a mount point: EBUSY") << EBUSY << true;
    QTest::newRow("another file system: EXDEV") << EXDEV << true;
    QTest::newRow("a sticky folder: EPERM") << EPERM << true;
    QTest::newRow("refused by the folder: EACCES") << EACCES << true;
    // For this and the next error the save must fail, with the old text untouched.
    QTest::newRow("full disk: ENOSPC") << ENOSPC << false;
    QTest::newRow("read-only file system: EROFS") << EROFS << false;
}

void TestFileServices::replaceFileContentWritesInPlaceWhereRenameFails()
{
    QFETCH(int, renameError);
    QFETCH(bool, saved);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(u"note.txt"_s);
    QVERIFY(writeFile(file, kOldContent));
    QCOMPARE(::chmod(native(file).constData(), 0640), 0);
    const struct stat before = statOf(file);
    const QByteArray bytes = pattern(3 * 1024 * 1024 + 5); // more than one piece of the copy
    int calls = 0;

    // The error is active for this one call. The result is kept in a variable so that it is
    // cleared before any check can leave the function.
    injectedRenameError = renameError;
    const bool result = replaceFileContent(file, piecesOf(bytes, Stop::Never, &calls));
    injectedRenameError = 0;

    QCOMPARE(result, saved);
    QCOMPARE(calls, 1); // the in-place write takes the content from the temporary
    QVERIFY(contentOf(file) == (saved ? bytes : kOldContent));
    // Holds for each row: the rename never took place, so the name must still lead to the first
    // file.
    QCOMPARE(statOf(file).st_ino, before.st_ino);
    QCOMPARE(statOf(file).st_mode, before.st_mode);
    // The temporary that could not be renamed must be gone, after a success as well as after a
    // failure.
    QCOMPARE(namesIn(dir.path()), QStringList{u"note.txt"_s});
}

void TestFileServices::replaceFileContentNearTheLongestPath()
{
    // No temporary name fits next to the file (folder + ".quillmar-save-XXXXXX" is longer than
    // PATH_MAX): the file is written in place, its old content kept in memory only.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString folder = dir.path();
    // Leaves 16 bytes for the rest of the path. With a PATH_MAX of 4096 the folder has 4080 bytes,
    // "/note" makes 4085, and a temporary with its slash would need 4102.
    const qsizetype folderLength = PATH_MAX - 16;
    // A single name may have 255 bytes at most, so the length is built from names of 200. The loop
    // stops with 56 to 256 bytes to go, and the last name fills them less its slash: 255 at most.
    while (folderLength - folder.size() > 256)
        folder += u'/' + QString(200, u'd');
    folder += u'/' + QString(folderLength - folder.size() - 1, u'e');
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + u"/note"_s;
    // Both halves of the premise are checked: the file can be named and a temporary beside it
    // cannot.
    QVERIFY(native(file).size() < PATH_MAX);
    QVERIFY(native(folder + u"/.quillmar-save-XXXXXX"_s).size() >= PATH_MAX);
    const QByteArray old = pattern(5800);
    QVERIFY(writeFile(file, old));
    const struct stat before = statOf(file);

    // A full disk part-way: the old bytes go back from memory.
    const int exit = runInChild({false, 4096}, folder, [&] {
        return replaceFileContent(file, pattern(1024 * 1024)) ? Succeeded : Failed;
    });
    if (exit == CannotSetUp)
        QSKIP("the child could not reach the folder");
    QCOMPARE(exit, int(Failed));
    QVERIFY(contentOf(file) == old);
    QCOMPARE(namesIn(folder), QStringList{u"note"_s});

    // The same file without the limit: having no room for a temporary name must not prevent a
    // save.
    const QByteArray bytes = "new text"_ba;
    QVERIFY(replaceFileContent(file, bytes));
    QCOMPARE(contentOf(file), bytes);
    // Written in place, so the inode stays the same.
    QCOMPARE(statOf(file).st_ino, before.st_ino);
    QCOMPARE(namesIn(folder), QStringList{u"note"_s});
}

void TestFileServices::replaceFileContentRemovesStaleTemporariesOnly()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(u"note.txt"_s);
    QVERIFY(writeFile(file, kOldContent));
    // A save killed part-way leaves its temporary.
    const int exit = runInChild({}, dir.path(), [&] {
        // The child ends inside the producer, after part of the text went to the sink, so the code
        // that would tidy up after the save never runs.
        replaceFileContent(file, [](const ByteSink& sink) -> bool {
            sink("part of the new text");
            ::_exit(Succeeded); // killed here
        });
        // Reached only when the save returns, which would mean that the child did not end where it
        // should; the check below then fails.
        return Failed;
    });
    QCOMPARE(exit, int(Succeeded));
    // The premise for the rest: the ended child really left one temporary for the next save to
    // find.
    QCOMPARE(QDir(dir.path()).entryList({u".quillmar-save-*"_s}, QDir::Hidden | QDir::Files).size(),
             1);
    // A hand-made stale one, one another process holds, and names that only look alike.
    QVERIFY(writeFile(dir.filePath(u".quillmar-save-Ab12Z9"_s), "stale"));
    QVERIFY(writeFile(dir.filePath(u".quillmar-save-Lock01"_s), "in use"));
    // Each name misses the form in one way: five characters, seven, one that is neither letter nor
    // digit, no leading dot, another word, a capital letter.
    const QStringList alike = {u".quillmar-save-abc12"_s,    u".quillmar-save-abc1234"_s,
                               u".quillmar-save-ab_123"_s,   u"quillmar-save-abc123"_s,
                               u".quillmar-backup-abc123"_s, u".Quillmar-save-abc123"_s};
    for (const QString& name : alike)
        QVERIFY(writeFile(dir.filePath(name), "keep"));
    QVERIFY(writeFile(dir.filePath(u"target.txt"_s), "keep"));
    // This and the next two have a name of the right form but are a link, a folder and a FIFO. The
    // form of the name alone must not be enough to remove an entry.
    QVERIFY(QFile::link(u"target.txt"_s, dir.filePath(u".quillmar-save-Link01"_s)));
    QVERIFY(QDir(dir.path()).mkdir(u".quillmar-save-Dir001"_s));
    QCOMPARE(::mkfifo(native(dir.filePath(u".quillmar-save-Fifo01"_s)).constData(), 0644), 0);
    QVERIFY(QDir(dir.path()).mkdir(u"sub"_s));
    // The name fits and it is a regular file, but it lies in a subfolder, and only the folder of
    // the saved file is to be tidied.
    QVERIFY(writeFile(dir.filePath(u"sub/.quillmar-save-abc123"_s), "keep"));
    // The lock is held by another process, as it would be during a save running there at the same
    // time.
    LockHolder holder(dir.filePath(u".quillmar-save-Lock01"_s));
    QVERIFY(holder.locked);
    // What must be left. Two names are absent on purpose: the temporary of the ended child and the
    // stale one made by hand.
    QStringList kept = alike + QStringList{u"note.txt"_s,
                                           u"target.txt"_s,
                                           u".quillmar-save-Lock01"_s,
                                           u".quillmar-save-Link01"_s,
                                           u".quillmar-save-Dir001"_s,
                                           u".quillmar-save-Fifo01"_s,
                                           u"sub"_s,
                                           u"sub/.quillmar-save-abc123"_s};
    kept.sort();

    QVERIFY(replaceFileContent(file, "new text"_ba));
    // After the save, so that the file was locked for the whole of it.
    holder.release();

    QCOMPARE(contentOf(file), "new text"_ba);
    QCOMPARE(namesIn(dir.path()), kept);
    QCOMPARE(contentOf(dir.filePath(u".quillmar-save-Lock01"_s)), "in use"_ba);
    // Also the target of the link must be unharmed, in case the link was followed.
    QCOMPARE(contentOf(dir.filePath(u"target.txt"_s)), "keep"_ba);
}

void TestFileServices::createDefaultNoteFileWritesItsLine_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QByteArray>("before"); // the content of an existing file
    QTest::newRow("new file") << Kind::Missing << QByteArray();
    QTest::newRow("existing empty file") << Kind::File << QByteArray();
    // Longer than the line to be written, so old bytes would remain at the end if the file were
    // not emptied first.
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
    // makeEntry gives its files the same old text; this replaces it with the content of the row,
    // through the link's target.
    if (kind != Kind::Missing)
        QVERIFY(writeFile(file, before));
    // Set after the entry is made, so it affects only a file that the service creates. The guard
    // puts the mask back, as it belongs to the whole process.
    const mode_t savedMask = ::umask(027);
    const auto restoreMask = qScopeGuard([&] { ::umask(savedMask); });

    QCOMPARE(createDefaultNoteFile(path), 0);

    QCOMPARE(contentOf(file), "Quillmar.txt\r\n"_ba);
    // 12 characters and the CR LF. The size is checked on its own, apart from the bytes read.
    QCOMPARE(statOf(file).st_size, off_t(14));
    // 0666 less the mask 027 gives 0640. A file that existed before is not held to this, as the
    // umask applies only on creation.
    if (kind == Kind::Missing)
        QCOMPARE(statOf(file).st_mode & 0777, mode_t(0640));
    if (kind == Kind::LinkToFile)
        QVERIFY(QFileInfo(path).isSymLink());
}

void TestFileServices::createDefaultNoteFileRefusesNonFiles_data()
{
    // Without the two missing kinds, which this service is meant to create.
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
    // The folder must look exactly as before, so a refusal may not leave a new file behind either.
    QCOMPARE(snapshot(dir.path()), before);
}

void TestFileServices::createDefaultNoteFileFailsInAChild_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("dropRoot");
    QTest::addColumn<int>("fileSizeLimit");
    QTest::newRow("read-only folder, unprivileged") << 0555 << true << 0;
    // The line has 14 bytes and the limit is 10, so the file can be created but not written in
    // full.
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
        // The service returns 0 for success and the child's status is set from that, so a line
        // written only in part must come back as an error.
        return createDefaultNoteFile(path) != 0 ? Failed : Succeeded;
    });
    if (exit == CannotSetUp)
        QSKIP("the child could not drop privileges or reach the temporary folder");
    QCOMPARE(exit, int(Failed));
}

#else // Every service above is tested through POSIX calls.

// Has the same name as the class above, so the main function and the moc include at the end serve
// both branches.
class TestFileServices : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Reports a skipped test, so the run shows that nothing was checked here.
    void onlyOnUnix() { QSKIP("the file service tests use POSIX calls"); }
};

#endif

// Makes the application object before the tests run; the lookup of the program's own folder and
// name depends on it.
QTEST_MAIN(TestFileServices)
#include "tst_fileservices.moc"
