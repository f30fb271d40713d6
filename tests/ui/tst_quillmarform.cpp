/*
 * Runs the editor's main window under Qt Test and checks its widgets, layout, commands, clipboard
 * handling, page switching and dialogs from the outside. A fresh window is built before a test
 * runs and destroyed after it, so what tests can pass to one another is process-wide state: the
 * default note file beside the executable, the clipboard, and globals such as QuillmarForm,
 * AboutBox and the table of opened files. Table-driven tests take their rows from the slot of the
 * same name ending in _data. Dialogs block the code that opens them, so a ModalWatch is set up
 * before the command is triggered; its callback inspects and closes the dialog, and its seen count
 * is checked once the command returns.
 */
#include "files/fileservices.h"
#include "modalwatch.h"
#include "notes/defaultnote.h"
#include "notes/noteeditor.h"
#include "notes/openedfiles.h"
#include "ui/aboutbox.h"
#include "ui/filedialog_p.h"
#include "ui/formgeometry_p.h"
#include "ui/handlerguard_p.h"
#include "ui/imagelist_p.h"
#include "ui/quillmarform.h"

#include <QtTest>
#include <QtWidgets>
#include <memory>
#include <stdexcept>
#ifdef Q_OS_LINUX
#include <sys/stat.h>
#endif

using namespace Qt::StringLiterals;

namespace
{
// The two parts are joined as they stand, with no separator added, so one of them has to carry it.
QString defaultNotePath()
{
    return executableFolder() + QuillmarCode::DefaultFileName;
}

// Clears the path whether a file or a folder is there, because formCreateRunsWithQuillmarFormSet
// puts a folder in the note's place. The call that does not fit what it finds has no effect, and
// the results are ignored, so a path with nothing on it is fine too.
void removeDefaultNote()
{
    QDir(defaultNotePath()).removeRecursively();
    QFile::remove(defaultNotePath());
}

// A missing or unreadable file gives the same empty array as an empty file; a test that must tell
// them apart has to check for the file itself, as saveCommands does.
QByteArray defaultNoteBytes()
{
    QFile file(defaultNotePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void setClipboard(const QString& text)
{
    // Null and empty differ here: a null string, which is what setClipboard({}) passes, empties
    // the clipboard, while an empty but non-null string is stored as text.
    if (text.isNull())
        QGuiApplication::clipboard()->clear();
    else
        QGuiApplication::clipboard()->setText(text);
}

QString clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

// A failed QVERIFY here marks the running test as failed but returns from this helper only, so the
// caller carries on. The bytes are on disk when the helper returns, because the QFile closes as it
// goes out of scope.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// How many inotify watches of this process are on folder (always 0 where there is no inotify).
int inotifyWatches(const QString& folder)
{
    int count = 0;
#ifdef Q_OS_LINUX
    struct stat info = {};
    // A folder that cannot be examined gives -1, not 0, so a check for "no watches left" fails
    // instead of passing by accident.
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return -1;
    // The kernel prints the inode in hexadecimal, hence base 16: inode 255 becomes "ino:ff ". The
    // space at the end is part of the match; without it "ino:ff" would also be found in the line
    // of inode 0xff1.
    const QString inode = u"ino:%1 "_s.arg(qulonglong(info.st_ino), 0, 16);
    const QDir fds(u"/proc/self/fdinfo"_s);
    for (const QString& fd : fds.entryList(QDir::Files)) {
        QFile fdinfo(fds.filePath(fd));
        // The listing is a snapshot, and a descriptor in it may be closed by the time its entry is
        // read, for instance the one used for the listing. Such entries are passed over.
        if (!fdinfo.open(QIODevice::ReadOnly))
            continue;
        // One inotify descriptor can hold many watches, and its fdinfo has one "inotify" line for
        // each, so lines are counted and not descriptors.
        for (const QByteArray& line : fdinfo.readAll().split('\n'))
            if (line.startsWith("inotify ") && QString::fromLatin1(line).contains(inode))
                ++count;
    }
#else
    Q_UNUSED(folder);
#endif
    return count;
}

// The file name field of Qt's own file dialog.
QLineEdit* fileNameEdit(QWidget* dialog)
{
    // Found by the object name that Qt gives the field inside its widget-based dialog. A native
    // dialog has no such child, so this relies on DontUseNativeDialog, which openDialogSettings
    // checks; otherwise the result is null.
    return dialog->findChild<QLineEdit*>(u"fileNameEdit"_s);
}
} // namespace

// Qt Test runs the private slots in the order they are declared, with init() and cleanup() around
// each test and each data row. The _data slots run before init(), while m_form is still empty, so
// they must not use the window.
class TestQuillmarForm : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void cleanupTestCase();

    void components_data();
    void components();
    void window();
    void clientGeometry();
    void toolBar_data();
    void toolBar();
    void toolBarShowsPictures();
    void resizing();
    void noSizeLimits();
    void narrowToolBarKeepsOneRow();
    void scaling_data();
    void scaling();
    void commands_data();
    void commands();
    void menus();
    void menuItemFollowsItsCommand();
    void newDoesNothing();
    void saveCommands_data();
    void saveCommands();
    void editCommandsStartDisabled();
    void editCommandStates_data();
    void editCommandStates();
    void editCommandsFollowFocusAndClipboard();
    void fileTabEditorIsTarget();
    void shortcuts_data();
    void shortcuts();
    void pageSwitching_data();
    void pageSwitching();
    void clickOnTabMovesFocusToItsEditor();
    void openDialogSettings();
    void openDialogShowsFilesWithoutDot();
    void openDialogRemembersChosenPath();
    void openDialogReturnsTypedNameAsFullPath();
    void openDialogLeavesNoCompletionList();
    void openDialogLeavesNothingWatching();
    void aboutShowsAboutBox();
    void formCreateRunsWithQuillmarFormSet();
    void handlerFailureGoesToErrorBox();

private:
    void addPage(const QString& caption);
    // Owned here: filled by init() and emptied by cleanup(). formCreateRunsWithQuillmarFormSet
    // empties it early and builds its own window, which the later reset() tolerates.
    std::unique_ptr<TQuillmarForm> m_form;
};

// The note file and the clipboard are reset before the window is built, because building it
// creates the note and the Edit commands depend on the clipboard. Waiting for the window to become
// active matters as well: without it setFocus() would not give an editor the application focus
// that many tests wait for. If the wait fails, Qt Test skips the test body.
void TestQuillmarForm::init()
{
    removeDefaultNote();
    setClipboard({});
    m_form = std::make_unique<TQuillmarForm>();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

void TestQuillmarForm::cleanup()
{
    // The global is cleared by hand after the window is gone, so that it does not point at a
    // destroyed object while the next test starts.
    m_form.reset();
    QuillmarForm = nullptr;
}

void TestQuillmarForm::cleanupTestCase()
{
    // cleanup() leaves the note file in place and init() removes it for the next test, so the file
    // from the last test has to be removed here.
    removeDefaultNote();
}

// Adds a page shaped like a file's tab, an editor inside a plain widget, but goes straight to the
// tab widget. No file is involved and OpenedFiles gets no entry, so these pages suit focus and
// switching tests and not saving. The tab widget takes ownership of the page.
void TestQuillmarForm::addPage(const QString& caption)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new NoteEditor(page));
    m_form->PageControl->addTab(page, caption);
}

