// The editor widget's mouse extras, drag and drop, X11 selection, context menu, read-only mode
// and editing keys against QPlainTextEdit: the same script on both, at the same size and font,
// must leave the same text, selection and undo states. Where the two differ by design (U+2028
// and U+0000 are held or dropped here, the clipboard gets the exact text) the test says so.

#include "editor/textedit.h"
#include "oraclepair.h"
#include "viewportpixels.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <array>

namespace
{

// A TextEdit whose drag runs a given drop instead of QDrag::exec, which needs a platform drag
// manager, and tells what it was asked to drag.
class DragProbe : public TextEdit
{
public:
    QString dragged;
    Qt::DropActions actions;
    Qt::DropAction defaultAction = Qt::IgnoreAction;
    std::function<Qt::DropAction()> drop = [] { return Qt::IgnoreAction; };

protected:
    Qt::DropAction execDrag(QDrag* drag, Qt::DropActions supported,
                            Qt::DropAction preferred) override
    {
        dragged = drag->mimeData()->text();
        actions = supported;
        defaultAction = preferred;
        return drop();
    }
};

// Sends a drag that enters, moves over and drops on `viewport` at `point`.
bool dropOn(QWidget* viewport, QPoint point, const QMimeData* data,
            Qt::DropAction action = Qt::CopyAction)
{
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(point, actions, data, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(point, actions, data, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &move);
    QDropEvent drop(point, actions, data, Qt::LeftButton, {});
    drop.setDropAction(action);
    QApplication::sendEvent(viewport, &drop);
    return drop.isAccepted();
}

// Both widgets side by side, with the checks the scripts make.
struct Pair : OraclePair<DragProbe> {
    using OraclePair::OraclePair;

    QPoint oraclePoint(qint64 position) const
    {
        QTextCursor cursor(oracle.document());
        cursor.setPosition(int(position));
        return oracle.cursorRect(cursor).center();
    }
    QPoint editPoint(qint64 position) const { return edit.cursorRect(position).center(); }

    void select(qint64 anchor, qint64 position)
    {
        QTextCursor cursor(oracle.document());
        cursor.setPosition(int(anchor));
        cursor.setPosition(int(position), QTextCursor::KeepAnchor);
        oracle.setTextCursor(cursor);
        edit.setSelection(anchor, position);
    }

    void setReadOnly(bool readOnly)
    {
        oracle.setReadOnly(readOnly);
        edit.setReadOnly(readOnly);
    }

    // A point of the viewport given as x and a y that counts from the top when positive and
    // from the bottom (-1 being its last pixel row) when not; "above" is 20 px above the view.
    static QPoint viewportPoint(const QAbstractScrollArea& area, const QString& x, const QString& y)
    {
        const int height = area.viewport()->height();
        const int row = y == u"above" ? -20 : y.toInt() > 0 ? y.toInt() : height + y.toInt();
        return {x.toInt(), row};
    }

    // "key:Ctrl+K" presses a key, "text:ab" types, "click:5" and "mclick:5" click the left or
    // middle button at a text position, "select:2:7" sets the selection; "clickat:20:-5",
    // "shiftclickat:20:-5" and "mclickat:20:-5" click at a viewport point, "dragto:3:20:above"
    // presses at a text position and releases at a viewport point.
    void play(const QString& step)
    {
        const QStringList parts = step.split(u':');
        const QString& op = parts[0];
        if (op.endsWith(u"clickat")) {
            const Qt::MouseButton button = op == u"mclickat" ? Qt::MiddleButton : Qt::LeftButton;
            const Qt::KeyboardModifiers mods =
                op == u"shiftclickat" ? Qt::ShiftModifier : Qt::NoModifier;
            for (QAbstractScrollArea* area : areas())
                QTest::mouseClick(area->viewport(), button, mods,
                                  viewportPoint(*area, parts[1], parts[2]));
        } else if (op == u"dragto") {
            const qint64 from = parts[1].toLongLong();
            for (QAbstractScrollArea* area : areas()) {
                const QPoint start = area == &edit ? editPoint(from) : oraclePoint(from);
                const QPoint end = viewportPoint(*area, parts[2], parts[3]);
                QTest::mousePress(area->viewport(), Qt::LeftButton, {}, start);
                QTest::mouseMove(area->viewport(), end);
                QTest::mouseRelease(area->viewport(), Qt::LeftButton, {}, end);
            }
        } else if (op == u"key") {
            const QKeyCombination key = QKeySequence::fromString(parts[1])[0];
            QTest::keyClick(&oracle, key.key(), key.keyboardModifiers());
            QTest::keyClick(&edit, key.key(), key.keyboardModifiers());
        } else if (op == u"text") {
            QTest::keyClicks(&oracle, parts[1]);
            QTest::keyClicks(&edit, parts[1]);
        } else if (op == u"select") {
            select(parts[1].toLongLong(), parts[2].toLongLong());
        } else {
            const Qt::MouseButton button = op == u"mclick" ? Qt::MiddleButton : Qt::LeftButton;
            const qint64 at = parts[1].toLongLong();
            QTest::mouseClick(oracle.viewport(), button, {}, oraclePoint(at));
            QTest::mouseClick(edit.viewport(), button, {}, editPoint(at));
        }
    }

    std::array<QAbstractScrollArea*, 2> areas() { return {&oracle, &edit}; }

    void playAll(const QStringList& script)
    {
        for (const QString& step : script) {
            play(step);
            compare(step);
            if (QTest::currentTestFailed())
                return;
        }
    }
};

// One line of a context menu as a test compares it.
QStringList describe(const QMenu* menu)
{
    QStringList lines;
    for (const QAction* action : menu->actions())
        lines << (action->isSeparator() ? u"--"_qs
                                        : QStringLiteral("%1|%2|%3|%4|%5")
                                              .arg(action->objectName(), action->text())
                                              .arg(action->isEnabled())
                                              .arg(action->icon().name())
                                              .arg(action->menu() != nullptr));
    return lines;
}

QString lines(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("line %1 of the text\n").arg(i);
    return text;
}

} // namespace

class TestTextEditMouse : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QApplication::setCursorFlashTime(0); }
    void init() { QApplication::clipboard()->clear(); }

    void keys_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("script");
        const QString text = u"first line here\nsecond\n\nlast e\u0301"_qs;
        QTest::newRow("Ctrl+K to the line's end, undo")
            << text
            << QStringList{u"click:6"_qs, u"key:Ctrl+K"_qs, u"key:Ctrl+K"_qs, u"key:Ctrl+Z"_qs,
                           u"key:Ctrl+Shift+Z"_qs};
        QTest::newRow("Ctrl+K before the last character, on an empty line, at the end")
            << text << QStringList{u"click:22"_qs,   u"key:Ctrl+K"_qs,   u"key:Down"_qs,
                                   u"key:Ctrl+K"_qs, u"key:Ctrl+End"_qs, u"key:Left"_qs,
                                   u"key:Ctrl+K"_qs, u"key:Ctrl+K"_qs};
        QTest::newRow("Ctrl+K keeps the anchor of a selection")
            << text
            << QStringList{u"select:2:5"_qs, u"key:Ctrl+K"_qs, u"select:20:17"_qs, u"key:Ctrl+K"_qs,
                           u"key:Ctrl+Z"_qs};
        // Without an X11 selection (offscreen) Ctrl+Shift+Insert pastes the clipboard.
        QTest::newRow("Ctrl+Shift+Insert, Shift+Insert")
            << text
            << QStringList{u"select:0:5"_qs, u"key:Ctrl+C"_qs, u"click:10"_qs,
                           u"key:Ctrl+Shift+Insert"_qs, u"key:Shift+Insert"_qs};
        QTest::newRow("a click in the selection puts the caret")
            << text << QStringList{u"select:2:12"_qs, u"click:6"_qs, u"text:x"_qs};
    }

    void keys()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, script);
        Pair pair(text);
        pair.playAll(script);
    }

    // A point below the last row is the text's end and one above the first its start, whatever
    // its x: a click under the text goes on after it.
    void outsideTheText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("script");
        const QString text = u"first line\nlast line is long"_qs;
        QTest::newRow("click below, type")
            << text << QStringList{u"clickat:20:-5"_qs, u"text:|"_qs};
        QTest::newRow("click below the last of wrapped rows")
            << u"alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu"_qs
            << QStringList{u"clickat:30:-5"_qs, u"key:Shift+Left"_qs};
        QTest::newRow("Shift+click below selects to the end")
            << text << QStringList{u"click:3"_qs, u"shiftclickat:20:-5"_qs};
        QTest::newRow("selecting drag above the view")
            << text << QStringList{u"dragto:14:40:above"_qs, u"text:x"_qs};
        QTest::newRow("selecting drag below the text") << text << QStringList{u"dragto:3:40:-3"_qs};
        QTest::newRow("empty text") << QString() << QStringList{u"clickat:50:-5"_qs};
    }

    void outsideTheText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, script);
        Pair pair(text);
        pair.playAll(script);
    }

    // Selecting past the bottom scrolls on a timer and extends the selection, and stops when
    // the pointer comes back: the same for both widgets.
    void autoScrollWhileSelecting()
    {
        Pair pair(lines(200));
        const auto run = [](QAbstractScrollArea& area, QPoint start, auto selectionEnd) {
            QWidget* viewport = area.viewport();
            QScrollBar* bar = area.verticalScrollBar();
            QTest::mousePress(viewport, Qt::LeftButton, {}, start);
            const QPoint below(start.x(), viewport->height() + 40);
            QCursor::setPos(viewport->mapToGlobal(below));
            QTest::mouseMove(viewport, below);
            const qint64 first = selectionEnd();
            QTRY_VERIFY(bar->value() > 3 * area.fontMetrics().height());
            QTRY_VERIFY(selectionEnd() > first);
            const QPoint inside(start.x(), viewport->height() / 2);
            QCursor::setPos(viewport->mapToGlobal(inside));
            QTest::mouseMove(viewport, inside);
            const int stopped = bar->value();
            QTest::qWait(300);
            QCOMPARE(bar->value(), stopped);
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, inside);
        };
        run(pair.oracle, pair.oraclePoint(3), [&] { return pair.oracle.textCursor().position(); });
        if (QTest::currentTestFailed())
            return;
        run(pair.edit, pair.editPoint(3), [&] { return pair.edit.position(); });
        QCOMPARE(pair.edit.anchor(), 3);
        QVERIFY(pair.edit.cursorRect().top() >= 0);
        QVERIFY(pair.edit.cursorRect().bottom() < pair.edit.viewport()->height());
    }

    // A drag held near the bottom edge scrolls both widgets; leaving stops it.
    void autoScrollWhileDraggingOver()
    {
        Pair pair(lines(200));
        QMimeData data;
        data.setText(u"x"_qs);
        for (QAbstractScrollArea* area : {static_cast<QAbstractScrollArea*>(&pair.oracle),
                                          static_cast<QAbstractScrollArea*>(&pair.edit)}) {
            const QPoint edge(50, area->viewport()->height() - 5);
            QDragEnterEvent enter(edge, Qt::CopyAction, &data, Qt::LeftButton, {});
            QApplication::sendEvent(area->viewport(), &enter);
            QDragMoveEvent move(edge, Qt::CopyAction, &data, Qt::LeftButton, {});
            QApplication::sendEvent(area->viewport(), &move);
            QTRY_VERIFY(area->verticalScrollBar()->value() > 0);
            QDragLeaveEvent leave;
            QApplication::sendEvent(area->viewport(), &leave);
            const int stopped = area->verticalScrollBar()->value();
            QTest::qWait(200);
            QCOMPARE(area->verticalScrollBar()->value(), stopped);
        }
    }

    void drops_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("at");
        QTest::addColumn<QString>("dropped");
        QTest::addColumn<bool>("readOnly");
        const QString text = u"alpha beta\ngamma delta\nepsilon"_qs;
        QTest::newRow("into a line") << text << 0 << 0 << 8 << u"XY"_qs << false;
        QTest::newRow("line breaks of every kind")
            << text << 0 << 0 << 14 << u"a\r\nb\rc\nd\r"_qs << false;
        QTest::newRow("onto a selection, which stays") << text << 2 << 9 << 5 << u"Z"_qs << false;
        QTest::newRow("empty text is refused") << text << 0 << 3 << 5 << QString() << false;
        QTest::newRow("read-only refuses") << text << 0 << 0 << 5 << u"Z"_qs << true;
    }

    // Drops from elsewhere insert a copy where they land, as one undo step.
    void drops()
    {
        QFETCH(QString, text);
        QFETCH(int, anchor);
        QFETCH(int, position);
        QFETCH(int, at);
        QFETCH(QString, dropped);
        QFETCH(bool, readOnly);
        Pair pair(text);
        pair.select(anchor, position);
        pair.setReadOnly(readOnly);
        QMimeData data;
        data.setText(dropped);
        const bool accepted = dropOn(pair.oracle.viewport(), pair.oraclePoint(at), &data);
        QCOMPARE(dropOn(pair.edit.viewport(), pair.editPoint(at), &data), accepted);
        pair.compare(u"drop"_qs);
        pair.play(u"key:Ctrl+Z"_qs);
        pair.compare(u"undo"_qs);
    }

    // A dropped U+0000 is dropped, and U+2028 stays a character of the line (the oracle would
    // break the line there and keep U+0000).
    void dropHoldsTheTextExactly()
    {
        DragProbe edit;
        edit.resize(300, 200);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        edit.setPlainText(u"ab"_qs);
        QMimeData data;
        data.setText(u"x\0y\u2028z"_qs);
        QVERIFY(dropOn(edit.viewport(), edit.cursorRect(1).center(), &data));
        QCOMPARE(edit.toPlainText(), u"axy\u2028zb"_qs);
    }

    // Pressing in the selection and moving past the drag distance drags the exact selected
    // text: copy or move when editable, copy only when read-only.
    void dragStarts_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("editable") << false;
        QTest::newRow("read-only") << true;
    }

    void dragStarts()
    {
        QFETCH(bool, readOnly);
        Pair pair(u"one two\u00a0three\u2028four\nfive"_qs);
        pair.select(4, 23);
        pair.edit.setReadOnly(readOnly);
        const QPoint start = pair.editPoint(6);
        QTest::mousePress(pair.edit.viewport(), Qt::LeftButton, {}, start);
        QTest::mouseMove(pair.edit.viewport(),
                         start + QPoint(QApplication::startDragDistance() / 2, 0));
        QVERIFY(pair.edit.dragged.isNull());
        QTest::mouseMove(pair.edit.viewport(),
                         start + QPoint(QApplication::startDragDistance() + 1, 0));
        QCOMPARE(pair.edit.dragged, u"two\u00a0three\u2028four\nfive"_qs);
        QCOMPARE(pair.edit.actions,
                 readOnly ? Qt::DropActions(Qt::CopyAction) : Qt::CopyAction | Qt::MoveAction);
        QCOMPARE(pair.edit.defaultAction, readOnly ? Qt::CopyAction : Qt::MoveAction);
        QCOMPARE(pair.edit.toPlainText(), u"one two\u00a0three\u2028four\nfive"_qs);
    }

    // Dropped into itself with the move action, the selection moves, one undo step; moved
    // to another widget, it leaves, one undo step too.
    void dragMoves()
    {
        Pair pair(u"alpha beta gamma"_qs);
        DragProbe& edit = pair.edit;
        edit.drop = [&] {
            QMimeData data;
            data.setText(edit.dragged);
            dropOn(edit.viewport(), edit.cursorRect(16).center(), &data, Qt::MoveAction);
            return Qt::MoveAction;
        };
        edit.setSelection(6, 11);
        const QPoint start = edit.cursorRect(8).center();
        QTest::mousePress(edit.viewport(), Qt::LeftButton, {}, start);
        // The drag takes the release; none comes after it.
        QTest::mouseMove(edit.viewport(), start + QPoint(30, 0));
        QCOMPARE(edit.toPlainText(), u"alpha gammabeta "_qs);
        QCOMPARE(edit.position(), 16);
        edit.undo();
        QCOMPARE(edit.toPlainText(), u"alpha beta gamma"_qs);
        QVERIFY(!edit.isUndoAvailable());

        edit.drop = [] { return Qt::MoveAction; };
        edit.setSelection(0, 6);
        QTest::mousePress(edit.viewport(), Qt::LeftButton, {}, edit.cursorRect(2).center());
        QTest::mouseMove(edit.viewport(), edit.cursorRect(2).center() + QPoint(0, 30));
        QCOMPARE(edit.dragged, u"alpha "_qs);
        QCOMPARE(edit.toPlainText(), u"beta gamma"_qs);
        edit.undo();
        QCOMPARE(edit.toPlainText(), u"alpha beta gamma"_qs);
    }

    // The drop caret shows where a drag would drop, the caret's colour over a row, and goes
    // when the drag leaves.
    void dropCaret()
    {
        DragProbe edit;
        paintBlackOnWhite(edit);
        edit.resize(300, 200);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        edit.setPlainText(u"abc\nabcdefgh"_qs);
        const QRect caret = edit.cursorRect(3);
        // The caret is drawn at its unrounded x, up to a pixel right of cursorRect's.
        const auto darkInColumn = [&] {
            const QImage image = edit.viewport()->grab().toImage();
            int dark = 0;
            for (int y = caret.top(); y <= caret.bottom(); ++y)
                dark += qMin(qGray(image.pixel(caret.x(), y)),
                             qGray(image.pixel(caret.x() + 1, y))) < 100;
            return dark;
        };
        QCOMPARE(darkInColumn(), 0);
        QMimeData data;
        data.setText(u"x"_qs);
        QDragEnterEvent enter(caret.center(), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(edit.viewport(), &enter);
        QDragMoveEvent move(caret.center(), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(edit.viewport(), &move);
        QVERIFY(move.isAccepted());
        QVERIFY(darkInColumn() > caret.height() / 2);
        QDragLeaveEvent leave;
        QApplication::sendEvent(edit.viewport(), &leave);
        QCOMPARE(darkInColumn(), 0);
    }

    void pointer()
    {
        Pair pair(u"some text"_qs);
        QCOMPARE(pair.edit.viewport()->cursor().shape(), pair.oracle.viewport()->cursor().shape());
        pair.select(0, 4);
        pair.setReadOnly(true);
        QCOMPARE(pair.edit.viewport()->cursor().shape(), pair.oracle.viewport()->cursor().shape());
        QCOMPARE(pair.edit.viewport()->acceptDrops(), pair.oracle.viewport()->acceptDrops());
    }

    void contextMenu_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("windowShortcuts");
        QTest::newRow("empty") << QString() << QStringList() << QString() << false << false;
        QTest::newRow("selection, clipboard full")
            << u"some text"_qs << QStringList{u"select:1:4"_qs} << u"clip"_qs << false << false;
        QTest::newRow("after an edit")
            << u"abc"_qs << QStringList{u"text:x"_qs} << QString() << false << false;
        QTest::newRow("after an undo") << u"abc"_qs << QStringList{u"text:x"_qs, u"key:Ctrl+Z"_qs}
                                       << u"clip"_qs << false << false;
        QTest::newRow("read-only with a selection")
            << u"abc"_qs << QStringList{u"select:0:2"_qs} << u"clip"_qs << true << false;
        QTest::newRow("the window has the shortcuts")
            << u"abc"_qs << QStringList{u"select:0:2"_qs} << u"clip"_qs << false << true;
    }

    // Entry by entry: object name, text with its shortcut, enabled state, icon, separators.
    void contextMenu()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, script);
        QFETCH(QString, clipboard);
        QFETCH(bool, readOnly);
        QFETCH(bool, windowShortcuts);
        Pair pair(text);
        pair.playAll(script);
        pair.setReadOnly(readOnly);
        if (!clipboard.isEmpty())
            QApplication::clipboard()->setText(clipboard);
        std::vector<std::unique_ptr<QAction>> actions;
        if (windowShortcuts) {
            for (QWidget* window :
                 {static_cast<QWidget*>(&pair.oracle), static_cast<QWidget*>(&pair.edit)}) {
                window->activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(window));
                for (const QKeySequence::StandardKey key :
                     {QKeySequence::Undo, QKeySequence::Copy}) {
                    actions.push_back(std::make_unique<QAction>(window));
                    actions.back()->setShortcut(key);
                    window->addAction(actions.back().get());
                }
                const std::unique_ptr<QMenu> theirs(pair.oracle.createStandardContextMenu());
                const std::unique_ptr<QMenu> mine(pair.edit.createStandardContextMenu());
                if (window == &pair.oracle)
                    continue;
                QCOMPARE(describe(mine.get()), describe(theirs.get()));
            }
            return;
        }
        const std::unique_ptr<QMenu> theirs(pair.oracle.createStandardContextMenu());
        const std::unique_ptr<QMenu> mine(pair.edit.createStandardContextMenu());
        QCOMPARE(describe(mine.get()), describe(theirs.get()));
    }

    // Each entry does on both widgets what its name says.
    void contextMenuEntries_data()
    {
        QTest::addColumn<QString>("entry");
        for (const char* name : {"edit-undo", "edit-redo", "edit-cut", "edit-copy", "edit-paste",
                                 "edit-delete", "select-all"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void contextMenuEntries()
    {
        QFETCH(QString, entry);
        Pair pair(u"alpha beta\ngamma"_qs);
        pair.playAll({u"click:3"_qs, u"text:xy"_qs, u"key:Ctrl+Z"_qs, u"select:2:8"_qs});
        QApplication::clipboard()->setText(u"pasted"_qs);
        const std::unique_ptr<QMenu> theirs(pair.oracle.createStandardContextMenu());
        const std::unique_ptr<QMenu> mine(pair.edit.createStandardContextMenu());
        theirs->findChild<QAction*>(entry)->trigger();
        const QString oracleClipboard = QApplication::clipboard()->text();
        QApplication::clipboard()->setText(u"pasted"_qs);
        mine->findChild<QAction*>(entry)->trigger();
        pair.compare(entry);
        QCOMPARE(QApplication::clipboard()->text(), oracleClipboard);
    }

    // From the keyboard the menu opens at the caret.
    void contextMenuFromKeyboard()
    {
        Pair pair(lines(3));
        pair.select(8, 8);
        QContextMenuEvent event(QContextMenuEvent::Keyboard, {0, 0}, {0, 0});
        QApplication::sendEvent(&pair.edit, &event);
        QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QCOMPARE(menu->pos(), pair.edit.viewport()->mapToGlobal(pair.edit.cursorRect().center()));
        QCOMPARE(menu->actions().size(), 9);
        menu->close();
    }

    void readOnlyKeys_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::newRow("typing, deleting, Enter, undo")
            << QStringList{u"click:4"_qs,    u"text:abc"_qs,           u"key:Backspace"_qs,
                           u"key:Delete"_qs, u"key:Return"_qs,         u"key:Ctrl+Z"_qs,
                           u"key:Ctrl+K"_qs, u"key:Ctrl+Backspace"_qs, u"key:Tab"_qs};
        QTest::newRow("the caret does not move")
            << QStringList{u"click:4"_qs,      u"key:Right"_qs, u"key:Shift+Right"_qs,
                           u"key:Ctrl+End"_qs, u"key:Down"_qs,  u"key:PgDown"_qs};
        QTest::newRow("cut and paste do nothing, select all and copy work")
            << QStringList{u"select:0:4"_qs,   u"key:Ctrl+X"_qs, u"key:Shift+Del"_qs,
                           u"key:Ctrl+V"_qs,   u"key:Ctrl+A"_qs, u"key:Ctrl+C"_qs,
                           u"key:Ctrl+End"_qs, u"key:Ctrl+V"_qs, u"mclick:3"_qs};
    }

    void readOnlyKeys()
    {
        QFETCH(QStringList, script);
        Pair pair(lines(50));
        pair.setReadOnly(true);
        QApplication::clipboard()->setText(u"clip"_qs);
        pair.playAll(script);
        QCOMPARE(QApplication::clipboard()->text(),
                 pair.edit.hasSelection() ? pair.edit.selectedText() : u"clip"_qs);
        pair.edit.cut();
        pair.edit.paste();
        pair.oracle.cut();
        pair.oracle.paste();
        pair.compare(u"cut() and paste()"_qs);
    }

    // Read-only, Space and Shift+Space page, bare Home and End go to the top and bottom; the
    // first line in view is the same for both, and the caret stays.
    void readOnlyScrolling()
    {
        Pair pair(lines(200));
        pair.setReadOnly(true);
        const auto topLines = [&] {
            const QPoint corner(10, 10);
            return std::pair(pair.oracle.cursorForPosition(corner).blockNumber(),
                             int(pair.edit.textStore().lineOfOffset(pair.edit.positionAt(corner))));
        };
        for (const char* key :
             {"Space", "Space", "Shift+Space", "PgDown", "PgUp", "End", "Shift+Space", "Home"}) {
            pair.play(u"key:"_qs + QString::fromLatin1(key));
            const auto [theirs, mine] = topLines();
            QVERIFY2(qAbs(theirs - mine) <= 1, qPrintable(QStringLiteral("%1: %2, oracle %3")
                                                              .arg(QString::fromLatin1(key))
                                                              .arg(mine)
                                                              .arg(theirs)));
            pair.compare(QString::fromLatin1(key));
        }
        QCOMPARE(topLines().second, 0);
    }

    // Read-only the window's shortcuts come first, and Tab moves the focus.
    void readOnlyShortcutsAndTab()
    {
        QWidget window;
        auto* edit = new TextEdit(&window);
        auto* oracle = new QPlainTextEdit(&window);
        oracle->move(0, 200);
        edit->setReadOnly(true);
        oracle->setReadOnly(true);
        for (const char* name : {"A", "Ctrl+C", "Ctrl+V", "Ctrl+A", "Return", "Left", "Ctrl+K"}) {
            const QKeyCombination key = QKeySequence::fromString(QString::fromLatin1(name))[0];
            QKeyEvent mine(QEvent::ShortcutOverride, key.key(), key.keyboardModifiers());
            QKeyEvent theirs(QEvent::ShortcutOverride, key.key(), key.keyboardModifiers());
            mine.ignore();
            theirs.ignore();
            QApplication::sendEvent(edit, &mine);
            QApplication::sendEvent(oracle, &theirs);
            QVERIFY2(mine.isAccepted() == theirs.isAccepted(), name);
        }
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Tab);
        QVERIFY(oracle->hasFocus());
        QTest::keyClick(oracle, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(edit->hasFocus());
        QCOMPARE(edit->toPlainText(), QString());
    }

    // Only an editable text shows its caret.
    void readOnlyHidesTheCaret()
    {
        TextEdit edit;
        paintBlackOnWhite(edit);
        edit.resize(200, 100);
        edit.show();
        edit.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&edit));
        edit.setFocus();
        const auto dark = [&] {
            return countPixels(edit, [](QColor colour) { return qGray(colour.rgb()) < 100; });
        };
        QVERIFY(dark() > 0);
        edit.setReadOnly(true);
        QCOMPARE(dark(), 0);
        edit.setReadOnly(false);
        QVERIFY(dark() > 0);
    }

    // The clipboard's text is made when it is asked for, not by Ctrl+C, and once made before
    // an edit it stays what was copied; where the memory check refuses, it is empty.
    void clipboardMadeWhenAsked()
    {
        TextEdit edit;
        int made = 0;
        bool fits = true;
        edit.setAllocationCheck([&](qint64 bytes) {
            ++made;
            return fits && bytes > 0;
        });
        edit.setPlainText(u"alpha beta\ngamma"_qs);
        edit.setSelection(6, 16);
        QTest::keyClick(&edit, Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(made, 0);
        QCOMPARE(QApplication::clipboard()->text(), u"beta\ngamma"_qs);
        QCOMPARE(made, 1);
        QTest::keyClicks(&edit, u"x"_qs); // the copy is made before the edit
        QCOMPARE(made, 2);
        QCOMPARE(QApplication::clipboard()->text(), u"beta\ngamma"_qs);
        QCOMPARE(made, 2);

        edit.setPlainText(u"alpha beta"_qs);
        edit.selectAll();
        fits = false;
        edit.copy();
        QCOMPARE(QApplication::clipboard()->text(), QString());
    }

    // The X11 selection (run on Xvfb, see CMakeLists.txt) is made only when another program
    // asks for it, however many keys changed the selection; it follows edits around it, and
    // an edit into it first makes the copy, so that it stays what was selected.
    void primaryMadeWhenAsked()
    {
        if (!QApplication::clipboard()->supportsSelection())
            QSKIP("The platform has no X11 selection.");
        TextEdit edit;
        int made = 0;
        edit.setAllocationCheck([&](qint64) {
            ++made;
            return true;
        });
        edit.resize(300, 200);
        edit.show();
        edit.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&edit));
        edit.setPlainText(u"alpha beta gamma\ndelta"_qs);
        const auto primaryOfOtherProgram = [] {
            QProcess xclip;
            xclip.start(u"xclip"_qs, {u"-o"_qs, u"-selection"_qs, u"primary"_qs});
            // This process answers while the test waits.
            [&] { QTRY_COMPARE_WITH_TIMEOUT(xclip.state(), QProcess::NotRunning, 10000); }();
            return QString::fromUtf8(xclip.readAllStandardOutput());
        };
        QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
        for (int i = 0; i < 6; ++i)
            QTest::keyClick(&edit, Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(&edit, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(&edit, Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(&edit, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(made, 0);
        QCOMPARE(primaryOfOtherProgram(), u"alpha "_qs);
        QCOMPARE(made, 1);

        edit.setSelection(17, 17); // an edit after it
        QTest::keyClicks(&edit, u"new "_qs);
        QCOMPARE(primaryOfOtherProgram(), u"alpha "_qs);
        edit.setSelection(0, 0); // and one before it
        QTest::keyClicks(&edit, u">"_qs);
        QCOMPARE(primaryOfOtherProgram(), u"alpha "_qs);
        const int before = made;
        edit.setSelection(3, 3); // and one in it
        QTest::keyClicks(&edit, u"|"_qs);
        QCOMPARE(made, before + 1);
        QCOMPARE(primaryOfOtherProgram(), u"alpha "_qs);
        QCOMPARE(edit.toPlainText().left(8), u">al|pha "_qs);
    }

    // The X11 selection (run on Xvfb, see CMakeLists.txt): selecting with the mouse, a double
    // or triple click, Shift+click, Select All and keys put the selection there; the middle
    // button and Ctrl+Shift+Insert paste it. Both widgets play the same steps in turn.
    void primarySelection()
    {
        QClipboard* clipboard = QApplication::clipboard();
        if (!clipboard->supportsSelection())
            QSKIP("The platform has no X11 selection.");
        Pair pair(u"alpha beta gamma\ndelta epsilon"_qs);
        const auto run = [&](QAbstractScrollArea& area, auto pointOf, auto text) {
            area.activateWindow();
            QWidget* viewport = area.viewport();
            QStringList seen;
            const auto note = [&] {
                QTest::qWait(20);
                seen << clipboard->text(QClipboard::Selection) + u" | "_qs + text();
            };
            QTest::mousePress(viewport, Qt::LeftButton, {}, pointOf(0));
            QTest::mouseMove(viewport, pointOf(5));
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, pointOf(5));
            note();
            QTest::mouseDClick(viewport, Qt::LeftButton, {}, pointOf(8));
            note();
            QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, pointOf(14));
            note();
            QTest::keyClick(&area, Qt::Key_Right, Qt::ShiftModifier);
            note();
            QTest::mouseClick(viewport, Qt::LeftButton, {}, pointOf(3));
            QTest::mouseDClick(viewport, Qt::LeftButton, {}, pointOf(3));
            QTest::mouseClick(viewport, Qt::LeftButton, {}, pointOf(3));
            note();
            QTest::mouseClick(viewport, Qt::MiddleButton, {}, pointOf(20));
            note();
            // Below the text the middle button pastes at its end.
            QTest::mouseClick(viewport, Qt::MiddleButton, {}, {20, viewport->height() - 5});
            note();
            QTest::keyClick(&area, Qt::Key_A, Qt::ControlModifier);
            note();
            QTest::keyClick(&area, Qt::Key_End, Qt::ControlModifier);
            QTest::keyClick(&area, Qt::Key_Insert, Qt::ControlModifier | Qt::ShiftModifier);
            note();
            return seen;
        };
        const QStringList theirs = run(
            pair.oracle, [&](qint64 at) { return pair.oraclePoint(at); },
            [&] { return oracleText(pair.oracle); });
        clipboard->clear(QClipboard::Selection);
        const QStringList mine = run(
            pair.edit, [&](qint64 at) { return pair.editPoint(at); },
            [&] { return pair.edit.toPlainText(); });
        QCOMPARE(mine, theirs);
        pair.compare(u"after the steps"_qs);
        pair.setReadOnly(true);
        pair.playAll({u"mclick:3"_qs});
    }
};

QTEST_MAIN(TestTextEditMouse)
#include "tst_texteditmouse.moc"
