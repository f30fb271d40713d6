#include "journal/journalrecords.h"
#include "journal/journalwriter.h"
#include "journal/statefolder.h"
#include "messagecatcher.h"
#include "notes/defaultnote.h"
#include "notes/journalrecovery_p.h"
#include "notes/memorysources_p.h"
#include "notes/messages.h"
#include "notes/noteeditor.h"
#include "notes/notejournal.h"
#include "notes/openedfiles.h"
#include "notes/recoveredtext_p.h"
#include "testfiles.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <climits>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// A program killed outright at any moment of typing gives back, at the next load of its file,
// the text as of the journal's last flush. The typing runs in a child (this executable again),
// which is killed at a random moment; the parent plays the same seeded edits to know each text.
namespace
{

constexpr auto kChildVariable = "QUILLMAR_RECOVERY_CHILD";
constexpr auto kMemoryChildVariable = "QUILLMAR_RECOVERY_MEMORY_CHILD";
constexpr qint64 kMiB = qint64(1) << 20;
// What the memory budget keeps back for the rest of the program.
constexpr qint64 kBudgetMargin = 64 * kMiB;

QString stateFolder()
{
    return qEnvironmentVariable("XDG_STATE_HOME") + u"/quillmar"_s;
}

QStringList journals()
{
    return QDir(stateFolder()).entryList({u"*.journal"_s}, QDir::Files);
}

// The recovered texts, without the files beside them that tell their origin.
QStringList recoveredTexts()
{
    QStringList texts;
    const QDir folder(stateFolder() + u"/recovered"_s);
    for (const QString& name : folder.entryList({u"*.txt"_s}, QDir::Files))
        if (!name.endsWith(u".origin.txt"_s))
            texts << folder.filePath(name);
    return texts;
}

QString originOf(const QString& recovered)
{
    return recovered.chopped(4) + u".origin.txt"_s;
}

// Loads the note into the editor, follows it with its journal and puts back what a journal of
// an earlier run kept, as the start of the program does; nullopt where the load fails.
std::optional<JournalRecovery::Outcome> loadAndRecover(NoteEditor& editor, const QString& note)
{
    if (!editor.Lines.LoadFromFile(note))
        return std::nullopt;
    const FileIdentity loaded = editor.Lines.loadedIdentity();
    editor.journal().follow(QFile::encodeName(note), loaded);
    return JournalRecovery::recover(note, &loaded, editor, editor.journal());
}

// While it lives, the memory figures show a cgroup that leaves `room` bytes beyond the margin
// that the memory budget keeps.
class CgroupRoom
{
public:
    explicit CgroupRoom(qint64 room) : m_saved(cgroupPaths)
    {
        const auto put = [this](const QString& name, const QByteArray& bytes) {
            ok = ok && writeBytes(m_folder.filePath(name), bytes);
        };
        ok = m_folder.isValid();
        put(u"self"_s, "0::/\n");
        put(u"memory.max"_s, QByteArray::number(kBudgetMargin + room));
        put(u"memory.current"_s, "0");
        cgroupPaths = {QFile::encodeName(m_folder.path()),
                       QFile::encodeName(m_folder.filePath(u"self"_s))};
    }
    ~CgroupRoom() { cgroupPaths = m_saved; }
    CgroupRoom(const CgroupRoom&) = delete;
    CgroupRoom& operator=(const CgroupRoom&) = delete;