void TestQuillmarForm::components_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("kind");
    // Object name and expected class of the window's parts. The name also serves as the row name,
    // so a failure shows which part is wrong.
    const QList<std::pair<const char*, const char*>> components{
        {"ToolBar", "QToolBar"},        {"ToolButton1", "QToolButton"},
        {"ToolButton2", "QToolButton"}, {"ToolButton3", "QFrame"},
        {"ToolButton4", "QToolButton"}, {"ToolButton5", "QToolButton"},
        {"ToolButton6", "QToolButton"}, {"ToolButton7", "QFrame"},
        {"ToolButton8", "QToolButton"}, {"ToolButton9", "QToolButton"},
        {"PageControl", "QTabWidget"},  {"Quillmar", "QWidget"},
        {"MemoQuillmar", "NoteEditor"}, {"StatusBar", "QStatusBar"},
        {"MainMenu", "QMenuBar"},       {"ActionList", "QObject"},
        {"MenuImageList", "ImageList"}, {"OpenDialog", "FileDialog"},
        {"SaveDialog", "FileDialog"},   {"FileNew", "QAction"},
        {"FileOpen", "QAction"},        {"FileSave", "QAction"},
        {"FileSaveAs", "QAction"},      {"FileExit", "QAction"},
        {"EditCut", "QAction"},         {"EditCopy", "QAction"},
        {"EditPaste", "QAction"},       {"HelpAbout", "QAction"},
        {"FileItem", "QMenu"},          {"FileNewItem", "QAction"},
        {"FileOpenItem", "QAction"},    {"FileSaveItem", "QAction"},
        {"FileSaveAsItem", "QAction"},  {"N1", "QAction"},
        {"FileExitItem", "QAction"},    {"Edit1", "QMenu"},
        {"CutItem", "QAction"},         {"CopyItem", "QAction"},
        {"PasteItem", "QAction"},       {"Help", "QMenu"},
        {"HelpAboutItem", "QAction"},
    };
    for (const auto& [name, kind] : components)
        QTest::newRow(name) << QString::fromLatin1(name) << QByteArray(kind);
}

void TestQuillmarForm::components()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, kind);
    // The search takes any QObject of that name, so a missing part and a name used twice both fail
    // the count. inherits() then compares by class name and accepts subclasses: "QWidget" for
    // Quillmar is met by any widget, while "NoteEditor" demands the project's own class.
    const QList<QObject*> found = m_form->findChildren<QObject*>(name);
    QCOMPARE(found.size(), 1);
    QVERIFY2(found.first()->inherits(kind), found.first()->metaObject()->className());
}

