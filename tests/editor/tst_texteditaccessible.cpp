// The editor widget's accessible interface and events against QPlainTextEdit's. Where they
// deliberately differ: QPlainTextEdit's events carry a line break as U+2029 and this widget's
// as "\n"; its offsetAtPoint always answers -1, where this widget hit-tests exactly.

#include "editor/textedit.h"
#include "oraclepair.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace
{

// Accessibility is active only while a platform bridge says so; tests switch it on as Qt's
// own accessibility tests do, and record what is sent.
QStringList recorded;

// Each event becomes one line of text, so that two widgets' events can be compared as string
// lists. Types other than these five text, caret and selection ones are dropped. Only a caret line
// that repeats the one just before it is folded away; a repeated insert, remove or select line
// stays in the list and would show as a difference.
void record(QAccessibleEvent* event)
{
    QString line;
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
        line = QStringLiteral("insert %1 '%2'").arg(e->changePosition()).arg(e->textInserted());
        break;
    }
    case QAccessible::TextRemoved: {
        const auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
        line = QStringLiteral("remove %1 '%2'").arg(e->changePosition()).arg(e->textRemoved());
        break;
    }
    case QAccessible::TextUpdated: {
        const auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
        // The two texts go in with a single arg call, which fills both places at once. With
        // chained calls, a removed text that itself held a place marker such as %3 would be filled
        // in by the next call.
        line = QStringLiteral("update %1 '%2' '%3'")
                   .arg(e->changePosition())
                   .arg(e->textRemoved(), e->textInserted());
        break;
    }
    case QAccessible::TextCaretMoved:
        line = QStringLiteral("caret %1")
                   .arg(static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition());
        break;
    case QAccessible::TextSelectionChanged: {
        const auto* e = static_cast<QAccessibleTextSelectionEvent*>(event);
        line = QStringLiteral("select %1 %2").arg(e->selectionStart()).arg(e->selectionEnd());
        break;
    }
    default:
        return;
    }
    // Done on the finished line, so one replacement covers removed and inserted text alike,
    // whichever widget sent the event.
    line.replace(QChar::ParagraphSeparator, u'\n');
    // QPlainTextEdit tells of the caret twice after an undo or a redo.
    if (recorded.isEmpty() || recorded.last() != line || !line.startsWith(u"caret"))
        recorded << line;
}

// The bridge pointer is used unchecked, so initTestCase must have verified it before the first
// call. The setting is process-wide: a test that switches it off has to switch it on again for
// those that follow.
void setActive(bool active)
{
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(active);
}

// Adds to the pair of widgets the text interface of each. Qt's accessibility cache owns the
// interfaces, so callers neither delete them nor keep them beyond the widgets' lives.
struct Pair : OraclePair<> {
    using OraclePair::OraclePair;

    QAccessibleTextInterface* oracleText()
    {
        return QAccessible::queryAccessibleInterface(&oracle)->textInterface();
    }
    QAccessibleTextInterface* editText()
    {
        return QAccessible::queryAccessibleInterface(&edit)->textInterface();
    }
};

} // namespace

