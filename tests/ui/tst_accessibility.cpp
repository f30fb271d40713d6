/*
 * Reads the names that assistive tools get from the main window and the about box, and drives the
 * window by keyboard alone, with QAccessible for the names and QTest key clicks for the keys. The
 * table-driven tests name their targets by object name and look them up with findChild, so an
 * object that is not found fails its row. A new form is built and shown before each row and
 * destroyed after it, and the globals that outlive the form are reset with it, so tabs and counts
 * do not carry over.
 */
#include "files/fileservices.h"
#include "notes/defaultnote.h"
#include "notes/noteeditor.h"
#include "notes/openedfiles.h"
#include "ui/aboutbox.h"
#include "ui/quillmarform.h"

#include <QAccessible>
#include <QtTest>
#include <QtWidgets>
#include <memory>

using namespace Qt::StringLiterals;

namespace
{
// Clears the default note's path whether a folder or a file stands there: removeRecursively takes
// a folder and leaves a plain file alone, which QFile::remove then deletes. With nothing there,
// neither does anything.
void removeDefaultNote()
{
    const QString path = executableFolder() + QuillmarCode::DefaultFileName;
    QDir(path).removeRecursively();
    QFile::remove(path);
}

// Returns a marker text instead of an empty string when there is no interface, so a failed
// comparison shows the cause. A null object ends up there too. The interface belongs to Qt's cache
// and is not deleted here.
QString accessibleName(QObject* object)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(QAccessible::Name) : u"(no accessible interface)"_s;
}

// The accessible name of the item that shows action in menu.
QString menuItemName(QMenu* menu, QAction* action)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(menu);
    // Uses the action's position in the menu as the child index, which relies on the accessible
    // children following the order of the actions, separators included. An action from another
    // menu gives -1 and so the marker text.
    const int index = static_cast<int>(menu->actions().indexOf(action));
    if (!face || index < 0 || index >= face->childCount())
        return u"(no menu item)"_s;
    return face->child(index)->text(QAccessible::Name);
}
} // namespace

// Every control and command has an accessible name, and the keyboard reaches every command.
class TestAccessibility : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void cleanupTestCase();

    void componentNames_data();
    void componentNames();
    void commandNames_data();
    void commandNames();
    void fileTabEditorIsNamedByItsFile();
    void aboutBoxNames_data();
    void aboutBoxNames();
    void altLetterOpensMenu_data();
    void altLetterOpensMenu();
    void shortcutInOpenMenuRunsItsCommandOnce();
    void tabGoesRoundTheWindow();

private:
    std::unique_ptr<TQuillmarForm> m_form;
};

