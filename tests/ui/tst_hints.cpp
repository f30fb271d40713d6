/*
 * Checks the hints that HintController shows: the status bar text for the control under the
 * pointer or the highlighted menu item, and the tooltips of toolbar buttons. Tests move the
 * pointer to a spot, wait for the status text, which shows that the pointer has been looked up,
 * and then judge the tooltip. They work on Fixture, a small window wired to a controller, except
 * those whose names begin with "form", which swap it for the real main window. Pointer and tooltip
 * are shared by the whole process, so init parks the one and cleanup closes the other.
 */
#include "files/fileservices.h"
#include "notes/defaultnote.h"
#include "notes/noteeditor.h"
#include "ui/hints_p.h"
#include "ui/quillmarform.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <memory>

using namespace Qt::StringLiterals;

namespace
{
// A main window laid out like Quillmar's: toolbar with two separators, menus whose top-level items
// carry hints, a page control holding an editor, and a status bar.
struct Fixture {
    // Declared first because the initialisers below use it: it is the parent of the bars, the
    // pages and, through command(), the actions. It owns them, so the raw pointers need no delete.
    QMainWindow window;
    QToolBar* toolBar = new QToolBar(&window);
    QStatusBar* statusBar = new QStatusBar(&window);
    QTabWidget* pages = new QTabWidget(&window);
    QPlainTextEdit* editor = new QPlainTextEdit(pages);
    QMenu* fileMenu = nullptr;
    QMenu* editMenu = nullptr;
    QAction* fileNew = command(u"New|Create a new file"_s, QKeySequence(u"Ctrl+N"_s));
    QAction* fileOpen = command(u"Open|Open a file"_s, QKeySequence(u"Ctrl+O"_s));
    QAction* fileSave = command(u"Save|Save current file"_s, QKeySequence(u"Ctrl+S"_s));
    QAction* fileSaveAs = command(u"Save As|Save current file with different name"_s, {});
    QAction* fileExit = command(u"Quit|Quit application"_s, QKeySequence(u"Ctrl+Q"_s));
    QAction* editCut = command(u"Cut|Cuts the selection and puts it on the Clipboard"_s,
                               QKeySequence(u"Ctrl+X"_s));
    QAction* editCopy = command(u"Copy|Copies the selection and puts it on the Clipboard"_s,
                                QKeySequence(u"Ctrl+C"_s));
    QAction* editPaste = command(u"Paste|Inserts Clipboard contents"_s, QKeySequence(u"Ctrl+V"_s));
    QAction* helpAbout = command(u"About|Displays program information"_s, {});
    // Kept because the separator has a widget of its own on the toolbar, which the tests point at.
    QAction* firstSeparator = nullptr;

    Fixture()
    {
        // The window covers x 50 to 549 and y 80 to 479, frame not counted, which leaves room on
        // the screen for a pointer position outside it.
        window.setGeometry(50, 80, 500, 400);
        toolBar->setMovable(false);
        window.addToolBar(toolBar);
        toolBar->addActions({fileNew, fileOpen, fileSave});
        firstSeparator = toolBar->addSeparator();
        toolBar->addActions({editCut, editCopy, editPaste});
        toolBar->addSeparator();
        toolBar->addAction(fileExit);
        // Gives the tests a disabled command, both on the toolbar and in the Edit menu.
        editCut->setEnabled(false);

        fileMenu = window.menuBar()->addMenu(u"&File"_s);
        // A menu's own hint is stored on its menuAction, the action that stands for it in the menu
        // bar.
        fileMenu->menuAction()->setStatusTip(u"File related commands"_s);
        fileMenu->addActions({fileNew, fileOpen, fileSave, fileSaveAs});
        fileMenu->addSeparator();
        fileMenu->addAction(fileExit);
        editMenu = window.menuBar()->addMenu(u"&Edit"_s);
        editMenu->menuAction()->setStatusTip(u"Edit commands"_s);
        editMenu->addActions({editCut, editCopy, editPaste});
        QMenu* help = window.menuBar()->addMenu(u"&Help"_s);
        help->menuAction()->setStatusTip(u"Help topics"_s);
        help->addAction(helpAbout);

        pages->addTab(editor, u"Quillmar"_s);
        window.setCentralWidget(pages);
        window.setStatusBar(statusBar);
        // Comes last, when the toolbar buttons and the menus are in place. No pointer is kept, as
        // the tests see the controller through its effects on the window.
        new HintController(window, *statusBar, *toolBar);
    }

