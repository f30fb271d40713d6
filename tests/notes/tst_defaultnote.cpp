/*
 * Runs OpenDefaultFile and SaveDefaultFile against real files and checks the messages shown, the
 * editor's text and encoding, and the bytes left on disk. Before each test or data row, init()
 * makes a new folder, points the global AppDir and m_path into it and builds an editor. A test
 * then arranges the disk, calls open() as the program's start and save() as its Save, in that
 * order, because what a save may do depends on how the start went. The journal tests also redirect
 * the state folder through the environment and collect notices through a sink.
 */
#include "filesizelimit.h"
#include "journal/statediskwork.h"
#include "messagecatcher.h"
#include "notes/defaultnote.h"
#include "notes/messages.h"
#include "notes/noteeditor.h"
#include "notes/notejournal.h"
#include "testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

Q_DECLARE_METATYPE(TextEncoding)

using namespace Qt::StringLiterals;
using namespace QuillmarCode;

namespace
{
// 23 bytes once saved: two for each of the two line breaks and 19 for the words between them.
const QString kDesignText = u"\r\nWelcome to Quillmar\r\n"_s;
const QByteArray kDesignBytes = "\r\nWelcome to Quillmar\r\n"_ba;
// What start-up writes into a note file it creates: 14 bytes that differ from the design text, so
// a test can tell creation from a Save.
const QByteArray kCreatedBytes = "Quillmar.txt\r\n"_ba;

// Why the default note file cannot be created.
enum class Place { FolderInPlace, MissingFolder, UnknownFolder, UnknownFolderWithFile };
// A state folder of the test's own while it lives.
class StateHome : public QTemporaryDir
{
public:
    // The base class has already made the folder and the old value is read here, before the body
    // overwrites the variable.
    StateHome() : m_saved(qgetenv("XDG_STATE_HOME"))
    {
        qputenv("XDG_STATE_HOME", QFile::encodeName(path()));
    }
    // Runs before the base class removes the folder, so the variable stops naming it first.
    ~StateHome() { qputenv("XDG_STATE_HOME", m_saved); }
    StateHome(const StateHome&) = delete;
    StateHome& operator=(const StateHome&) = delete;

private:
    QByteArray m_saved;
};

} // namespace

// Stands outside the unnamed namespace because the macro specializes a Qt template, which has to
// be done at global scope; QFETCH needs it for the Place column.
Q_DECLARE_METATYPE(Place)

