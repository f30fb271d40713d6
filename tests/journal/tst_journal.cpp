#include "journal/journalfile.h"
#include "journal/journalwriter.h"
#include "journal/recordwriter_p.h"
#include "journal/statefolder.h"
#include "journaloracle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <cstdio>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// The journal's records, its text of runs, the writer's file and the journals a start takes
// over: only the user's own, and none lost on the way.
class TestJournal : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void patchedTextFollowsEdits();
    void readsToLastWholeRecord_data();
    void readsToLastWholeRecord();
    void abandonedRecordIsTakenBack();
    void writerKeepsTheTextOnDisk();
    void heldJournalsAreNotTaken();
    void unwritableFolderNeverBlocks();
    void unreadableJournalsAreSetAside_data();
    void unreadableJournalsAreSetAside();
    void settingAsideNeverOverwrites();
    void settingAsideFailsSafely_data();
    void settingAsideFailsSafely();
    void leftTemporaries_data();
    void leftTemporaries();
    void staleTemporaryIsWrittenOver();
    void longHeaderIsReadWhole();
    void onlyTheUsersOwnJournals_data();
    void onlyTheUsersOwnJournals();

private:
    QString rowHome();

    QTemporaryDir m_state;
};

namespace
{

// A random edit of a text of `length` units: a removal, an insertion, or both.
struct RandomEdit {
    qint64 from;
    qint64 removed;
    QString text;
};

RandomEdit randomEdit(QRandomGenerator& random, qint64 length)
{
    const qint64 from = random.bounded(int(length) + 1);
    const qint64 removed = random.bounded(int(std::min<qint64>(length - from, 6)) + 1);
    QString text;
    for (int i = random.bounded(5); i > 0; --i)
        text += QChar(u"ab\n\u00e9\U0001F600"[random.bounded(5)]);
    return {from, removed, text};
}

JournalHeader sampleHeader(qint64 baseLength, bool baseIncluded)
{
    return {"/notes/caf\xe9.txt", FileIdentity{1234, 5678, 0x9abc}, baseLength, baseIncluded, false,
            1700000000000};
}

// The header of a journal of the file at `path` with no base.
QByteArray headerOf(const QByteArray& path)
{
    QByteArray bytes;
    JournalRecords::appendHeader(bytes, {path, FileIdentity{}, 0, false, false, 1700000000000});
    return bytes;
}

// A journal of the file at `path`: its header, then `text` typed.
QByteArray journalOf(const QByteArray& path, const QString& text)
{
    QByteArray bytes = headerOf(path);
    JournalRecords::appendEdit(bytes, 0, 0, text);
    return bytes;
}

// The same written anew, as a compaction writes it: a header and a snapshot.
QByteArray compactedOf(const QByteArray& path, const QString& text)
{
    QByteArray bytes = headerOf(path);
    PatchedText patched;
    patched.replace(0, 0, text);
    JournalRecords::appendSnapshot(bytes, patched);
    return bytes;
}

QString textOf(const JournalFile::Orphan& orphan)
{
    return builtText(orphan.content.text, nullptr);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() &&
           file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// The names in a folder, hidden ones and links included.
QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// What `run` writes to standard error.
template <typename Run> QByteArray standardErrorOf(Run run)
{
    QTemporaryFile file;
    if (!file.open())
        return "(not captured)";
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(file.handle(), 2);
    run();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    return readFile(file.fileName());
}

} // namespace

void TestJournal::init()
{
    QVERIFY(m_state.isValid());
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
    QDir(m_state.path()).removeRecursively();
    QVERIFY(QDir().mkpath(m_state.path()));
}

// A state home of the test row's own, made and used: a refusal is told once a run for each path.
QString TestJournal::rowHome()
{
    const QString home = m_state.path() + u'/' + QString::fromLatin1(QTest::currentDataTag());
    QDir().mkpath(home);
    qputenv("XDG_STATE_HOME", QFile::encodeName(home));
    return home;
}

void TestJournal::patchedTextFollowsEdits()
{
    const QString base = u"The base text,\nwith two lines"_qs;
    QString model = base;
    PatchedText text(base.size());
    QRandomGenerator random(7);
    for (int step = 0; step < 3000; ++step) {
        const RandomEdit edit = randomEdit(random, model.size());
        QVERIFY(text.replace(edit.from, edit.removed, edit.text));
        model.replace(qsizetype(edit.from), qsizetype(edit.removed), edit.text);
        QCOMPARE(text.length(), model.size());
        QCOMPARE(builtText(text, &base), model);
    }
    // Edits outside the text change nothing.
    const std::vector<PatchedText::Segment> before = text.segments();
    QVERIFY(!text.replace(-1, 0, u"x"));
    QVERIFY(!text.replace(text.length(), 1, {}));
    QVERIFY(!text.replace(0, text.length() + 1, {}));
    QVERIFY(text.segments() == before);
}

void TestJournal::readsToLastWholeRecord_data()
{
    QTest::addColumn<bool>("baseIncluded");
    QTest::newRow("base in the journal") << true;
    QTest::newRow("base in the file") << false;
}

// A journal cut at every byte, or with any byte changed, reads as the text of its last whole
// record, and never as anything else.
void TestJournal::readsToLastWholeRecord()
{
    QFETCH(bool, baseIncluded);
    const QString base = u"one\ntwo\nthree"_qs;
    QByteArray bytes;
    JournalRecords::appendHeader(bytes, sampleHeader(base.size(), baseIncluded));
    const qsizetype headerEnd = bytes.size();
    if (baseIncluded)
        JournalRecords::appendBaseText(bytes, base);
    // The text after each record, by where the record ends.
    std::vector<std::pair<qsizetype, QString>> states{{bytes.size(), base}};
    PatchedText text(base.size());
    QRandomGenerator random(11);
    for (int step = 0; step < 12; ++step) {
        if (step == 6) {
            JournalRecords::appendSnapshot(bytes, text);
        } else {
            const RandomEdit edit = randomEdit(random, text.length());
            QVERIFY(text.replace(edit.from, edit.removed, edit.text));
            JournalRecords::appendEdit(bytes, edit.from, edit.removed, edit.text);
        }
        states.push_back({bytes.size(), builtText(text, &base)});
    }

    const auto expectedAt = [&](qsizetype cut) {
        QString expected = base;
        for (const auto& [end, state] : states)
            if (end <= cut)
                expected = state;
        return expected;
    };
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
        const std::optional<JournalContent> read = readJournal(bytes.first(cut));
        // The header alone is read from any start of the file that holds it.
        const std::optional<JournalHeader> header = readJournalHeader(bytes.first(cut));
        if (cut < headerEnd) {
            QVERIFY2(!read && !header, qPrintable(QString::number(cut)));
            continue;
        }
        QVERIFY(read);
        QCOMPARE(read->header, sampleHeader(base.size(), baseIncluded));
        QCOMPARE(header, read->header);
        // A base cut short is not held.
        QCOMPARE(read->base.has_value(), baseIncluded && cut >= states.front().first);
        QCOMPARE(builtText(read->text, &base), expectedAt(cut));
        // Read again from its compacted form, the text is the same.
        const std::optional<JournalContent> again = readJournal(compacted(*read));
        QVERIFY(again);
        QCOMPARE(builtText(again->text, &base), expectedAt(cut));
    }
    for (qsizetype at = states.front().first; at < bytes.size(); at += 3) {
        QByteArray damaged = bytes;
        damaged[at] = char(damaged[at] ^ 0x20);
        const std::optional<JournalContent> read = readJournal(damaged);
        QVERIFY(read);
        const QString got = builtText(read->text, &base);
        QVERIFY2(std::any_of(states.begin(), states.end(),
                             [&](const auto& s) { return s.first <= at && s.second == got; }),
                 qPrintable(QString::number(at)));
    }
}