void TestQuillmarForm::window()
{
    QCOMPARE(m_form->objectName(), u"QuillmarForm"_s);
    QCOMPARE(QuillmarForm, m_form.get());
    QCOMPARE(m_form->windowTitle(), u"Quillmar"_s);
    QCOMPARE(m_form->pos(), QPoint(600, 350));
    QVERIFY(!m_form->windowIcon().isNull());
    QCOMPARE(m_form->centralWidget()->findChild<QTabWidget*>(), m_form->PageControl);
    QCOMPARE(m_form->MenuImageList->count(), 16);

    // "System": the platform's sans-serif UI font, 13 px at 96 ppi, for page control and editor.
    QCOMPARE(m_form->font().family(),
             QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    // pixelSize() is -1 for a font whose size was given in points, so this also shows that the
    // size was set in pixels. The casts give the list one common element type.
    for (QWidget* widget :
         {static_cast<QWidget*>(m_form.get()), static_cast<QWidget*>(m_form->PageControl),
          static_cast<QWidget*>(m_form->MemoQuillmar)})
        QCOMPARE(widget->font().pixelSize(), 13);
    // The status bar is the exception: it keeps the application's font for its class and does not
    // take on the form's 13 px.
    QCOMPARE(m_form->StatusBar->font(), QApplication::font(m_form->StatusBar));

    QCOMPARE(m_form->PageControl->count(), 1);
    QCOMPARE(m_form->PageControl->currentIndex(), 0);
    QCOMPARE(m_form->PageControl->tabText(0), u"Quillmar"_s);
    QCOMPARE(m_form->PageControl->widget(0), m_form->Quillmar);
    QVERIFY(m_form->PageControl->usesScrollButtons());
    QCOMPARE(m_form->PageControl->elideMode(), Qt::ElideNone);
    QCOMPARE(m_form->PageControl->tabPosition(), QTabWidget::North);
    QCOMPARE(m_form->MemoQuillmar->parentWidget(), m_form->Quillmar);
    QCOMPARE(m_form->MemoQuillmar->geometry(), m_form->Quillmar->rect());
    // text() reports line ends as CR LF. toPlainText(), used by other tests, is Qt's own call and
    // gives a bare LF, so the two are not interchangeable in comparisons.
    QCOMPARE(m_form->MemoQuillmar->text(), u"\r\nWelcome to Quillmar\r\n"_s);
    QVERIFY(!m_form->MemoQuillmar->isReadOnly());
    QCOMPARE(m_form->MemoQuillmar->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(m_form->MemoQuillmar->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QVERIFY(m_form->StatusBar->isSizeGripEnabled());
    QVERIFY(m_form->StatusBar->currentMessage().isEmpty());
}

void TestQuillmarForm::clientGeometry()
{
    // At 96 ppi the height of "0" counts as 16 instead of 20: the client area scales by 0.8.
    QCOMPARE(m_form->screen()->logicalDotsPerInchY(), 96.0);
    // The design size is 500 by 530 at 120 ppi: 500 * 0.8 = 400 and 530 * 0.8 = 424. The menu bar
    // is taken off the height because it lies outside the client area and its own height depends
    // on the style.
    QCOMPARE(m_form->width(), 400);
    QCOMPARE(m_form->height() - m_form->MainMenu->height(), 424);
    QCOMPARE(m_form->ToolBar->geometry(), QRect(0, m_form->MainMenu->height(), 400, 30));
    QCOMPARE(m_form->StatusBar->geometry(), QRect(0, m_form->height() - 19, 400, 19));
    // The page control sits inside the central widget, so its geometry() is relative to that
    // parent; mapTo() turns its corner into window coordinates, which the two bars already use.
    const QRect pageControl(m_form->PageControl->mapTo(m_form.get(), QPoint()),
                            m_form->PageControl->size());
    QCOMPARE(pageControl.width(), 400);
    // QRect::bottom() is the last row inside the rectangle, so touching neighbours differ by one.
    // The page control fills what the bars leave: 424 - 30 - 19 = 375 px high. That is less than
    // the 384 that formGeometry() gives for 96 ppi, so the two must not be mixed up.
    QCOMPARE(pageControl.top(), m_form->ToolBar->geometry().bottom() + 1);
    QCOMPARE(pageControl.bottom(), m_form->StatusBar->geometry().top() - 1);
}

// The left edges are running sums: 5 + 23 = 28, 28 + 23 = 51, and after the 8 px separator 74 + 8
// = 82. Changing one width therefore moves the rows that follow it. The separator rows are named
// after their widths.
void TestQuillmarForm::toolBar_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("width");
    QTest::newRow("New") << u"ToolButton9"_s << 5 << 23;
    QTest::newRow("Open") << u"ToolButton1"_s << 28 << 23;
    QTest::newRow("Save") << u"ToolButton2"_s << 51 << 23;
    QTest::newRow("separator 8") << u"ToolButton3"_s << 74 << 8;
    QTest::newRow("Cut") << u"ToolButton4"_s << 82 << 23;
    QTest::newRow("Copy") << u"ToolButton5"_s << 105 << 23;
    QTest::newRow("Paste") << u"ToolButton6"_s << 128 << 23;
    QTest::newRow("separator 10") << u"ToolButton7"_s << 151 << 10;
    QTest::newRow("Quit") << u"ToolButton8"_s << 161 << 23;
}

void TestQuillmarForm::toolBar()
{
    QFETCH(QString, name);
    QFETCH(int, left);
    QFETCH(int, width);
    auto* item = m_form->ToolBar->findChild<QWidget*>(name);
    QVERIFY(item);
    QCOMPARE(item->geometry(), QRect(left, 2, width, 26));
    // Buttons must not take the focus when clicked. The Edit commands work on the focused editor,
    // so a button that took the focus would disable the command it is meant to run.
    QCOMPARE(item->focusPolicy(), Qt::NoFocus);
    // The separators are plain frames, so the button checks are left out for them.
    if (auto* button = qobject_cast<QToolButton*>(item)) {
        QVERIFY(button->autoRaise());
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
        QVERIFY(!button->icon().isNull());
    }
    QVERIFY(!m_form->ToolBar->isMovable());
    QVERIFY(!m_form->ToolBar->isFloatable());
    QCOMPARE(m_form->ToolBar->iconSize(), QSize(16, 16));
}

void TestQuillmarForm::toolBarShowsPictures()
{
    // The window as painted when it is shown: every button's picture is in it, enabled or greyed,
    // at scale 1 and at scale 2.
    for (const qreal scale : {1.0, 2.0}) {
        // The image has as many device pixels as the scale needs and carries the matching pixel
        // ratio, so render() paints at that resolution and does not enlarge a picture painted at
        // scale 1.
        QImage shot(m_form->size() * scale, QImage::Format_ARGB32_Premultiplied);
        shot.setDevicePixelRatio(scale);
        m_form->render(&shot);
        for (QToolButton* button : m_form->ToolBar->findChildren<QToolButton*>()) {
            if (!button->defaultAction())
                continue; // Qt's extension button, hidden
            // A pixel just inside the button's corner stands for the background. Widget
            // coordinates are logical and the image is read in device pixels, hence the
            // multiplication by scale here and below.
            const QPoint corner = button->mapTo(m_form.get(), QPoint(1, 1)) * scale;
            const QRgb background = shot.pixel(corner);
            QRect picture(QPoint(), QSize(16, 16) * scale);
            picture.moveCenter(button->mapTo(m_form.get(), button->rect().center()) * scale);
            int drawn = 0;
            for (int y = picture.top(); y <= picture.bottom(); ++y)
                for (int x = picture.left(); x <= picture.right(); ++x)
                    drawn += shot.pixel(x, y) != background;
            // A tenth of the icon's square has to differ from the background: 256 / 10 = 25 pixels
            // at scale 1 and 1024 / 10 = 102 at scale 2. That leaves room for thin or greyed
            // pictures and still fails on a blank button.
            QVERIFY2(drawn >= picture.width() * picture.height() / 10,
                     qPrintable(u"%1 at scale %2: %3 pixels"_s.arg(button->objectName())
                                    .arg(scale)
                                    .arg(drawn)));
        }
    }
}

// The extra space goes wholly to the page control and its editor, while the bars and buttons keep
// their size. At 96 ppi the page control grows from 400 by 375 to 520 by 465. QTRY_COMPARE is used
// because the layout may follow the resize only when events are processed.
void TestQuillmarForm::resizing()
{
    const QSize pageControl = m_form->PageControl->size();
    const QSize memo = m_form->MemoQuillmar->size();
    m_form->resize(m_form->size() + QSize(120, 90));
    QTRY_COMPARE(m_form->PageControl->size(), pageControl + QSize(120, 90));
    QTRY_COMPARE(m_form->MemoQuillmar->size(), memo + QSize(120, 90));
    QCOMPARE(m_form->ToolBar->height(), 30);
    QCOMPARE(m_form->StatusBar->height(), 19);
    QCOMPARE(m_form->ToolButton9->size(), QSize(23, 26));
}

void TestQuillmarForm::noSizeLimits()
{
    QCOMPARE(m_form->minimumSize(), QSize(0, 0));
    // A layout can pass its own minimum on to the native window even where the widget reports
    // none, so both are checked. The 60 by 40 resize then goes well below what the toolbar buttons
    // need, as their right edge is at 184.
    QCOMPARE(m_form->windowHandle()->minimumSize(), QSize(0, 0));
    m_form->resize(60, 40);
    QTRY_COMPARE(m_form->size(), QSize(60, 40));
}

// Narrower than its buttons, the toolbar keeps them in one row, cut off at the right edge,
// with no extension button.
void TestQuillmarForm::narrowToolBarKeepsOneRow()
{
    m_form->resize(120, m_form->height());
    QTRY_COMPARE(m_form->width(), 120);
    // The check below is for something that must not appear, so there is no condition to wait for;
    // pending layout events are run first to give an extension button its chance to show.
    QCoreApplication::processEvents();
    for (auto* extension : m_form->ToolBar->findChildren<QToolButton*>(u"qt_toolbar_ext_button"_s))
        QVERIFY(!extension->isVisible());
    QCOMPARE(m_form->ToolBar->height(), 30);
    // ToolButton6 starts at 128 and ToolButton8 at 161, both beyond the 120 px window. isVisible()
    // still holds for them, since it tells whether a widget is shown and not whether it is
    // clipped; a toolbar that moved them into an extension menu would have hidden them.
    for (QToolButton* button : {m_form->ToolButton9, m_form->ToolButton6, m_form->ToolButton8}) {
        QVERIFY2(button->isVisible(), qPrintable(button->objectName()));
        QCOMPARE(button->y(), 2);
    }
    QCOMPARE(m_form->ToolButton8->x(), 161);
}

void TestQuillmarForm::scaling_data()
{
    QTest::addColumn<qreal>("ppi");
    QTest::addColumn<int>("fontPixelSize");
    QTest::addColumn<int>("textHeight");
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QRect>("pageControl");
    QTest::newRow("96 ppi") << 96.0 << 13 << 16 << QSize(400, 424) << QRect(0, 26, 400, 384);
    QTest::newRow("design, 120 ppi")
        << 120.0 << 16 << 20 << QSize(500, 530) << QRect(0, 32, 500, 481);
    QTest::newRow("144 ppi") << 144.0 << 19 << 24 << QSize(600, 636) << QRect(0, 38, 600, 578);
    QTest::newRow("192 ppi") << 192.0 << 26 << 32 << QSize(800, 848) << QRect(0, 51, 800, 770);
}

void TestQuillmarForm::scaling()
{
    QFETCH(qreal, ppi);
    QFETCH(int, fontPixelSize);
    QFETCH(int, textHeight);
    QFETCH(QSize, client);
    QFETCH(QRect, pageControl);
    // A calculation from the density passed in, with the window left out of it, so densities other
    // than the screen's can be tested.
    const FormGeometry geometry = formGeometry(ppi);
    QCOMPARE(geometry.fontPixelSize, fontPixelSize);
    QCOMPARE(geometry.textHeight, textHeight);
    QCOMPARE(geometry.client, client);
    // Heights are rounded bottom less rounded top (384 at 96 ppi, not round(481 * 0.8)).
    QCOMPARE(geometry.pageControl, pageControl);
}

// The values of a row must follow the order of the columns above it. An imageIndex of -1 means no
// picture, an empty shortcut or button means the command has none, and enabled is the state right
// after start-up. The Edit commands start disabled because no editor has the focus yet.
void TestQuillmarForm::commands_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("shortHint");
    QTest::addColumn<QString>("longHint");
    QTest::addColumn<int>("imageIndex");
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("FileNew") << u"FileNew"_s << u"File"_s << u"&New"_s << u"New"_s
                             << u"Create a new file"_s << 6 << u"Ctrl+N"_s << u"FileNewItem"_s
                             << u"FileItem"_s << u"ToolButton9"_s << true;
    QTest::newRow("FileOpen") << u"FileOpen"_s << u"File"_s << u"&Open"_s << u"Open"_s
                              << u"Open a file"_s << 7 << u"Ctrl+O"_s << u"FileOpenItem"_s
                              << u"FileItem"_s << u"ToolButton1"_s << true;
    QTest::newRow("FileSave") << u"FileSave"_s << u"File"_s << u"&Save"_s << u"Save"_s
                              << u"Save current file"_s << 8 << u"Ctrl+S"_s << u"FileSaveItem"_s
                              << u"FileItem"_s << u"ToolButton2"_s << true;
    QTest::newRow("FileSaveAs") << u"FileSaveAs"_s << u"File"_s << u"Save &As..."_s << u"Save As"_s
                                << u"Save current file with different name"_s << -1 << QString()
                                << u"FileSaveAsItem"_s << u"FileItem"_s << QString() << true;
    QTest::newRow("FileExit") << u"FileExit"_s << u"File"_s << u"&Quit"_s << u"Quit"_s
                              << u"Quit application"_s << 9 << u"Ctrl+Q"_s << u"FileExitItem"_s
                              << u"FileItem"_s << u"ToolButton8"_s << true;
    QTest::newRow("EditCut") << u"EditCut"_s << u"Edit"_s << u"Cu&t"_s << u"Cut"_s
                             << u"Cuts the selection and puts it on the Clipboard"_s << 0
                             << u"Ctrl+X"_s << u"CutItem"_s << u"Edit1"_s << u"ToolButton4"_s
                             << false;
    QTest::newRow("EditCopy") << u"EditCopy"_s << u"Edit"_s << u"&Copy"_s << u"Copy"_s
                              << u"Copies the selection and puts it on the Clipboard"_s << 1
                              << u"Ctrl+C"_s << u"CopyItem"_s << u"Edit1"_s << u"ToolButton5"_s
                              << false;
    QTest::newRow("EditPaste") << u"EditPaste"_s << u"Edit"_s << u"&Paste"_s << u"Paste"_s
                               << u"Inserts Clipboard contents"_s << 2 << u"Ctrl+V"_s
                               << u"PasteItem"_s << u"Edit1"_s << u"ToolButton6"_s << false;
    QTest::newRow("HelpAbout") << u"HelpAbout"_s << u"Help"_s << u"&About..."_s << u"About"_s
                               << u"Displays program information, version number, and copyright"_s
                               << -1 << QString() << u"HelpAboutItem"_s << u"Help"_s << QString()
                               << true;
}

void TestQuillmarForm::commands()
{
    QFETCH(QString, name);
    QFETCH(QString, category);
    QFETCH(QString, caption);
    QFETCH(QString, shortHint);
    QFETCH(QString, longHint);
    QFETCH(int, imageIndex);
    QFETCH(QString, shortcut);
    QFETCH(QString, item);
    QFETCH(QString, menu);
    QFETCH(QString, button);
    QFETCH(bool, enabled);

    auto* command = m_form->findChild<QAction*>(name);
    QVERIFY(command);
    QCOMPARE(command->parent(), m_form->ActionList);
    // Being among the window's own actions is what lets the shortcut work anywhere in the window,
    // without relying on a menu or a button.
    QVERIFY(m_form->actions().contains(command));
    QCOMPARE(command->property("category").toString(), category);
    QCOMPARE(command->text(), caption);
    QCOMPARE(command->toolTip(), shortHint);
    QCOMPARE(command->statusTip(), longHint);
    // The combined hint is the short and the long text with a bar between them, for example
    // "New|Create a new file".
    QCOMPARE(command->property("hint").toString(), shortHint + u'|' + longHint);
    QCOMPARE(command->property("imageIndex").toInt(), imageIndex);
    // Equal cache keys mean the very same icon data and not merely a similar picture. A null icon
    // has key 0, so the -1 rows compare 0 with 0, and the next line makes sure the icon really is
    // null there.
    QCOMPARE(command->icon().cacheKey(), m_form->MenuImageList->icon(imageIndex).cacheKey());
    QCOMPARE(command->icon().isNull(), imageIndex < 0);
    QCOMPARE(command->shortcut().toString(), shortcut);
    QCOMPARE(command->isEnabled(), enabled);

    // The menu entry is a QAction of its own that mirrors the command, so its text, icon, hint,
    // shortcut and state have to be checked separately.
    auto* menuItem = m_form->findChild<QAction*>(item);
    QVERIFY(menuItem);
    QVERIFY(m_form->findChild<QMenu*>(menu)->actions().contains(menuItem));
    QCOMPARE(menuItem->text(), caption);
    QCOMPARE(menuItem->icon().cacheKey(), command->icon().cacheKey());
    QCOMPARE(menuItem->statusTip(), longHint);
    // Shown after the caption, and bound to the open menu only: the window has one shortcut.
    QCOMPARE(menuItem->shortcut().toString(), shortcut);
    // If both actions held the key for the whole window, Qt would treat it as ambiguous and
    // trigger neither of them.
    QCOMPARE(menuItem->shortcutContext(), Qt::WidgetShortcut);
    QCOMPARE(menuItem->isEnabled(), enabled);

    // widgetForAction() gives null for a command that is not on the toolbar, which becomes an
    // empty name and so matches the rows without a button.
    QWidget* toolButton = m_form->ToolBar->widgetForAction(command);
    QCOMPARE(toolButton ? toolButton->objectName() : QString(), button);
    if (toolButton)
        QCOMPARE(toolButton->isEnabled(), enabled);
}

void TestQuillmarForm::menus()
{
    const QList<QAction*> top = m_form->MainMenu->actions();
    // The count comes first because the loop below indexes the list with 0 to 2.
    QCOMPARE(top.size(), 3);
    const QList<std::pair<QMenu*, QString>> expected{
        {m_form->FileItem, u"&File"_s}, {m_form->Edit1, u"&Edit"_s}, {m_form->Help, u"&Help"_s}};
    const QStringList hints{u"File related commands"_s, u"Edit commands"_s, u"Help topics"_s};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(top[i], expected[i].first->menuAction());
        QCOMPARE(top[i]->text(), expected[i].second);
        QCOMPARE(top[i]->statusTip(), hints[i]);
    }
    // Names are compared instead of captions, so the order is checked together with the place of
    // the separator N1, which has no caption to compare.
    QStringList fileItems;
    for (const QAction* item : m_form->FileItem->actions())
        fileItems << item->objectName();
    QCOMPARE(fileItems, QStringList({u"FileNewItem"_s, u"FileOpenItem"_s, u"FileSaveItem"_s,
                                     u"FileSaveAsItem"_s, u"N1"_s, u"FileExitItem"_s}));
    QVERIFY(m_form->N1->isSeparator());
}

