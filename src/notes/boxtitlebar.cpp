#include "notes/boxtitlebar_p.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QWindow>

BoxTitleBar::BoxTitleBar(QWidget* box)
    : QWidget(box), m_box(box), m_title(new QLabel(box->windowTitle(), this)),
      m_closeButton(new QToolButton(this))
{
    setObjectName(QStringLiteral("BoxTitleBar"));
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    // A long title is cut at the bar's end rather than widening the box.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    m_closeButton->setObjectName(QStringLiteral("BoxCloseButton"));
    m_closeButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton, nullptr, this));
    m_closeButton->setToolTip(tr("Close"));
    m_closeButton->setAccessibleName(tr("Close"));
    m_closeButton->setAutoRaise(true);
    // Keys stay with the box's own controls (Enter, Esc and Tab act as without this bar).
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    connect(m_closeButton, &QToolButton::clicked, box, &QWidget::close);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 2, 2, 2);
    layout->addWidget(m_title, 1);
    layout->addWidget(m_closeButton);

    setGeometry(0, 0, box->width(), sizeHint().height());
    box->installEventFilter(this);
}

bool BoxTitleBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_box) {
        if (event->type() == QEvent::Resize)
            resize(m_box->width(), height());
        else if (event->type() == QEvent::WindowTitleChange)
            m_title->setText(m_box->windowTitle());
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
    QWindow* window = m_box->windowHandle();
    if (window && window->startSystemMove())
        return;
    m_grab = event->globalPosition().toPoint() - m_box->pos();
}

void BoxTitleBar::mouseMoveEvent(QMouseEvent* event)
{
    if (m_grab && event->buttons().testFlag(Qt::LeftButton))
        m_box->move(event->globalPosition().toPoint() - *m_grab);
    else
        QWidget::mouseMoveEvent(event);
}

void BoxTitleBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_grab.reset();
    QWidget::mouseReleaseEvent(event);
}

void BoxTitleBar::paintEvent(QPaintEvent*)
{
    // A shade darker than the box, darker still while the box is active, with a line below.
    QPainter painter(this);
    const QColor face = palette().color(QPalette::Window);
    painter.fillRect(rect(), face.darker(m_box->isActiveWindow() ? 118 : 106));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, height() - 1, width() - 1, height() - 1);
}