// A record is whole only once finished: one given up while it is built (a throw, memory that
// ran out) leaves the journal as it was, and the records after it are read.
void TestJournal::abandonedRecordIsTakenBack()
{
    QByteArray bytes = journalOf("/notes/a.txt", u"kept"_qs);
    const QByteArray before = bytes;
    try {
        RecordWriter record(bytes, 3); // an edit
        record.number(qint64(4));
        record.number(qint64(0));
        record.units(u" lost");
        throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
    }
    QCOMPARE(bytes, before);
    JournalRecords::appendEdit(bytes, 4, 0, u" and more");
    const std::optional<JournalContent> read = readJournal(bytes);
    QVERIFY(read);
    QCOMPARE(builtText(read->text, nullptr), u"kept and more"_qs);
    QCOMPARE(read->wholeBytes, bytes.size());
}

void TestJournal::writerKeepsTheTextOnDisk()
{
    const QString base = u"base text"_qs;
    std::shared_ptr<char16_t[]> units(new char16_t[std::size_t(base.size())]);
    std::copy_n(base.utf16(), base.size(), units.get());
    QString model = base;
    {
        JournalWriter writer(sampleHeader(base.size(), true),
                             TextStore::Original{units, {TextStore::Run{0, base.size()}}});
        QRandomGenerator random(3);
        // Enough to be compacted several times on the way.
        const QString big(20000, u'z');
        for (int step = 0; step < 400; ++step) {
            RandomEdit edit = randomEdit(random, model.size());
            if (step % 50 == 0)
                edit.text += big;
            model.replace(qsizetype(edit.from), qsizetype(edit.removed), edit.text);
            writer.addEdit(edit.from, edit.removed, edit.text);
        }
        QVERIFY(writer.waitWritten());
    }
    // The writer has let the journal go: a start takes it over.
    std::vector<JournalFile::Orphan> orphans = JournalFile::takeOrphans({});
    QCOMPARE(orphans.size(), std::size_t(1));
    const JournalContent& content = orphans.front().content;
    QCOMPARE(content.header.path, sampleHeader(0, true).path);
    QCOMPARE(builtText(content.text, &*content.base), model);
    QVERIFY(
        QFileInfo(QString::fromUtf8(orphans.front().journal.folder + orphans.front().journal.name))
            .size() < 3 * qint64(model.size()) + JournalWriter::kCompactAfterBytes + 4096);
    // It holds the user's text: only its owner may read it.
    const QString folder = QString::fromUtf8(StateFolder::path());
    QCOMPARE(QFileInfo(folder).permissions() &
                 ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                   QFile::WriteUser | QFile::ExeUser),
             QFile::Permissions());
    QCOMPARE(QFileInfo(folder + QString::fromUtf8(orphans.front().journal.name)).permissions() &
                 ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
             QFile::Permissions());
    // Taken over, it goes on after its last record.
    {
        JournalWriter writer(std::move(orphans.front()));
        writer.addEdit(0, 0, u"more "_qs);
        QVERIFY(writer.waitWritten());
    }
    orphans = JournalFile::takeOrphans({});
    QCOMPARE(orphans.size(), std::size_t(1));
    QCOMPARE(builtText(orphans.front().content.text, &*orphans.front().content.base),
             u"more "_qs + model);
    JournalFile::remove(orphans.front().journal);
    QVERIFY(JournalFile::takeOrphans({}).empty());
}

