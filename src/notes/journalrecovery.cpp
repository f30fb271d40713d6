#include "codec/pathbytes.h"
#include "codec/textcodec.h"
#include "editor/textedit.h"
#include "files/fileservices.h"
#include "journal/journalfile.h"
#include "journal/journalwriter.h"
#include "journal/statefolder.h"
#include "notes/journalrecovery_p.h"
#include "notes/notejournal.h"

#include <QDateTime>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace
{

// The text a journal recorded, with the runs of a base it does not hold told in brackets.
QString recordedText(const JournalContent& content, const QString* fileText)
{
    // A base the journal was to hold but does not hold whole is not the file's text.
    const QString* base =
        content.base ? &*content.base : (content.header.baseIncluded ? nullptr : fileText);
    QString text;
    content.text.forEach(
        [&](qint64 start, qint64 length) {
            if (base)
                text += QStringView(*base).sliced(start, length);
            else
                text += QStringLiteral("\n[... %1 characters of the file as it was then ...]\n")
                            .arg(length);
        },
        [&](QStringView literal) { text += literal; });
    return text;
}

// Writes a recovered text as "<file name> <date and time>.txt" in the recovered/ folder, in
// UTF-8 with CR LF line breaks; the path written, or empty.
QString writeRecovered(const QByteArray& filePath, const QString& text)
{
    const QByteArray folder = StateFolder::ensureRecovered();
    if (folder.isEmpty())
        return {};
    const QByteArray name = filePath.mid(filePath.lastIndexOf('/') + 1);
    const QByteArray stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")).toUtf8();
    const QByteArray bytes = encodeNoteFile(text, TextEncoding::System);
#ifdef Q_OS_UNIX
    for (int copy = 1; copy < 100; ++copy) {
        const QByteArray suffix = copy == 1 ? QByteArray() : " (" + QByteArray::number(copy) + ")";
        const QByteArray path = folder + name + ' ' + stamp + suffix + ".txt";
        const int fd =
            ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return {};
        bool ok = true;
        for (qsizetype at = 0; ok && at < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
            ok = n > 0 || (n < 0 && errno == EINTR);
            at += std::max<ssize_t>(n, 0);
        }
        ok = ok && ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
        if (!ok) {
            ::unlink(path.constData());
            return {};
        }
        StateFolder::sync(folder);
        return decodePath(path);
    }
#else
    Q_UNUSED(name);
    Q_UNUSED(stamp);
    Q_UNUSED(bytes);
#endif
    return {};
}

// Writes the orphan's text out and removes it; the path written, or empty (then it stays).
QString writeOut(JournalFile::Orphan& orphan, const QString* fileText)
{
    const QString path =
        writeRecovered(orphan.content.header.path, recordedText(orphan.content, fileText));
    if (!path.isEmpty())
        JournalFile::remove(orphan.journal);
    return path;
}

// The journals no running writer holds, as JournalFile::takeOrphans gives them, once those that
// this run let go of a moment ago are done on their threads.
std::vector<JournalFile::Orphan>
takeOrphans(const QByteArray& path, const FileIdentity* identity,
            qint64 writtenBeforeMs = std::numeric_limits<qint64>::max())
{
    JournalWriter::waitRetired();
    return JournalFile::takeOrphans(path, identity, writtenBeforeMs);
}

} // namespace

namespace JournalRecovery
{

QStringList recover(const QString& path, const FileIdentity* identity, TextEdit& editor,
                    NoteJournal& journal)
{
    QStringList recovered;
    std::vector<JournalFile::Orphan> orphans = takeOrphans(encodePath(path), identity);
    // The newest that fits is played back; every other is kept as text.
    std::sort(orphans.begin(), orphans.end(),
              [](const auto& a, const auto& b) { return a.modifiedMs > b.modifiedMs; });
    if (orphans.empty())
        return recovered;
    // The loaded text, copied only when there is a journal of this file.
    const QString fileText = identity ? editor.toPlainText() : QString();
    bool playedBack = false;
    for (JournalFile::Orphan& orphan : orphans) {
        const JournalHeader& header = orphan.content.header;
        const bool sameFile = identity && header.identity.size == identity->size &&
                              header.identity.contentHash == identity->contentHash;
        const bool baseAtHand = header.baseIncluded ? orphan.content.base.has_value()
                                                    : header.baseLength == fileText.size();
        const bool playable = sameFile && !header.heldBack && !playedBack && baseAtHand;
        if (!playable) {
            const QString written = writeOut(orphan, sameFile ? &fileText : nullptr);
            if (!written.isEmpty())
                recovered << written;
            continue;
        }
        const QString text = recordedText(orphan.content, &fileText);
        editor.setPlainText(text);
        journal.takeOver(std::move(orphan));
        playedBack = true;
    }
    return recovered;
}

QStringList sweepOld()
{
    QStringList recovered;
    const qint64 oldest = QDateTime::currentMSecsSinceEpoch() - kKeptDays * 24 * 3600 * 1000;
    for (JournalFile::Orphan& orphan : takeOrphans({}, nullptr, oldest)) {
        const QString written = writeOut(orphan, nullptr);
        if (!written.isEmpty())
            recovered << written;
    }
    return recovered;
}

QString notice(const QString& recoveredPath)
{
    return QStringLiteral("Text typed before Quillmar last ended could not be put back in its "
                          "file, which has changed since. It is kept in %1")
        .arg(recoveredPath);
}

} // namespace JournalRecovery