    bool ok = true;

private:
    QTemporaryDir m_folder;
    CgroupPaths m_saved;
};

// Plays a seeded sequence of edits, undos and redos on the editor, calling `step` with the
// number of edits made so far after each.
template <typename Step> void playEdits(NoteEditor& editor, quint32 seed, int steps, Step step)
{
    QRandomGenerator random(seed);
    qint64 edits = 0;
    QObject::connect(&editor, &TextEdit::contentsChange, &editor, [&edits] { ++edits; });
    for (int i = 0; i < steps; ++i) {
        const qint64 length = editor.textStore().length();
        switch (random.bounded(6)) {
        case 0:
            editor.undo();
            break;
        case 1:
            editor.redo();
            break;
        case 2: {
            const qint64 from = random.bounded(int(length) + 1);
            editor.setSelection(from, from + random.bounded(int(length - from) + 1) / 4);
            editor.insertPlainText({});
            break;
        }
        default: {
            const qint64 at = random.bounded(int(length) + 1);
            editor.setSelection(at, at);
            editor.insertPlainText(QString(u"xyz\n\u00e9 "_s).left(1 + random.bounded(6)));
        }
        }
        step(edits);
    }
}

int runChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList words = qEnvironmentVariable(kChildVariable).split(u' ');
    NoteEditor editor;
    if (!editor.Lines.LoadFromFile(words[0]))
        return 2;
    editor.journal().follow(QFile::encodeName(words[0]), editor.Lines.loadedIdentity());
    bool writerWatched = false;
    playEdits(editor, words[1].toUInt(), words[2].toInt(), [&](qint64 edits) {
        if (!writerWatched && editor.journal().writer()) {
            editor.journal().writer()->setFlushListener([](qint64 flushed) {
                std::printf("flushed %lld\n", qlonglong(flushed));
                std::fflush(stdout);
            });
            writerWatched = true;
        }
        std::printf("edits %lld\n", qlonglong(edits));
        std::fflush(stdout);
        // Slow enough for the journal to be flushed several times along the way.
        QThread::msleep(2);
    });
    QThread::sleep(60);
    return 0;
}

// Loads the note, lets the process have only `room` bytes more than it then holds, and puts
// back what the journal kept; prints whether it was played back and the text's first units.
int runMemoryChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString words = qEnvironmentVariable(kMemoryChildVariable);
    const qsizetype blank = words.indexOf(u' ');
    const QString note = words.mid(blank + 1);
    NoteEditor editor;
    if (!editor.Lines.LoadFromFile(note))
        return 2;
    const FileIdentity loaded = editor.Lines.loadedIdentity();
    editor.journal().follow(QFile::encodeName(note), loaded);
    rlimit limit{};
    getrlimit(RLIMIT_DATA, &limit);
    limit.rlim_cur = rlim_t(currentMemoryFigures().dataUsed + words.left(blank).toLongLong());
    if (setrlimit(RLIMIT_DATA, &limit) != 0)
        return 3;
    const JournalRecovery::Outcome outcome =
        JournalRecovery::recover(note, &loaded, editor, editor.journal());
    std::printf("%s %lld %s\n", outcome.doesNotFit ? "waits" : "played",
                qlonglong(editor.textStore().length()), qPrintable(editor.textStore().text(0, 6)));
    return 0;
}

} // namespace

class TestRecovery : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void killedAnyMomentGivesBackTheFlushedText_data();
    void killedAnyMomentGivesBackTheFlushedText();
    void savedThenEditedFollowsWhatWasWritten();
    void savedThenChangedGivesBackTheWholeText();
    void heldBackAndOldJournalsBecomeText();
    void recoveredNamesSayWhere_data();
    void recoveredNamesSayWhere();
    void runsOutsideTheFileAreNotRead_data();
    void runsOutsideTheFileAreNotRead();
    void fileHoldingTheTextDropsTheJournal_data();
    void fileHoldingTheTextDropsTheJournal();
    void typingThroughAnotherNameComesBack_data();
    void typingThroughAnotherNameComesBack();
    void playbackWithoutMemoryWaits_data();
    void playbackWithoutMemoryWaits();
    void bigNotePlaysBackInTheMemoryOfOneCopy_data();
    void bigNotePlaysBackInTheMemoryOfOneCopy();

private:
    std::unique_ptr<QTemporaryDir> m_state;
};

// Each test keeps its journals in a state folder of its own.
void TestRecovery::init()
{
    m_state = std::make_unique<QTemporaryDir>();
    QVERIFY(m_state->isValid());
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_state->path()));
}

void TestRecovery::killedAnyMomentGivesBackTheFlushedText_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed = 1; seed <= 6; ++seed)
        QTest::newRow(qPrintable(QString::number(seed))) << seed;
}