    // Splits the hint at its first bar: "Open|Open a file" gives the tooltip "Open" and the status
    // tip "Open a file". An empty shortcut, as for Save As, leaves the command without one.
    QAction* command(const QString& hint, const QKeySequence& shortcut)
    {
        auto* action = new QAction(&window);
        action->setToolTip(hint.section(u'|', 0, 0));
        action->setStatusTip(hint.section(u'|', 1));
        action->setShortcut(shortcut);
        return action;
    }

    // Works only for actions on the toolbar; for others, such as fileSaveAs, widgetForAction
    // returns null.
    QWidget* button(QAction* action) const { return toolBar->widgetForAction(action); }
    QString status() const { return statusBar->currentMessage(); }
};

QPoint centreOf(const QWidget* widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

// Moves the pointer; on the offscreen platform this delivers real enter, leave and move events.
void movePointer(QPoint global)
{
    // One pass of the event loop delivers the move, but what the controller does on a timer may
    // come later, so callers wait with the QTRY_ macros.
    QCursor::setPos(global);
    QCoreApplication::processEvents();
}

QWidget* visibleTipLabel()
{
    // Qt's tooltip label is a private class, so it can be recognised only by its class name among
    // the top-level widgets.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel") && widget->isVisible())
            return widget;
    return nullptr;
}
} // namespace

class TestHints : public QObject
{
    Q_OBJECT

    std::unique_ptr<Fixture> m_f;

    // Where a row of a table points: a named place of the fixture, in global coordinates.
    QPoint place(const QString& name) const
    {
        // The tables hold names instead of points because the _data functions run before init,
        // when there is no fixture to measure.
        if (name == u"open button")
            return centreOf(m_f->button(m_f->fileOpen));
        if (name == u"disabled cut button")
            return centreOf(m_f->button(m_f->editCut));
        if (name == u"quit button")
            return centreOf(m_f->button(m_f->fileExit));
        if (name == u"separator")
            return centreOf(m_f->button(m_f->firstSeparator));
        // Twenty pixels in from the right end, past the last button, and halfway down the toolbar.
        if (name == u"empty toolbar")
            return m_f->toolBar->mapToGlobal(
                QPoint(m_f->toolBar->width() - 20, m_f->toolBar->height() / 2));
        if (name == u"editor")
            return centreOf(m_f->editor);
        // Aims at the tab itself, since the tab bar can be wider than its only tab.
        if (name == u"tab bar")
            return m_f->pages->tabBar()->mapToGlobal(m_f->pages->tabBar()->tabRect(0).center());
        if (name == u"menu bar")
            return m_f->window.menuBar()->mapToGlobal(
                m_f->window.menuBar()->actionGeometry(m_f->fileMenu->menuAction()).center());
        if (name == u"status bar")
            return centreOf(m_f->statusBar);
        // Sixty pixels beyond the frame's bottom right corner both ways, about (609, 539) for the
        // fixture.
        if (name == u"outside")
            return m_f->window.frameGeometry().bottomRight() + QPoint(60, 60);
        // qFatal ends the program, so a misspelt place in a table cannot pass for a real one.
        qFatal("unknown place");
    }

