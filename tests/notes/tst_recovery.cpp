#include "journal/journalwriter.h"
#include "notes/journalrecovery_p.h"
#include "notes/noteeditor.h"
#include "notes/notejournal.h"
#include "testfiles.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cstdio>

using namespace Qt::StringLiterals;

// A program killed outright at any moment of typing gives back, at the next load of its file,
// the text as of the journal's last flush. The typing runs in a child (this executable again),
// which is killed at a random moment; the parent plays the same seeded edits to know each text.
namespace
{

constexpr auto kChildVariable = "QUILLMAR_RECOVERY_CHILD";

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

} // namespace

class TestRecovery : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void killedAnyMomentGivesBackTheFlushedText_data();
    void killedAnyMomentGivesBackTheFlushedText();
    void savedThenEditedFollowsWhatWasWritten();
    void heldBackAndOldJournalsBecomeText();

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
    QVERIFY(JournalRecovery::recover(note, &loaded, editor, editor.journal()).isEmpty());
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
    QVERIFY(JournalRecovery::recover(note, &loaded, editor, editor.journal()).isEmpty());
    QCOMPARE(editor.toPlainText(), expected);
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
            JournalRecovery::recover(note, nullptr, editor, editor.journal());
        QCOMPARE(recovered.size(), 1);
        QVERIFY(recovered.front().contains(u"/quillmar/recovered/held.txt "_s));
        QCOMPARE(readBytes(recovered.front()), QByteArray("typed\r\nWelcome\r\n"));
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

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runChild(argc, argv);
    QApplication app(argc, argv);
    TestRecovery test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recovery.moc"
