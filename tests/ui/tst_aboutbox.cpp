/*
 * Checks the about box against its design: the components and their places, the form's settings,
 * how it closes, focus, position on screen and modality, and also the program's pictures. Expected
 * places come from a table in 120 ppi pixels, scaled to the screen the test runs on. Tests that
 * need the box on screen go through execWith, which runs a real modal loop and acts from inside
 * it; checks made there leave only the callback, so results needed later are kept in variables of
 * the test. The tests of the box each build their own, so none depends on another's state.
 */
#include "ui/aboutbox.h"
#include "ui/imagelist_p.h"

#include <QApplication>
#include <QFrame>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <functional>

namespace
{
// The box's design at 120 ppi, in declaration order. Places of the picture box and the labels are
// relative to Panel1; labels take the size of their text, so their width and height are not fixed.
struct Design {
    const char* name;
    const char* kind;
    const char* parent;
    int left, top, width, height;
    const char* text;
    // Where false, width and height are not compared; labelsFitTheirText checks those labels by
    // their size hint instead.
    bool fixedSize;
};
// The order matters: componentsInDeclarationOrder compares by index, with the box's own children
// before those of Panel1.
const Design kComponents[] = {
    {"Panel1", "QFrame", "AboutBox", 10, 10, 346, 198, "", true},
    {"OKButton", "QPushButton", "AboutBox", 148, 219, 80, 41, "OK", true},
    {"ProgramIcon", "QLabel", "Panel1", 10, 10, 80, 70, "", true},
    {"ProductName", "QLabel", "Panel1", 108, 20, 86, 16, "Product Name", false},
    {"Version", "QLabel", "Panel1", 108, 49, 46, 16, "Version", false},
    {"Copyright", "QLabel", "Panel1", 10, 98, 57, 16, "Copyright", false},
    {"Comments", "QLabel", "Panel1", 10, 128, 64, 16, "Comments", false},
};
constexpr int kDesignClientWidth = 367;
constexpr int kDesignClientHeight = 268;

// Height of "0" at this box's resolution: 16 pixels at 120 ppi.
int textHeight(const QWidget& widget)
{
    // At 96 dpi this is 12.8, rounded to 13.
    return qRound(16 * widget.logicalDpiY() / 120.0);
}
// Scales by the rounded text height, not by the ratio of resolutions. At 96 dpi a width of 367
// becomes 367 * 13 / 16 = 298, where 96 / 120 would give 294.
int atScreen(int designValue, const QWidget& widget)
{
    return qRound(designValue * textHeight(widget) / 16.0);
}

// Runs the box modally; whileShown runs inside the modal loop. Should a check fail there, the box
// is closed so that exec() returns.
int execWith(TAboutBox& box, const std::function<void()>& whileShown)
{
    // The timer fires only once exec() has started its event loop. The captured references stay
    // valid because exec() does not return before the box is closed. The result -1 is neither
    // Accepted nor Rejected, so a forced close cannot pass for a proper one.
    QTimer::singleShot(0, &box, [&] {
        whileShown();
        if (box.isVisible())
            box.done(-1);
    });
    return box.exec();
}

// A plain top-level window standing in for the main window.
struct OtherWindow {
    // Must stay the first member: the initializers of edit and button take it as their parent, and
    // members are initialized in declaration order. The window also deletes both when it is
    // destroyed.
    QWidget window;
    QLineEdit* edit = new QLineEdit(&window);
    QPushButton* button = new QPushButton(QStringLiteral("Other"), &window);
    OtherWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(edit);
        layout->addWidget(button);
        window.show();
        window.activateWindow();
        edit->setFocus();
    }
};

// A click delivered as the window system delivers it, so that modality applies to it.
void clickThroughWindowSystem(QWidget& widget)
{
    // windowHandle() is null until the native window exists, so the window must have been shown.
    // The position has to be in window coordinates, hence mapTo.
    QTest::mouseClick(widget.window()->windowHandle(), Qt::LeftButton, {},
                      widget.mapTo(widget.window(), widget.rect().center()));
}

