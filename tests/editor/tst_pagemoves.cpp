// Page Up and Page Down, with and without Shift, pressed again and again in a long wrapped
// text: the editor widget must leave the caret, the anchor and the first visible row where
// QPlainTextEdit leaves them, at several view heights.

#include "oraclepair.h"
#include "texteditprobe.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

namespace
{

// Lines of one row to several at the test's widths, and some empty ones.
QString wrappedText()
{
    static const char16_t* const words[] = {u"alpha", u"beta", u"gamma", u"delta", u"epsilon",
                                            u"zeta",  u"eta",  u"theta", u"iota",  u"kappa"};
    QString text;
    for (int line = 0; line < 150; ++line) {
        const int count = line % 9 == 4 ? 0 : 1 + (line * 7) % 40;
        for (int w = 0; w < count; ++w)
            text += QString::fromUtf16(words[(line + w * 3) % 10]) + u' ';
        text += u'\n';
    }
    return text;
}

// The line at the top of the view and the row of it that is there.
struct Top {
    qint64 line = 0;
    qint64 row = 0;
};

Top oracleTop(QPlainTextEdit& oracle)
{
    // Its scroll bar counts rows.
    const int value = oracle.verticalScrollBar()->value();
    const QTextBlock block = oracle.document()->findBlockByLineNumber(value);
    return {block.blockNumber(), value - block.firstLineNumber()};
}

// The first row wholly in view, the rows starting below the top margin.
Top editTop(TextEdit& edit)
{
    const int pitch = TextEditProbe::layout(edit).rowPitch();
    const qint64 below = qMax<qint64>(0, edit.scrollTop() - kDocumentMargin);
    const HeightMap::Position top =
        TextEditProbe::layout(edit).heightMap().lineAtRow((below + pitch - 1) / pitch);
    return {top.line, top.row};
}

} // namespace

class TestPageMoves : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QApplication::setCursorFlashTime(0); }

    void repeatedPresses_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("start");
        QTest::addColumn<QStringList>("keys");
        const QStringList downUp = {
            u"PgDown"_qs, u"PgDown"_qs, u"PgDown"_qs, u"PgDown"_qs, u"PgDown"_qs,
            u"PgUp"_qs,   u"PgUp"_qs,   u"PgUp"_qs,   u"PgDown"_qs, u"PgUp"_qs,
        };
        QStringList shifted;
        for (const QString& key : downUp)
            shifted << u"Shift+"_qs + key;
        QStringList toEnd(40, u"PgDown"_qs);
        QStringList toStart(40, u"PgUp"_qs);
        // Heights of whole rows and of a part row over, narrow and wide.
        for (const QSize size :
             {QSize(300, 200), QSize(300, 157), QSize(500, 111), QSize(220, 350)}) {
            const QByteArray at =
                QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height());
            QTest::newRow(at + " down and up") << size << 0 << downUp;
            QTest::newRow(at + " mid-row caret") << size << 23 << downUp;
            QTest::newRow(at + " selecting") << size << 0 << shifted;
            QTest::newRow(at + " to the end and back") << size << 0 << (toEnd + toStart);
        }
    }

    void repeatedPresses()
    {
        QFETCH(QSize, size);
        QFETCH(int, start);
        QFETCH(QStringList, keys);
        const QString text = wrappedText();
        OraclePair pair(text, size);
        QPlainTextEdit& oracle = pair.oracle;
        TextEdit& edit = pair.edit;
        QTextCursor cursor = oracle.textCursor();
        cursor.setPosition(start);
        oracle.setTextCursor(cursor);
        edit.setSelection(start, start);

        int press = 0;
        for (const QString& key : keys) {
            const QKeyCombination combination = QKeySequence::fromString(key)[0];
            QTest::keyClick(&oracle, combination.key(), combination.keyboardModifiers());
            QTest::keyClick(&edit, combination.key(), combination.keyboardModifiers());
            ++press;
            const QString context = QStringLiteral("press %1 (%2)").arg(press).arg(key);
            const QTextCursor expected = oracle.textCursor();
            QVERIFY2(edit.position() == expected.position() && edit.anchor() == expected.anchor(),
                     qPrintable(QStringLiteral("%1: selection %2..%3, oracle %4..%5")
                                    .arg(context)
                                    .arg(edit.anchor())
                                    .arg(edit.position())
                                    .arg(expected.anchor())
                                    .arg(expected.position())));
            // At the end the two views differ by design: this one scrolls by pixels until the
            // last row meets the bottom edge, QPlainTextEdit by rows until the last row clears
            // its margin. There both must be scrolled to the end.
            const QScrollBar* bar = edit.verticalScrollBar();
            if (bar->maximum() > 0 && bar->value() == bar->maximum()) {
                QVERIFY2(oracle.verticalScrollBar()->value() ==
                             oracle.verticalScrollBar()->maximum(),
                         qPrintable(context + u": at the end, the oracle is not"_qs));
                continue;
            }
            const Top top = editTop(edit);
            const Top oracleAt = oracleTop(oracle);
            QVERIFY2(top.line == oracleAt.line && top.row == oracleAt.row,
                     qPrintable(QStringLiteral("%1: top %2:%3, oracle %4:%5")
                                    .arg(context)
                                    .arg(top.line)
                                    .arg(top.row)
                                    .arg(oracleAt.line)
                                    .arg(oracleAt.row)));
        }
    }
};

QTEST_MAIN(TestPageMoves)
#include "tst_pagemoves.moc"