void TestRecovery::killedAnyMomentGivesBackTheFlushedText()
{
    QFETCH(quint32, seed);
    constexpr int Steps = 600;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString note = folder.path() + u"/note.txt"_s;
    const QByteArray original = "first line\r\nsecond line\r\n";
    QVERIFY(writeBytes(note, original));

    // The texts after each number of edits, from the same sequence played here.
    std::vector<QString> texts;
    {
        NoteEditor editor;
        QVERIFY(editor.Lines.LoadFromFile(note));
        texts.push_back(editor.toPlainText());
        playEdits(editor, seed, Steps, [&](qint64 edits) {
            if (qint64(texts.size()) <= edits)
                texts.push_back(editor.toPlainText());
        });
    }

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable),
                       note + u' ' + QString::number(seed) + u' ' + QString::number(Steps));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    QThread::msleep(300 + QRandomGenerator(seed).bounded(1500));
    child.kill();
    QVERIFY(child.waitForFinished());
    qint64 flushed = 0;
    qint64 made = 0;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("flushed "))
            flushed = line.mid(8).toLongLong();
        else if (line.startsWith("edits "))
            made = line.mid(6).toLongLong();
    }
    QCOMPARE(readBytes(note), original); // the kill wrote nothing

    NoteEditor editor;
    QVERIFY(editor.Lines.LoadFromFile(note));
    const FileIdentity loaded = editor.Lines.loadedIdentity();
    editor.journal().follow(QFile::encodeName(note), loaded);
    QVERIFY(JournalRecovery::recover(note, &loaded, editor, editor.journal()).written.isEmpty());
    const QString recovered = editor.toPlainText();
    // A flush may have come after the last one the child could tell.
    bool found = false;
    for (qint64 edits = flushed; edits <= made && !found; ++edits)
        found = texts[std::size_t(edits)] == recovered;
    QVERIFY2(found,
             qPrintable(u"flushed %1 of %2 edits; recovered %3 units"_s.arg(flushed).arg(made).arg(
                 recovered.size())));
}

// A save removes the journal; what is typed afterwards is journaled against the bytes written,
// which the next load recognises.
void TestRecovery::savedThenEditedFollowsWhatWasWritten()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString note = folder.path() + u"/note.txt"_s;
    QVERIFY(writeBytes(note, "\xef\xbb\xbfsaved\r\n"));
    QString expected;
    {
        NoteEditor editor;
        QVERIFY(editor.Lines.LoadFromFile(note));
        editor.journal().follow(QFile::encodeName(note), editor.Lines.loadedIdentity());
        editor.insertPlainText(u"before save "_s);
        QVERIFY(editor.journal().flush());
        QVERIFY(editor.Lines.SaveToFile(note));
        QVERIFY(!editor.journal().writer());
        editor.insertPlainText(u"after save"_s);
        QVERIFY(editor.journal().flush());
        expected = editor.toPlainText();
    }
    NoteEditor editor;
    QVERIFY(editor.Lines.LoadFromFile(note));
    QCOMPARE(editor.toPlainText(), u"before save saved\n"_s);
    const FileIdentity loaded = editor.Lines.loadedIdentity();
    editor.journal().follow(QFile::encodeName(note), loaded);
    QVERIFY(JournalRecovery::recover(note, &loaded, editor, editor.journal()).written.isEmpty());
    QCOMPARE(editor.toPlainText(), expected);
}

// After a save the journal holds the text written: when the file is then changed by another
// program, what was typed comes back whole, not as the file's runs told in brackets.
void TestRecovery::savedThenChangedGivesBackTheWholeText()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString note = folder.path() + u"/note.txt"_s;
    QVERIFY(writeBytes(note, "saved\r\n"));
    QByteArray expected;
    {
        NoteEditor editor;
        QVERIFY(loadAndRecover(editor, note));
        editor.insertPlainText(u"before save "_s);
        QVERIFY(editor.Lines.SaveToFile(note));
        editor.insertPlainText(u"after save "_s);
        QVERIFY(editor.journal().flush());
        expected = editor.text().toUtf8();
    }
    QVERIFY(writeBytes(note, "changed by another program\r\n"));
    NoteEditor editor;
    const std::optional<JournalRecovery::Outcome> outcome = loadAndRecover(editor, note);
    QVERIFY(outcome);
    QCOMPARE(outcome->written.size(), 1);
    QCOMPARE(readBytes(outcome->written.front()), expected);
    QCOMPARE(editor.text(), u"changed by another program\r\n"_s);
}