// The spy sits on the command and the trigger on the menu item, so a count of 1 shows that the
// item passes its trigger on. With the command disabled the count stays at 1. Changes of text and
// shortcut must reach the item at once, as nothing here waits for events.
void TestQuillmarForm::menuItemFollowsItsCommand()
{
    QSignalSpy runs(m_form->FileNew, &QAction::triggered);
    m_form->FileNewItem->trigger();
    QCOMPARE(runs.size(), 1);

    m_form->FileNew->setEnabled(false);
    QVERIFY(!m_form->FileNewItem->isEnabled());
    m_form->FileNewItem->trigger();
    QCOMPARE(runs.size(), 1);
    m_form->FileNew->setEnabled(true);
    m_form->FileNew->setText(u"&Renamed"_s);
    QCOMPARE(m_form->FileNewItem->text(), u"&Renamed"_s);
    m_form->FileNew->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    QCOMPARE(m_form->FileNewItem->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
}

void TestQuillmarForm::newDoesNothing()
{
    const QString memo = m_form->MemoQuillmar->text();
    const QByteArray note = defaultNoteBytes();
    // The key press further down is sent to the editor, which needs the focus for Ctrl+N to be
    // handled as it is for a user.
    m_form->MemoQuillmar->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), m_form->MemoQuillmar);
    QSignalSpy runs(m_form->FileNew, &QAction::triggered);

    QTest::mouseClick(m_form->ToolButton9, Qt::LeftButton);
    m_form->FileNewItem->trigger();
    QTest::keyClick(m_form->MemoQuillmar, Qt::Key_N, Qt::ControlModifier);

    // One run each for the button, the menu item and the key. The count shows that the command did
    // run, so the unchanged text, tabs and note file are the result of its handler and not of a
    // missed trigger.
    QCOMPARE(runs.size(), 3);
    QCOMPARE(m_form->MemoQuillmar->text(), memo);
    QCOMPARE(m_form->PageControl->count(), 1);
    QCOMPARE(defaultNoteBytes(), note);
    QVERIFY(QApplication::topLevelWidgets().count() >= 1);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TestQuillmarForm::saveCommands_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("Save") << u"FileSave"_s;
    QTest::newRow("Save As, the same handler") << u"FileSaveAs"_s;
}

