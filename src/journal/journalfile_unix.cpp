#include "files/posixfile.h"
#include "journal/journalfile.h"
#include "journal/statefolder.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace JournalFile
{

namespace
{
std::vector<QByteArray> setAsideSoFar;
} // namespace

std::vector<QByteArray> takeSetAside()
{
    return std::exchange(setAsideSoFar, {});
}

namespace
{

// What replaceWhole names its temporary: this and the journal's name.
constexpr QByteArrayView kTemporaryPrefix = ".new-";
// The mark and a header whose path is as long as any the system opens, with room to spare; a
// journal whose header is longer is read whole.
constexpr qint64 kHeaderPrefixBytes = 8192;

QByteArray randomName()
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name;
    for (int i = 0; i < 12; ++i)
        name += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
    return name + kSuffix.toByteArray();
}

bool isJournalName(const QByteArray& name)
{
    return name.endsWith(kSuffix.toByteArray()) && !name.startsWith('.');
}

// Opens and locks a file of the state folder that is private and that no running process
// holds; `held` then tells what it is. Invalid otherwise, or when it is no regular file or no
// longer has that name (renamed by whoever held it before).
FileHandle lockFree(const QByteArray& path, struct stat& held)
{
    FileHandle file = StateFolder::openPrivate(path, O_RDWR | O_NONBLOCK);
    if (!file.valid() || !PosixFile::lockNamed(AT_FDCWD, path.constData(), file.get()) ||
        ::fstat(file.get(), &held) != 0 || !S_ISREG(held.st_mode))
        return {};
    return file;
}

// Moves a journal that cannot be read into recovered/ as it is, under its own name (numbered
// when that is taken, never over another file); where that fails, it stays.
void setAside(const QByteArray& folder, const QByteArray& name)
{
    const QByteArray recovered = StateFolder::ensureRecovered();
    if (recovered.isEmpty())
        return;
    const QByteArray stem = name.chopped(kSuffix.size());
    for (int copy = 1; copy < 100; ++copy) {
        const QByteArray number = copy == 1 ? QByteArray() : " (" + QByteArray::number(copy) + ")";
        const QByteArray target = recovered + stem + number + kSuffix.toByteArray();
        if (::renameat2(AT_FDCWD, (folder + name).constData(), AT_FDCWD, target.constData(),
                        RENAME_NOREPLACE) == 0) {
            PosixFile::syncFolder(folder);
            PosixFile::syncFolder(recovered);
            setAsideSoFar.push_back(target);
            return;
        }
        if (errno != EEXIST)
            return;
    }
}

// A temporary that replaceWhole left behind, its writer gone between writing and renaming it:
// put in place of its journal when it holds whole records to its end (then true), since it is
// the journal's newer state; removed otherwise. Left alone while a running process holds it or
// its journal.
bool settleTemporary(const QByteArray& folder, const QByteArray& name)
{
    struct stat held;
    const FileHandle file = lockFree(folder + name, held);
    if (!file.valid())
        return false;
    const QByteArray journal = name.sliced(kTemporaryPrefix.size());
    const bool named = isJournalName(journal);
    struct stat replaced;
    // The journal it replaces stays locked until then, so that no start takes the old one.
    const bool replacesOne = named && ::lstat((folder + journal).constData(), &replaced) == 0;
    const FileHandle replacedFile =
        replacesOne ? lockFree(folder + journal, replaced) : FileHandle();
    if (replacesOne && !replacedFile.valid())
        return false;
    const std::optional<QByteArray> bytes = PosixFile::readStart(file.get(), held.st_size);
    if (!bytes)
        return false;
    const std::optional<JournalContent> content = readJournal(*bytes);
    const bool whole = named && content && content->wholeBytes == bytes->size();
    if (whole ? ::rename((folder + name).constData(), (folder + journal).constData()) != 0
              : ::unlink((folder + name).constData()) != 0)
        return false;
    PosixFile::syncFolder(folder);
    return whole;
}

// Whether a journal's header names the file at `path`, or the same file under another name.
bool belongsTo(const JournalHeader& header, const QByteArray& path, const FileIdentity* file)
{
    if (path.isEmpty() || header.path == path)
        return true;
    const FileIdentity& recorded = header.identity;
    return file && file->inode != 0 && recorded.device == file->device &&
           recorded.inode == file->inode && recorded.size == file->size &&
           recorded.contentHash == file->contentHash;
}

} // namespace