// Each name serves both as the SVG file's base name and as the name passed to compiledPicture.
const char* const kIcons[] = {"cut",         "copy", "paste",   "undo", "redo",    "delete",
                              "new",         "open", "save",    "quit", "preview", "document",
                              "helppointer", "find", "replace", "print"};
} // namespace

class TestAboutBox : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void componentsInDeclarationOrder();
    void componentsAreDesigned_data();
    void componentsAreDesigned();
    void labelsFitTheirText();
    void pictureBoxIsEmpty();
    void fixedClientArea();
    void formSettings();
    void closingGivesItsResult_data();
    void closingGivesItsResult();
    void escapeLeavesItOpen();
    void focusOnOkButtonAndBackAfterwards();
    void hiddenNotDestroyedAndShownAgain();
    void firstShowCentredInWorkArea();
    void laterShowsKeepTheMovedPosition();
    void otherWindowsBlockedWhileShown();
    void picturesLoad_data();
    void picturesLoad();
};

void TestAboutBox::initTestCase()
{
    // As the program does: an application name, no display name.
    QApplication::setApplicationName(QStringLiteral("Quillmar"));
}

void TestAboutBox::componentsInDeclarationOrder()
{
    TAboutBox box;
    const QList<QWidget*> members = {box.Panel1,  box.OKButton,  box.ProgramIcon, box.ProductName,
                                     box.Version, box.Copyright, box.Comments};
    QList<QWidget*> created; // children in creation order, the dialog's own first
    // Only direct children are taken, so the labels come from the second round, through Panel1. A
    // widget too many anywhere in these two levels makes the list differ from members.
    for (QWidget* parent : {static_cast<QWidget*>(&box), static_cast<QWidget*>(box.Panel1)})
        created += parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Comes before the loop so that the index stays within kComponents.
    QCOMPARE(members.size(), qsizetype(std::size(kComponents)));
    QCOMPARE(created, members);
    for (qsizetype i = 0; i < members.size(); ++i) {
        QCOMPARE(members[i]->objectName(), QLatin1String(kComponents[i].name));
        QCOMPARE(members[i]->metaObject()->className(), kComponents[i].kind);
        QCOMPARE(members[i]->parentWidget()->objectName(), QLatin1String(kComponents[i].parent));
    }
}

void TestAboutBox::componentsAreDesigned_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(std::size(kComponents)); ++i)
        QTest::newRow(kComponents[i].name) << i;
}

void TestAboutBox::componentsAreDesigned()
{
    QFETCH(int, index);
    const Design& design = kComponents[index];
    TAboutBox box;
    // Searches all levels, so it finds the labels inside Panel1 as well.
    auto* widget = box.findChild<QWidget*>(QLatin1String(design.name));
    QVERIFY(widget);
    // pos() is relative to the parent, as the table is. At 96 dpi OKButton's 148, 219 becomes 120,
    // 178.
    QCOMPARE(widget->pos(), QPoint(atScreen(design.left, box), atScreen(design.top, box)));
    if (design.fixedSize)
        QCOMPARE(widget->size(), QSize(atScreen(design.width, box), atScreen(design.height, box)));
    if (auto* label = qobject_cast<QLabel*>(widget))
        QCOMPARE(label->text(), QLatin1String(design.text));
    if (auto* button = qobject_cast<QPushButton*>(widget))
        QCOMPARE(button->text(), QLatin1String(design.text));
    // Every component inherits the box's font.
    QCOMPARE(widget->font(), box.font());
}