// A file never written in its run (its load failed), and a journal of a file not opened for
// 30 days, go to the recovered folder as text.
void TestRecovery::heldBackAndOldJournalsBecomeText()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString note = folder.path() + u"/held.txt"_s;
    {
        NoteEditor editor;
        editor.setPlainText(u"\nWelcome\n"_s);
        editor.journal().follow(QFile::encodeName(note), FileIdentity{}, true, true);
        editor.insertPlainText(u"typed"_s);
        QVERIFY(editor.journal().flush());
    }
    {
        NoteEditor editor;
        editor.journal().follow(QFile::encodeName(note), FileIdentity{}, true, true);
        const QStringList recovered =
            JournalRecovery::recover(note, nullptr, editor, editor.journal()).written;
        QCOMPARE(recovered.size(), 1);
        QVERIFY(recovered.front().contains(
            u"/quillmar/recovered/held.txt (%1) "_s.arg(QFileInfo(folder.path()).fileName())));
        QCOMPARE(readBytes(recovered.front()), QByteArray("typed\r\nWelcome\r\n"));
        QCOMPARE(readBytes(originOf(recovered.front())), QFile::encodeName(note));
        QCOMPARE(QFile(recovered.front()).permissions() &
                     ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions());
    }

    const QString other = folder.path() + u"/other.txt"_s;
    {
        NoteEditor editor;
        editor.setPlainText(u"old"_s);
        editor.journal().follow(QFile::encodeName(other), FileIdentity{3, 0, 0});
        editor.insertPlainText(u"very "_s);
        QVERIFY(editor.journal().flush());
    }
    QVERIFY(JournalRecovery::sweepOld().isEmpty());
    const QString state = qEnvironmentVariable("XDG_STATE_HOME") + u"/quillmar"_s;
    for (const QString& name : QDir(state).entryList({u"*.journal"_s}, QDir::Files)) {
        QFile journal(state + u'/' + name);
        QVERIFY(journal.open(QIODevice::ReadWrite));
        QVERIFY(journal.setFileTime(QDateTime::currentDateTime().addDays(-31),
                                    QFileDevice::FileModificationTime));
    }
    const QStringList swept = JournalRecovery::sweepOld();
    QCOMPARE(swept.size(), 1);
    QCOMPARE(readBytes(swept.front()), QByteArray("very old"));
    QVERIFY(QDir(state).entryList({u"*.journal"_s}, QDir::Files).isEmpty());
}

// A recovered text's name tells the file's name and its folder's, cut to what a name may hold
// and never inside a character; beside it, its origin holds the file's whole path, and the text
// is exactly the one given, with CR LF line breaks.
void TestRecovery::recoveredNamesSayWhere_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("start"); // of the name, before the date
    const QByteArray longFolder(250, 'f');
    const QByteArray longName(250, 'n');
    QTest::newRow("a file in a folder") << "/home/me/work/todo.txt"_ba
                                        << "todo.txt (work) "_ba;
    QTest::newRow("the same name in another") << "/home/me/home/todo.txt"_ba
                                              << "todo.txt (home) "_ba;
    QTest::newRow("in the root folder") << "/todo.txt"_ba
                                        << "todo.txt 2"_ba;
    QTest::newRow("a long folder name") << "/x/" + longFolder + "/todo.txt"
                                        << "todo.txt (" + longFolder.left(100);
    QTest::newRow("a long file name") << "/x/work/" + longName << longName.left(150);
    QTest::newRow("long names both") << "/" + longFolder + "/" + longName << longName.left(150);
    QTest::newRow("two-byte characters")
        << "/x/work/a" + QString(126, QChar(0xE9)).toUtf8() << "a\xC3\xA9\xC3\xA9"_ba;
}

