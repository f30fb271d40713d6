#include "codec/pathbytes.h"
#include "editor/textedit.h"
#include "journal/journalfile.h"
#include "journal/journalwriter.h"
#include "journal/recordedtext.h"
#include "journal/statediskwork.h"
#include "notes/journalrecovery_p.h"
#include "notes/memorybudget_p.h"
#include "notes/notejournal.h"
#include "notes/recoveredtext_p.h"
#include "textmodel/linebreaks.h"

#include <QDateTime>
#include <algorithm>
#include <limits>

namespace
{

// The text in the pieces the store holds it in, which stay where they are until it changes.
std::vector<QStringView> piecesOf(const TextStore& store)
{
    std::vector<QStringView> pieces;
    store.forEachSpan(0, store.length(), [&pieces](QStringView span) { pieces.push_back(span); });
    return pieces;
}

// Whether the recorded text is the text of `pieces`, `length` units.
bool sameText(const RecordedText& recorded, const std::vector<QStringView>& pieces, qint64 length)
{
    if (!recorded.fits() || recorded.length() != length)
        return false;
    bool same = true;
    std::size_t piece = 0;
    qsizetype at = 0;
    recorded.forEach(
        [&](QStringView span) {
            while (same && !span.isEmpty()) {
                for (; at == pieces[piece].size(); at = 0)
                    ++piece;
                const qsizetype compared = std::min(span.size(), pieces[piece].size() - at);
                same = span.first(compared) == pieces[piece].sliced(at, compared);
                span = span.sliced(compared);
                at += compared;
            }
        },
        [](qint64) {});
    return same;
}

// The journals no running writer holds, as JournalFile::takeOrphans gives them, once those that
// this run let go of a moment ago are done on their threads.
std::vector<JournalFile::Orphan>
takeOrphans(const QByteArray& path, const FileIdentity* identity,
            qint64 writtenBeforeMs = std::numeric_limits<qint64>::max())
{
    StateDiskWork::wait();
    return JournalFile::takeOrphans(path, identity, writtenBeforeMs);
}

// Builds the recorded text straight into one new buffer and gives it to the editor: the one
// copy of the whole text that a playback makes. False, with the editor as it was, where the
// memory budget has no room for it.
bool playBack(const RecordedText& recorded, TextEdit& editor)
{
    const qint64 length = recorded.length();
    // No memory holds a text this long, and its bytes would not be a number.
    if (length > std::numeric_limits<qint64>::max() / 32)
        return false;
    qint64 breaks = 0;
    recorded.forEach(
        [&breaks](QStringView span) { breaks += countLineBreaks(span.utf16(), span.size()); },
        [](qint64) {});
    // The units, the offsets of the line breaks and the editor's height map.
    if (!canAllocate(length * qint64(sizeof(char16_t)) + breaks * qint64(sizeof(qint64)) +
                     (breaks + 1) * kHeightMapBytesPerLine))
        return false;
    std::shared_ptr<char16_t[]> units(new char16_t[std::size_t(length)]);
    recorded.copyTo(units.get());
    editor.setTextStore(TextStore::fromBuffer(std::move(units), length));
    return true;
}

// Writes the recorded text out, with the runs of a base not at hand told in brackets, and
// removes the journal; the path written, or empty (then the journal stays).
QString writeOut(JournalFile::Orphan& orphan, const RecordedText& recorded)
{
    const QString path = RecoveredText::write(
        orphan.content.header.path, [&recorded](const std::function<void(QStringView)>& add) {
            recorded.forEach(add, [&add](qint64 length) {
                add(QStringLiteral("\n[... %1 characters of the file as it was then ...]\n")
                        .arg(length));
            });
        });
    if (!path.isEmpty())
        JournalFile::remove(orphan.journal);
    return path;
}

// The base a journal's runs are cut from: the text it holds, or else the file's text as loaded
// (`loaded`, `loadedLength` units) where the journal is of the same file content; none where
// neither is at hand. A base the journal was to hold but does not hold whole is not the file's
// text, nor is a text of another length than its header tells.
std::vector<QStringView> baseOf(const JournalContent& content, bool sameFile,
                                const std::vector<QStringView>& loaded, qint64 loadedLength)
{
    if (content.base)
        return {QStringView(*content.base)};
    if (!content.header.baseIncluded && sameFile && content.header.baseLength == loadedLength)
        return loaded;
    return {};
}

// What recover does; an allocation that fails leaves the journals not yet dealt with as they are.
void recoverInto(JournalRecovery::Outcome& outcome, const QString& path,
                 const FileIdentity* identity, TextEdit& editor, NoteJournal& journal)
{
    std::vector<JournalFile::Orphan> orphans = takeOrphans(encodePath(path), identity);
    if (orphans.empty())
        return;
    // The newest that fits is played back; every other is kept as text.
    std::sort(orphans.begin(), orphans.end(),
              [](const auto& a, const auto& b) { return a.modifiedMs > b.modifiedMs; });
    const std::vector<QStringView> loaded =
        identity ? piecesOf(editor.textStore()) : std::vector<QStringView>();
    const qint64 loadedLength = identity ? editor.textStore().length() : -1;
    const auto sameFile = [identity](const JournalHeader& header) {
        return identity && header.identity.size == identity->size &&
               header.identity.contentHash == identity->contentHash;
    };
    std::optional<std::size_t> playedBack;
    bool chosen = false;
    for (std::size_t index = 0; index < orphans.size(); ++index) {
        JournalFile::Orphan& orphan = orphans[index];
        const JournalHeader& header = orphan.content.header;
        const std::vector<QStringView> base =
            baseOf(orphan.content, sameFile(header), loaded, loadedLength);
        const RecordedText recorded(orphan.content.text, base);
        const bool playable = !chosen && sameFile(header) && !header.heldBack && recorded.fits();
        chosen = chosen || playable;
        if (identity && sameText(recorded, loaded, loadedLength)) {
            // The file holds the text already: written by a run that ended before it could
            // remove the journal, or typed and taken back.
            JournalFile::remove(orphan.journal);
        } else if (playable) {
            playedBack = index;
        } else if (const QString written = writeOut(orphan, recorded); !written.isEmpty()) {
            outcome.written << written;
        }
    }
    // Last, when the loaded text that the others may be cut from is no longer needed.
    if (playedBack) {
        JournalFile::Orphan& orphan = orphans[*playedBack];
        const std::vector<QStringView> base = baseOf(orphan.content, true, loaded, loadedLength);
        if (playBack(RecordedText(orphan.content.text, base), editor))
            journal.takeOver(std::move(orphan));
        else
            outcome.doesNotFit = true; // the journal is let go as it is
    }
}

} // namespace