void TestAccessibility::init()
{
    // Goes before the form is built, since the form creates the note at start-up and would
    // otherwise meet one left by an earlier run.
    removeDefaultNote();
    m_form = std::make_unique<TQuillmarForm>();
    m_form->show();
    // The keyboard tests send keys to QApplication::focusWidget(), which is null until a window of
    // the program is active.
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

void TestAccessibility::cleanup()
{
    m_form.reset();
    // The pointer and the count are globals that live on after the form, so they are put back by
    // hand; a file opened in one test would otherwise still be counted in the next.
    QuillmarForm = nullptr;
    QuillmarCode::OpenedCount = 0;
}

void TestAccessibility::cleanupTestCase()
{
    removeDefaultNote();
}

void TestAccessibility::componentNames_data()
{
    QTest::addColumn<QString>("component");
    QTest::addColumn<QString>("name");
    QTest::newRow("main window") << u"QuillmarForm"_s << u"Quillmar"_s;
    QTest::newRow("toolbar") << u"ToolBar"_s << u"Toolbar"_s;
    QTest::newRow("menu") << u"MainMenu"_s << u"Menu"_s;
    QTest::newRow("page control") << u"PageControl"_s << u"Pages"_s;
    QTest::newRow("first tab") << u"Quillmar"_s << u"Quillmar"_s;
    QTest::newRow("first editor") << u"MemoQuillmar"_s << u"Note"_s;
    QTest::newRow("status bar") << u"StatusBar"_s << u"Status"_s;
}

void TestAccessibility::componentNames()
{
    QFETCH(QString, component);
    QFETCH(QString, name);
    // findChild searches descendants only, so the form's own object name has to be matched
    // separately.
    QWidget* widget =
        component == m_form->objectName() ? m_form.get() : m_form->findChild<QWidget*>(component);
    QVERIFY(widget);
    QCOMPARE(accessibleName(widget), name);
}

void TestAccessibility::commandNames_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("button"); // none for a command without a toolbar button
    QTest::addColumn<QString>("name");
    // The row's label is also the accessible name it expects, so the two cannot drift apart: the
    // row "Save" wants "Save" from both its menu item and its button.
    const auto row = [](const char* name, const QString& menu, const QString& item,
                        const QString& button) {
        QTest::newRow(name) << menu << item << button << QString::fromLatin1(name);
    };
    row("New", u"FileItem"_s, u"FileNewItem"_s, u"ToolButton9"_s);
    row("Open", u"FileItem"_s, u"FileOpenItem"_s, u"ToolButton1"_s);
    row("Save", u"FileItem"_s, u"FileSaveItem"_s, u"ToolButton2"_s);
    row("Save As...", u"FileItem"_s, u"FileSaveAsItem"_s, QString());
    row("Quit", u"FileItem"_s, u"FileExitItem"_s, u"ToolButton8"_s);
    row("Cut", u"Edit1"_s, u"CutItem"_s, u"ToolButton4"_s);
    row("Copy", u"Edit1"_s, u"CopyItem"_s, u"ToolButton5"_s);
    row("Paste", u"Edit1"_s, u"PasteItem"_s, u"ToolButton6"_s);
    row("About...", u"Help"_s, u"HelpAboutItem"_s, QString());
}

void TestAccessibility::commandNames()
{
    QFETCH(QString, menu);
    QFETCH(QString, item);
    QFETCH(QString, button);
    QFETCH(QString, name);
    auto* items = m_form->findChild<QMenu*>(menu);
    auto* action = m_form->findChild<QAction*>(item);
    QVERIFY(items && action);
    QCOMPARE(menuItemName(items, action), name);
    // A null button name marks a command that has only a menu item. For the others, a button that
    // is not found gives the marker text of accessibleName and fails the comparison.
    if (!button.isNull())
        QCOMPARE(accessibleName(m_form->findChild<QToolButton*>(button)), name);
}