void TestRecovery::recoveredNamesSayWhere()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, start);
    const QString written = RecoveredText::write(
        path, [](const std::function<void(QStringView)>& add) { add(u"one\ntwo"); });
    QVERIFY(!written.isEmpty());
    const QByteArray name = QFile::encodeName(QFileInfo(originOf(written)).fileName());
    QVERIFY2(name.startsWith(start), name.constData());
    QVERIFY(name.size() <= NAME_MAX);
    QVERIFY(QUtf8StringView(name).isValidUtf8());
    QCOMPARE(readBytes(written), "one\r\ntwo"_ba);
    QCOMPARE(readBytes(originOf(written)), path);
    // The same file again in the same second: another name.
    const QString again = RecoveredText::write(
        path, [](const std::function<void(QStringView)>& add) { add(u"again"); });
    QVERIFY(!again.isEmpty() && again != written);
    QCOMPARE(readBytes(written), "one\r\ntwo"_ba);
}

// A journal's runs are outside input: a header whose base is longer than the file it names
// (whose size and content it matches) does not make recovery read past the file's text. The
// runs of a base not at hand are told in brackets.
void TestRecovery::runsOutsideTheFileAreNotRead_data()
{
    QTest::addColumn<qint64>("baseLength");
    QTest::addColumn<qint64>("runStart");
    QTest::addColumn<qint64>("runLength");
    QTest::newRow("a run past the file's end") << qint64(1000) << qint64(500) << qint64(100);
    QTest::newRow("a base no text is that long")
        << (qint64(1) << 47) << (qint64(1) << 46) << qint64(10);
}

void TestRecovery::runsOutsideTheFileAreNotRead()
{
    QFETCH(qint64, baseLength);
    QFETCH(qint64, runStart);
    QFETCH(qint64, runLength);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString note = folder.path() + u"/note.txt"_s;
    QVERIFY(writeBytes(note, "abc\r\n"));
    NoteEditor probe;
    QVERIFY(probe.Lines.LoadFromFile(note));
    PatchedText text(baseLength);
    QVERIFY(text.assign({{0, 3, {}}, {-1, 1, u"X"_s}, {runStart, runLength, {}}}));
    QByteArray journal;
    JournalRecords::appendHeader(journal, {QFile::encodeName(note), probe.Lines.loadedIdentity(),
                                           baseLength, false, false, 1});
    JournalRecords::appendSnapshot(journal, text);
    QVERIFY(!StateFolder::ensure().isEmpty());
    QVERIFY(writeBytes(stateFolder() + u"/crafted.journal"_s, journal));
    // As a journal of the user's own: one that others can read is never read.
    QVERIFY(QFile::setPermissions(stateFolder() + u"/crafted.journal"_s,
                                  QFile::ReadOwner | QFile::WriteOwner));

    NoteEditor editor;
    const std::optional<JournalRecovery::Outcome> outcome = loadAndRecover(editor, note);
    QVERIFY(outcome);
    QCOMPARE(outcome->written.size(), 1);
    const QString told = u"\r\n[... %1 characters of the file as it was then ...]\r\n"_s;
    QCOMPARE(readBytes(outcome->written.front()),
             (told.arg(3) + u'X' + told.arg(runLength)).toUtf8());
    QCOMPARE(editor.text(), u"abc\r\n"_s);
    QVERIFY(journals().isEmpty());
}

namespace
{
// How the text in the journal came to be in its file already.
enum class InFile { Written, WholeTextWritten, TypedAndTakenBack };
} // namespace

// A run killed between writing its file and removing the journal, or one whose typing was taken
// back, leaves a journal whose text the file holds: it is removed without a word, neither kept
// as text nor taken over.
void TestRecovery::fileHoldingTheTextDropsTheJournal_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("inFile");
    QTest::newRow("written, the base in the journal") << "one\r\n"_ba << int(InFile::Written);
    // Too long for the journal to hold its base: a text typed anew needs none.
    QTest::newRow("the whole text typed anew and written")
        << QByteArray((4 << 20) + 16, 'x') << int(InFile::WholeTextWritten);
    QTest::newRow("typed and taken back") << "one\r\n"_ba << int(InFile::TypedAndTakenBack);
}