// Two running copies keep their journals apart: one held by a running writer is not taken.
void TestJournal::heldJournalsAreNotTaken()
{
    JournalWriter writer(sampleHeader(0, false), std::nullopt);
    writer.addEdit(0, 0, u"typed"_qs);
    QVERIFY(writer.waitWritten());
    QVERIFY(JournalFile::takeOrphans({}).empty());
    writer.remove();
    QVERIFY(QDir(QString::fromUtf8(StateFolder::path()))
                .entryList({u"*.journal"_qs}, QDir::Files | QDir::Hidden)
                .isEmpty());
}

// A state folder that cannot be made (a file stands where it should be) leaves the journal
// unwritten; the edits are still taken at once.
void TestJournal::unwritableFolderNeverBlocks()
{
    QFile blocker(m_state.path() + u"/quillmar"_qs);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    JournalWriter writer(sampleHeader(0, false), std::nullopt);
    for (int i = 0; i < 100; ++i)
        writer.addEdit(i, 0, u"x"_qs);
    QVERIFY(!writer.waitWritten());
    writer.addEdit(100, 0, u"y"_qs);
    QVERIFY(!writer.waitWritten());
}

void TestJournal::unreadableJournalsAreSetAside_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("setAside"); // or removed
    const QByteArray journal = journalOf("/notes/a.txt", u"typed"_qs);
    const qsizetype headerEnd = headerOf("/notes/a.txt").size();
    QByteArray newer = journal;
    newer[JournalRecords::kFileMark.size() - 1] = '2';
    QByteArray damaged = journal;
    damaged[headerEnd - 20] = char(damaged[headerEnd - 20] ^ 1);
    QTest::newRow("a newer format") << newer << true;
    QTest::newRow("a cut header") << journal.first(headerEnd - 1) << true;
    QTest::newRow("a damaged header") << damaged << true;
    QTest::newRow("no journal at all") << QByteArray("some other bytes\n") << true;
    QTest::newRow("empty") << QByteArray() << false;
}

