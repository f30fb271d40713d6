#include "notes/boxframe.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;
using BoxFrame::Kind;

Q_DECLARE_METATYPE(BoxFrame::Kind)

class TestBoxFrame : public QObject
{
    Q_OBJECT

    // A message box as the program shows one: one OK button, default and escape.
    static void setUpMessage(QMessageBox& box, const QString& text)
    {
        box.setWindowTitle(u"Quillmar"_s);
        box.setText(text);
        QPushButton* ok = box.addButton(QMessageBox::Ok);
        box.setDefaultButton(ok);
        box.setEscapeButton(ok);
    }

    static QWidget* titleBar(const QWidget& box)
    {
        return box.findChild<QWidget*>(u"BoxTitleBar"_s, Qt::FindDirectChildrenOnly);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The platform of the tests draws no frames: the window system's kind stands for X11.
        QCOMPARE(BoxFrame::forPlatform(), Kind::WindowSystem);
    }

    void closeButtonOnly_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("window system") << Kind::WindowSystem;
        QTest::newRow("own") << Kind::Own;
    }
    void closeButtonOnly()
    {
        QFETCH(Kind, kind);
        QMessageBox box;
        setUpMessage(box, u"    I/O error   "_s);
        // QMessageBox makes itself a plain dialog again when its modality is set; the frame
        // comes after.
        box.setWindowModality(Qt::ApplicationModal);
        BoxFrame::apply(&box, kind);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        const Qt::WindowFlags flags = box.windowHandle()->flags();
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(box.windowType(), Qt::Dialog);
        QCOMPARE(box.minimumSize(), box.maximumSize());
        if (kind == Kind::WindowSystem) {
            QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
            QVERIFY(flags.testFlag(Qt::WindowTitleHint));
            QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
            QVERIFY(!flags.testFlag(Qt::FramelessWindowHint));
            QVERIFY(!titleBar(box));
        } else {
            QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
            QWidget* bar = titleBar(box);
            QVERIFY(bar);
            QVERIFY(bar->isVisible());
            QCOMPARE(bar->geometry(), QRect(0, 0, box.width(), bar->height()));
            QCOMPARE(box.contentsRect().top(), bar->height());
        }
    }

    // The title bar of its own sits above the box's client area, which keeps its designed size:
    // a laid-out message box and a fixed-size dialog placed by hand alike.
    void ownTitleBarKeepsTheClientArea()
    {
        QMessageBox plain;
        QMessageBox own;
        for (QMessageBox* box : {&plain, &own})
            setUpMessage(*box, u"    I/O error: Cannot save the file!   "_s);
        BoxFrame::apply(&plain, Kind::WindowSystem);
        BoxFrame::apply(&own, Kind::Own);
        plain.show();
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        const int bar = titleBar(own)->height();
        QVERIFY(bar > 0);
        QCOMPARE(own.contentsRect(), QRect(QPoint(0, bar), plain.size()));
        QCOMPARE(own.size(), plain.size() + QSize(0, bar));
        auto* label = own.findChild<QLabel*>(u"qt_msgbox_label"_s);
        QVERIFY(label->geometry().top() >= bar);
        QCOMPARE(label->size(), plain.findChild<QLabel*>(u"qt_msgbox_label"_s)->size());

        // A longer text widens the box, and the bar with it; a new title shows at once.
        own.setText(u"word "_s.repeated(40));
        own.setWindowTitle(u"About"_s);
        QTRY_COMPARE(titleBar(own)->width(), own.width());
        QVERIFY(titleBar(own)->findChild<QLabel*>()->text() == u"About"_s);
    }

    // The bar's close button closes the box as the window's close button does: a message box
    // with its escape button, a dialog rejected. Keys still go to the box's own buttons.
    void closeButtonClosesTheBox()
    {
        QMessageBox message;
        setUpMessage(message, u"    I/O error   "_s);
        BoxFrame::apply(&message, Kind::Own);
        auto* close = message.findChild<QToolButton*>(u"BoxCloseButton"_s);
        QVERIFY(close);
        QCOMPARE(close->focusPolicy(), Qt::NoFocus);
        QTimer::singleShot(0, close, &QToolButton::click);
        message.exec();
        QCOMPARE(message.clickedButton(), message.escapeButton());

        QDialog dialog;
        BoxFrame::apply(&dialog, Kind::Own);
        QTimer::singleShot(0, dialog.findChild<QToolButton*>(u"BoxCloseButton"_s),
                           &QToolButton::click);
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));

        // Enter still reaches the default button.
        QTimer::singleShot(0, &message, [&] { QTest::keyClick(&message, Qt::Key_Return); });
        message.exec();
        QCOMPARE(message.clickedButton(), message.defaultButton());
    }

    // Where the window system does not move the box (as here), dragging the bar moves it.
    void draggingTheBarMovesTheBox()
    {
        QDialog box;
        box.setFixedSize(300, 200);
        BoxFrame::apply(&box, Kind::Own);
        box.move(100, 100);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QWidget* bar = titleBar(box);
        const QPoint start = box.pos();
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(40, 5));
        QTest::mouseMove(bar, QPoint(70, 25));
        QTRY_COMPARE(box.pos(), start + QPoint(30, 20));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(70, 25));
    }
};

QTEST_MAIN(TestBoxFrame)
#include "tst_boxframe.moc"