// Most tests make the same call on both widgets and compare the answers, so few expected values
// are written out. Where the two are meant to differ, or where only this widget's own behaviour
// matters, a test uses a TextEdit alone and literal values.
class TestTextEditAccessible : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QApplication::setCursorFlashTime(0);
        // While a handler is installed, Qt passes accessibility updates to it instead of the
        // platform bridge.
        QAccessible::installUpdateHandler(record);
        // A failed QVERIFY returns from the function, so setActive below does not run on a null
        // bridge.
        QVERIFY(QGuiApplicationPrivate::platformIntegration()->accessibility());
        setActive(true);
    }

    // Role, states and texts as QPlainTextEdit's; the accessible name stays the widget's.
    void identity()
    {
        Pair pair(u"one\ntwo"_qs);
        // Name and description are set on this widget only, which is why they are compared with
        // literals further down and not with the oracle.
        pair.edit.setAccessibleName(u"Editor"_qs);
        pair.edit.setAccessibleDescription(u"Notes"_qs);
        QAccessibleInterface* mine = QAccessible::queryAccessibleInterface(&pair.edit);
        QAccessibleInterface* theirs = QAccessible::queryAccessibleInterface(&pair.oracle);
        // The checks below go through these pointers, so the test must stop here if one is null.
        QVERIFY(mine && mine->textInterface() && mine->editableTextInterface());
        QCOMPARE(mine->role(), theirs->role());
        QCOMPARE(mine->state().editable, theirs->state().editable);
        QCOMPARE(mine->state().multiLine, theirs->state().multiLine);
        QCOMPARE(mine->state().selectableText, theirs->state().selectableText);
        QCOMPARE(mine->state().readOnly, theirs->state().readOnly);
        // The interfaces were fetched before this change, so the comparison also shows that the
        // state is read from the widget at each call and not kept from when the interface was
        // made.
        pair.oracle.setReadOnly(true);
        pair.edit.setReadOnly(true);
        QCOMPARE(mine->state().readOnly, theirs->state().readOnly);
        QCOMPARE(mine->state().editable, theirs->state().editable);
        pair.oracle.setReadOnly(false);
        pair.edit.setReadOnly(false);
        QCOMPARE(mine->state().focusable, theirs->state().focusable);
        QCOMPARE(mine->text(QAccessible::Value), theirs->text(QAccessible::Value));
        QCOMPARE(mine->text(QAccessible::Name), u"Editor"_qs);
        QCOMPARE(mine->text(QAccessible::Description), u"Notes"_qs);
        QCOMPARE(mine->textInterface()->characterCount(),
                 theirs->textInterface()->characterCount());
        // Offsets 1 to 6 give "ne\ntw", across the line break. Nothing is converted here, so both
        // interfaces must use the same character for the break.
        QCOMPARE(mine->textInterface()->text(1, 6), theirs->textInterface()->text(1, 6));
        // Starting from -1 shows that the call writes both ends. Plain text has a single format,
        // so the run around offset 2 is the whole text, 0 to 7, line break included.
        int start = -1, end = -1;
        mine->textInterface()->attributes(2, &start, &end);
        QCOMPARE(std::pair(start, end), std::pair(0, 7));
    }

    // The boundary type travels as an int, since the column is declared as one, and boundaries()
    // casts it back. Only the first entry spells out std::pair; the list's element type is deduced
    // from it.
    void boundaries_data()
    {
        QTest::addColumn<int>("type");
        for (const auto& [name, type] : {std::pair{"character", QAccessible::CharBoundary},
                                         {"word", QAccessible::WordBoundary},
                                         {"sentence", QAccessible::SentenceBoundary},
                                         {"line", QAccessible::LineBoundary},
                                         {"paragraph", QAccessible::ParagraphBoundary},
                                         {"none", QAccessible::NoBoundary}})
            QTest::newRow(name) << int(type);
    }

    // Every offset of a text with words, punctuation, sentences, blank and wrapped lines.
    void boundaries()
    {
        QFETCH(int, type);
        // QPlainTextEdit warns each time it looks before the text's start.
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        // The guard puts the previous handler back however the function ends, including the early
        // return of a failed QVERIFY2. Without it, the tests that follow would lose their
        // messages.
        const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
        const auto boundary = QAccessible::TextBoundaryType(type);
        // The first line has 35 characters, so offset 35 is its break and offset 36 is the blank
        // line, which consists of its own break alone. Line boundaries follow the wrapped rows, so
        // the answers for that type also depend on both widgets wrapping at the same places.
        Pair pair(u"Hello, world. Second sentence here!\n\n  spaced   words -- and\tmore\n"
                  "A line long enough to wrap in a narrow widget, on and on and on again.\nend"_qs);
        QAccessibleTextInterface* mine = pair.editText();
        QAccessibleTextInterface* theirs = pair.oracleText();
        using Query = QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType,
                                                            int*, int*) const;
        // The three queries share one signature, so a pointer to member lets the same loop run all
        // of them.
        for (const Query query :
             {&QAccessibleTextInterface::textAtOffset, &QAccessibleTextInterface::textBeforeOffset,
              &QAccessibleTextInterface::textAfterOffset}) {
            // The end offset is included: it has no character, but it is a valid caret position
            // and must be answered like the oracle's.
            for (int offset = 0; offset <= mine->characterCount(); ++offset) {
                int myStart = 0, myEnd = 0, start = 0, end = 0;
                const QString text = (mine->*query)(offset, boundary, &myStart, &myEnd);
                QString expected = (theirs->*query)(offset, boundary, &start, &end);
                // U+2029 and "\n" are one unit each, so the start and end offsets need no
                // adjusting.
                expected.replace(QChar::ParagraphSeparator, u'\n');
                QVERIFY2(text == expected && myStart == start && myEnd == end,
                         qPrintable(QStringLiteral("at %1: '%2' %3..%4, oracle '%5' %6..%7")
                                        .arg(offset)
                                        .arg(text)
                                        .arg(myStart)
                                        .arg(myEnd)
                                        .arg(expected)
                                        .arg(start)
                                        .arg(end)));
            }
        }
    }

    // Boundaries within a line of megabytes look at the offset's surroundings only.
    void boundariesInALongLine()
    {
        QString text;
        // Each ten units are the letters a to i and a space, so a word starts at every multiple of
        // ten. There is no line break: all 300000 units form one paragraph.
        for (int i = 0; i < 300000; ++i)
            text += i % 10 == 9 ? QChar(u' ') : QChar(u'a' + i % 10);
        TextEdit edit;
        edit.setPlainText(text);
        QAccessibleTextInterface* face =
            QAccessible::queryAccessibleInterface(&edit)->textInterface();
        int start = 0, end = 0;
        // Offset 150005 is the f of the word that starts at 150000. Its nine letters end at
        // 150009, where the space stands, and the word before it starts at 149990.
        QCOMPARE(face->textAtOffset(150005, QAccessible::WordBoundary, &start, &end),
                 u"abcdefghi"_qs);
        QCOMPARE(start, 150000);
        QCOMPARE(end, 150009);
        QCOMPARE(face->textBeforeOffset(150005, QAccessible::WordBoundary, &start, &end),
                 u"abcdefghi"_qs);
        QCOMPARE(start, 149990);
        QCOMPARE(face->textAtOffset(150005, QAccessible::CharBoundary, &start, &end), u"f"_qs);
        QCOMPARE(face->textAtOffset(150005, QAccessible::ParagraphBoundary, &start, &end).size(),
                 300000);
    }

    // Caret, selection and the editing calls leave both widgets alike; edits are undoable and
    // signalled.
    void selectionAndEditing()
    {
        Pair pair(u"abc def\nghi"_qs);
        // Made after the pair has its text, so the count covers only the edits made below.
        QSignalSpy changed(&pair.edit, &TextEdit::textChanged);
        QAccessibleTextInterface* myText = pair.editText();
        QAccessibleTextInterface* theirText = pair.oracleText();
        // A QCOMPARE that fails in here returns from the lambda only. The test is marked as
        // failed, but the calls after it still run.
        const auto both = [&](auto action) {
            action(myText);
            action(theirText);
            int a = 0, b = 0, c = 0, d = 0;
            myText->selection(0, &a, &b);
            theirText->selection(0, &c, &d);
            QCOMPARE(myText->cursorPosition(), theirText->cursorPosition());
            QCOMPARE(myText->selectionCount(), theirText->selectionCount());
            QCOMPARE(std::pair(a, b), std::pair(c, d));
        };
        both([](QAccessibleTextInterface* t) { t->setCursorPosition(5); });
        // The start lies after the end on purpose, here and in the last call. Comparing the caret
        // as well as the range shows which end the caret is put on.
        both([](QAccessibleTextInterface* t) { t->setSelection(0, 6, 2); });
        both([](QAccessibleTextInterface* t) { t->removeSelection(0); });
        both([](QAccessibleTextInterface* t) { t->addSelection(1, 3); });
        both([](QAccessibleTextInterface* t) { t->setSelection(0, 9, 4); });

        QAccessibleEditableTextInterface* mine =
            QAccessible::queryAccessibleInterface(&pair.edit)->editableTextInterface();
        QAccessibleEditableTextInterface* theirs =
            QAccessible::queryAccessibleInterface(&pair.oracle)->editableTextInterface();
        // The selection from 9 to 4 is still set when the edits begin, so anchor and position also
        // check what an edit elsewhere in the text does to a selection.
        const auto compare = [&] {
            QCOMPARE(pair.edit.toPlainText(), pair.oracle.toPlainText());
            QCOMPARE(pair.edit.anchor(), pair.oracle.textCursor().anchor());
            QCOMPARE(pair.edit.position(), pair.oracle.textCursor().position());
        };
        // The edits build on each other: inserting XY gives "XYabc def\nghi", deleting 4 to 7
        // gives "XYabef\nghi", replacing 1 to 5 gives "XQf\nghi", and the last insert, at the end
        // offset 7, gives "XQf\nghi!". Changing one step shifts the offsets of those after it.
        mine->insertText(0, u"XY"_qs);
        theirs->insertText(0, u"XY"_qs);
        compare();
        mine->deleteText(4, 7);
        theirs->deleteText(4, 7);
        compare();
        mine->replaceText(1, 5, u"Q"_qs);
        theirs->replaceText(1, 5, u"Q"_qs);
        compare();
        mine->insertText(7, u"!"_qs);
        theirs->insertText(7, u"!"_qs);
        compare();
        // Four calls, four signals: the replacement must count as one change, not as a removal and
        // an insertion.
        QCOMPARE(changed.count(), 4);
        pair.edit.undo();
        pair.oracle.undo();
        compare();
    }

    // The box of a character where QPlainTextEdit puts it across (its rows start lower), and
    // an exact hit test back from it.
    void characterRectsAndHits()
    {
        Pair pair(u"Wide glyphs\tand tabs\n\nA line long enough to wrap in the narrow widget "
                  "that holds it"_qs);
        QAccessibleTextInterface* mine = pair.editText();
        QAccessibleTextInterface* theirs = pair.oracleText();
        for (int offset = 0; offset < mine->characterCount(); ++offset) {
            const QRect box = mine->characterRect(offset);
            const QRect expected = theirs->characterRect(offset);
            // Character boxes are in screen coordinates and the two viewports lie at different
            // places, so each box is taken relative to its own viewport's origin.
            const QPoint origin = pair.edit.viewport()->mapToGlobal(QPoint(0, 0));
            const QPoint oracleOrigin = pair.oracle.viewport()->mapToGlobal(QPoint(0, 0));
            QCOMPARE(box.x() - origin.x(), expected.x() - oracleOrigin.x());
            QCOMPARE(box.width(), expected.width());
            QCOMPARE(box.height(), expected.height());
            // The hit test goes by the gap between the carets around a character (a tab's
            // box here is the font's advance for it, as in QPlainTextEdit).
            const QRect before = pair.edit.cursorRect(offset);
            const QRect after = pair.edit.cursorRect(offset + 1);
            // The next caret is on another row after a line break or where a row wraps, and then
            // there is no gap to aim at. A gap of one pixel is skipped too: carets at 10 and 11
            // give a middle of 10, which is the edge itself, while 10 and 18 give 14, well inside.
            if (after.y() == before.y() && after.x() > before.x() + 1) {
                const QPoint middle((before.x() + after.x()) / 2, before.center().y());
                QCOMPARE(mine->offsetAtPoint(origin + middle), offset);
            }
        }
        const QRect last = mine->characterRect(mine->characterCount() - 1);
        // Beside the end of the last row and below the text there is no character, so the hit test
        // must answer -1 and not the nearest one.
        QCOMPARE(mine->offsetAtPoint(last.center() + QPoint(30, 0)), -1);
        QCOMPARE(mine->offsetAtPoint(last.center() + QPoint(0, 100)), -1);
        // The end offset is a valid caret position but has no character, hence an empty rectangle.
        // That is also why the loop above stops before it.
        QCOMPARE(mine->characterRect(mine->characterCount()), QRect());
    }

    void scrollToSubstring()
    {
        QString text;
        for (int i = 0; i < 100; ++i)
            text += QStringLiteral("line %1\n").arg(i);
        TextEdit edit;
        edit.resize(300, 200);
        edit.show();
        edit.setPlainText(text);
        QAccessibleTextInterface* face =
            QAccessible::queryAccessibleInterface(&edit)->textInterface();
        // The store counts in qint64 but the accessible interface takes int offsets, hence the
        // casts below.
        const qint64 at = edit.textStore().lineStart(60);
        face->scrollToSubstring(int(at), int(at) + 4);
        const QRect rect = edit.cursorRect(at);
        // The whole height of the caret's row must be in view, not just a part of it. Scrolling
        // must also leave the caret where it was, at 0.
        QVERIFY(rect.top() >= 0 && rect.bottom() < edit.viewport()->height());
        QCOMPARE(edit.position(), 0);
        face->scrollToSubstring(0, 4);
        QCOMPARE(edit.verticalScrollBar()->value(), 0);
    }

    // Each step is an operation and its argument: key presses one shortcut, text types characters,
    // and clip fills the clipboard for a later paste. A break in a clip step is written as a
    // backslash and an n, which events() turns into a real one.
    void events_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("script");
        QTest::newRow("typing") << u"ab\ncd"_qs << steps({"key:Ctrl+End", "text:x", "text:yz"});
        QTest::newRow("backspace and delete")
            << u"ab\ncd"_qs << steps({"key:Ctrl+End", "key:Backspace", "key:Home", "key:Delete"});
        QTest::newRow("line break") << u"ab"_qs << steps({"key:End", "key:Return"});
        QTest::newRow("selecting") << u"abcd"_qs
                                   << steps({"key:End", "key:Shift+Left", "key:Shift+Left",
                                             "key:Left", "key:Shift+Right", "key:Right"});
        QTest::newRow("typing over a selection")
            << u"abcd"_qs << steps({"key:End", "key:Shift+Left", "key:Shift+Left", "text:q"});
        QTest::newRow("paste") << u"ab"_qs << steps({"key:End", "clip:P\\nQ", "key:Ctrl+V"});
        // The first undo meets the paste and the second the typing before it, so the events of
        // undoing both kinds of edit are compared, and then those of a redo.
        QTest::newRow("undo and redo of typing and paste")
            << u"ab"_qs
            << steps({"key:End", "text:xy", "clip:P\\nQ", "key:Ctrl+V", "key:Ctrl+Z", "key:Ctrl+Z",
                      "key:Ctrl+Shift+Z"});
    }

    // The same events as QPlainTextEdit sends, in the same order.
    void events()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, script);
        Pair pair(text);
        qsizetype sent = 0;
        for (const QString& step : script) {
            // Only the first colon separates, so an argument may contain colons itself.
            const qsizetype colon = step.indexOf(u':');
            const QString op = step.left(colon);
            const QString arg = step.mid(colon + 1);
            if (op == u"clip") {
                QApplication::clipboard()->setText(QString(arg).replace(u"\\n"_qs, u"\n"_qs));
                // Filling the clipboard is preparation shared by both widgets, so there are no
                // events to compare for this step.
                continue;
            }
            QStringList events[2];
            QWidget* widgets[2] = {&pair.oracle, &pair.edit};
            for (int i = 0; i < 2; ++i) {
                // Both widgets write to the same list, so it is emptied before each one's turn and
                // copied right after it.
                recorded.clear();
                if (op == u"text") {
                    QTest::keyClicks(widgets[i], arg);
                } else {
                    // A shortcut string can hold several key combinations; the first is the only
                    // one used, split into its key and its modifiers.
                    const QKeyCombination key = QKeySequence::fromString(arg)[0];
                    QTest::keyClick(widgets[i], key.key(), key.keyboardModifiers());
                }
                events[i] = recorded;
            }
            sent += events[0].size();
            QVERIFY2(events[1] == events[0],
                     qPrintable(QStringLiteral("%1: %2, oracle %3")
                                    .arg(step, events[1].join(u", "), events[0].join(u", "))));
        }
        // Two empty lists compare equal, so without this check a script would pass even if no
        // event was ever recorded.
        QVERIFY(sent > 0);
    }

    // What the input method commits is told as typing is; composing changes no text, so it
    // sends nothing. (QPlainTextEdit tells of its whole line replaced on either.)
    void inputMethodEvents()
    {
        TextEdit edit;
        edit.setPlainText(u"ab"_qs);
        edit.setSelection(2, 2);
        // Drops whatever setting the text and the caret has sent, so that only the input method's
        // events are compared.
        recorded.clear();
        QInputMethodEvent composing(u"x"_qs, {});
        QApplication::sendEvent(&edit, &composing);
        QCOMPARE(recorded, QStringList());
        QInputMethodEvent commit;
        // The range is relative to the caret: from 2, a start of -1 and a length of 1 cover
        // offsets 1 to 2. Two units take the place of one, so the caret ends at 1 + 2 = 3.
        commit.setCommitString(u"XY"_qs, -1, 1);
        QApplication::sendEvent(&edit, &commit);
        QCOMPARE(recorded, steps({"update 1 ' ' 'XY'", "caret 3"}));
    }

    // While no assistive technology listens, nothing is sent.
    void silentWhileInactive()
    {
        TextEdit edit;
        edit.setPlainText(u"ab"_qs);
        setActive(false);
        recorded.clear();
        QTest::keyClicks(&edit, u"xy"_qs);
        QTest::keyClick(&edit, Qt::Key_Left, Qt::ShiftModifier);
        // Switched on again before the checks, because a failing check returns at once and would
        // leave accessibility off for the rest of the run.
        setActive(true);
        // Shows that the keys did reach the widget, so the empty list below means silence and not
        // lost input. The caret was at 0, hence xy in front.
        QCOMPARE(edit.toPlainText(), u"xyab"_qs);
        QVERIFY(recorded.isEmpty());
    }
};

// Supplies main(), which creates the application object and runs the private slots. The moc
// include after it is needed because a class with Q_OBJECT is defined in a source file and not in
// a header.
QTEST_MAIN(TestTextEditAccessible)
#include "tst_texteditaccessible.moc"
