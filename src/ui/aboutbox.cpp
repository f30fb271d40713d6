#include "ui/aboutbox.h"

#include "notes/boxframe.h"
#include "ui/scaling_p.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

TAboutBox* AboutBox = nullptr;

namespace
{
// The box is designed at 120 ppi with a font whose "0" is 16 pixels high.
constexpr int kDesignTextHeight = 16;
constexpr int kDesignFontHeight = 14;
} // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    setWindowModality(Qt::ApplicationModal);

    const qreal ppi = logicalDpiY();
    const int textHeight = Scaling::fontHeight(kDesignTextHeight, ppi);
    const auto px = [textHeight](int value) {
        return Scaling::scaled(value, textHeight, kDesignTextHeight);
    };
    // Positions on the form are in its client area, below a title bar of the box's own if any.
    const auto place = [&](QWidget* widget, int left, int top, int width, int height) {
        const QPoint origin = widget->parentWidget() == this ? contentsRect().topLeft() : QPoint();
        widget->setGeometry(origin.x() + px(left), origin.y() + px(top),
                            Scaling::scaledExtent(left, width, textHeight, kDesignTextHeight),
                            Scaling::scaledExtent(top, height, textHeight, kDesignTextHeight));
    };

    QPalette buttonFace = palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        buttonFace.setBrush(group, QPalette::Window, buttonFace.brush(group, QPalette::Button));
    setPalette(buttonFace);

    // "MS Sans Serif" stands for the platform's sans-serif UI font; every component inherits it.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(Scaling::fontHeight(kDesignFontHeight, ppi));
    setFont(font);

    // Fixed size, not resizable, no minimise or maximise; the title bar has a close button.
    BoxFrame::apply(this);

    setFixedSize(QSize(px(367), px(268)).grownBy(contentsMargins()));

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAccessibleName(QStringLiteral("Program information"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    place(Panel1, 10, 10, 346, 198);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    OKButton->setAutoDefault(true);
    place(OKButton, 148, 219, 80, 41);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setAccessibleName(QStringLiteral("Program icon"));
    place(ProgramIcon, 10, 10, 80, 70);

    // The labels size themselves to their text at their designed places.
    const auto label = [&](const QString& name, const QString& text, int left, int top) {
        auto* widget = new QLabel(text, Panel1);
        widget->setObjectName(name);
        widget->move(px(left), px(top));
        return widget;
    };
    ProductName = label(QStringLiteral("ProductName"), QStringLiteral("Product Name"), 108, 20);
    Version = label(QStringLiteral("Version"), QStringLiteral("Version"), 108, 49);
    Copyright = label(QStringLiteral("Copyright"), QStringLiteral("Copyright"), 10, 98);
    Comments = label(QStringLiteral("Comments"), QStringLiteral("Comments"), 10, 128);
    Comments->setWordWrap(true);
    for (QLabel* text : {ProductName, Version, Copyright, Comments})
        text->adjustSize();

    OKButton->setFocus();
}

void TAboutBox::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TAboutBox::showEvent(QShowEvent* event)
{
    // QDialog would centre the box again on every showing; centre it once and then leave it
    // where the user last had it. Placing it marks the position as explicit, so QDialog keeps it.
    if (!m_placed && !event->spontaneous()) {
        m_placed = true;
        const QWidget* active = QApplication::activeWindow();
        const QScreen* target = active ? active->screen() : screen();
        // The frame is known only once a window is mapped; until then borrow that of the active
        // window, which the same window manager decorates alike.
        QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
        if (frame.isNull() && active && active != this && active->windowHandle())
            frame = active->windowHandle()->frameMargins();
        QRect outer(QPoint(), size().grownBy(frame));
        outer.moveCenter(target->availableGeometry().center());
        // The client area's geometry is placed alike on every platform, mapped or not.
        setGeometry(outer - frame);
    }
    QDialog::showEvent(event);
}