void TestRecovery::fileHoldingTheTextDropsTheJournal()
{
    QFETCH(QByteArray, file);
    QFETCH(int, inFile);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString note = folder.path() + u"/note.txt"_s;
    QVERIFY(writeBytes(note, file));
    QByteArray typed;
    {
        NoteEditor editor;
        QVERIFY(loadAndRecover(editor, note));
        if (InFile(inFile) == InFile::WholeTextWritten)
            editor.selectAll();
        editor.insertPlainText(u"typed "_s);
        if (InFile(inFile) == InFile::TypedAndTakenBack)
            editor.undo();
        QVERIFY(editor.journal().flush());
        typed = editor.text().toUtf8();
    }
    QCOMPARE(journals().size(), 1);
    // The bytes a save writes, with the journal left behind.
    if (InFile(inFile) != InFile::TypedAndTakenBack)
        QVERIFY(writeBytes(note, typed));

    NoteEditor editor;
    const std::optional<JournalRecovery::Outcome> outcome = loadAndRecover(editor, note);
    QVERIFY(outcome);
    QCOMPARE(outcome->written, QStringList());
    QVERIFY(journals().isEmpty());
    QVERIFY(!editor.journal().writer());
    QCOMPARE(editor.text().toUtf8(), typed);
}

// What was typed into a file through one of its names comes back when it is opened by another:
// a symbolic link and its target, two hard links.
void TestRecovery::typingThroughAnotherNameComesBack_data()
{
    QTest::addColumn<bool>("symbolic");
    QTest::newRow("symbolic link") << true;
    QTest::newRow("hard link") << false;
}

void TestRecovery::typingThroughAnotherNameComesBack()
{
    QFETCH(bool, symbolic);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString target = folder.path() + u"/target.txt"_s;
    const QString other = folder.path() + u"/other name.txt"_s;
    QVERIFY(writeBytes(target, "shared\r\n"));
    QVERIFY(symbolic ? QFile::link(target, other)
                     : ::link(QFile::encodeName(target).constData(),
                              QFile::encodeName(other).constData()) == 0);
    QString typed;
    {
        NoteEditor editor;
        QVERIFY(loadAndRecover(editor, other));
        editor.insertPlainText(u"typed "_s);
        QVERIFY(editor.journal().flush());
        typed = editor.toPlainText();
    }
    NoteEditor editor;
    const std::optional<JournalRecovery::Outcome> outcome = loadAndRecover(editor, target);
    QVERIFY(outcome);
    QCOMPARE(outcome->written, QStringList());
    QCOMPARE(editor.toPlainText(), typed);
    QVERIFY(editor.journal().writer());
}

// A journal whose playback the memory cannot take waits for a start that can: it stays as it
// is, the file is held back as after a failed load (never written in this run), the user gets
// the program's own message, and what is typed meanwhile is kept apart from it.
void TestRecovery::playbackWithoutMemoryWaits_data()
{
    QTest::addColumn<bool>("defaultNote");
    QTest::newRow("the note beside the program") << true;
    QTest::newRow("an opened file") << false;
}

