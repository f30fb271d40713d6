// Input methods on the editor widget against QPlainTextEdit: the same input method events on
// both must leave the same text, selection and undo states, and the queries must answer alike.

#include "oraclepair.h"
#include "texteditprobe.h"

#include <QApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextCharFormat>

namespace
{

using Attribute = QInputMethodEvent::Attribute;

// One input method event of a script: "commit:XY:-1:1" commits XY over the range from one unit
// before the caret, one unit long; "preedit:abc:1" composes abc with the caret after a;
// "select:1:2" selects two units from the second of the caret's line. "undo" undoes on both,
// "caret:2:5" selects from 2 to 5 on both, "readonly" makes both read-only.
struct Pair : OraclePair<> {
    using OraclePair::OraclePair;

    // The same event, made afresh for each widget by `send(widget)`.
    template <typename Send> void both(Send send)
    {
        const bool taken = send(&oracle);
        QCOMPARE(send(&edit), taken);
    }

    void play(const QString& step)
    {
        const QStringList part = step.split(u':');
        if (part[0] == u"readonly") {
            oracle.setReadOnly(true);
            edit.setReadOnly(true);
        } else if (part[0] == u"undo") {
            oracle.undo();
            edit.undo();
        } else if (part[0] == u"caret") {
            QTextCursor cursor = oracle.textCursor();
            cursor.setPosition(part[1].toInt());
            cursor.setPosition(part[2].toInt(), QTextCursor::KeepAnchor);
            oracle.setTextCursor(cursor);
            edit.setSelection(part[1].toInt(), part[2].toInt());
        } else if (part[0] == u"commit") {
            QString text = part[1];
            text.replace(u"\\n"_qs, u"\n"_qs);
            both([&](QWidget* widget) {
                QInputMethodEvent event;
                event.setCommitString(text, part[2].toInt(), part[3].toInt());
                QApplication::sendEvent(widget, &event);
                return event.isAccepted();
            });
        } else if (part[0] == u"preedit") {
            both([&](QWidget* widget) {
                QInputMethodEvent event(part[1],
                                        {Attribute(QInputMethodEvent::Cursor, part[2].toInt(), 1)});
                QApplication::sendEvent(widget, &event);
                return event.isAccepted();
            });
        } else if (part[0] == u"select") {
            both([&](QWidget* widget) {
                QInputMethodEvent event({}, {Attribute(QInputMethodEvent::Selection,
                                                       part[1].toInt(), part[2].toInt())});
                QApplication::sendEvent(widget, &event);
                return event.isAccepted();
            });
        }
    }

    // ...and answer the input method alike.
    void compare(const QString& context)
    {
        OraclePair::compare(context);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(edit.testAttribute(Qt::WA_InputMethodEnabled),
                 oracle.testAttribute(Qt::WA_InputMethodEnabled));
        for (const Qt::InputMethodQuery query :
             {Qt::ImCursorPosition, Qt::ImAnchorPosition, Qt::ImSurroundingText,
              Qt::ImCurrentSelection, Qt::ImAbsolutePosition, Qt::ImTextBeforeCursor,
              Qt::ImTextAfterCursor, Qt::ImEnabled, Qt::ImReadOnly, Qt::ImHints}) {
            QString mine = edit.inputMethodQuery(query).toString();
            QString theirs = oracle.inputMethodQuery(query).toString();
            theirs.replace(QChar::ParagraphSeparator, u'\n');
            QVERIFY2(mine == theirs, qPrintable(QStringLiteral("%1: query %2 gives %3, oracle %4")
                                                    .arg(context)
                                                    .arg(int(query))
                                                    .arg(mine, theirs)));
        }
        for (const int count : {0, 1, 3, 6})
            for (const Qt::InputMethodQuery query : {Qt::ImTextBeforeCursor, Qt::ImTextAfterCursor})
                QCOMPARE(edit.inputMethodQuery(query, count).toString(),
                         oracle.inputMethodQuery(query, count).toString());
        // QPlainTextEdit's rectangles are at fractional x; its rows start below a margin.
        QTextCursor start(oracle.document());
        const int edge = oracle.cursorRect(start).y() - edit.cursorRect(0).y();
        for (const Qt::InputMethodQuery query : {Qt::ImCursorRectangle, Qt::ImAnchorRectangle}) {
            const QRectF mine = edit.inputMethodQuery(query).toRectF().translated(0, edge);
            const QRectF theirs = oracle.inputMethodQuery(query).toRectF();
            QVERIFY2(qAbs(mine.x() - theirs.x()) < 0.01 && qAbs(mine.y() - theirs.y()) < 1,
                     qPrintable(QStringLiteral("%1: %2 at %3,%4, oracle %5,%6")
                                    .arg(context)
                                    .arg(int(query))
                                    .arg(mine.x())
                                    .arg(mine.y())
                                    .arg(theirs.x())
                                    .arg(theirs.y())));
        }
    }
};

QImage viewportImage(TextEdit& edit)
{
    return edit.viewport()->grab().toImage();
}

} // namespace

