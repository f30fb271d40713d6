#include "journal/journalwriter.h"
#include "notes/journalrecovery_p.h"
#include "notes/noteeditor.h"
#include "notes/notejournal.h"
#include "testfiles.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cstdio>
#include <xxhash.h>

using namespace Qt::StringLiterals;

// Rounds of typing, each ended by a kill at a random moment, each starting from what the one
// before it left: the note file and the journal, put back as a start puts them back. After
// every round the text put back must be one that was on screen after the journal's last flush.
// The typing has pastes of up to 700 KB (so that journals are compacted), undos, redos and
// saves. QUILLMAR_KILL_ROUNDS sets how many rounds (6 by default).
namespace
{

constexpr auto kChildVariable = "QUILLMAR_KILL_ROUNDS_CHILD";
constexpr int kSteps = 400;

QByteArray digest(const QString& text)
{
    const XXH128_hash_t hash = XXH3_128bits(text.utf16(), std::size_t(text.size()) * 2);
    return QByteArray::number(hash.high64, 16) + QByteArray::number(hash.low64, 16);
}

// Loads the note and puts back what its journal kept, as a start does.
bool loadAndRecover(const QString& note, NoteEditor& editor)
{
    if (!editor.Lines.LoadFromFile(note))
        return false;
    const FileIdentity loaded = editor.Lines.loadedIdentity();
    editor.journal().follow(QFile::encodeName(note), loaded);
    const JournalRecovery::Outcome outcome =
        JournalRecovery::recover(note, &loaded, editor, editor.journal());
    return outcome.written.isEmpty() && !outcome.doesNotFit;
}

// One step of a round's seeded typing. Saves change no text: `save` is called for them.
template <typename Save> void playStep(NoteEditor& editor, QRandomGenerator& random, Save&& save)
{
    const qint64 length = editor.textStore().length();
    const qint64 at = random.bounded(int(length) + 1);
    switch (random.bounded(50)) {
    case 0:
    case 1:
    case 2:
        editor.undo();
        break;
    case 3:
        editor.redo();
        break;
    case 4:
    case 5:
        editor.setSelection(at, at + random.bounded(int(length - at) + 1) / 2);
        editor.insertPlainText({});
        break;
    case 6:
        editor.setSelection(at, at);
        editor.insertPlainText(
            QString(random.bounded(700000) + 1, QChar(u'a' + random.bounded(26))));
        break;
    case 7:
        save();
        break;
    default:
        editor.setSelection(at, at);
        // Never half of the surrogate pair: a lone surrogate is saved as U+FFFD.
        const qsizetype length = 1 + random.bounded(9);
        editor.insertPlainText(
            QString(u"typed\n\u00e9\U0001F600 "_s).left(length == 8 ? 9 : length));
    }
}

int runChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList words = qEnvironmentVariable(kChildVariable).split(u' ');
    const QString note = words[0];
    NoteEditor editor;
    if (!loadAndRecover(note, editor))
        return 2;
    std::printf("start %s\n", digest(editor.toPlainText()).constData());
    std::fflush(stdout);
    QRandomGenerator random(words[1].toUInt());
    qint64 edits = 0;
    QObject::connect(&editor, &TextEdit::contentsChange, &editor, [&edits] { ++edits; });
    // The journal begun after a save counts its edits from there.
    qint64 saved = 0;
    JournalWriter* watched = nullptr;
    for (int step = 0; step < kSteps; ++step) {
        playStep(editor, random, [&] {
            if (!editor.Lines.SaveToFile(note))
                std::exit(3);
            saved = edits;
            std::printf("flushed %lld\n", qlonglong(saved));
        });
        if (JournalWriter* writer = editor.journal().writer(); writer && writer != watched) {
            writer->setFlushListener([saved](qint64 flushed) {
                std::printf("flushed %lld\n", qlonglong(saved + flushed));
                std::fflush(stdout);
            });
            watched = writer;
        }
        std::printf("edits %lld\n", qlonglong(edits));
        std::printf("digest %lld %s\n", qlonglong(edits), digest(editor.toPlainText()).constData());
        std::fflush(stdout);
        QThread::msleep(3);
    }
    QThread::sleep(60);
    return 0;
}

} // namespace