void TestAboutBox::labelsFitTheirText()
{
    TAboutBox box;
    for (QLabel* label : {box.ProductName, box.Version, box.Copyright, box.Comments}) {
        QCOMPARE(label->size(), label->sizeHint());
        QVERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(label->text()),
                 qPrintable(label->objectName()));
        // Both rectangles are in Panel1's coordinates; contentsRect leaves out the frame, so a
        // label may not run into the border either.
        QVERIFY2(box.Panel1->contentsRect().contains(label->geometry()),
                 qPrintable(label->objectName()));
    }
    QVERIFY(box.Comments->wordWrap());
    QVERIFY(!box.ProductName->wordWrap());
}

void TestAboutBox::pictureBoxIsEmpty()
{
    TAboutBox box;
    // A QLabel can show a pixmap, a text, a movie or a picture, so emptiness takes all four
    // checks.
    QVERIFY(box.ProgramIcon->pixmap().isNull());
    QVERIFY(box.ProgramIcon->text().isEmpty());
    QVERIFY(!box.ProgramIcon->movie());
    QVERIFY(box.ProgramIcon->picture().isNull());
}

void TestAboutBox::fixedClientArea()
{
    TAboutBox box;
    const QSize expected(atScreen(kDesignClientWidth, box), atScreen(kDesignClientHeight, box));
    QCOMPARE(box.size(), expected);
    // Equal minimum and maximum sizes are what keeps the user from resizing the box.
    QCOMPARE(box.minimumSize(), expected);
    QCOMPARE(box.maximumSize(), expected);
    // Literal numbers, because expected comes from atScreen and would share any error in it.
    if (box.logicalDpiY() == 96) // "0" is 13 pixels high: 367 x 268 scaled by 13/16
        QCOMPARE(box.size(), QSize(298, 218));
    const Qt::WindowFlags flags = box.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!box.isSizeGripEnabled());
}

void TestAboutBox::formSettings()
{
    TAboutBox box;
    QCOMPARE(box.objectName(), QStringLiteral("AboutBox"));
    QCOMPARE(box.windowTitle(), QStringLiteral("About"));
    // Creates the native window without showing the box; windowHandle() would be null otherwise,
    // and isHidden() below must still hold.
    box.winId();
    QCOMPARE(box.windowHandle()->title(), QStringLiteral("About"));
    QCOMPARE(box.windowModality(), Qt::ApplicationModal);
    QVERIFY(box.isHidden());
    QVERIFY(!box.parent());
    QCOMPARE(box.palette().color(QPalette::Window), box.palette().color(QPalette::Button));
    QCOMPARE(box.Panel1->frameStyle(), int(QFrame::Panel | QFrame::Sunken));
    // The font is 14 pixels at 120 ppi and is scaled by the resolution directly, not through
    // textHeight: 11.2, so 11 pixels, at 96 dpi.
    QCOMPARE(box.font().pixelSize(), qRound(14 * box.logicalDpiY() / 120.0));
    QVERIFY(box.OKButton->isDefault());
    QVERIFY(box.OKButton->autoDefault());
    QVERIFY(!AboutBox); // set by the program's main, not by the constructor
}

void TestAboutBox::closingGivesItsResult_data()
{
    QTest::addColumn<std::function<void(TAboutBox&)>>("closeIt");
    QTest::addColumn<int>("result");
    using Act = std::function<void(TAboutBox&)>;
    QTest::newRow("click OK") << Act([](TAboutBox& b) {
        QTest::mouseClick(b.OKButton, Qt::LeftButton);
    }) << int(QDialog::Accepted);
    // Sent to the dialog and not to the button, so it works only through the default button.
    QTest::newRow("Return") << Act([](TAboutBox& b) { QTest::keyClick(&b, Qt::Key_Return); })
                            << int(QDialog::Accepted);
    QTest::newRow("keypad Enter") << Act([](TAboutBox& b) {
        QTest::keyClick(&b, Qt::Key_Enter, Qt::KeypadModifier);
    }) << int(QDialog::Accepted);
    QTest::newRow("Space on OK") << Act([](TAboutBox& b) {
        QTest::keyClick(b.OKButton, Qt::Key_Space);
    }) << int(QDialog::Accepted);
    QTest::newRow("close button") << Act([](TAboutBox& b) { b.close(); }) << int(QDialog::Rejected);
}