void TestRecovery::playbackWithoutMemoryWaits()
{
    using namespace QuillmarCode;
    QFETCH(bool, defaultNote);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    AppDir = folder.path() + u'/';
    OpenedFiles.fill(QString());
    OpenedMemos.fill(nullptr);
    OpenedCount = 0;
    const QString note = defaultNote ? AppDir + DefaultFileName : AppDir + u"opened.txt"_s;
    const QByteArray file = "note\r\n";
    QVERIFY(writeBytes(note, file));
    // More typing than the room left below.
    const QString typed(2 << 20, u'x');
    {
        NoteEditor editor;
        QVERIFY(loadAndRecover(editor, note));
        editor.insertPlainText(typed);
        QVERIFY(editor.journal().flush());
    }
    const QStringList waiting = journals();
    QCOMPARE(waiting.size(), 1);
    const QString journal = stateFolder() + u'/' + waiting.front();
    const QByteArray journalBytes = readBytes(journal);
    {
        CgroupRoom room(kMiB);
        QVERIFY(room.ok);
        NoteEditor memo;
        QTabWidget pageControl;
        MessageCatcher messages;
        if (defaultNote)
            OpenDefaultFile(note, memo);
        else
            OpenChosenFile(note, pageControl);
        NoteEditor& held = defaultNote ? memo : *OpenedMemos[0];
        QCOMPARE(messages.texts, QStringList{defaultNote ? Messages::kCannotFindDefaultFile
                                                         : Messages::kCannotFindFile});
        QCOMPARE(OpenedCount, 0);
        held.insertPlainText(u"meanwhile "_s);
        QVERIFY(held.journal().flush());
        if (defaultNote)
            SaveDefaultFile(note, memo);
        else
            SaveOpenedFiles();
        QCOMPARE(messages.texts.size(), defaultNote ? 2 : 1);
        QCOMPARE(messages.texts.back(),
                 defaultNote ? Messages::kCannotSaveDefaultFile : Messages::kCannotFindFile);
        QCOMPARE(readBytes(note), file);
        QCOMPARE(readBytes(journal), journalBytes);
        QVERIFY(recoveredTexts().isEmpty());
    }
    // With the room for it, the next start plays it back; what was typed meanwhile is text.
    NoteEditor editor;
    const std::optional<JournalRecovery::Outcome> outcome = loadAndRecover(editor, note);
    QVERIFY(outcome);
    QCOMPARE(editor.toPlainText(), typed + u"note\n"_s);
    QCOMPARE(outcome->written.size(), 1);
    QCOMPARE(readBytes(outcome->written.front()), "meanwhile note\r\n"_ba);
}

// A playback takes one copy of the text beyond what its load took: a process given room for
// that copy alone (the budget's margin aside) plays a big note's journal back, and one given
// less keeps the journal as it was, without a failure of its own. The child loads the note,
// then its memory is limited to what it holds plus the room.
void TestRecovery::bigNotePlaysBackInTheMemoryOfOneCopy_data()
{
    QTest::addColumn<qint64>("room");
    QTest::addColumn<bool>("playedBack");
    // 64 MiB of text; its line index and height map take 6 MiB, the journal's thread 8 MiB.
    QTest::newRow("room for one copy") << kBudgetMargin + 96 * kMiB << true;
    QTest::newRow("room for half a copy") << kBudgetMargin + 32 * kMiB << false;
}

void TestRecovery::bigNotePlaysBackInTheMemoryOfOneCopy()
{
#ifdef __SANITIZE_ADDRESS__
    QSKIP("A limit on the process's data leaves no room for the sanitizer's shadow memory");
#endif
    QFETCH(qint64, room);
    QFETCH(bool, playedBack);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString note = folder.path() + u"/big.txt"_s;
    constexpr qint64 kLines = qint64(1) << 19;
    QVERIFY(writeBytes(note, (QByteArray(63, 'x') + '\n').repeated(kLines)));
    {
        NoteEditor editor;
        QVERIFY(loadAndRecover(editor, note));
        editor.insertPlainText(u"typed "_s);
        QVERIFY(editor.journal().flush());
    }
    const QStringList waiting = journals();
    QCOMPARE(waiting.size(), 1);
    const QByteArray journalBytes = readBytes(stateFolder() + u'/' + waiting.front());

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kMemoryChildVariable),
                       QString::number(room) + u' ' + note);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const qint64 length = 64 * kLines;
    QCOMPARE(child.readAllStandardOutput(),
             playedBack ? "played " + QByteArray::number(length + 6) + " typed \n"
                        : "waits " + QByteArray::number(length) + " xxxxxx\n");
    QCOMPARE(journals(), waiting);
    if (!playedBack)
        QCOMPARE(readBytes(stateFolder() + u'/' + waiting.front()), journalBytes);
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runChild(argc, argv);
    if (qEnvironmentVariableIsSet(kMemoryChildVariable))
        return runMemoryChild(argc, argv);
    QApplication app(argc, argv);
    TestRecovery test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recovery.moc"