void TestAccessibility::fileTabEditorIsNamedByItsFile()
{
    QTemporaryDir dir;
    // The ampersand is the point of this name: a tab caption has to double it, as in "week &&
    // month.txt", or it would mark a mnemonic, while the accessible name must keep the single one.
    const QString path = dir.filePath(u"week & month.txt"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QuillmarCode::OpenChosenFile(path, *m_form->PageControl);
    // The note's own tab is page 0, so the opened file must be page 1.
    QCOMPARE(m_form->PageControl->count(), 2);
    auto* editor = m_form->PageControl->widget(1)->findChild<NoteEditor*>();
    QVERIFY(editor);
    QCOMPARE(accessibleName(editor), u"week & month.txt"_s);
}

void TestAccessibility::aboutBoxNames_data()
{
    QTest::addColumn<QString>("component");
    QTest::addColumn<QString>("name");
    QTest::newRow("box") << u"AboutBox"_s << u"About"_s;
    QTest::newRow("panel") << u"Panel1"_s << u"Program information"_s;
    QTest::newRow("OK button") << u"OKButton"_s << u"OK"_s;
    QTest::newRow("picture box") << u"ProgramIcon"_s << u"Program icon"_s;
    QTest::newRow("product name") << u"ProductName"_s << u"Product Name"_s;
    QTest::newRow("version") << u"Version"_s << u"Version"_s;
    QTest::newRow("copyright") << u"Copyright"_s << u"Copyright"_s;
    QTest::newRow("comments") << u"Comments"_s << u"Comments"_s;
}

void TestAccessibility::aboutBoxNames()
{
    QFETCH(QString, component);
    QFETCH(QString, name);
    TAboutBox box;
    // As with the form, the box is not among its own children and is matched by its own name
    // first.
    QWidget* widget = component == box.objectName() ? &box : box.findChild<QWidget*>(component);
    QVERIFY(widget);
    QCOMPARE(accessibleName(widget), name);
}

void TestAccessibility::altLetterOpensMenu_data()
{
    QTest::addColumn<Qt::Key>("letter");
    QTest::addColumn<QString>("menu");
    QTest::newRow("Alt+F") << Qt::Key_F << u"FileItem"_s;
    QTest::newRow("Alt+E") << Qt::Key_E << u"Edit1"_s;
    QTest::newRow("Alt+H") << Qt::Key_H << u"Help"_s;
}

void TestAccessibility::altLetterOpensMenu()
{
    QFETCH(Qt::Key, letter);
    QFETCH(QString, menu);
    auto* opened = m_form->findChild<QMenu*>(menu);
    QVERIFY(opened);
    // With the focus in the editor, a letter that slipped past the menu bar would be typed into
    // the note, which the last comparison would show.
    m_form->MemoQuillmar->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), m_form->MemoQuillmar);
    const QString before = m_form->MemoQuillmar->text();

    QTest::keyClick(QApplication::focusWidget(), letter, Qt::AltModifier);
    QTRY_VERIFY(opened->isVisible());
    // Opened from the keyboard, the menu highlights its first item, a disabled one too (which
    // then shows its hint but does not run).
    QCOMPARE(opened->activeAction(), opened->actions().constFirst());
    // Escape goes to the menu itself, and the wait makes sure it has closed before the text is
    // compared.
    QTest::keyClick(opened, Qt::Key_Escape);
    QTRY_VERIFY(!opened->isVisible());
    QCOMPARE(m_form->MemoQuillmar->text(), before); // no letter typed
}

// While a menu is open its items' shortcuts run their commands, once: the commands' own
// shortcuts on the window do not act then.
void TestAccessibility::shortcutInOpenMenuRunsItsCommandOnce()
{
    // The spy sits on the command, so a second run through the window's own shortcut would be
    // counted as well.
    QSignalSpy runs(m_form->FileNew, &QAction::triggered);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(m_form->FileItem->isVisible());
    QTest::keyClick(m_form->FileItem, Qt::Key_N, Qt::ControlModifier);
    QTRY_COMPARE(runs.size(), 1);
    QTest::keyClick(m_form->FileItem, Qt::Key_Escape);
    QTRY_VERIFY(!m_form->FileItem->isVisible());
    // Counted again after the menu has closed, to catch a run that comes late.
    QCOMPARE(runs.size(), 1);
}

void TestAccessibility::tabGoesRoundTheWindow()
{
    // Adds a page with an editor straight to the tabs, without a file. The tab widget takes
    // ownership of the page, and the page owns its editor.
    const auto addPage = [this](const QString& caption) {
        auto* page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        layout->addWidget(new NoteEditor(page));
        m_form->PageControl->addTab(page, caption);
    };
    addPage(u"two.txt"_s);
    QWidget* tabStrip = m_form->PageControl->tabBar();
    QTRY_COMPARE(QApplication::focusWidget(), tabStrip);
    // Both pages are tried, because the second was added after the window was shown and its editor
    // must still find its place in the focus chain.
    for (const int page : {0, 1}) {
        m_form->PageControl->setCurrentIndex(page);
        auto* editor = m_form->PageControl->widget(page)->findChild<NoteEditor*>();
        tabStrip->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), tabStrip);
        // The toolbar and the status bar take no focus: tab strip -> editor -> tab strip.
        QTest::keyClick(tabStrip, Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), editor);
        QTest::keyClick(editor, Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), tabStrip);
        // Going backwards from the tab strip must reach the editor too, so the ring closes in both
        // directions.
        QTest::keyClick(tabStrip, Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_COMPARE(QApplication::focusWidget(), editor);
        // Tab has to move the focus; an editor that kept the key would have a tab character in its
        // text.
        QVERIFY(!editor->text().contains(u'\t'));
    }
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