    // The real main window, alone on the screen and near its top-left corner. Building it
    // creates the default note file beside this test's executable.
    std::unique_ptr<TQuillmarForm> showForm()
    {
        // The fixture goes first, so that its window and its controller do not mix with the
        // form's. After this call m_f is null, so place() and openTipOn() must not be used.
        m_f.reset();
        auto form = std::make_unique<TQuillmarForm>();
        form->move(20, 20);
        form->show();
        // Callers check for null before they touch the form.
        if (!QTest::qWaitForWindowExposed(form.get()))
            return nullptr;
        return form;
    }

    // Rests the pointer on the action's button until the tip is up, so a test can start from an
    // open tip. The action must have a toolbar button.
    void openTipOn(QAction* action)
    {
        movePointer(centreOf(m_f->button(action)));
        QTRY_VERIFY(QToolTip::isVisible());
    }

private Q_SLOTS:
    void init()
    {
        // Parked outside the window before it appears, so the window does not open under the
        // pointer with a hint already showing.
        QCursor::setPos(QPoint(790, 590));
        m_f = std::make_unique<Fixture>();
        m_f->window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_f->window));
        QVERIFY(!m_f->window.frameGeometry().contains(place(u"outside"_s)));
    }

    void cleanup()
    {
        // The window and its controller go first, so no new tip can open while the old one is
        // being closed.
        m_f.reset();
        QuillmarForm = nullptr;
        QToolTip::hideText();
        // hideText lets the label linger for a moment, so the next test has to wait until it is
        // really gone.
        QTRY_VERIFY(!QToolTip::isVisible());
    }

    void cleanupTestCase() { QFile::remove(executableFolder() + QuillmarCode::DefaultFileName); }

    // The rows with an empty hint are the places that have none of their own: the pointer has to
    // clear the text there, not leave the last button's.
    void statusShowsHintUnderPointer_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("hint");
        QTest::newRow("button") << u"open button"_s << u"Open a file"_s;
        QTest::newRow("disabled button")
            << u"disabled cut button"_s << u"Cuts the selection and puts it on the Clipboard"_s;
        QTest::newRow("last button") << u"quit button"_s << u"Quit application"_s;
        QTest::newRow("separator") << u"separator"_s << QString();
        QTest::newRow("empty toolbar") << u"empty toolbar"_s << QString();
        QTest::newRow("editor") << u"editor"_s << QString();
        QTest::newRow("tab bar") << u"tab bar"_s << QString();
        QTest::newRow("menu bar, no menu open") << u"menu bar"_s << QString();
        QTest::newRow("status bar") << u"status bar"_s << QString();
        QTest::newRow("outside the window") << u"outside"_s << QString();
    }
    void statusShowsHintUnderPointer()
    {
        QFETCH(QString, where);
        QFETCH(QString, hint);
        // Starts from a button whose hint is showing. Without this, the rows that expect an empty
        // text would pass even if the controller did nothing.
        movePointer(centreOf(m_f->button(m_f->fileSave)));
        QTRY_COMPARE(m_f->status(), u"Save current file"_s);
        movePointer(place(where));
        QTRY_COMPARE(m_f->status(), hint);
    }

    void hintComesFromEnclosingControl()
    {
        // The editor has no status tip of its own, so the lookup must climb to the page control
        // around it.
        m_f->pages->setStatusTip(u"Pages"_s);
        movePointer(place(u"editor"_s));
        QTRY_COMPARE(m_f->status(), u"Pages"_s);
    }

    void qtStatusTipsNeverReachTheStatusBar()
    {
        // Left alone, such an event climbs from the editor to the main window, which writes its
        // text into the status bar.
        QStatusTipEvent tip(u"Other text"_s);
        QCoreApplication::sendEvent(m_f->editor, &tip);
        QCOMPARE(m_f->status(), QString());
    }

    void openMenuShowsItsHintThenItemHints()
    {
        QMenuBar* menuBar = m_f->window.menuBar();
        // Opened by a click, the menu has no item highlighted yet, so the status bar shows the
        // hint of the menu itself.
        QTest::mouseClick(menuBar, Qt::LeftButton, {},
                          menuBar->actionGeometry(m_f->fileMenu->menuAction()).center());
        QTRY_VERIFY(m_f->fileMenu->isVisible());
        QCOMPARE(m_f->status(), u"File related commands"_s);

        QTest::keyClick(m_f->fileMenu, Qt::Key_Down);
        QCOMPARE(m_f->fileMenu->activeAction(), m_f->fileNew);
        QCOMPARE(m_f->status(), u"Create a new file"_s);
        // Three more steps from New pass Open and Save and end on Save As.
        QTest::keyClick(m_f->fileMenu, Qt::Key_Down);
        QTest::keyClick(m_f->fileMenu, Qt::Key_Down);
        QTest::keyClick(m_f->fileMenu, Qt::Key_Down);
        QCOMPARE(m_f->fileMenu->activeAction(), m_f->fileSaveAs);
        QCOMPARE(m_f->status(), u"Save current file with different name"_s);

        QTest::keyClick(m_f->fileMenu, Qt::Key_Escape);
        QVERIFY(!m_f->fileMenu->isVisible());
        // The text is cleared as the menu closes, without waiting for the pointer to move.
        QCOMPARE(m_f->status(), QString());

        // The next pointer move takes the hint from the pointer again.
        movePointer(place(u"open button"_s));
        QTRY_COMPARE(m_f->status(), u"Open a file"_s);
    }

    void keyboardMenuNavigationShowsHints()
    {
        m_f->window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&m_f->window));
        // Opened from the keyboard, the menu highlights its first item at once, so the item's hint
        // shows in place of the menu's.
        QTest::keyClick(&m_f->window, Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(m_f->fileMenu->isVisible());
        QCOMPARE(m_f->status(), u"Create a new file"_s);
        // The Edit menu opens on its first enabled item: Cut is disabled.
        QTest::keyClick(m_f->fileMenu, Qt::Key_Right);
        QTRY_VERIFY(m_f->editMenu->isVisible());
        QCOMPARE(m_f->status(), u"Copies the selection and puts it on the Clipboard"_s);
        QTest::keyClick(m_f->editMenu, Qt::Key_Escape);
        QCOMPARE(m_f->status(), QString());
    }

    void pointerIsIgnoredWhileMenuIsOpen()
    {
        // Popped up away from the window, so that the menu does not cover the button the pointer
        // goes to next.
        m_f->fileMenu->popup(place(u"outside"_s));
        QTRY_VERIFY(m_f->fileMenu->isVisible());
        QCOMPARE(m_f->status(), u"File related commands"_s);
        movePointer(place(u"open button"_s));
        // One more pass of the loop gives a lookup still waiting its chance to overwrite the text,
        // which must not happen.
        QCoreApplication::processEvents();
        QCOMPARE(m_f->status(), u"File related commands"_s);
        m_f->fileMenu->hide();
    }

    void tooltipOpensAfterRestAndExpires()
    {
        movePointer(place(u"open button"_s));
        QTRY_COMPARE(m_f->status(), u"Open a file"_s);
        // The status text comes at once but the tip only after a rest, so there must be none yet.
        QVERIFY(!QToolTip::isVisible());
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), u"Open (Ctrl+O)"_s);
        QWidget* label = visibleTipLabel();
        QVERIFY(label);
        // The tip must open below the pointer and not cover it.
        QVERIFY(label->geometry().top() > QCursor::pos().y());
        // Closed by the display time, well before Qt's own default of ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), 5000);
    }

    void tooltipText_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("text");
        QTest::newRow("button") << u"open button"_s << u"Open (Ctrl+O)"_s;
        QTest::newRow("disabled button") << u"disabled cut button"_s << u"Cut (Ctrl+X)"_s;
        QTest::newRow("last button") << u"quit button"_s << u"Quit (Ctrl+Q)"_s;
    }
    void tooltipText()
    {
        QFETCH(QString, where);
        QFETCH(QString, text);
        movePointer(place(where));
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), text);
    }

    // Tests the text building on its own, with a bare action instead of a toolbar button.
    void toolTipTextOfCommand_data()
    {
        QTest::addColumn<QString>("shortHint");
        QTest::addColumn<QKeySequence>("shortcut");
        QTest::addColumn<QString>("text");
        QTest::newRow("with shortcut")
            << u"Open"_s << QKeySequence(u"Ctrl+O"_s) << u"Open (Ctrl+O)"_s;
        QTest::newRow("without shortcut") << u"Save As"_s << QKeySequence() << u"Save As"_s;
        // Guards against filling in the text with two chained arg() calls: "%1 (%2)" would first
        // become "50%1 (%2)", and the shortcut would then land in the hint's own "%1", giving
        // "50Ctrl+S (%2)".
        QTest::newRow("placeholder-like text")
            << u"50%1"_s << QKeySequence(u"Ctrl+S"_s) << u"50%1 (Ctrl+S)"_s;
    }
    void toolTipTextOfCommand()
    {
        QFETCH(QString, shortHint);
        QFETCH(QKeySequence, shortcut);
        QFETCH(QString, text);
        QAction action;
        action.setToolTip(shortHint);
        action.setShortcut(shortcut);
        QCOMPARE(HintController::toolTipText(action), text);
    }

    // A tool button copies the tooltip of its action again each time the action changes, which
    // would leave just "Cut". The controller has to put the shortcut back after every such change.
    void buttonsKeepFullToolTipWhenCommandChanges()
    {
        QCOMPARE(m_f->button(m_f->fileOpen)->toolTip(), u"Open (Ctrl+O)"_s);
        QCOMPARE(m_f->button(m_f->editCut)->toolTip(), u"Cut (Ctrl+X)"_s);
        // Switched on and off again, so the action ends as it began but has reported two changes.
        m_f->editCut->setEnabled(true);
        m_f->editCut->setEnabled(false);
        QCOMPARE(m_f->button(m_f->editCut)->toolTip(), u"Cut (Ctrl+X)"_s);
        // The new shortcut must reach the tooltip as well, so the text cannot be worked out just
        // once at the start.
        m_f->fileOpen->setShortcut(QKeySequence(u"Ctrl+K"_s));
        QCOMPARE(m_f->button(m_f->fileOpen)->toolTip(), u"Open (Ctrl+K)"_s);
    }

    // Each row is one way to close an open tip. The keys go to the editor, not to the button, so a
    // key press anywhere in the window counts, and the command is About, which has no toolbar
    // button.
    void tooltipCloses_data()
    {
        QTest::addColumn<QString>("by");
        QTest::newRow("pointer leaves") << u"leave"_s;
        QTest::newRow("key press") << u"key"_s;
        QTest::newRow("modifier key press") << u"modifier"_s;
        QTest::newRow("click") << u"click"_s;
        QTest::newRow("command") << u"command"_s;
    }
    void tooltipCloses()
    {
        QFETCH(QString, by);
        openTipOn(m_f->fileOpen);
        if (by == u"leave")
            movePointer(place(u"editor"_s));
        else if (by == u"key")
            QTest::keyClick(m_f->editor, Qt::Key_A);
        else if (by == u"modifier")
            QTest::keyClick(m_f->editor, Qt::Key_Control);
        else if (by == u"click")
            QTest::mouseClick(m_f->button(m_f->fileOpen), Qt::LeftButton);
        else
            m_f->helpAbout->trigger();
        // At once: once the events of the action are handled, with no time let pass.
        QCoreApplication::processEvents();
        QVERIFY(!visibleTipLabel());
        QVERIFY(!QToolTip::isVisible());
    }

    void tooltipStaysClosedWhilePointerRests()
    {
        openTipOn(m_f->fileOpen);
        QTest::keyClick(m_f->editor, Qt::Key_Shift);
        QTRY_VERIFY(!QToolTip::isVisible());
        // A move of one pixel stays on the same button, so it must not start a new rest.
        movePointer(place(u"open button"_s) + QPoint(1, 1));
        // Longer than the 500 ms rest, so a tip that was going to open again would have done so.
        QTest::qWait(800);
        QVERIFY(!QToolTip::isVisible());
        // After leaving the button, it counts as a new rest again.
        movePointer(place(u"empty toolbar"_s));
        // Waits until the controller has noticed that the pointer left; otherwise the way out and
        // back could pass as one stay on the button.
        QTRY_COMPARE(m_f->status(), QString());
        movePointer(place(u"open button"_s));
        QTRY_VERIFY(QToolTip::isVisible());
    }

    void straightMoveToAnotherButtonShowsAtOnce()
    {
        openTipOn(m_f->fileNew);
        movePointer(place(u"open button"_s));
        // The pointer lookup has run as soon as the status text follows it.
        QTRY_COMPARE(m_f->status(), u"Open a file"_s);
        // Checked without waiting: with a tip already open, the next button's tip needs no rest of
        // its own.
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), u"Open (Ctrl+O)"_s);
        // Qt's label reacts to the leave of the first button; the tip must not close after it.
        QTest::qWait(500);
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), u"Open (Ctrl+O)"_s);
    }

    void moveFromButtonWithoutTipWaitsAgain()
    {
        movePointer(place(u"quit button"_s));
        QTRY_COMPARE(m_f->status(), u"Quit application"_s);
        movePointer(place(u"open button"_s));
        QTRY_COMPARE(m_f->status(), u"Open a file"_s);
        // No tip was open on the Quit button, so the Open button has to wait out a full rest.
        QVERIFY(!QToolTip::isVisible());
        // Waits for the text, not just for a tip, so it also shows that the tip belongs to the
        // button now under the pointer and not to Quit.
        QTRY_COMPARE(QToolTip::text(), u"Open (Ctrl+O)"_s);
    }

    void noTooltipOffButtons_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("separator") << u"separator"_s;
        QTest::newRow("empty toolbar") << u"empty toolbar"_s;
        QTest::newRow("editor with a tooltip of its own") << u"editor"_s;
        QTest::newRow("tab with a tooltip of its own") << u"tab bar"_s;
    }
    void noTooltipOffButtons()
    {
        QFETCH(QString, where);
        // Qt would show these two tips by itself; only toolbar buttons are to have tooltips, so
        // they must stay hidden.
        m_f->editor->setToolTip(u"Editor tip"_s);
        m_f->pages->setTabToolTip(0, u"Tab tip"_s);
        movePointer(place(where));
        // A second move, one pixel on, gives Qt a mouse move within the widget, which is what
        // starts its own tooltip delay.
        movePointer(place(where) + QPoint(1, 0));
        // Longer than both the 500 ms rest and Qt's own tooltip delay.
        QTest::qWait(1000);
        QVERIFY(!QToolTip::isVisible());
    }
    // The same checks as on the fixture, now on the real window, with its controls given by object
    // name. An empty tip means that no tooltip may open.
    void formStatusAndTooltip_data()
    {
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("tip");
        QTest::newRow("Open button") << u"ToolButton1"_s << u"Open a file"_s << u"Open (Ctrl+O)"_s;
        QTest::newRow("disabled Cut button")
            << u"ToolButton4"_s << u"Cuts the selection and puts it on the Clipboard"_s
            << u"Cut (Ctrl+X)"_s;
        QTest::newRow("separator") << u"ToolButton3"_s << QString() << QString();
        QTest::newRow("editor") << u"MemoQuillmar"_s << QString() << QString();
    }
    void formStatusAndTooltip()
    {
        QFETCH(QString, component);
        QFETCH(QString, hint);
        QFETCH(QString, tip);
        const auto form = showForm();
        QVERIFY(form);
        QVERIFY(!form->EditCut->isEnabled());
        // Starts from a hint that is showing, so that an empty status text proves it was cleared.
        movePointer(centreOf(form->ToolButton2));
        QTRY_COMPARE(form->StatusBar->currentMessage(), u"Save current file"_s);
        movePointer(centreOf(form->findChild<QWidget*>(component)));
        QTRY_COMPARE(form->StatusBar->currentMessage(), hint);
        if (tip.isEmpty()) {
            // Nothing can be waited for when no tip is due, so the test lets twice the 500 ms rest
            // go by.
            QTest::qWait(1000);
            QVERIFY(!QToolTip::isVisible());
        } else {
            QTRY_VERIFY(QToolTip::isVisible());
            QCOMPARE(QToolTip::text(), tip);
        }
    }

    void formButtonsCarryFullToolTips()
    {
        const auto form = showForm();
        QVERIFY(form);
        QCOMPARE(form->ToolButton9->toolTip(), u"New (Ctrl+N)"_s);
        QCOMPARE(form->ToolButton8->toolTip(), u"Quit (Ctrl+Q)"_s);
        form->MemoQuillmar->setFocus();
        // Selecting the text enables Copy. That is a change of the action, after which its button
        // must still have the shortcut in its tooltip.
        form->MemoQuillmar->selectAll();
        QTRY_VERIFY(form->EditCopy->isEnabled());
        QCOMPARE(form->ToolButton5->toolTip(), u"Copy (Ctrl+C)"_s);
    }

    // A disabled item can be highlighted, which shows its hint, but not run.
    void formDisabledMenuItemShowsItsHint()
    {
        const auto form = showForm();
        QVERIFY(form);
        QVERIFY(!form->EditCut->isEnabled());
        QSignalSpy runs(form->EditCut, &QAction::triggered);
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::AltModifier);
        QTRY_VERIFY(form->Edit1->isVisible());
        // Here the disabled Cut is highlighted, whereas the fixture's plain QMenu goes straight to
        // Copy, its first enabled item.
        QCOMPARE(form->Edit1->activeAction(), form->CutItem);
        QCOMPARE(form->StatusBar->currentMessage(),
                 u"Cuts the selection and puts it on the Clipboard"_s);
        QTest::keyClick(form->Edit1, Qt::Key_Down);
        QCOMPARE(form->Edit1->activeAction(), form->CopyItem);
        QCOMPARE(form->StatusBar->currentMessage(),
                 u"Copies the selection and puts it on the Clipboard"_s);
        QTest::keyClick(form->Edit1, Qt::Key_Return);
        QCoreApplication::processEvents();
        QCOMPARE(runs.size(), 0);
        form->Edit1->hide();
    }

    void formMenuHints()
    {
        const auto form = showForm();
        QVERIFY(form);
        // Takes the pointer off the form first, so that the hints seen below come from the menu
        // alone.
        movePointer(form->frameGeometry().bottomRight() + QPoint(40, 40));
        QTest::mouseClick(form->MainMenu, Qt::LeftButton, {},
                          form->MainMenu->actionGeometry(form->FileItem->menuAction()).center());
        QTRY_VERIFY(form->FileItem->isVisible());
        QCOMPARE(form->StatusBar->currentMessage(), u"File related commands"_s);
        // Four steps and not three, because a menu opened by a click starts with no item
        // highlighted and the first step lands on New.
        for (int i = 0; i < 4; ++i) // New, Open, Save, Save As
            QTest::keyClick(form->FileItem, Qt::Key_Down);
        QCOMPARE(form->FileItem->activeAction(), form->FileSaveAsItem);
        QCOMPARE(form->StatusBar->currentMessage(), u"Save current file with different name"_s);
        QTest::keyClick(form->FileItem, Qt::Key_Escape);
        QVERIFY(!form->FileItem->isVisible());
        QCOMPARE(form->StatusBar->currentMessage(), QString());
    }
};

QTEST_MAIN(TestHints)
#include "tst_hints.moc"
