#include "ui/hints_p.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace
{
constexpr int kTipWakeDelayMs = 500;
constexpr int kTipDisplayTimeMs = 2500;

// Closes Qt's tooltip at once: QToolTip::hideText() leaves it on screen for another 300 ms.
void hideToolTipNow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel"))
            widget->hide();
}
} // namespace

HintController::HintController(QMainWindow& window, QStatusBar& statusBar, QToolBar& toolBar)
    : QObject(&window), m_window(window), m_statusBar(&statusBar), m_toolBar(&toolBar)
{
    // Qt has no idle hook: the pointer is looked up once all events of a move are delivered,
    // which also lets Qt's tooltip label finish its own reaction to the move first.
    m_pointerUpdate.setSingleShot(true);
    m_pointerUpdate.setInterval(0);
    connect(&m_pointerUpdate, &QTimer::timeout, this, &HintController::updateFromPointer);
    m_wakeTimer.setSingleShot(true);
    m_wakeTimer.setInterval(kTipWakeDelayMs);
    connect(&m_wakeTimer, &QTimer::timeout, this, &HintController::showTip);
    m_displayTimer.setSingleShot(true);
    m_displayTimer.setInterval(kTipDisplayTimeMs);
    connect(&m_displayTimer, &QTimer::timeout, this, [this] {
        hideToolTipNow();
        m_tipDismissed = true;
    });

    for (QMenu* menu : window.findChildren<QMenu*>()) {
        // An opened menu shows its own hint until an item is highlighted.
        connect(menu, &QMenu::aboutToShow, this,
                [this, menu] { setHint(menu->menuAction()->statusTip()); });
        // QMenu also relays the hovering of its actions elsewhere (toolbar buttons): only its
        // own highlighted items count.
        connect(menu, &QMenu::hovered, this, [this, menu](QAction* action) {
            if (menu->isVisible())
                setHint(action->statusTip());
        });
        connect(menu, &QMenu::aboutToHide, this, [this] { setHint({}); });
    }
    for (QAction* action : window.findChildren<QAction*>())
        connect(action, &QAction::triggered, this, &HintController::dismissTip);
    for (QAction* action : toolBar.actions()) {
        auto* button = qobject_cast<QToolButton*>(toolBar.widgetForAction(action));
        if (!button)
            continue;
        // The button copies the action's tooltip whenever the action changes, and
        // QAction::changed comes after that copy: put the full form back then.
        const auto keepToolTip = [button, action] { button->setToolTip(toolTipText(*action)); };
        keepToolTip();
        connect(action, &QAction::changed, button, keepToolTip);
    }
    statusBar.clearMessage();
    qApp->installEventFilter(this);
}

HintController::~HintController()
{
    qApp->removeEventFilter(this);
    closeTip();
}

QString HintController::toolTipText(const QAction& action)
{
    const QKeySequence shortcut = action.shortcut();
    if (shortcut.isEmpty())
        return action.toolTip();
    return u"%1 (%2)"_s.arg(action.toolTip(), shortcut.toString(QKeySequence::NativeText));
}

bool HintController::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::HoverMove:
    case QEvent::Enter:
    case QEvent::Leave:
        // Disabled controls get these too (before they ignore them), so they count as well.
        if (inWindow(watched))
            m_pointerUpdate.start();
        break;
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        dismissTip();
        break;
    case QEvent::StatusTip: // the status bar has one writer: this controller
    case QEvent::ToolTip:   // tooltips come from the timers here, on toolbar buttons only
        return inWindow(watched);
    default:
        break;
    }
    return false;
}

bool HintController::inWindow(QObject* object) const
{
    return object->isWidgetType() && static_cast<QWidget*>(object)->window() == &m_window;
}

QToolButton* HintController::toolBarButton(QWidget* widget) const
{
    auto* button = qobject_cast<QToolButton*>(widget);
    const bool isCommandButton =
        button && m_toolBar && button->parentWidget() == m_toolBar && button->defaultAction();
    return isCommandButton ? button : nullptr;
}

void HintController::setHint(const QString& hint)
{
    if (m_statusBar && m_statusBar->currentMessage() != hint)
        m_statusBar->showMessage(hint);
}

void HintController::updateFromPointer()
{
    // An open menu holds the hint until it closes.
    if (QApplication::activePopupWidget())
        return;
    QWidget* under = QApplication::widgetAt(QCursor::pos());
    if (under && under->window() != &m_window)
        under = nullptr;
    QString hint;
    for (QWidget* w = under; w && hint.isEmpty(); w = w->isWindow() ? nullptr : w->parentWidget())
        hint = w->statusTip();
    setHint(hint);
    pointAt(toolBarButton(under));
}

void HintController::pointAt(QToolButton* button)
{
    if (button == m_tipButton) {
        // Still on the same button: it has not come to rest yet.
        if (button && !tipOpen() && !m_tipDismissed)
            m_wakeTimer.start();
        return;
    }
    const bool fromOpenTip = tipOpen();
    closeTip();
    m_tipButton = button;
    m_tipDismissed = false;
    if (!button)
        return;
    if (fromOpenTip)
        showTip();
    else
        m_wakeTimer.start();
}

void HintController::showTip()
{
    QAction* action = m_tipButton ? m_tipButton->defaultAction() : nullptr;
    if (!action)
        return;
    // Qt places the tip below the given pointer position.
    QToolTip::showText(QCursor::pos(), toolTipText(*action), m_tipButton);
    m_displayTimer.start();
}

void HintController::closeTip()
{
    m_wakeTimer.stop();
    if (tipOpen()) {
        m_displayTimer.stop();
        hideToolTipNow();
    }
}

void HintController::dismissTip()
{
    closeTip();
    m_tipDismissed = true;
}