// Each test runs in a fresh folder with a first editor holding its design text, as the main
// window builds it.
class TestDefaultNote : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Held by pointer so that a test can put a new editor in its place and so play a second start
    // of the program.
    std::unique_ptr<NoteEditor> m_memo;
    QString m_path;

    // Start-up, then Save (or closing), collecting the messages each shows.
    QStringList open()
    {
        // Has to exist before the call: a message box blocks in its own event loop until the
        // catcher's timer dismisses it.
        MessageCatcher messages;
        OpenDefaultFile(m_path, *m_memo);
        return messages.texts;
    }
    QStringList save()
    {
        MessageCatcher messages;
        SaveDefaultFile(m_path, *m_memo);
        // What is kept of a note gone is written off the user-interface thread.
        StateDiskWork::wait();
        return messages.texts;
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // The slash is needed because paths are built by plain joining. AppDir is a global that
        // some rows change or clear, so it is set anew each time.
        AppDir = m_dir->path() + u'/';
        m_path = AppDir + DefaultFileName;
        m_memo = std::make_unique<NoteEditor>();
        m_memo->setPlainText(kDesignText);
        // Shows that the editor gives the design text back unchanged, which the later comparisons
        // with kDesignText rely on.
        QCOMPARE(m_memo->text(), kDesignText);
    }

    void existingFileLoadsAndIsWrittenBack_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("text");
        QTest::addColumn<TextEncoding>("encoding");
        QTest::addColumn<QByteArray>("saved");
        // Each lone LF comes back as CR LF, in the text and in the saved file: 10 bytes become 12.
        QTest::newRow("system, LF breaks") << "note\nline\n"_ba << u"note\r\nline\r\n"_s
                                           << TextEncoding::System << "note\r\nline\r\n"_ba;
        // The three mark bytes are absent from the text but return on saving, so the 8 bytes stay
        // the same.
        QTest::newRow("UTF-8 mark kept") << "\xEF\xBB\xBFn\xC3\xB6te"_ba << u"n\u00F6te"_s
                                         << TextEncoding::Utf8 << "\xEF\xBB\xBFn\xC3\xB6te"_ba;
        // The _ba literal carries its length, so the zero bytes survive. The added CR takes two
        // bytes here: 6 bytes become 8.
        QTest::newRow("UTF-16BE") << "\xFE\xFF\0a\0\n"_ba << u"a\r\n"_s << TextEncoding::Utf16BE
                                  << "\xFE\xFF\0a\0\r\0\n"_ba;
        QTest::newRow("empty") << ""_ba << QString() << TextEncoding::System << ""_ba;
    }
    void existingFileLoadsAndIsWrittenBack()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, text);
        QFETCH(TextEncoding, encoding);
        QFETCH(QByteArray, saved);
        QVERIFY(writeBytes(m_path, file));

        QCOMPARE(open(), QStringList());
        QCOMPARE(m_memo->text(), text);
        QCOMPARE(m_memo->Lines.Encoding, encoding);
        QCOMPARE(readBytes(m_path), file); // start-up only reads

        QCOMPARE(save(), QStringList());
        QCOMPARE(readBytes(m_path), saved);
        QCOMPARE(save(), QStringList()); // a second Save writes the same bytes again
        QCOMPARE(readBytes(m_path), saved);
    }

    // The user's note must survive a failed load: it is never written over in that run.
    void failedLoadHoldsBackEveryWrite_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("U+0000") << "user\0note"_ba;
        // Three bytes follow the mark, one and a half UTF-16 units.
        QTest::newRow("odd UTF-16 length") << "\xFF\xFEu\0s"_ba;
    }
    void failedLoadHoldsBackEveryWrite()
    {
        QFETCH(QByteArray, file);
        QVERIFY(writeBytes(m_path, file));

        QCOMPARE(open(), QStringList{Messages::kCannotFindDefaultFile});
        QCOMPARE(m_memo->text(), kDesignText);
        QCOMPARE(m_memo->Lines.Encoding, TextEncoding::System);

        m_memo->insertPlainText(u"edited"_s);
        // Two rounds, since the first refused save must not lift the hold for the next one.
        for (int save = 0; save < 2; ++save) {
            // The loop counter hides the method's name, hence this->.
            QCOMPARE(this->save(), QStringList{Messages::kCannotSaveDefaultFile});
            QCOMPARE(readBytes(m_path), file);
        }
    }

    void missingFileIsCreatedAndNotLoaded()
    {
        m_memo->Lines.Encoding = TextEncoding::System;
        QCOMPARE(open(), QStringList());
        QCOMPARE(readBytes(m_path), kCreatedBytes);
        QCOMPARE(m_memo->text(), kDesignText);
        QCOMPARE(m_memo->Lines.Encoding, TextEncoding::System);
        QVERIFY(!m_memo->isModified());

        // The editor is unmodified, yet Save writes: the design text replaces the 14 bytes from
        // creation.
        QCOMPARE(save(), QStringList());
        QCOMPARE(readBytes(m_path), kDesignBytes);
        QCOMPARE(kDesignBytes.size(), 23);
    }

    void missingFileThatCannotBeCreated_data()
    {
        QTest::addColumn<Place>("place");
        QTest::newRow("folder named Quillmar.txt") << Place::FolderInPlace;
        QTest::newRow("folder of the executable missing") << Place::MissingFolder;
        // AppDir empty: the bare name must not be taken in the current folder.
        QTest::newRow("folder of the executable unknown") << Place::UnknownFolder;
        QTest::newRow("folder of the executable unknown, a note in the current folder")
            << Place::UnknownFolderWithFile;
    }
    void missingFileThatCannotBeCreated()
    {
        QFETCH(Place, place);
        const QString savedDir = QDir::currentPath();
        // The current folder belongs to the whole process, so it is put back even when a check
        // returns early.
        const auto restoreDir = qScopeGuard([&] { QDir::setCurrent(savedDir); });
        const QByteArray otherNote = "a note of the current folder"_ba;
        switch (place) {
        case Place::FolderInPlace:
            // A folder now bears the note's own name, so no file can be opened for writing there.
            QVERIFY(QDir().mkpath(m_path));
            break;
        case Place::MissingFolder:
            AppDir = m_dir->filePath(u"gone/"_s);
            m_path = AppDir + DefaultFileName;
            break;
        case Place::UnknownFolderWithFile:
            QVERIFY(writeBytes(m_dir->filePath(DefaultFileName), otherNote));
            // This case is the unknown folder plus a note that the bare name would reach.
            [[fallthrough]];
        case Place::UnknownFolder:
            QVERIFY(QDir::setCurrent(m_dir->path()));
            AppDir.clear();
            // With AppDir empty this is a relative name, which would resolve in the current
            // folder, now the test's own.
            m_path = AppDir + DefaultFileName;
            break;
        }
        // Taken after the set-up and with hidden entries, so a stray or temporary file left by
        // open() or save() shows up as a difference.
        const QStringList before = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden);

        QCOMPARE(open(), QStringList{Messages::kCannotLoadDefaultFile});
        QCOMPARE(m_memo->text(), kDesignText);
        QCOMPARE(save(), QStringList());
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden), before);
        QCOMPARE(QFileInfo(m_path).isDir(), place == Place::FolderInPlace);
        // Here the relative m_path does find a file, so its existence proves nothing; its
        // unchanged contents do.
        if (place == Place::UnknownFolderWithFile)
            QCOMPARE(readBytes(m_dir->filePath(DefaultFileName)), otherNote);
        else
            QCOMPARE(QFileInfo::exists(m_path), place == Place::FolderInPlace);
    }

    // A file deleted during the run is not created again; one that another program puts back
    // is written over.
    void fileDeletedDuringTheRun()
    {
        QVERIFY(writeBytes(m_path, "note"_ba));
        QCOMPARE(open(), QStringList());
        QVERIFY(QFile::remove(m_path));
        QCOMPARE(save(), QStringList());
        QVERIFY(!QFileInfo::exists(m_path));

        QVERIFY(writeBytes(m_path, "from another program"_ba));
        QCOMPARE(save(), QStringList());
        // The editor's text wins over the other program's: finding the file gone earlier does not
        // stop later saves.
        QCOMPARE(readBytes(m_path), "note"_ba);
    }

    // Typing into a note deleted during the run is written to the recovered folder by the save
    // that finds it gone, once; the next start tells where, naming the note.
    void typingIntoADeletedNoteIsKept()
    {
        // In place before open(), so that the state paths checked below lie in this folder.
        const StateHome state;
        QVERIFY(state.isValid());
        QVERIFY(writeBytes(m_path, "note"_ba));
        QCOMPARE(open(), QStringList());
        m_memo->insertPlainText(u"typed "_s);
        // Puts the typing into the journal before the file disappears.
        QVERIFY(m_memo->journal().flush());
        QVERIFY(QFile::remove(m_path));
        QCOMPARE(save(), QStringList());
        QCOMPARE(save(), QStringList()); // nothing typed since: nothing more kept
        QVERIFY(!QFileInfo::exists(m_path));
        const QDir recovered(state.filePath(u"quillmar/recovered"_s));
        // Matches names made of the note's name, a space and more. Sorting by name puts the kept
        // text last, which texts.back() relies on.
        const QStringList texts =
            recovered.entryList({DefaultFileName + u" *"_s}, QDir::Files, QDir::Name);
        QCOMPARE(texts.size(), 2); // the text and its origin
        QCOMPARE(readBytes(recovered.filePath(texts.back())), "typed note"_ba);
        QCOMPARE(QDir(state.filePath(u"quillmar"_s)).entryList({u"*.journal"_s}, QDir::Files),
                 QStringList());

        QStringList notices;
        setNoticeSink([&notices](const QString& text) { notices << text; });
        // The sink refers to the local list, so it is removed before that list is destroyed; being
        // declared later, the guard runs first.
        const auto noSink = qScopeGuard([] { setNoticeSink(nullptr); });
        m_memo = std::make_unique<NoteEditor>();
        m_memo->setPlainText(kDesignText);
        QCOMPARE(open(), QStringList());
        QCOMPARE(notices.size(), 1);
        QVERIFY(notices.front().contains(m_path));
        QVERIFY(notices.front().contains(recovered.filePath(texts.back())));
    }

    // A journal that this version cannot read (a newer one wrote it) is set aside unchanged, and
    // the start says where.
    void unreadableJournalIsToldOf()
    {
        const StateHome state;
        QVERIFY(state.isValid());
        QVERIFY(QDir(state.path()).mkpath(u"quillmar"_s));
        // Sets the rights outright, so that they do not depend on the umask of the test run.
        QVERIFY(QFile::setPermissions(state.filePath(u"quillmar"_s),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString journal = state.filePath(u"quillmar/later.journal"_s);
        const QByteArray newer = "QUILLMJ2 a journal of a later version"_ba;
        QVERIFY(writeBytes(journal, newer));
        QVERIFY(QFile::setPermissions(journal, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(writeBytes(m_path, "note"_ba));

        QStringList notices;
        setNoticeSink([&notices](const QString& text) { notices << text; });
        const auto noSink = qScopeGuard([] { setNoticeSink(nullptr); });
        QCOMPARE(open(), QStringList());
        // The journal keeps its file name and moves into the recovered folder.
        const QString setAside = state.filePath(u"quillmar/recovered/later.journal"_s);
        QCOMPARE(readBytes(setAside), newer);
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.front().contains(setAside), qPrintable(notices.front()));
    }

    void failedSaveShowsMessageAndKeepsFile()
    {
        const QByteArray file = "short"_ba;
        QVERIFY(writeBytes(m_path, file));
        QCOMPARE(open(), QStringList());
        m_memo->setPlainText(u"a text longer than the disk can take"_s);
        {
            // The old 5 bytes would fit under this limit, the new 36 do not. The block ends the
            // limit before the same Save is tried again.
            FileSizeLimit fullDisk(8);
            // Without this check, a limit that did not take hold would look like a fault in the
            // save.
            QVERIFY(fullDisk.ok);
            QCOMPARE(save(), QStringList{Messages::kCannotSaveDefaultFile});
        }
        // The failed write must leave the former contents whole, neither cut short nor partly
        // replaced.
        QCOMPARE(readBytes(m_path), file);
        QCOMPARE(save(), QStringList()); // with room again the same Save succeeds
        QCOMPARE(readBytes(m_path), "a text longer than the disk can take"_ba);
    }
};

// Creates a QApplication, which the editor and the message boxes need.
QTEST_MAIN(TestDefaultNote)
#include "tst_defaultnote.moc"