void TestAboutBox::closingGivesItsResult()
{
    QFETCH(std::function<void(TAboutBox&)>, closeIt);
    QFETCH(int, result);
    TAboutBox box;
    // If closeIt leaves the box open, execWith ends it with -1 and the comparison fails instead of
    // the test hanging.
    QCOMPARE(execWith(box, [&] { closeIt(box); }), result);
    QVERIFY(box.isHidden());
}

void TestAboutBox::escapeLeavesItOpen()
{
    TAboutBox box;
    bool openAfterEscape = false;
    const int result = execWith(box, [&] {
        // Tried on the button and on the dialog itself, so that neither way of receiving the key
        // closes the box.
        QTest::keyClick(box.OKButton, Qt::Key_Escape);
        QTest::keyClick(&box, Qt::Key_Escape);
        // Lets a close that was only queued take effect before visibility is read.
        QCoreApplication::processEvents();
        openAfterEscape = box.isVisible();
        // The box is closed by OK, so a result of Accepted also shows that Escape did not end the
        // loop first.
        QTest::mouseClick(box.OKButton, Qt::LeftButton);
    });
    QVERIFY(openAfterEscape);
    QCOMPARE(result, int(QDialog::Accepted));
}

void TestAboutBox::focusOnOkButtonAndBackAfterwards()
{
    OtherWindow other;
    QVERIFY(QTest::qWaitForWindowActive(&other.window));
    QCOMPARE(QApplication::focusWidget(), other.edit);
    TAboutBox box;
    execWith(box, [&] {
        QVERIFY(QTest::qWaitForWindowActive(&box));
        // Waits, since the focus may arrive only after the window has become active.
        QTRY_COMPARE(QApplication::focusWidget(), box.OKButton);
        box.accept();
    });
    // The window system activates the other window again; it keeps the focus where it was.
    QCOMPARE(other.window.focusWidget(), other.edit);
    // If no window has become active by itself, focusWidget() of the application would stay null
    // and the check below would time out.
    if (!QApplication::activeWindow())
        other.window.activateWindow();
    QTRY_COMPARE(QApplication::focusWidget(), other.edit);
}

void TestAboutBox::hiddenNotDestroyedAndShownAgain()
{
    // The QPointer becomes null if the box is deleted, which is what the check after the first
    // close relies on.
    QPointer<TAboutBox> box = new TAboutBox;
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    QCOMPARE(execWith(*box, [&] { box->close(); }), int(QDialog::Rejected));
    // Carries out any pending deleteLater() now; otherwise a box already marked for deletion would
    // still look alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(box);
    QVERIFY(box->isHidden());
    // The second run must give its own result, Accepted, and not the Rejected left from the first.
    QCOMPARE(execWith(*box, [&] { QTest::keyClick(box, Qt::Key_Return); }), int(QDialog::Accepted));
    delete box;
}

void TestAboutBox::firstShowCentredInWorkArea()
{
    OtherWindow mainWindow; // the About command runs from the active main window
    QVERIFY(QTest::qWaitForWindowActive(&mainWindow.window));
    TAboutBox box;
    // Read while the box is on screen and compared after exec() has returned.
    QRect shownAt;
    execWith(box, [&] {
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        shownAt = box.frameGeometry();
    });
    // QRect::center() rounds to whole pixels, so a small difference is allowed: the sum of both
    // distances may be 2, so 1, 1 passes and 2, 1 does not.
    const QPoint offCentre = shownAt.center() - box.screen()->availableGeometry().center();
    QVERIFY2(
        offCentre.manhattanLength() <= 2,
        qPrintable(QStringLiteral("off centre by %1, %2").arg(offCentre.x()).arg(offCentre.y())));
}