namespace JournalRecovery
{

Outcome recover(const QString& path, const FileIdentity* identity, TextEdit& editor,
                NoteJournal& journal)
{
    Outcome outcome;
    try {
        recoverInto(outcome, path, identity, editor, journal);
    } catch (const std::bad_alloc&) {
        // A journal too big to read or play back now waits, untouched, for the next start.
        outcome.doesNotFit = true;
    }
    return outcome;
}

QStringList sweepOld()
{
    QStringList recovered;
    const qint64 oldest = QDateTime::currentMSecsSinceEpoch() - kKeptDays * 24 * 3600 * 1000;
    for (JournalFile::Orphan& orphan : takeOrphans({}, nullptr, oldest)) {
        const std::vector<QStringView> base = baseOf(orphan.content, false, {}, -1);
        const QString written = writeOut(orphan, RecordedText(orphan.content.text, base));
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

QStringList setAsideNotices()
{
    QStringList notices;
    for (const QByteArray& journal : JournalFile::takeSetAside())
        notices << QStringLiteral("A recovery journal that this version of Quillmar cannot read "
                                  "was kept unchanged in %1")
                       .arg(decodePath(journal));
    return notices;
}

void keepTextOfGoneFile(const QString& path, const TextEdit& editor, NoteJournal& journal)
{
    if (!journal.hasTyping())
        return;
    // Written off this thread, from a copy: the state disk may stall, and the editor may be gone
    // before the text is on it.
    const QString text = editor.toPlainText();
    const std::shared_ptr<JournalWriter> kept = journal.keptAsText();
    StateDiskWork::start([filePath = encodePath(path), text, kept] {
        const QString written = RecoveredText::write(
            filePath, [&text](const std::function<void(QStringView)>& add) { add(text); });
        // Where it could not be written, the journal stays: the next start writes it out.
        if (written.isEmpty())
            return;
        RecoveredText::recordForNextStart(filePath, written);
        if (kept)
            kept->remove();
    });
}

QStringList takeGoneFileNotices()
{
    QStringList notices;
    for (const auto& [file, written] : RecoveredText::takeRecorded())
        notices << QStringLiteral("Text typed into %1 could not be written there: the file had "
                                  "been moved or deleted while Quillmar had it open. It is kept "
                                  "in %2")
                       .arg(file, written);
    return notices;
}

} // namespace JournalRecovery