void TestQuillmarForm::saveCommands()
{
    QFETCH(QString, command);
    QVERIFY(QFileInfo(defaultNotePath()).isFile()); // created at start-up
    m_form->MemoQuillmar->setPlainText(u"first line\nsecond"_s);
    // No dialog is expected, Save As included. If one did open, the watch would close it and count
    // it, so the test would fail and not hang in the dialog's event loop.
    ModalWatch anyDialog([](QWidget* modal) { modal->close(); });
    m_form->findChild<QAction*>(command)->trigger();
    // The editor's LF is written as CR LF, and no line end is added after the last line.
    QCOMPARE(defaultNoteBytes(), QByteArray("first line\r\nsecond"));
    QCOMPARE(anyDialog.seen, 0);
}

void TestQuillmarForm::editCommandsStartDisabled()
{
    // At start-up the tab strip has the focus, so the Edit commands have no editor to work on.
    // Text is then put on the clipboard to show that it does not enable Paste by itself.
    QCOMPARE(QApplication::focusWidget(), m_form->PageControl->tabBar());
    setClipboard(u"text"_s);
    QTRY_VERIFY(QGuiApplication::clipboard()->mimeData()->hasText());
    for (QAction* command : {m_form->EditCut, m_form->EditCopy, m_form->EditPaste})
        QVERIFY2(!command->isEnabled(), qPrintable(command->objectName()));
    for (QWidget* button : {m_form->ToolButton4, m_form->ToolButton5, m_form->ToolButton6})
        QVERIFY(!button->isEnabled());
    for (QAction* item : {m_form->CutItem, m_form->CopyItem, m_form->PasteItem})
        QVERIFY(!item->isEnabled());
    for (QAction* command : {m_form->FileNew, m_form->FileOpen, m_form->FileSave,
                             m_form->FileSaveAs, m_form->FileExit, m_form->HelpAbout})
        QVERIFY(command->isEnabled());
}

// The rows follow three rules: Cut needs a selection in a writable editor, Copy needs a selection
// only, and Paste needs text on the clipboard and a writable editor. So a read-only editor with a
// selection and clipboard text allows Copy alone.
void TestQuillmarForm::editCommandStates_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<bool>("copy");
    QTest::addColumn<bool>("paste");
    QTest::newRow("caret, empty clipboard")
        << false << false << QString() << false << false << false;
    QTest::newRow("caret, text on clipboard") << false << false << u"x"_s << false << false << true;
    QTest::newRow("selection, empty clipboard")
        << false << true << QString() << true << true << false;
    QTest::newRow("selection, text on clipboard")
        << false << true << u"x"_s << true << true << true;
    QTest::newRow("read-only, caret, text on clipboard")
        << true << false << u"x"_s << false << false << false;
    QTest::newRow("read-only, selection, text on clipboard")
        << true << true << u"x"_s << false << true << false;
}

void TestQuillmarForm::editCommandStates()
{
    QFETCH(bool, readOnly);
    QFETCH(bool, selected);
    QFETCH(QString, clipboard);
    QFETCH(bool, cut);
    QFETCH(bool, copy);
    QFETCH(bool, paste);
    // Clipboard and read-only state are set before the editor gets the focus, so the commands must
    // pick both up when the focus arrives.
    setClipboard(clipboard);
    m_form->MemoQuillmar->setReadOnly(readOnly);
    m_form->MemoQuillmar->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), m_form->MemoQuillmar);
    // The selection is made with the focus already there: its own signal must update.
    if (selected)
        m_form->MemoQuillmar->selectAll();
    QTRY_COMPARE(m_form->EditCut->isEnabled(), cut);
    QTRY_COMPARE(m_form->EditCopy->isEnabled(), copy);
    QTRY_COMPARE(m_form->EditPaste->isEnabled(), paste);
    // One button and one menu item stand in for the rest; commands() and
    // menuItemFollowsItsCommand() cover the link between a command and its counterparts.
    QCOMPARE(m_form->ToolButton4->isEnabled(), cut);
    QCOMPARE(m_form->CopyItem->isEnabled(), copy);
}

void TestQuillmarForm::editCommandsFollowFocusAndClipboard()
{
    m_form->MemoQuillmar->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), m_form->MemoQuillmar);
    QVERIFY(!m_form->EditPaste->isEnabled());
    setClipboard(u"x"_s);
    QTRY_VERIFY(m_form->EditPaste->isEnabled());

    m_form->MemoQuillmar->selectAll();
    // There is no waiting here: the editor's selection signal has to update the commands directly.
    // Clipboard and focus changes elsewhere in this test go through the window system and are
    // given time.
    QVERIFY(m_form->EditCut->isEnabled());
    const qint64 caret = m_form->MemoQuillmar->position();
    // Equal start and end make an empty selection at the caret, which must switch Cut and Copy off
    // again although the focus has not moved.
    m_form->MemoQuillmar->setSelection(caret, caret);
    QVERIFY(!m_form->EditCut->isEnabled());
    QVERIFY(!m_form->EditCopy->isEnabled());

    // The selection and the clipboard text both remain while the focus goes to the tab strip, so
    // the loss of focus alone must disable the three commands.
    m_form->MemoQuillmar->selectAll();
    m_form->PageControl->tabBar()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), m_form->PageControl->tabBar());
    QVERIFY(!m_form->EditCut->isEnabled());
    QVERIFY(!m_form->EditCopy->isEnabled());
    QVERIFY(!m_form->EditPaste->isEnabled());

    m_form->MemoQuillmar->setFocus();
    // Cut comes back without a new selection, because the editor kept its selection while it was
    // out of focus.
    QTRY_VERIFY(m_form->EditCut->isEnabled());
    setClipboard({});
    QTRY_VERIFY(!m_form->EditPaste->isEnabled());
}

