/*
 * Checks the text, look and parent of the error box, and that an exception thrown while an event
 * is handled ends in such a box with the event loop still running. An open box blocks its caller
 * in a nested loop, so each check of one is set up beforehand on a timer, which fires in that
 * loop, reads the box and clicks OK to let the caller go on. The program has its own main because
 * the exception test needs QuillmarApplication; a plain QApplication does not turn exceptions into
 * boxes.
 */
#include "app/quillmarapplication.h"
#include "ui/errorbox.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace
{

// A widget whose handling of a posted event fails, and which records the events after it.
class FailingWidget : public QWidget
{
public:
    // The types start above QEvent::User, where they cannot clash with Qt's own events.
    static constexpr auto kFailType = QEvent::Type(QEvent::User + 1);
    static constexpr auto kFailUnknownType = QEvent::Type(QEvent::User + 2);
    static constexpr auto kRecordType = QEvent::Type(QEvent::User + 3);
    int recorded = 0;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == kFailType)
            throw std::runtime_error("Disk on fire");
        // An int carries no message, so the box has to fall back on a general text.
        if (event->type() == kFailUnknownType)
            throw 42;
        if (event->type() == kRecordType) {
            ++recorded;
            return true;
        }
        return QWidget::event(event);
    }
};

// The error box now up, or null.
QMessageBox* shownBox()
{
    // Gives null both when no modal widget is up and when the one that is up is no message box.
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

} // namespace

class TestErrorBox : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fullStopRule_data();
    void fullStopRule();
    void boxLooksAsDesigned();
    void boxStandsOverTheActiveWindow();
    void failureInAHandlerIsShownAndTheLoopGoesOn_data();
    void failureInAHandlerIsShownAndTheLoopGoesOn();
};

// The rows mark out the rule: a full stop is added when the last character lies above "." (U+002E)
// in character order. So "/" (U+002F) gets one, while "-" (U+002D), ")" and a blank do not. The
// emoji ends in the low surrogate U+DCDD, which is above too. An empty text has no last character
// and stays empty.
void TestErrorBox::fullStopRule_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << u"Access denied"_s << u"Access denied."_s;
    QTest::newRow("digit") << u"Error 5"_s << u"Error 5."_s;
    QTest::newRow("slash, just above the full stop") << u"C:/"_s << u"C:/."_s;
    QTest::newRow("full stop") << u"Done."_s << u"Done."_s;
    QTest::newRow("exclamation mark") << u"Stop!"_s << u"Stop!"_s;
    QTest::newRow("closing parenthesis") << u"(none)"_s << u"(none)"_s;
    QTest::newRow("blank") << u"Trailing "_s << u"Trailing "_s;
    QTest::newRow("hyphen, just below the full stop") << u"Half-"_s << u"Half-"_s;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("non-ASCII letter") << u"Größe"_s << u"Größe."_s;
    QTest::newRow("character outside the BMP") << u"Note 📝"_s << u"Note 📝."_s;
}

void TestErrorBox::fullStopRule()
{
    QFETCH(QString, failure);
    QFETCH(QString, shown);
    QCOMPARE(errorBoxText(failure), shown);
}

void TestErrorBox::boxLooksAsDesigned()
{
    bool checked = false;
    // Queued before showErrorBox is called, since that call returns only after the box is closed.
    QTimer::singleShot(0, this, [&] {
        QMessageBox* box = shownBox();
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), u"Quillmar"_s);
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->text(), u"Disk full."_s);
        QCOMPARE(box->buttons().size(), 1);
        QCOMPARE(box->standardButtons(), QMessageBox::Ok);
        QVERIFY(box->isModal());
        // A failed check returns from the lambda only, so this flag tells the test that all of
        // them were reached and passed.
        checked = true;
        box->button(QMessageBox::Ok)->click();
    });
    showErrorBox(u"Disk full"_s);
    QVERIFY(checked);
    QVERIFY(!shownBox());
}

void TestErrorBox::boxStandsOverTheActiveWindow()
{
    QWidget window;
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QWidget* parent = nullptr;
    QTimer::singleShot(0, this, [&] {
        QMessageBox* box = shownBox();
        QVERIFY(box);
        // Read while the box is still up, and compared after showErrorBox has returned.
        parent = box->parentWidget();
        box->button(QMessageBox::Ok)->click();
    });
    showErrorBox(u"Oops"_s);
    QCOMPARE(parent, &window);
}

void TestErrorBox::failureInAHandlerIsShownAndTheLoopGoesOn_data()
{
    QTest::addColumn<int>("failType");
    QTest::addColumn<QString>("shown");
    QTest::newRow("standard exception") << int(FailingWidget::kFailType) << u"Disk on fire."_s;
    QTest::newRow("anything else") << int(FailingWidget::kFailUnknownType) << u"Unknown failure."_s;
}

void TestErrorBox::failureInAHandlerIsShownAndTheLoopGoesOn()
{
    QFETCH(int, failType);
    QFETCH(QString, shown);
    FailingWidget widget;
    // The box runs its own loop inside the event's delivery: read and dismiss it from there.
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // A repeating timer, because the box appears only when the loop delivers the posted event;
    // ticks that find no box do nothing.
    QTimer dismisser;
    connect(&dismisser, &QTimer::timeout, this, [&] {
        if (QMessageBox* box = shownBox()) {
            text = box->text();
            icon = box->icon();
            box->button(QMessageBox::Ok)->click();
        }
    });
    dismisser.start(10);
    QCoreApplication::postEvent(&widget, new QEvent(QEvent::Type(failType)));
    // Posted after the failing event, so its arrival shows that delivery went on. The wait below
    // cannot return while the box is up, as the box's loop runs inside it, so text and icon are
    // set by then.
    QCoreApplication::postEvent(&widget, new QEvent(FailingWidget::kRecordType));
    QTRY_COMPARE(widget.recorded, 1);
    QCOMPARE(text, shown);
    QCOMPARE(icon, QMessageBox::Critical);
    QVERIFY(!shownBox());
}

int main(int argc, char** argv)
{
    QuillmarApplication app(argc, argv);
    TestErrorBox test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_errorbox.moc"