// A journal that cannot be read may be of a newer version, or hold what some damage left of
// the user's text: it is moved intact into recovered/, never deleted. An empty one holds
// nothing.
void TestJournal::unreadableJournalsAreSetAside()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, setAside);
    const QString folder = QString::fromUtf8(StateFolder::ensure());
    QVERIFY(writeFile(folder + u"unreadable01.journal"_qs, bytes));
    QVERIFY(JournalFile::takeOrphans("/notes/a.txt").empty());
    QCOMPARE(namesIn(folder), setAside ? QStringList{u"recovered"_qs} : QStringList());
    const QString moved = folder + u"recovered/unreadable01.journal"_qs;
    if (!setAside) {
        QVERIFY(JournalFile::takeSetAside().empty());
        return;
    }
    QCOMPARE(readFile(moved), bytes);
    QCOMPARE(QFileInfo(moved).permissions(),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QCOMPARE(JournalFile::takeSetAside(), std::vector<QByteArray>{QFile::encodeName(moved)});
    QVERIFY(JournalFile::takeSetAside().empty());
}

// A journal set aside never takes the place of a file already in recovered/.
void TestJournal::settingAsideNeverOverwrites()
{
    const QString folder = QString::fromUtf8(StateFolder::ensure());
    const QString recovered = QString::fromUtf8(StateFolder::ensureRecovered());
    QVERIFY(writeFile(recovered + u"twice.journal"_qs, "set aside before"));
    QVERIFY(writeFile(folder + u"twice.journal"_qs, "QUILLMJ9 again"));
    QVERIFY(JournalFile::takeOrphans({}).empty());
    QCOMPARE(readFile(recovered + u"twice.journal"_qs), QByteArray("set aside before"));
    QCOMPARE(readFile(recovered + u"twice (2).journal"_qs), QByteArray("QUILLMJ9 again"));
    QCOMPARE(JournalFile::takeSetAside(),
             std::vector<QByteArray>{QFile::encodeName(recovered + u"twice (2).journal"_qs)});
}

void TestJournal::settingAsideFailsSafely_data()
{
    QTest::addColumn<QString>("recovered");
    QTest::newRow("a file in its place") << u"file"_qs;
    QTest::newRow("open to others") << u"open"_qs;
    QTest::newRow("a link") << u"link"_qs;
}