void TestQuillmarForm::fileTabEditorIsTarget()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"week.txt"_s);
    writeFile(path, "file text");
    // Opens the file without going through the dialog. As the first file of a new window it takes
    // slot 0, while its tab has index 1 because the built-in page comes first.
    QuillmarCode::OpenChosenFile(path, *m_form->PageControl);
    QCOMPARE(m_form->PageControl->count(), 2);
    NoteEditor* tabEditor = QuillmarCode::OpenedMemos[0];
    QVERIFY(tabEditor);
    const QString memo = m_form->MemoQuillmar->text();

    tabEditor->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), tabEditor);
    tabEditor->selectAll();
    QTRY_VERIFY(m_form->EditCopy->isEnabled());
    m_form->EditCopy->trigger();
    QTRY_COMPARE(clipboardText(), u"file text"_s);
    // After Cut the text exists on the clipboard only, so the paste below can restore it just from
    // there. The first page's editor must stay unchanged throughout, which shows that the commands
    // go to the focused editor and not to a fixed one.
    m_form->EditCut->trigger();
    QCOMPARE(tabEditor->toPlainText(), QString());
    QCOMPARE(m_form->MemoQuillmar->text(), memo);
    QTRY_VERIFY(m_form->EditPaste->isEnabled());
    m_form->EditPaste->trigger();
    QCOMPARE(tabEditor->toPlainText(), u"file text"_s);
}

// The editor holds "abc" with the caret at the end, hence "abcxy" after pasting "xy". In the first
// three rows the command is disabled, so its shortcut does not fire and the key goes on to the
// editor, whose own key handling must change nothing either.
void TestQuillmarForm::shortcuts_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QString>("clipboardBefore");
    QTest::addColumn<QString>("memoAfter");
    QTest::addColumn<QString>("clipboardAfter");
    QTest::addColumn<QString>("command"); // the one command that runs, if any

    QTest::newRow("Ctrl+C without selection changes nothing")
        << Qt::Key_C << false << u"kept"_s << u"abc"_s << u"kept"_s << QString();
    QTest::newRow("Ctrl+X without selection changes nothing")
        << Qt::Key_X << false << u"kept"_s << u"abc"_s << u"kept"_s << QString();
    QTest::newRow("Ctrl+V with an empty clipboard does nothing")
        << Qt::Key_V << false << QString() << u"abc"_s << QString() << QString();
    QTest::newRow("Ctrl+N types nothing")
        << Qt::Key_N << false << u"kept"_s << u"abc"_s << u"kept"_s << u"FileNew"_s;
    QTest::newRow("Ctrl+X cuts through the command")
        << Qt::Key_X << true << u"kept"_s << QString() << u"abc"_s << u"EditCut"_s;
    QTest::newRow("Ctrl+C copies through the command")
        << Qt::Key_C << true << QString() << u"abc"_s << u"abc"_s << u"EditCopy"_s;
    QTest::newRow("Ctrl+V pastes through the command")
        << Qt::Key_V << false << u"xy"_s << u"abcxy"_s << u"xy"_s << u"EditPaste"_s;
}

void TestQuillmarForm::shortcuts()
{
    QFETCH(Qt::Key, key);
    QFETCH(bool, selected);
    QFETCH(QString, clipboardBefore);
    QFETCH(QString, memoAfter);
    QFETCH(QString, clipboardAfter);
    QFETCH(QString, command);

    m_form->MemoQuillmar->setPlainText(u"abc"_s);
    m_form->MemoQuillmar->setSelection(3, 3);
    setClipboard(clipboardBefore);
    m_form->MemoQuillmar->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), m_form->MemoQuillmar);
    if (selected)
        m_form->MemoQuillmar->selectAll();

    // QSignalSpy cannot be copied, so the list holds it through a shared pointer.
    QList<std::pair<QAction*, std::shared_ptr<QSignalSpy>>> runs;
    for (QAction* action : {m_form->FileNew, m_form->EditCut, m_form->EditCopy, m_form->EditPaste})
        runs.append({action, std::make_shared<QSignalSpy>(action, &QAction::triggered)});

    QTest::keyClick(m_form->MemoQuillmar, key, Qt::ControlModifier);

    QCOMPARE(m_form->MemoQuillmar->toPlainText(), memoAfter);
    QTRY_COMPARE(clipboardText(), clipboardAfter.isNull() ? QString(u""_s) : clipboardAfter);
    // The named command must run exactly once and the other three not at all. Together with the
    // text check this catches a key handled twice, by the command and by the editor, which would
    // leave "abcxyxy" after a paste.
    for (const auto& [action, spy] : runs)
        QCOMPARE(spy->size(), action->objectName() == command ? 1 : 0);
}

// The test has three pages, 0 to 2, and switching wraps round: forwards from 2 gives 0, backwards
// from 0 gives 2. focusInPage tells whether the key is pressed in the page's editor or on the tab
// strip.
void TestQuillmarForm::pageSwitching_data()
{
    QTest::addColumn<int>("startPage");
    QTest::addColumn<bool>("backwards");
    QTest::addColumn<bool>("focusInPage");
    QTest::addColumn<int>("shownPage");
    QTest::newRow("Ctrl+Tab on the tab strip") << 0 << false << false << 1;
    QTest::newRow("Ctrl+Tab on the tab strip wraps to the first") << 2 << false << false << 0;
    QTest::newRow("Ctrl+Shift+Tab on the tab strip wraps to the last") << 0 << true << false << 2;
    QTest::newRow("Ctrl+Tab in an editor") << 0 << false << true << 1;
    QTest::newRow("Ctrl+Tab in the last editor wraps to the first") << 2 << false << true << 0;
    QTest::newRow("Ctrl+Shift+Tab in the first editor wraps to the last") << 0 << true << true << 2;
    QTest::newRow("Ctrl+Shift+Tab in an editor") << 2 << true << true << 1;
}

void TestQuillmarForm::pageSwitching()
{
    QFETCH(int, startPage);
    QFETCH(bool, backwards);
    QFETCH(bool, focusInPage);
    QFETCH(int, shownPage);
    addPage(u"two.txt"_s);
    addPage(u"three.txt"_s);
    m_form->PageControl->setCurrentIndex(startPage);
    QWidget* focus = focusInPage ? m_form->PageControl->widget(startPage)->findChild<NoteEditor*>()
                                 : static_cast<QWidget*>(m_form->PageControl->tabBar());
    focus->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), focus);

    if (backwards)
        QTest::keyClick(focus, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    else
        QTest::keyClick(focus, Qt::Key_Tab, Qt::ControlModifier);

    QCOMPARE(m_form->PageControl->currentIndex(), shownPage);
    // The focus stays on the same kind of place: on the tab strip if it was there, otherwise in
    // the editor of the page now shown.
    QWidget* expectedFocus =
        focusInPage ? m_form->PageControl->widget(shownPage)->findChild<NoteEditor*>() : focus;
    QTRY_COMPARE(QApplication::focusWidget(), expectedFocus);
    QCOMPARE(m_form->MemoQuillmar->text(), u"\r\nWelcome to Quillmar\r\n"_s); // no tab typed
}