class TestKillRounds : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyRoundGivesBackAFlushedText();
};

void TestKillRounds::everyRoundGivesBackAFlushedText()
{
    QTemporaryDir state;
    QTemporaryDir folder;
    QVERIFY(state.isValid() && folder.isValid());
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    const QString note = folder.path() + u"/note.txt"_s;
    QVERIFY(writeBytes(note, "first line\r\nsecond line\r\n"));
    const int rounds = qEnvironmentVariableIsSet("QUILLMAR_KILL_ROUNDS")
                           ? qEnvironmentVariableIntValue("QUILLMAR_KILL_ROUNDS")
                           : 6;
    QString start;
    {
        NoteEditor editor;
        QVERIFY(loadAndRecover(note, editor));
        start = editor.toPlainText();
    }
    for (int round = 1; round <= rounds; ++round) {
        const quint32 seed = quint32(round) * 7919u;
        // The texts after each number of edits, from the same steps played here.
        std::vector<QByteArray> texts{digest(start)};
        {
            NoteEditor editor;
            editor.setPlainText(start);
            QRandomGenerator random(seed);
            connect(&editor, &TextEdit::contentsChange, &editor,
                    [&] { texts.push_back(digest(editor.toPlainText())); });
            for (int step = 0; step < kSteps; ++step)
                playStep(editor, random,
                         [&] { qWarning() << "DEBUG save at" << texts.size() - 1; });
        }

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildVariable),
                           note + u' ' + QString::number(seed));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        QThread::msleep(400 + QRandomGenerator(seed).bounded(1600));
        child.kill();
        QVERIFY(child.waitForFinished());
        qint64 flushed = 0;
        qint64 made = 0;
        QByteArray started;
        const QByteArray childOut = child.readAllStandardOutput();
        for (const QByteArray& line : childOut.split('\n')) {
            if (line.startsWith("start "))
                started = line.mid(6);
            else if (line.startsWith("flushed "))
                flushed = std::max(flushed, line.mid(8).toLongLong());
            else if (line.startsWith("digest ")) {
                const auto parts = line.split(' ');
                const qint64 k = parts[1].toLongLong();
                if (k < qint64(texts.size()) && texts[std::size_t(k)] != parts[2])
                    qWarning() << "DEBUG diverged at" << k;
            } else if (line.startsWith("edits "))
                made = line.mid(6).toLongLong();
        }
        QCOMPARE(started, digest(start)); // the child began where the last round left
        // The writer's thread may tell of a flush before the step that made it is told.
        made = std::max(made, flushed);
        QVERIFY2(made < qint64(texts.size()),
                 qPrintable(u"round %1: %2 edits made, %3 foreseen"_s.arg(round).arg(made).arg(
                     texts.size() - 1)));

        NoteEditor editor;
        QVERIFY2(loadAndRecover(note, editor), "a round's text went to the recovered folder");
        const QString recovered = editor.toPlainText();
        // A flush may have come after the last one the child could tell; a save counts as one.
        bool found = false;
        for (qint64 edits = flushed; edits <= made && !found; ++edits)
            found = texts[std::size_t(edits)] == digest(recovered);
        if (!found) {
            system(qPrintable(u"ls -la "_s + state.path() + u"/quillmar"_s));
            for (const QByteArray& line : childOut.split('\n'))
                if (!line.startsWith("digest"))
                    qWarning() << line;
        }
        for (qsizetype i = 0; i < qsizetype(texts.size()) && !found; ++i)
            if (texts[std::size_t(i)] == digest(recovered))
                qWarning() << "DEBUG matches" << i;
        QVERIFY2(found,
                 qPrintable(u"round %1: flushed %2 of %3 edits; recovered %4 units"_s.arg(round)
                                .arg(flushed)
                                .arg(made)
                                .arg(recovered.size())));
        start = recovered;
    }
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runChild(argc, argv);
    QApplication app(argc, argv);
    TestKillRounds test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_killrounds.moc"
