#include "notes/boxtitlebar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QWindow>

BoxTitleBar::BoxTitleBar(QWidget* box)
    : QWidget(box), box(box), title(new QLabel(box->windowTitle(), this)),
      closeButton(new QToolButton(this))
{
    setObjectName(QStringLiteral("BoxTitleBar"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    // A long title is cut at the bar's end rather than widening the box.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    closeButton->setObjectName(QStringLiteral("BoxCloseButton"));
    closeButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton, nullptr, this));
    closeButton->setToolTip(tr("Close"));
    closeButton->setAccessibleName(tr("Close"));
    closeButton->setAutoRaise(true);
    // Keys stay with the box's own controls (Enter, Esc and Tab act as without this bar).
    closeButton->setFocusPolicy(Qt::NoFocus);
    connect(closeButton, &QToolButton::clicked, box, &QWidget::close);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 2, 2, 2);
    layout->addWidget(title, 1);
    layout->addWidget(closeButton);

    setGeometry(0, 0, box->width(), sizeHint().height());
    box->installEventFilter(this);
}

bool BoxTitleBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == box) {
        if (event->type() == QEvent::Resize)
            resize(box->width(), height());
        else if (event->type() == QEvent::WindowTitleChange)
            title->setText(box->windowTitle());
        else if (event->type() == QEvent::ActivationChange)
            update();
    }
    return QWidget::eventFilter(watched, event);
}

void BoxTitleBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The window system moves the box where it offers to (it must on Wayland, where a program
    // cannot place its windows); elsewhere the bar moves the box as the pointer goes.
    QWindow* window = box->windowHandle();
    if (window && window->startSystemMove())
        return;
    grab = event->globalPosition().toPoint() - box->pos();
}

void BoxTitleBar::mouseMoveEvent(QMouseEvent* event)
{
    if (grab && event->buttons().testFlag(Qt::LeftButton))
        box->move(event->globalPosition().toPoint() - *grab);
    else
        QWidget::mouseMoveEvent(event);
}

void BoxTitleBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        grab.reset();
    QWidget::mouseReleaseEvent(event);
}

void BoxTitleBar::paintEvent(QPaintEvent*)
{
    // A shade darker than the box, darker still while the box is active, with a line below.
    QPainter painter(this);
    const QColor face = palette().color(QPalette::Window);
    painter.fillRect(rect(), face.darker(box->isActiveWindow() ? 118 : 106));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, height() - 1, width() - 1, height() - 1);
}