void TestQuillmarForm::clickOnTabMovesFocusToItsEditor()
{
    addPage(u"two.txt"_s);
    // The focus has to start in an editor. The click on the strip must then lead it to the new
    // page's editor and not leave it on the strip.
    m_form->MemoQuillmar->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), m_form->MemoQuillmar);
    QTabBar* tabs = m_form->PageControl->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    QCOMPARE(m_form->PageControl->currentIndex(), 1);
    QTRY_COMPARE(QApplication::focusWidget(),
                 m_form->PageControl->widget(1)->findChild<NoteEditor*>());
}

void TestQuillmarForm::openDialogSettings()
{
    QCOMPARE(m_form->OpenDialog->dialog(), nullptr);
    // A QVERIFY that fails inside the callback leaves the callback only. This flag is set after
    // the last check in it, so the test body can tell that the checks were reached and passed.
    bool checked = false;
    ModalWatch watch([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        // Rejects the dialog however the callback ends. A failed check returns early, and without
        // the guard the dialog's event loop would keep running and trigger() would not return. The
        // cast goes through QDialog so that it works even when the modal window is not a file
        // dialog.
        const auto close = qScopeGuard([modal] { static_cast<QDialog*>(modal)->reject(); });
        QVERIFY(dialog);
        QCOMPARE(m_form->OpenDialog->dialog(), dialog);
        QCOMPARE(dialog->parentWidget(), m_form.get());
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        QVERIFY(!dialog->testOption(QFileDialog::ReadOnly));
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
        // AnyFile lets the user confirm a name that does not exist;
        // openDialogReturnsTypedNameAsFullPath depends on it.
        QCOMPARE(dialog->fileMode(), QFileDialog::AnyFile);
        QVERIFY(dialog->isSizeGripEnabled());
        // An untouched dialog supplies Qt's own default title, so the comparison holds in any
        // language the library uses.
        QFileDialog plain;
        plain.setOption(QFileDialog::DontUseNativeDialog);
        QCOMPARE(dialog->windowTitle(), plain.windowTitle());
        auto* filters = dialog->findChild<QComboBox*>(u"fileTypeCombo"_s);
        QVERIFY(filters);
        QCOMPARE(filters->count(), 1);
        QCOMPARE(filters->currentText(), u"All Files (*.*)"_s);
        checked = true;
    });
    m_form->FileOpen->trigger();
    QCOMPARE(watch.seen, 1);
    QVERIFY(checked);
    // Built for the showing only; the Save dialog's is never built.
    QCOMPARE(m_form->OpenDialog->dialog(), nullptr);
    QVERIFY(m_form->findChildren<QFileDialog*>().isEmpty());
    QCOMPARE(m_form->SaveDialog->acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(m_form->SaveDialog->options(), m_form->OpenDialog->options());
    QCOMPARE(m_form->SaveDialog->nameFilter(), m_form->OpenDialog->nameFilter());
}

void TestQuillmarForm::openDialogShowsFilesWithoutDot()
{
    QTemporaryDir dir;
    // Read literally, the filter "*.*" asks for a dot in the name, which README does not have; the
    // test makes sure such a file can still be chosen.
    writeFile(dir.filePath(u"README"_s), "r");
    writeFile(dir.filePath(u"week.txt"_s), "w");
    bool listed = false;
    int enabled = 0;
    ModalWatch watch([&](QWidget* dialog) {
        static_cast<QFileDialog*>(dialog)->setDirectory(dir.path());
        auto* model = dialog->findChild<QFileSystemModel*>();
        if (model) {
            const QModelIndex root = model->index(dir.path());
            // The model lists a folder in the background, so both rows have to be waited for. A
            // file that fails the filter can be missing from the model or be present but disabled,
            // which is why the flags are checked as well as the count.
            listed = QTest::qWaitFor([&] { return model->rowCount(root) == 2; });
            for (int row = 0; listed && row < 2; ++row)
                enabled += (model->flags(model->index(row, 0, root)) & Qt::ItemIsEnabled) ? 1 : 0;
        }
        // Runs even when no model was found, so the dialog closes and the failure is reported
        // after trigger() returns.
        static_cast<QDialog*>(dialog)->reject();
    });
    m_form->FileOpen->trigger();
    QCOMPARE(watch.seen, 1);
    QVERIFY(listed);
    QCOMPARE(enabled, 2);
}

void TestQuillmarForm::openDialogRemembersChosenPath()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"week.txt"_s);
    writeFile(path, "week");
    QStringList shownNames;
    QStringList selectedNames;
    QString shownFolder;
    // Builds the callback for one showing: it records what the dialog displays at first, then
    // confirms the given name, or cancels when the name is null. The name is captured by value
    // because the callback runs after choose() has returned; the lists are captured by reference
    // to collect results over several showings.
    const auto choose = [&](const QString& name) {
        return [&, name](QWidget* dialog) {
            shownNames << fileNameEdit(dialog)->text();
            selectedNames << fileNameEdit(dialog)->selectedText();
            shownFolder = static_cast<QFileDialog*>(dialog)->directory().absolutePath();
            if (name.isNull()) {
                static_cast<QDialog*>(dialog)->reject();
                return;
            }
            fileNameEdit(dialog)->setText(name);
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        };
    };

    {
        // The block ends this watch before the next showing, so that it does not answer a dialog
        // meant for the watches in the loop.
        ModalWatch watch(choose(path));
        m_form->FileOpen->trigger();
        QCOMPARE(watch.seen, 1);
    }
    QCOMPARE(m_form->PageControl->count(), 2);
    QCOMPARE(m_form->PageControl->tabText(1), u"week.txt"_s);
    // The first cancelled showing displays the earlier choice; the second shows that cancelling
    // did not make the dialog forget it.
    for (int cancelled = 0; cancelled < 2; ++cancelled) {
        ModalWatch watch(choose(QString()));
        m_form->FileOpen->trigger();
        QCOMPARE(watch.seen, 1);
        QCOMPARE(shownFolder, QFileInfo(dir.path()).absoluteFilePath());
    }
    // The first showing starts empty. Afterwards the field holds the bare file name, although the
    // full path was typed, and the folder is remembered separately.
    QCOMPARE(shownNames, QStringList({QString(u""_s), u"week.txt"_s, u"week.txt"_s}));
    // Selected, so that typing replaces the previous choice.
    QCOMPARE(selectedNames, QStringList({QString(u""_s), u"week.txt"_s, u"week.txt"_s}));
    QCOMPARE(m_form->PageControl->count(), 2);
}