bool replaceWhole(Locked& into, QByteArrayView content)
{
    const QByteArray folder = into.folder.isEmpty() ? StateFolder::ensure() : into.folder;
    if (folder.isEmpty())
        return false;
    const QByteArray name = into.name.isEmpty() ? randomName() : into.name;
    // One left by an earlier try is written over: only the journal's holder writes it.
    const QByteArray temporary = folder + kTemporaryPrefix.toByteArray() + name;
    FileHandle file(::open(temporary.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file.valid())
        return false;
    // Locked before it has its name, so that no start ever takes it for an orphan.
    qint64 written = 0;
    if (PosixFile::lock(file.get()) != PosixFile::Lock::Taken || ::ftruncate(file.get(), 0) != 0 ||
        !PosixFile::writeAllAt(file.get(), content, written) ||
        !PosixFile::renameDurably(file.get(), temporary, folder + name, folder)) {
        ::unlink(temporary.constData());
        return false;
    }
    into = {std::move(file), folder, name};
    return true;
}

bool append(const Locked& journal, qint64 offset, QByteArrayView records)
{
    return journal.file.valid() && PosixFile::writeAllAt(journal.file.get(), records, offset) &&
           ::fsync(journal.file.get()) == 0;
}

bool cut(const Locked& journal, qint64 size)
{
    return ::ftruncate(journal.file.get(), off_t(size)) == 0;
}

void remove(Locked& journal)
{
    if (journal.name.isEmpty())
        return;
    ::unlink((journal.folder + journal.name).constData());
    PosixFile::syncFolder(journal.folder);
    journal = {};
}

std::vector<Orphan> takeOrphans(const QByteArray& path, const FileIdentity* identity,
                                qint64 writtenBeforeMs)
{
    std::vector<Orphan> orphans;
    const QByteArray folder = StateFolder::existing();
    if (folder.isEmpty())
        return orphans;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return orphans;
    std::vector<QByteArray> names;
    std::vector<QByteArray> temporaries;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith(kTemporaryPrefix))
            temporaries.push_back(name);
        else if (isJournalName(name))
            names.push_back(name);
    }
    ::closedir(dir);
    // Temporaries first: one that takes its journal's place is then looked at as that journal.
    for (const QByteArray& name : temporaries) {
        const QByteArray journal = name.sliced(kTemporaryPrefix.size());
        if (settleTemporary(folder, name) &&
            std::find(names.begin(), names.end(), journal) == names.end())
            names.push_back(journal);
    }

    for (const QByteArray& name : names) {
        struct stat held;
        Locked journal{lockFree(folder + name, held), folder, name};
        if (!journal.file.valid())
            continue;
        const qint64 modifiedMs =
            qint64(held.st_mtim.tv_sec) * 1000 + qint64(held.st_mtim.tv_nsec) / 1000000;
        if (modifiedMs >= writtenBeforeMs)
            continue;
        if (held.st_size == 0) {
            remove(journal);
            continue;
        }
        // The header alone decides whether the journal is taken: read from the start of the
        // file, or from all of it where it is longer than that.
        const int fd = journal.file.get();
        std::optional<QByteArray> bytes =
            PosixFile::readStart(fd, std::min<qint64>(held.st_size, kHeaderPrefixBytes));
        std::optional<JournalHeader> header = bytes ? readJournalHeader(*bytes) : std::nullopt;
        if (bytes && !header && bytes->size() < held.st_size) {
            bytes = PosixFile::readStart(fd, held.st_size);
            header = bytes ? readJournalHeader(*bytes) : std::nullopt;
        }
        if (!bytes)
            continue;
        if (!header) {
            setAside(folder, name);
            continue;
        }
        if (!belongsTo(*header, path, identity))
            continue;
        if (bytes->size() < held.st_size)
            bytes = PosixFile::readStart(fd, held.st_size);
        std::optional<JournalContent> content = bytes ? readJournal(*bytes) : std::nullopt;
        if (content)
            orphans.push_back({std::move(journal), std::move(*content), modifiedMs});
    }
    return orphans;
}

} // namespace JournalFile
