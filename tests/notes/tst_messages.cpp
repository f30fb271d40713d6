/*
 * Opens the program's message box for real and examines it from inside its own event loop. Because
 * showMessage blocks until the box is dismissed, a test hands its checks to showAndInspect, which
 * queues them before it opens the box and closes a box that the checks left up. The checks end
 * with a key press, and what that press did is judged after the box has gone.
 */
#include "notes/messages.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace Qt::StringLiterals;

class TestMessages : public QObject
{
    Q_OBJECT

    // Runs `inspect` on the box once it is up (from inside its own loop), then shows it.
    static void showAndInspect(const QString& text, std::function<void(QMessageBox*)> inspect)
    {
        bool seen = false;
        // The timer must be queued before showMessage, since nothing after that call runs while
        // the box is up. A failed check in `inspect` returns only from that callable, so control
        // still comes back here to close the box.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            seen = box != nullptr;
            if (!box)
                return;
            inspect(box);
            if (box->isVisible()) // a failed check returned early: never leave the box up
                box->reject();
        });
        ::showMessage(text); // returns only once the box was dismissed
        QVERIFY(seen);
    }

private Q_SLOTS:
    void initTestCase() { QCoreApplication::setApplicationName(u"Quillmar"_s); }

    void showsBox_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << Messages::kCannotSaveDefaultFile << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << Messages::kCannotFindFile << int(Qt::Key_Enter);
        QTest::newRow("Esc") << Messages::kCannotLoadDefaultFile << int(Qt::Key_Escape);
        // The text is 2014 characters long, far too wide for one line, so the label has to wrap to
        // stay within half the screen. Its tags and outer blanks must come through unchanged.
        QTest::newRow("long text <b>not markup</b>")
            << u"    <b>"_s + u"word "_s.repeated(400) + u"</b>   "_s << int(Qt::Key_Escape);
    }
    void showsBox()
    {
        QFETCH(QString, text);
        QFETCH(int, key);
        QAbstractButton* clicked = nullptr;
        // Kept for after the box is closed, when it is only compared as an address and not
        // dereferenced.
        QAbstractButton* ok = nullptr;
        showAndInspect(text, [&](QMessageBox* box) {
            QCOMPARE(box->windowTitle(), u"Quillmar"_s);
            QCOMPARE(box->text(), text);
            QCOMPARE(box->textFormat(), Qt::PlainText);
            QCOMPARE(box->icon(), QMessageBox::NoIcon);
            QVERIFY(box->iconPixmap().isNull());
            QCOMPARE(box->windowModality(), Qt::ApplicationModal);
            QVERIFY(!box->parentWidget());
            const QList<QAbstractButton*> buttons = box->buttons();
            QCOMPARE(buttons.size(), 1);
            ok = buttons.first();
            QCOMPARE(ok->text(), u"OK"_s);
            QCOMPARE(box->defaultButton(), ok);
            QCOMPARE(box->escapeButton(), ok);

            const QRect available = box->screen()->availableGeometry();
            const QRect frame = box->frameGeometry();
            // Centres are rounded to whole pixels, so two centred rectangles may differ by one.
            QVERIFY(qAbs(frame.center().x() - available.center().x()) <= 1);
            QVERIFY(qAbs(frame.center().y() - available.center().y()) <= 1);
            auto* label = box->findChild<QLabel*>(u"qt_msgbox_label"_s);
            QVERIFY(label);
            QVERIFY(label->width() <= available.width() / 2);

            QObject::connect(box, &QMessageBox::buttonClicked, box,
                             [&](QAbstractButton* button) { clicked = button; });
            QTest::keyClick(box, Qt::Key(key));
        });
        QVERIFY(!QApplication::activeModalWidget());
        // A box closed by the fallback reject() was not closed through a button, so `clicked`
        // would still be null.
        QVERIFY(clicked);
        QCOMPARE(clicked, ok);
    }

    // The box is centred on the screen, not over the program's active window.
    void centredOnScreenWithAnActiveWindow()
    {
        // A small window in the corner has its centre far from the screen's, so a box placed over
        // it would miss the one-pixel tolerance.
        QWidget window;
        window.setGeometry(10, 10, 200, 150);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        showAndInspect(Messages::kCannotFindDefaultFile, [&](QMessageBox* box) {
            const QRect available = box->screen()->availableGeometry();
            QVERIFY(qAbs(box->frameGeometry().center().x() - available.center().x()) <= 1);
            QVERIFY(qAbs(box->frameGeometry().center().y() - available.center().y()) <= 1);
            QTest::keyClick(box, Qt::Key_Escape);
        });
    }
};

QTEST_MAIN(TestMessages)
#include "tst_messages.moc"