// Where recovered/ cannot be used, an unreadable journal stays where it is, as it is.
void TestJournal::settingAsideFailsSafely()
{
    QFETCH(QString, recovered);
    const QString elsewhere = rowHome() + u"/elsewhere"_qs;
    const QString folder = QString::fromUtf8(StateFolder::ensure());
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(
        QFile::setPermissions(elsewhere, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    if (recovered == u"file")
        QVERIFY(writeFile(folder + u"recovered"_qs, {}));
    else if (recovered == u"open")
        QVERIFY(QDir().mkdir(folder + u"recovered"_qs, QFile::ReadOwner | QFile::WriteOwner |
                                                           QFile::ExeOwner | QFile::ReadOther |
                                                           QFile::ExeOther));
    else
        QVERIFY(QFile::link(elsewhere, folder + u"recovered"_qs));
    QVERIFY(writeFile(folder + u"stays.journal"_qs, "QUILLMJ2"));
    const QByteArray told = standardErrorOf([] { QVERIFY(JournalFile::takeOrphans({}).empty()); });
    QCOMPARE(readFile(folder + u"stays.journal"_qs), QByteArray("QUILLMJ2"));
    QVERIFY(JournalFile::takeSetAside().empty());
    QVERIFY(namesIn(elsewhere).isEmpty());
    if (recovered != u"file")
        QVERIFY2(told.contains(QFile::encodeName(folder + u"recovered/"_qs)), told.constData());
}

void TestJournal::leftTemporaries_data()
{
    QTest::addColumn<QByteArray>("temporary");
    QTest::addColumn<QString>("temporaryName");
    QTest::addColumn<bool>("journalThere");
    QTest::addColumn<bool>("held");
    QTest::addColumn<QString>("taken"); // the text taken, or none
    QTest::addColumn<bool>("stays");
    const QByteArray newer = compactedOf("/notes/a.txt", u"newer"_qs);
    const QString named = u".new-left01.journal"_qs;
    QTest::newRow("whole, in place of its journal")
        << newer << named << true << false << u"newer"_qs << false;
    QTest::newRow("whole, its journal's first")
        << newer << named << false << false << u"newer"_qs << false;
    QTest::newRow("a cut record") << newer.chopped(3) << named << true << false << u"older"_qs
                                  << false;
    QTest::newRow("half a snapshot") << newer.chopped(JournalRecords::kRecordOverheadBytes + 1)
                                     << named << true << false << u"older"_qs << false;
    QTest::newRow("cut, its journal's first")
        << newer.chopped(3) << named << false << false << QString() << false;
    QTest::newRow("no whole header")
        << newer.first(20) << named << true << false << u"older"_qs << false;
    QTest::newRow("not named after a journal")
        << newer << u".new-left01"_qs << true << false << u"older"_qs << false;
    QTest::newRow("held by a running process")
        << newer << named << true << true << QString() << true;
}

// A writer that ends between writing its journal anew and renaming it over the old one leaves
// the new one under its temporary name: whole, it is the journal's newer state and takes its
// place; otherwise it goes. The next look for any file's journals does it.
void TestJournal::leftTemporaries()
{
    QFETCH(QByteArray, temporary);
    QFETCH(QString, temporaryName);
    QFETCH(bool, journalThere);
    QFETCH(bool, held);
    QFETCH(QString, taken);
    QFETCH(bool, stays);
    const QString folder = QString::fromUtf8(StateFolder::ensure());
    QVERIFY(writeFile(folder + temporaryName, temporary));
    if (journalThere)
        QVERIFY(writeFile(folder + u"left01.journal"_qs, journalOf("/notes/a.txt", u"older"_qs)));
    // A running writer holds both.
    QFile holdTemporary(folder + temporaryName);
    QFile holdJournal(folder + u"left01.journal"_qs);
    if (held) {
        QVERIFY(holdTemporary.open(QIODevice::ReadOnly) && holdJournal.open(QIODevice::ReadOnly));
        QCOMPARE(::flock(holdTemporary.handle(), LOCK_EX | LOCK_NB), 0);
        QCOMPARE(::flock(holdJournal.handle(), LOCK_EX | LOCK_NB), 0);
    }

    QVERIFY(JournalFile::takeOrphans("/notes/other.txt").empty());
    QCOMPARE(namesIn(folder).contains(temporaryName), stays);
    std::vector<JournalFile::Orphan> orphans = JournalFile::takeOrphans("/notes/a.txt");
    QCOMPARE(orphans.size(), std::size_t(taken.isNull() ? 0 : 1));
    if (!taken.isNull()) {
        QCOMPARE(orphans.front().journal.name, QByteArray("left01.journal"));
        QCOMPARE(textOf(orphans.front()), taken);
    }
    if (stays)
        QCOMPARE(readFile(folder + temporaryName), temporary);
}

// A temporary left by an earlier write of the same journal never stops the next.
void TestJournal::staleTemporaryIsWrittenOver()
{
    JournalFile::Locked journal;
    QVERIFY(JournalFile::replaceWhole(journal, journalOf("/notes/a.txt", u"one"_qs)));
    const QString folder = QString::fromUtf8(journal.folder);
    QVERIFY(writeFile(folder + u".new-"_qs + QString::fromUtf8(journal.name), "stale"));
    const QByteArray two = journalOf("/notes/a.txt", u"two"_qs);
    QVERIFY(JournalFile::replaceWhole(journal, two));
    QCOMPARE(namesIn(folder), QStringList{QString::fromUtf8(journal.name)});
    QCOMPARE(readFile(folder + QString::fromUtf8(journal.name)), two);
    JournalFile::remove(journal);
}

// The header is read first from the start of the file; one longer than that (a path beyond any
// the system opens) is read from the whole file, never taken for damage.
void TestJournal::longHeaderIsReadWhole()
{
    const QByteArray path = '/' + QByteArray(20000, 'n');
    const QString folder = QString::fromUtf8(StateFolder::ensure());
    QVERIFY(writeFile(folder + u"long.journal"_qs, journalOf(path, u"typed"_qs)));
    QVERIFY(JournalFile::takeOrphans("/notes/a.txt").empty());
    const std::vector<JournalFile::Orphan> orphans = JournalFile::takeOrphans(path);
    QCOMPARE(orphans.size(), std::size_t(1));
    QCOMPARE(textOf(orphans.front()), u"typed"_qs);
    QVERIFY(JournalFile::takeSetAside().empty());
}

void TestJournal::onlyTheUsersOwnJournals_data()
{
    QTest::addColumn<bool>("folder"); // the state folder, or a journal in it
    QTest::addColumn<QString>("change");
    QTest::addColumn<QByteArray>("reason");
    for (const bool folder : {true, false}) {
        const char* what = folder ? "folder" : "journal";
        QTest::addRow("%s of another user", what)
            << folder << u"owner"_qs << QByteArray("belongs to another user");
        QTest::addRow("%s open to others", what)
            << folder << u"mode"_qs << QByteArray("others can reach it");
        QTest::addRow("%s a link", what)
            << folder << u"link"_qs << QByteArray("is a symbolic link");
    }
}

// A journal that is not the user's own (another user's in a shared state folder, one others
// could have written, one a link leads to) is never played back into the user's file, and the
// user's typing never goes into it; standard error tells why, once.
void TestJournal::onlyTheUsersOwnJournals()
{
    QFETCH(bool, folder);
    QFETCH(QString, change);
    QFETCH(QByteArray, reason);
    if (change == u"owner" && ::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    const QString elsewhere = rowHome() + u"/elsewhere"_qs;
    const QString state = QString::fromUtf8(StateFolder::path());
    const QByteArray journal = journalOf("/notes/a.txt", u"not mine"_qs);
    // Where the journal's bytes are, and the path refused.
    QString real;
    QString refused;
    if (folder) {
        const QString made = change == u"link" ? elsewhere : state;
        QVERIFY(QDir().mkpath(made));
        QVERIFY(
            QFile::setPermissions(made, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        real = made + u"/theirs.journal"_qs;
        QVERIFY(writeFile(real, journal));
        refused = state;
        if (change == u"owner")
            QCOMPARE(::chown(QFile::encodeName(state).constData(), 65534, 65534), 0);
        else if (change == u"mode")
            QCOMPARE(::chmod(QFile::encodeName(state).constData(), 0755), 0);
        else
            QVERIFY(QFile::link(elsewhere, state.chopped(1)));
    } else {
        QVERIFY(!StateFolder::ensure().isEmpty());
        refused = state + u"theirs.journal"_qs;
        real = change == u"link" ? elsewhere : refused;
        QVERIFY(writeFile(real, journal));
        if (change == u"owner")
            QCOMPARE(::chown(QFile::encodeName(real).constData(), 65534, 65534), 0);
        else if (change == u"mode")
            QCOMPARE(::chmod(QFile::encodeName(real).constData(), 0644), 0);
        else
            QVERIFY(QFile::link(elsewhere, refused));
    }
    const QStringList before = namesIn(QFileInfo(real).path());

    const QByteArray told = standardErrorOf([&] {
        QVERIFY(JournalFile::takeOrphans("/notes/a.txt").empty());
        QVERIFY(JournalFile::takeOrphans({}).empty());
        // Typing goes on, journaled elsewhere or not at all.
        JournalWriter writer(JournalHeader{"/notes/a.txt", FileIdentity{}, 0, false, false, 0},
                             std::nullopt);
        writer.addEdit(0, 0, u"mine"_qs);
        QCOMPARE(writer.waitWritten(), !folder);
        writer.remove();
    });
    QCOMPARE(readFile(real), journal);
    QCOMPARE(namesIn(QFileInfo(real).path()), before);
    if (folder && change == u"mode")
        QCOMPARE(QFileInfo(state).permissions() & (QFile::ReadOther | QFile::ExeOther),
                 QFile::ReadOther | QFile::ExeOther);
    QCOMPARE(told.count("quillmar: "), 1);
    QVERIFY2(told.contains(QFile::encodeName(refused)) && told.contains(reason), told.constData());
}

QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