void TestAboutBox::laterShowsKeepTheMovedPosition()
{
    TAboutBox box;
    // A spot near the corner of the work area, so that centring the box again on the second show
    // would be noticed.
    const QPoint moved = box.screen()->availableGeometry().topLeft() + QPoint(37, 23);
    execWith(box, [&] {
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // As a drag by the title bar does: the window system moves the window.
        box.windowHandle()->setFramePosition(moved);
        // The window system may move the window with a delay, so the box must not be closed before
        // the new position has arrived.
        QTRY_COMPARE(box.pos(), moved);
        box.close();
    });
    QPoint shownAgainAt;
    execWith(box, [&] {
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        shownAgainAt = box.pos();
    });
    QCOMPARE(shownAgainAt, moved);
}

void TestAboutBox::otherWindowsBlockedWhileShown()
{
    OtherWindow other;
    QVERIFY(QTest::qWaitForWindowExposed(&other.window));
    QSignalSpy clicks(other.button, &QPushButton::clicked);
    TAboutBox box;
    execWith(box, [&] {
        QCOMPARE(QApplication::activeModalWidget(), &box);
        clickThroughWindowSystem(*other.button);
        QCOMPARE(clicks.count(), 0);
        box.accept();
    });
    QVERIFY(!QApplication::activeModalWidget());
    // Also shows that the click hits the button, so the count of 0 before was due to the modal box
    // and not to a wrong position.
    clickThroughWindowSystem(*other.button); // the same click works once the box is gone
    QCOMPARE(clicks.count(), 1);
}

void TestAboutBox::picturesLoad_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("designSize");
    QTest::addColumn<QList<int>>("sides");
    for (const char* name : kIcons)
        QTest::newRow(name) << QString::fromLatin1(name) << 16 << QList<int>{16, 32};
    // The one picture drawn on a 32 by 32 view box, and with six sizes instead of two.
    QTest::newRow("quillmar") << QStringLiteral("quillmar") << 32
                              << QList<int>{16, 24, 32, 48, 64, 128};
}

void TestAboutBox::picturesLoad()
{
    QFETCH(QString, name);
    QFETCH(int, designSize);
    QFETCH(QList<int>, sides);
    // QUILLMAR_ICONS_DIR must be a string literal, because it is joined to the file pattern at
    // compile time.
    QSvgRenderer renderer(QStringLiteral(QUILLMAR_ICONS_DIR "/%1.svg").arg(name));
    QVERIFY(renderer.isValid());
    QCOMPARE(renderer.viewBox(), QRect(0, 0, designSize, designSize));
    // The compiled renderings: every size is there, so none is scaled from another.
    const QIcon icon = compiledPicture(name, sides);
    QList<QSize> sizes;
    for (const int side : sides)
        sizes.append(QSize(side, side));
    // Compares the order too, so sides has to list the sizes as the icon reports them.
    QCOMPARE(icon.availableSizes(), sizes);
    for (const int side : sides) {
        // ARGB32 gives the pixels a known format with an alpha channel, whatever format the pixmap
        // had.
        const QImage image = icon.pixmap(side).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(side, side));
        int painted = 0;
        int clear = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const int alpha = qAlpha(image.pixel(x, y));
                // Pixels with an alpha from 1 to 127, such as faint smooth edges, count as neither
                // painted nor clear.
                painted += alpha >= 128;
                clear += alpha == 0;
            }
        }
        // A picture that shows something on a transparent background.
        QVERIFY2(painted >= side * side / 10, qPrintable(QString::number(painted)));
        // Both counts need about a tenth of the area: 25 of 256 pixels at side 16, 1638 of 16384
        // at side 128. An empty picture fails the first check, a fully opaque one this.
        QVERIFY2(clear >= side * side / 10, qPrintable(QString::number(clear)));
    }
}

QTEST_MAIN(TestAboutBox)
#include "tst_aboutbox.moc"