class TestTextEditInputMethod : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QApplication::setCursorFlashTime(0); }

    void differential_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("script");
        const QString text = u"abc def\nxyz uvw\n\nlast line"_qs;
        QTest::newRow("commit at the caret") << text << steps({"caret:5:5", "commit:XY:0:0"});
        QTest::newRow("commit over units before the caret")
            << text << steps({"caret:5:5", "commit:XY:-2:2", "undo"});
        QTest::newRow("commit over units after the caret")
            << text << steps({"caret:5:5", "commit:XY:1:2"});
        QTest::newRow("commit over the caret") << text << steps({"caret:5:5", "commit:Q:-1:3"});
        QTest::newRow("removal only") << text << steps({"caret:5:5", "commit::-3:3"});
        QTest::newRow("commit with line breaks over a selection is one undo step")
            << text << steps({"caret:2:10", "commit:P\\nQ\\nR:0:0", "undo"});
        QTest::newRow("composing then committing")
            << text
            << steps({"caret:9:9", "preedit:k:1", "preedit:ka:2", "preedit:kan:1", "commit:KAN:0:0",
                      "commit:x:0:0", "undo"});
        QTest::newRow("composing over a selection removes it")
            << text << steps({"caret:1:6", "preedit:zz:2", "commit:Z:0:0"});
        QTest::newRow("selection attribute")
            << text << steps({"caret:10:10", "select:1:3", "select:0:0", "select:4:-2"});
        QTest::newRow("at the end of an empty line")
            << text << steps({"caret:16:16", "preedit:a:1", "commit:ab:0:0", "undo"});
        QTest::newRow("read-only") << text << steps({"caret:5:5", "readonly"});
        QTest::newRow("queries across lines")
            << u"a\nbc\n\ndef\ng"_qs << steps({"caret:5:5", "caret:0:9", "caret:9:2"});
    }

    void differential()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, script);
        Pair pair(text);
        pair.compare(u"start"_qs);
        for (const QString& step : script) {
            pair.play(step);
            pair.compare(step);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // The widget asks for input methods and says it takes many lines; queries reach it as
    // events too.
    void attributesAndQueryEvents()
    {
        TextEdit edit;
        edit.setPlainText(u"one\ntwo"_qs);
        edit.setSelection(5, 6);
        QVERIFY(edit.testAttribute(Qt::WA_InputMethodEnabled));
        QInputMethodQueryEvent query(Qt::ImHints | Qt::ImEnabled | Qt::ImFont |
                                     Qt::ImSurroundingText | Qt::ImCursorPosition);
        QApplication::sendEvent(&edit, &query);
        QVERIFY(query.value(Qt::ImHints).toInt() & Qt::ImhMultiLine);
        QCOMPARE(query.value(Qt::ImEnabled), QVariant(true));
        QCOMPARE(query.value(Qt::ImFont).value<QFont>(), edit.font());
        QCOMPARE(query.value(Qt::ImSurroundingText).toString(), u"two"_qs);
        QCOMPARE(query.value(Qt::ImCursorPosition).toInt(), 2);

        // Queries with an argument go through the meta-object, as QInputMethod makes them.
        edit.show();
        edit.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&edit));
        edit.setFocus();
        QCOMPARE(QGuiApplication::focusObject(), &edit);
        QCOMPARE(QGuiApplication::inputMethod()->queryFocusObject(Qt::ImTextBeforeCursor, 3),
                 QVariant(u"one\ntw"_qs));
    }

    // The preedit is shown, never held: not in the text, the undo history or the signals.
    void preeditIsNotText()
    {
        TextEdit edit;
        edit.setPlainText(u"ab"_qs);
        edit.setSelection(1, 1);
        QSignalSpy changed(&edit, &TextEdit::textChanged);
        QInputMethodEvent event(u"xyz"_qs, {});
        QApplication::sendEvent(&edit, &event);
        QCOMPARE(edit.toPlainText(), u"ab"_qs);
        QVERIFY(!edit.isUndoAvailable());
        QVERIFY(!edit.isModified());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(edit.inputMethodQuery(Qt::ImSurroundingText).toString(), u"ab"_qs);
        QInputMethodEvent end;
        QApplication::sendEvent(&edit, &end);
        QCOMPARE(edit.toPlainText(), u"ab"_qs);
        QVERIFY(!edit.isUndoAvailable());
    }

    // A read-only text takes no input method event, whoever sends it. QPlainTextEdit turns its
    // input method off too, but still inserts a commit sent to it straight.
    void readOnlyTakesNoInput()
    {
        TextEdit edit;
        edit.setPlainText(u"ab"_qs);
        edit.setReadOnly(true);
        QInputMethodEvent commit;
        commit.setCommitString(u"x"_qs);
        QApplication::sendEvent(&edit, &commit);
        QVERIFY(!commit.isAccepted());
        QCOMPARE(edit.toPlainText(), u"ab"_qs);
    }

    // The note editor must never hold U+0000: it is dropped from what is committed (QPlainTextEdit
    // would insert it), and the commit's line breaks become the store's.
    void nulIsDroppedAndBreaksNormalized()
    {
        TextEdit edit;
        edit.setPlainText(u"ab"_qs);
        edit.setSelection(1, 1);
        QInputMethodEvent event;
        event.setCommitString(u"x\0y\0\r\0\nz\rw"_qs);
        QApplication::sendEvent(&edit, &event);
        QCOMPARE(edit.toPlainText(), u"axy\nz\nwb"_qs);
        QCOMPARE(edit.position(), 7);
    }

    // The preedit is drawn where the caret is, as the committed text would be, in the format
    // the input method asks for; a preedit that wraps pushes the lines below down.
    void preeditIsPainted()
    {
        TextEdit composing;
        TextEdit committed;
        for (TextEdit* edit : {&composing, &committed}) {
            edit->setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
            edit->resize(300, 200);
            edit->show();
            QVERIFY(QTest::qWaitForWindowExposed(edit));
        }
        composing.setPlainText(u"ab\ncd"_qs);
        composing.setSelection(1, 1);
        committed.setPlainText(u"aWWWb\ncd"_qs);
        QInputMethodEvent event(u"WWW"_qs, {});
        QApplication::sendEvent(&composing, &event);
        QCOMPARE(viewportImage(composing), viewportImage(committed));

        QTextCharFormat underline;
        underline.setFontUnderline(true);
        QInputMethodEvent styled(u"WWW"_qs,
                                 {Attribute(QInputMethodEvent::TextFormat, 0, 3, underline)});
        QApplication::sendEvent(&composing, &styled);
        QVERIFY(viewportImage(composing) != viewportImage(committed));

        const int secondLine = composing.cursorRect(3).y();
        QInputMethodEvent wrapping(QString(60, u'W'), {});
        QApplication::sendEvent(&composing, &wrapping);
        QVERIFY(composing.cursorRect(3).y() > secondLine);
        QInputMethodEvent end;
        QApplication::sendEvent(&composing, &end);
        QCOMPARE(composing.cursorRect(3).y(), secondLine);
        committed.setPlainText(u"ab\ncd"_qs);
        QCOMPARE(viewportImage(composing), viewportImage(committed));
    }

    // In a line laid out in pieces, the preedit goes into the caret's piece: the caret shows
    // where it would be with the preedit committed, and the piece wraps with it.
    void preeditInALongLine()
    {
        QString text;
        for (int i = 0; i < 3000; ++i)
            text += u"word "_qs;
        TextEdit composing;
        TextEdit committed;
        for (TextEdit* edit : {&composing, &committed}) {
            edit->resize(300, 200);
            edit->show();
        }
        composing.setPlainText(text);
        committed.setPlainText(text.left(9000) + QString(40, u'W') + text.mid(9000));
        QVERIFY(TextEditProbe::layout(composing).pieceCount(0) > 1);
        composing.setSelection(9000, 9000);
        committed.setSelection(9040, 9040);
        QInputMethodEvent event(QString(40, u'W'), {});
        QApplication::sendEvent(&composing, &event);
        QCOMPARE(composing.inputMethodQuery(Qt::ImCursorRectangle).toRectF(),
                 committed.inputMethodQuery(Qt::ImCursorRectangle).toRectF());
        QCOMPARE(composing.cursorRect(9001), committed.cursorRect(9041));
        QCOMPARE(TextEditProbe::layout(composing).heightMap().totalRows(),
                 TextEditProbe::layout(committed).heightMap().totalRows());
        QCOMPARE(composing.toPlainText(), text);
    }

    // A click on the preedit is the input method's and leaves everything as it is; a click
    // elsewhere ends the composition and moves the caret, as in QPlainTextEdit.
    void clicks()
    {
        Pair pair(u"abcdef\nghi"_qs);
        pair.play(u"caret:2:2"_qs);
        pair.play(u"preedit:WW:1"_qs);
        const QPoint onPreedit =
            pair.edit.inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        const QPoint onPreeditOracle =
            pair.oracle.inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QTest::mouseClick(pair.edit.viewport(), Qt::LeftButton, {}, onPreedit);
        QTest::mouseClick(pair.oracle.viewport(), Qt::LeftButton, {}, onPreeditOracle);
        pair.compare(u"click on the preedit"_qs);

        const QPoint below = pair.edit.cursorRect(8).center();
        QTextCursor cursor(pair.oracle.document());
        cursor.setPosition(8);
        QTest::mouseClick(pair.edit.viewport(), Qt::LeftButton, {}, below);
        QTest::mouseClick(pair.oracle.viewport(), Qt::LeftButton, {},
                          pair.oracle.cursorRect(cursor).center());
        pair.compare(u"click elsewhere"_qs);
        QInputMethodEvent none;
        QApplication::sendEvent(&pair.edit, &none);
        QCOMPARE(pair.edit.toPlainText(), u"abcdef\nghi"_qs);
    }

    // On a line of a few megabytes, the input method gets a window around the caret, its
    // positions relative to the window; the context before and after is cut near its count.
    void longLineWindow()
    {
        QString text;
        for (int i = 0; i < 200000; ++i)
            text += QChar(u'a' + i % 26);
        TextEdit edit;
        edit.setPlainText(u"first\n"_qs + text + u"\nlast"_qs);
        const qint64 caret = 6 + 100000;
        edit.setSelection(caret - 10, caret);
        const QString surrounding = edit.inputMethodQuery(Qt::ImSurroundingText).toString();
        QVERIFY(surrounding.size() <= 10000);
        const int at = edit.inputMethodQuery(Qt::ImCursorPosition).toInt();
        const int anchor = edit.inputMethodQuery(Qt::ImAnchorPosition).toInt();
        QCOMPARE(surrounding.mid(at, 20), text.mid(100000, 20));
        QCOMPARE(surrounding.mid(anchor, 10), edit.selectedText());
        const QString before = edit.inputMethodQuery(Qt::ImTextBeforeCursor, 5).toString();
        QVERIFY(before.size() >= 5 && before.size() <= 10000);
        QVERIFY(text.left(100000).endsWith(before));
        const QString after = edit.inputMethodQuery(Qt::ImTextAfterCursor).toString();
        QVERIFY(after.size() >= 1024 && after.size() <= 10000);
        QVERIFY(text.mid(100000).startsWith(after));
    }
};

QTEST_MAIN(TestTextEditInputMethod)
#include "tst_texteditinputmethod.moc"