void TestQuillmarForm::openDialogReturnsTypedNameAsFullPath()
{
    QTemporaryDir dir;
    ModalWatch watch([&](QWidget* dialog) {
        // The bare name typed below must be resolved against the folder the dialog shows, not
        // against the working directory of the process.
        static_cast<QFileDialog*>(dialog)->setDirectory(dir.path());
        fileNameEdit(dialog)->setText(u"missing.txt"_s);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    m_form->FileOpen->trigger();
    QCOMPARE(watch.seen, 1);
    // A name of a missing file takes a slot without a tab.
    QCOMPARE(QuillmarCode::OpenedCount, 1);
    QCOMPARE(QuillmarCode::OpenedFiles[0],
             QFileInfo(dir.path()).absoluteFilePath() + u"/missing.txt"_s);
    QCOMPARE(m_form->PageControl->count(), 1);
}

// The name field's completion list is a window of its own: closing the dialog must take it
// away for good, so that no late folder listing brings it back over the main window.
void TestQuillmarForm::openDialogLeavesNoCompletionList()
{
    QTemporaryDir dir;
    writeFile(dir.filePath(u"week.txt"_s), "w");
    writeFile(dir.filePath(u"weekend.txt"_s), "e");
    // The dialog is built anew for each showing, so a second round checks that the first left
    // nothing behind that disturbs it.
    for (int showing = 0; showing < 2; ++showing) {
        // A QPointer turns null when its object is destroyed, so the checks after the dialog
        // closes show that the completer and its list were deleted and not just hidden.
        QPointer<QCompleter> completer;
        QPointer<QWidget> list;
        bool folderListed = false;
        bool listShown = false;
        ModalWatch watch([&](QWidget* dialog) {
            static_cast<QFileDialog*>(dialog)->setDirectory(dir.path());
            QLineEdit* name = fileNameEdit(dialog);
            completer = name->completer();
            list = completer->popup();
            // Typed before the folder is listed, a name finds no match and shows no list.
            auto* model = dialog->findChild<QFileSystemModel*>();
            const QModelIndex folder = model->index(dir.path());
            folderListed = QTest::qWaitFor([&] { return model->rowCount(folder) == 2; });
            name->setFocus();
            name->clear();
            // "wee" is the start of both week.txt and weekend.txt, so there are matches to list.
            QTest::keyClicks(name, u"wee"_s);
            listShown = QTest::qWaitFor([&] { return completer->popup()->isVisible(); });
            // The dialog is closed while the list is still open, which is the case that could
            // leave it on the screen.
            QMetaObject::invokeMethod(dialog, "reject");
        });
        m_form->FileOpen->trigger();
        QCOMPARE(watch.seen, 1);
        QVERIFY(folderListed);
        QVERIFY2(listShown, "the completion list came up while typing");
        QVERIFY(!completer);
        QVERIFY(!list);
        // Gives events that are still queued, such as a late folder listing, the chance to bring
        // the list back before the check.
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
    }
}

// Once the dialog has closed, nothing of it watches the folder it showed or reads its files.
void TestQuillmarForm::openDialogLeavesNothingWatching()
{
    QTemporaryDir dir;
    writeFile(dir.filePath(u"week.txt"_s), "w");
    const QString folder = QFileInfo(dir.path()).absoluteFilePath();
    bool listed = false;
    int watchedWhileShown = 0;
    ModalWatch watch([&](QWidget* dialog) {
        static_cast<QFileDialog*>(dialog)->setDirectory(folder);
        auto* model = dialog->findChild<QFileSystemModel*>();
        listed = QTest::qWaitFor([&] { return model->rowCount(model->index(folder)) == 1; });
        // The watch on the folder may be set up after the listing is complete, so it is waited
        // for. Where there is no inotify the count stays 0 and this runs until its time limit,
        // which is why the check on it is made on Linux only.
        if (QTest::qWaitFor([&] { return inotifyWatches(folder) > 0; }))
            watchedWhileShown = inotifyWatches(folder);
        fileNameEdit(dialog)->setText(u"week.txt"_s);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    m_form->FileOpen->trigger();
    QCOMPARE(watch.seen, 1);
    QVERIFY(listed);
    QCOMPARE(m_form->PageControl->count(), 2);
#ifdef Q_OS_LINUX
    // This is the counter-check: had no watch been seen while the dialog was open, finding none
    // afterwards would prove nothing.
    QVERIFY2(watchedWhileShown > 0, "the check sees the dialog's watch on the folder");
#endif
    QCOMPARE(inotifyWatches(folder), 0);
    QVERIFY(m_form->findChildren<QFileSystemModel*>().isEmpty());
    QVERIFY(m_form->findChildren<QFileDialog*>().isEmpty());
    // A window without the form as its parent would not turn up in the child searches above, so
    // the application's top-level windows are gone through too.
    for (QWidget* window : QApplication::topLevelWidgets())
        QVERIFY2(!window->inherits("QFileDialog") && !window->inherits("QCompleter"),
                 window->metaObject()->className());
}

void TestQuillmarForm::aboutShowsAboutBox()
{
    // The form does not create the About box itself, so the test fills the global before the
    // command uses it. It is deleted and set to null again below because the next test expects it
    // to be empty.
    AboutBox = new TAboutBox;
    bool shownModal = false;
    ModalWatch watch([&](QWidget* modal) {
        shownModal = modal == AboutBox;
        static_cast<QDialog*>(modal)->accept();
    });
    m_form->HelpAboutItem->trigger();
    QCOMPARE(watch.seen, 1);
    QVERIFY(shownModal);
    delete AboutBox;
    AboutBox = nullptr;
}

void TestQuillmarForm::formCreateRunsWithQuillmarFormSet()
{
    // The window from init() has already run its FormCreate, so it is destroyed and the global
    // cleared. What the callback then finds in the global can only come from the new window.
    m_form.reset();
    QuillmarForm = nullptr;
    // A folder in the default note file's place fails its creation: FormCreate then shows a
    // message, which lets this test look at the globals while FormCreate runs.
    removeDefaultNote();
    QVERIFY(QDir().mkpath(defaultNotePath()));
    QString formName;
    bool memoBuilt = false;
    bool aboutBoxEmpty = false;
    // Must exist before the window is built, since the message appears while the constructor is
    // still running.
    ModalWatch watch([&](QWidget* modal) {
        // A global that is not yet set gives an empty name, so the test fails on a comparison and
        // does not crash on a null pointer.
        formName = QuillmarForm ? QuillmarForm->objectName() : QString();
        memoBuilt = QuillmarForm && QuillmarForm->MemoQuillmar;
        aboutBoxEmpty = AboutBox == nullptr;
        static_cast<QDialog*>(modal)->done(0);
    });
    TQuillmarForm created;
    // The folder is removed before the checks, as a failed check returns at once and would leave
    // it in the note's place.
    removeDefaultNote();
    QCOMPARE(watch.seen, 1);
    QCOMPARE(formName, u"QuillmarForm"_s);
    QVERIFY(memoBuilt);
    QVERIFY(aboutBoxEmpty);
    QCOMPARE(QuillmarForm, &created);
}

void TestQuillmarForm::handlerFailureGoesToErrorBox()
{
    QString shown;
    ModalWatch watch([&](QWidget* modal) {
        shown = static_cast<QMessageBox*>(modal)->text();
        static_cast<QDialog*>(modal)->done(0);
    });
    bool restRan = false;
    // runHandler() catches the exception, shows its text with a full stop added, so "disk on fire"
    // becomes "disk on fire.", and returns false. Since it returns normally, the test can go on to
    // check that the rest of the handler did not run.
    QVERIFY(!runHandler([&] {
        throw std::runtime_error("disk on fire");
        restRan = true;
    }));
    QCOMPARE(watch.seen, 1);
    QCOMPARE(shown, u"disk on fire."_s);
    QVERIFY(!restRan);

    // The counterpart without a failure: the handler runs to its end, the result is true and no
    // message appears. The watch would close and count one if it did.
    ModalWatch none([](QWidget* modal) { modal->close(); });
    QVERIFY(runHandler([&] { restRan = true; }));
    QVERIFY(restRan);
    QCOMPARE(none.seen, 0);
}

// Supplies main() with a QApplication, which the widgets need. The .moc file is included after it
// because a class with Q_OBJECT defined in a .cpp file needs its generated code in the same
// translation unit.
QTEST_MAIN(TestQuillmarForm)
#include "tst_quillmarform.moc"
