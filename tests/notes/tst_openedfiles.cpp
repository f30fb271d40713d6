/*
 * Drives OpenChosenFile and SaveOpenedFiles over real files in a temporary folder, then compares
 * the slots, the tabs, the messages shown and the bytes on disk. A slot is one index shared by the
 * global OpenedFiles and OpenedMemos, with OpenedCount as the number in use. Because these globals
 * outlive a test, init() has to clear them and point AppDir at the new folder before anything is
 * opened. The tests go through open() and saveAll(), which return the messages caught, so
 * comparing with an empty list checks that nothing was shown.
 */
#include "filesizelimit.h"
#include "journal/statediskwork.h"
#include "messagecatcher.h"
#include "notes/defaultnote.h"
#include "notes/messages.h"
#include "notes/noteeditor.h"
#include "notes/notejournal.h"
#include "notes/openedfiles.h"
#include "testfiles.h"

#include <QDir>
#include <QKeySequence>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace QuillmarCode;

// Each test starts with an empty table and a page control holding only its first page.
class TestOpenedFiles : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Owns the pages and, through them, the editors; OpenedMemos holds plain pointers to those
    // editors.
    std::unique_ptr<QTabWidget> m_pageControl;

    QString pathOf(const QString& name) const { return m_dir->filePath(name); }
    // Gives an empty path when the write fails: QVERIFY returns without a value, so it cannot be
    // used in a function that returns a string.
    QString fileWith(const QString& name, const QByteArray& bytes) const
    {
        const QString path = pathOf(name);
        return writeBytes(path, bytes) ? path : QString();
    }
    // The catcher lives for one call, so the list holds the messages of this opening alone.
    QStringList open(const QString& path)
    {
        MessageCatcher messages;
        OpenChosenFile(path, *m_pageControl);
        return messages.texts;
    }
    // Comes back only when the disk work has ended, so a caller can look at the folders and files
    // straight away.
    QStringList saveAll()
    {
        MessageCatcher messages;
        SaveOpenedFiles();
        // What is kept of a file gone is written off the user-interface thread.
        StateDiskWork::wait();
        return messages.texts;
    }
    // Takes a tab index, not a slot index, and the tab must exist because its page is used
    // unchecked. The result is null for a page without an editor, such as the first one.
    NoteEditor* editorOfTab(int index) const
    {
        return m_pageControl->widget(index)->findChild<NoteEditor*>();
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // The slash at the end matters: file names are appended to AppDir directly, as in AppDir +
        // DefaultFileName.
        AppDir = m_dir->path() + u'/';
        OpenedFiles.fill(QString());
        OpenedMemos.fill(nullptr);
        OpenedCount = 0;
        m_pageControl = std::make_unique<QTabWidget>();
        // This page takes index 0, so the first opened file gets tab 1 while its slot is 0.
        m_pageControl->addTab(new QWidget, u"Quillmar"_s);
    }
    // Destroys the editors while their folder still exists, as m_dir is replaced only in the next
    // init(). Until that init() clears the table, OpenedMemos must not be used.
    void cleanup() { m_pageControl.reset(); }

    void existingFileGetsAnActiveTab()
    {
        // A size five points off the default tells a font inherited from the page control from the
        // application's own. WA_SetFont being unset below shows that the editor was given no font
        // of its own, so it follows its parent's.
        QFont font = m_pageControl->font();
        font.setPointSize(font.pointSize() + 5);
        m_pageControl->setFont(font);
        const QString path = fileWith(u"week.plan.txt"_s, "a\nb"_ba);

        QCOMPARE(open(path), QStringList());
        QCOMPARE(OpenedCount, 1);
        QCOMPARE(OpenedFiles[0], path);
        QCOMPARE(m_pageControl->count(), 2);
        QCOMPARE(m_pageControl->tabText(1), u"week.plan.txt"_s);
        QCOMPARE(m_pageControl->currentIndex(), 1);
        NoteEditor* memo = editorOfTab(1);
        QVERIFY(memo);
        QCOMPARE(OpenedMemos[0], memo);
        QCOMPARE(memo->parentWidget(), m_pageControl->widget(1));
        // The editor's text has CR LF where the file has a lone LF. The file itself keeps its LF
        // until a save, which the last comparison of bytes checks.
        QCOMPARE(memo->text(), u"a\r\nb"_s);
        QVERIFY(!memo->testAttribute(Qt::WA_SetFont));
        QCOMPARE(memo->font(), font);
        QCOMPARE(readBytes(path), "a\nb"_ba);

        // The editor fills its tab and follows the window's size.
        m_pageControl->resize(300, 200);
        // Layouts settle through events once the window is shown, hence the retrying comparisons.
        m_pageControl->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pageControl.get()));
        QTRY_COMPARE(memo->geometry(), m_pageControl->widget(1)->rect());
        m_pageControl->resize(520, 410);
        QTRY_COMPARE(memo->geometry(), m_pageControl->widget(1)->rect());
        // Equal rectangles alone would also pass if neither the page nor the editor had grown; a
        // width above the first window's 300 rules that out.
        QVERIFY(memo->width() > 300);
    }

    void captionIsTheFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("extension kept") << u"week.plan.txt"_s;
        QTest::newRow("ampersand is no mnemonic") << u"a&b.txt"_s;
        QTest::newRow("blanks") << u" two words "_s;
    }
    void captionIsTheFileName()
    {
        QFETCH(QString, name);
        QCOMPARE(open(fileWith(name, "x"_ba)), QStringList());
        const QString caption = m_pageControl->tabText(1);
        // A single ampersand in a tab text marks a shortcut and is not drawn. So "a&b.txt" has to
        // appear as "a&&b.txt", which has no mnemonic and folds back to the name in the next
        // comparison.
        QVERIFY(QKeySequence::mnemonic(caption).isEmpty());
        QCOMPARE(QString(caption).replace(u"&&"_s, u"&"_s), name);
    }

    // A name that is no regular file takes a slot without a tab; nothing blocks.
    void noFileTakesASlotWithoutTab_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << u"missing"_s;
        QTest::newRow("folder") << u"folder"_s;
        QTest::newRow("FIFO") << u"fifo"_s;
    }
    void noFileTakesASlotWithoutTab()
    {
        QFETCH(QString, kind);
        const QString path = pathOf(u"chosen"_s);
        if (kind == u"folder"_s)
            QVERIFY(QDir().mkpath(path));
        // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a
        // blocking open would hang the test.
        if (kind == u"fifo"_s)
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);

        QCOMPARE(open(path), QStringList());
        QCOMPARE(OpenedCount, 1);
        QCOMPARE(OpenedFiles[0], path);
        QCOMPARE(OpenedMemos[0], nullptr);
        QCOMPARE(m_pageControl->count(), 1);
        QCOMPARE(m_pageControl->currentIndex(), 0);

        QCOMPARE(saveAll(), QStringList());
        // Saving must neither create the missing file nor remove the folder or the FIFO.
        QCOMPARE(QFileInfo::exists(path), kind != u"missing"_s);
        QVERIFY(!QFileInfo(path).isFile());
    }

    // A failed load leaves its tab, active and empty, and the slot free: the next Open fills
    // it with a tab appended after the failed one, and the failed tab is never written.
    void failedLoadKeepsTheSlotFree()
    {
        // The _ba literal keeps the zero byte and what follows it, eight bytes in all; this
        // content is what makes the load fail.
        const QByteArray badBytes = "bad\0file"_ba;
        const QString bad = fileWith(u"bad.txt"_s, badBytes);
        QCOMPARE(open(bad), QStringList{Messages::kCannotFindFile});
        QCOMPARE(OpenedCount, 0);
        QCOMPARE(m_pageControl->count(), 2);
        QCOMPARE(m_pageControl->currentIndex(), 1);
        QCOMPARE(m_pageControl->tabText(1), u"bad.txt"_s);
        NoteEditor* failed = editorOfTab(1);
        QVERIFY(failed);
        QCOMPARE(failed->text(), QString());
        // Gives the failed tab text that differs from the file, so that writing it by mistake
        // would show in the bytes of bad.txt.
        failed->setPlainText(u"typed into the failed tab"_s);

        const QString good = fileWith(u"good.txt"_s, "good"_ba);
        QCOMPARE(open(good), QStringList());
        QCOMPARE(OpenedCount, 1);
        QCOMPARE(OpenedFiles[0], good);
        QCOMPARE(m_pageControl->count(), 3);
        QCOMPARE(m_pageControl->currentIndex(), 2);
        QCOMPARE(m_pageControl->tabText(2), u"good.txt"_s);
        // Slot 0 now belongs to tab 2: after a failed load, slot and tab numbers no longer differ
        // by one.
        QCOMPARE(OpenedMemos[0], editorOfTab(2));

        OpenedMemos[0]->setPlainText(u"better"_s);
        QCOMPARE(saveAll(), QStringList());
        QCOMPARE(readBytes(bad), badBytes);
        QCOMPARE(readBytes(good), "better"_ba);
    }

    // Only the exact text AppDir + "Quillmar.txt" is refused.
    void defaultFilePath_data()
    {
        QTest::addColumn<QString>("spelling");
        QTest::addColumn<bool>("opened");
        QTest::newRow("exact path") << u"Quillmar.txt"_s << false;
        // AppDir already ends in a slash, so this spelling gives two in a row. It names the same
        // file, yet the text differs and the file is opened.
        QTest::newRow("double slash") << u"/Quillmar.txt"_s << true;
        QTest::newRow("dot segment") << u"./Quillmar.txt"_s << true;
    }
    void defaultFilePath()
    {
        QFETCH(QString, spelling);
        QFETCH(bool, opened);
        // The file has to exist: a missing one would get no tab either, and the rows that expect a
        // tab would fail.
        QVERIFY(writeBytes(AppDir + DefaultFileName, "default note"_ba));
        QCOMPARE(open(AppDir + spelling), QStringList());
        QCOMPARE(OpenedCount, opened ? 1 : 0);
        QCOMPARE(m_pageControl->count(), opened ? 2 : 1);
        if (opened) {
            QCOMPARE(OpenedFiles[0], AppDir + spelling);
            QCOMPARE(m_pageControl->tabText(1), DefaultFileName);
            QCOMPARE(OpenedMemos[0]->text(), u"default note"_s);
        }
    }

    // A different letter case is another path, opened like any other file.
    void defaultFileNameInOtherCaseIsOpened()
    {
        const QString other = fileWith(u"quillmar.TXT"_s, "x"_ba);
        QCOMPARE(open(other), QStringList());
        QCOMPARE(OpenedCount, 1);
    }

    void capacityIs21Slots()
    {
        // Missing files fill the table cheaply, since they take slots without making tabs. The
        // names run from missing-0 to missing-20.
        for (int slot = 0; slot < kOpenedCapacity; ++slot)
            QCOMPARE(open(pathOf(u"missing-%1"_s.arg(slot))), QStringList());
        QCOMPARE(OpenedCount, 21);

        // This file does exist, so it would get a tab if a slot were free. The unchanged tab count
        // and last slot show that the full table ignores it without a message.
        const QString extra = fileWith(u"extra.txt"_s, "x"_ba);
        QCOMPARE(open(extra), QStringList());
        QCOMPARE(OpenedCount, 21);
        QCOMPARE(OpenedFiles[20], pathOf(u"missing-20"_s));
        QCOMPARE(m_pageControl->count(), 1);
    }

    // Opening a path again does not reuse its slot: two editors hold the same file independently.
    // Both are written on saving, and the later slot's text is what remains.
    void sameFileTwiceEndsWithTheLaterTab()
    {
        const QString path = fileWith(u"twice.txt"_s, "original"_ba);
        QCOMPARE(open(path), QStringList());
        QCOMPARE(open(path), QStringList());
        QCOMPARE(OpenedCount, 2);
        QCOMPARE(m_pageControl->count(), 3);
        QCOMPARE(m_pageControl->tabText(1), m_pageControl->tabText(2));
        OpenedMemos[0]->setPlainText(u"first tab"_s);
        OpenedMemos[1]->setPlainText(u"second tab"_s);
        QCOMPARE(saveAll(), QStringList());
        QCOMPARE(readBytes(path), "second tab"_ba);
    }

    // Untouched files are written back too: line breaks become CR LF, the mark stays.
    void untouchedFilesAreWrittenBack_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("saved");
        QTest::newRow("LF") << "one\ntwo\n"_ba
                            << "one\r\ntwo\r\n"_ba;
        // The lone CR, bytes 0D 00, gains an LF, 0A 00, in the file's own encoding. The last \0
        // written in each literal is data: _ba leaves out only the terminator that the compiler
        // adds.
        QTest::newRow("UTF-16LE with CR") << "\xFF\xFEo\0\r\0"_ba
                                          << "\xFF\xFEo\0\r\0\n\0"_ba;
        // C3 needs a continuation byte, which "(" is not, and FF never occurs in UTF-8. These
        // bytes must come back as they were, not as replacement characters.
        QTest::newRow("invalid UTF-8") << "\xC3(\xFF"_ba
                                       << "\xC3(\xFF"_ba;
    }
    void untouchedFilesAreWrittenBack()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, saved);
        const QString path = fileWith(u"untouched.txt"_s, file);
        QCOMPARE(open(path), QStringList());
        QCOMPARE(saveAll(), QStringList());
        QCOMPARE(readBytes(path), saved);
    }

    // A file gone since it was opened (deleted, or a folder now in its place) is skipped
    // without a message and not created again; the other slots are still written.
    void goneFileIsSkipped_data()
    {
        QTest::addColumn<bool>("folderInPlace");
        QTest::newRow("deleted") << false;
        QTest::newRow("folder in its place") << true;
    }
    void goneFileIsSkipped()
    {
        QFETCH(bool, folderInPlace);
        const QString gone = fileWith(u"gone.txt"_s, "gone"_ba);
        // Ends in a lone LF so that the CR LF found later proves this slot was written after the
        // gone one was skipped.
        const QString kept = fileWith(u"kept.txt"_s, "kept\n"_ba);
        QCOMPARE(open(gone), QStringList());
        QCOMPARE(open(kept), QStringList());
        QVERIFY(QFile::remove(gone));
        if (folderInPlace)
            QVERIFY(QDir().mkpath(gone));
        QCOMPARE(saveAll(), QStringList());
        QCOMPARE(QFileInfo(gone).isDir(), folderInPlace);
        QVERIFY(!QFileInfo(gone).isFile());
        QCOMPARE(readBytes(kept), "kept\r\n"_ba);
    }

    // Typing into a file moved or deleted while it was open is written to the recovered folder
    // as the program closes, and its journal removed; the next start tells where, naming the
    // file. A gone file without typing leaves nothing.
    void typingIntoAGoneFileIsKept_data()
    {
        QTest::addColumn<bool>("renamed");
        QTest::addColumn<bool>("typed");
        QTest::newRow("deleted") << false << true;
        QTest::newRow("renamed") << true << true;
        QTest::newRow("deleted without typing") << false << false;
    }
    void typingIntoAGoneFileIsKept()
    {
        QFETCH(bool, renamed);
        QFETCH(bool, typed);
        QTemporaryDir state;
        QVERIFY(state.isValid());
        const QByteArray savedState = qgetenv("XDG_STATE_HOME");
        const auto restoreState = qScopeGuard([&] { qputenv("XDG_STATE_HOME", savedState); });
        // Set before the file is opened, so that the journal and the recovered folder land in this
        // test's own state folder.
        qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
        const QString path = fileWith(u"todo.txt"_s, "list\n"_ba);
        QCOMPARE(open(path), QStringList());
        if (typed) {
            // The cursor of a freshly loaded editor is at the start, so "list" becomes "typed
            // list".
            OpenedMemos[0]->insertPlainText(u"typed "_s);
            // Flushed while the file is still there, so that the later check for no remaining
            // journal has one to be about.
            QVERIFY(OpenedMemos[0]->journal().flush());
        }
        if (renamed)
            QVERIFY(QFile::rename(path, pathOf(u"moved.txt"_s)));
        else
            QVERIFY(QFile::remove(path));

        QCOMPARE(saveAll(), QStringList());
        QVERIFY(!QFileInfo::exists(path));
        const QDir recovered(state.filePath(u"quillmar/recovered"_s));
        const QStringList texts = recovered.entryList({u"todo.txt *"_s}, QDir::Files);
        QCOMPARE(QDir(state.filePath(u"quillmar"_s)).entryList({u"*.journal"_s}, QDir::Files),
                 QStringList());
        QStringList notices;
        // The sink must be in place before OpenDefaultFile, which plays the next start here and
        // reports the recovered text. It refers to the local list, and the guard, declared after
        // that list, takes the sink away first.
        setNoticeSink([&notices](const QString& text) { notices << text; });
        const auto noSink = qScopeGuard([] { setNoticeSink(nullptr); });
        NoteEditor note;
        OpenDefaultFile(AppDir + DefaultFileName, note);
        if (!typed) {
            QCOMPARE(texts, QStringList());
            QCOMPARE(notices, QStringList());
            return;
        }
        QCOMPARE(texts.size(), 2); // the text and its origin
        // Entries come sorted by name, which puts the text after its ".origin.txt" companion; the
        // next check confirms the right one was picked.
        const QString text = recovered.filePath(texts.back());
        QVERIFY(!text.endsWith(u".origin.txt"_s));
        QCOMPARE(readBytes(text), "typed list\r\n"_ba);
        QCOMPARE(notices.size(), 1);
        QVERIFY(notices.front().contains(path));
        QVERIFY(notices.front().contains(text));
        // Told once.
        notices.clear();
        // A second start with the same state folder must stay silent.
        OpenDefaultFile(AppDir + DefaultFileName, note);
        QCOMPARE(notices, QStringList());
    }

    // A file that cannot be written gives one message; the slots after it are still written.
    void failedWriteShowsOneMessageAndGoesOn()
    {
        const QString before = fileWith(u"before.txt"_s, "b\n"_ba);
        // With "more" typed in, this file needs 68 bytes, far over the limit of 16 set below,
        // while its neighbours need 3 bytes each once their LF is CR LF.
        const QByteArray bigBytes = QByteArray(64, 'x');
        const QString big = fileWith(u"big.txt"_s, bigBytes);
        const QString after = fileWith(u"after.txt"_s, "a\n"_ba);
        QCOMPARE(open(before), QStringList());
        QCOMPARE(open(big), QStringList());
        QCOMPARE(open(after), QStringList());
        OpenedMemos[1]->insertPlainText(u"more"_s);
        {
            // The limit lasts for this block only, so it covers the save and not the checks that
            // follow.
            FileSizeLimit fullDisk(16); // room for the small files only
            QVERIFY(fullDisk.ok);
            QCOMPARE(saveAll(), QStringList{Messages::kCannotSaveFile});
        }
        QCOMPARE(readBytes(before), "b\r\n"_ba);
        // The failed save must leave the old content whole, neither cut at the limit nor emptied.
        QCOMPARE(readBytes(big), bigBytes);
        QCOMPARE(readBytes(after), "a\r\n"_ba);
    }
};

// Widgets need a QApplication, which this macro creates before running the tests.
QTEST_MAIN(TestOpenedFiles)
#include "tst_openedfiles.moc"
