// The editor widget lays out the rows it shows at once, and the screen below them only once
// the view has been still for a moment: a resize or a thumb drag pays for what it shows.

#include "texteditprobe.h"

#include <QScrollBar>
#include <QTest>

// Checks that a scroll or a resize measures at once only the rows on screen, and that the rows
// below follow later without moving the top line.
class TestViewMargin : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void marginFollowsWhenStill_data()
    {
        QTest::addColumn<bool>("resize");
        QTest::newRow("thumb moved") << false;
        QTest::newRow("width changed") << true;
    }

    void marginFollowsWhenStill()
    {
        QFETCH(bool, resize);
        QString text;
        for (int i = 0; i < 3000; ++i)
            text += QStringLiteral("line %1 %2\n").arg(i).arg(QString(i % 150, u'x'));
        TextEdit edit;
        edit.resize(400, 300);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        edit.setPlainText(text);
        QScrollBar* bar = edit.verticalScrollBar();
        // Half the range is rounded down to whole rows, so the division below gives the top row
        // exactly: with a pitch of 20 and a maximum of 1010, 505 / 20 * 20 = 500, row 25.
        bar->setValue(kDocumentMargin + bar->maximum() / 2 /
                                            TextEditProbe::layout(edit).rowPitch() *
                                            TextEditProbe::layout(edit).rowPitch());
        if (resize) {
            QTest::qWait(200);
            edit.resize(300, 300);
        }
        const HeightMap& heights = TextEditProbe::layout(edit).heightMap();
        const qint64 viewRows = edit.viewport()->height() / TextEditProbe::layout(edit).rowPitch();
        const qint64 topRow =
            (bar->value() - kDocumentMargin) / TextEditProbe::layout(edit).rowPitch();
        const qint64 topLine = heights.lineAtRow(topRow).line;
        const qint64 lastShown = heights.lineAtRow(topRow + viewRows).line;
        // Half a view below the last row shown: with 15 rows in view, 22 rows below the top.
        const qint64 below = heights.lineAtRow(topRow + viewRows * 3 / 2).line;
        QVERIFY(heights.isMeasured(topLine));
        QVERIFY(heights.isMeasured(lastShown));
        // Nothing since the scroll or the resize has returned to the event loop, so delayed work
        // cannot have run yet.
        QVERIFY(!heights.isMeasured(below));

        // This runs the event loop until the delayed measuring has reached the line.
        QTRY_VERIFY(heights.isMeasured(below));
        QCOMPARE(heights
                     .lineAtRow((bar->value() - kDocumentMargin) /
                                TextEditProbe::layout(edit).rowPitch())
                     .line,
                 topLine);
    }
};

QTEST_MAIN(TestViewMargin)
#include "tst_viewmargin.moc"
