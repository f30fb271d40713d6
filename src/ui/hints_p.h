#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QAction;
class QMainWindow;
class QStatusBar;
class QToolBar;
class QToolButton;

// Status-bar hints and toolbar tooltips of the main window.
//
// The status bar shows one text, the application hint: the long hint (status tip) of the control
// under the pointer, or of the menu or item highlighted while a menu is open. Nothing else writes
// to it; Qt's own status tips are swallowed. Tooltips show over toolbar buttons only, driven by
// timers of their own: one opens 500 ms after the pointer comes to rest on a button and closes
// after 2500 ms, when the pointer leaves the button, or at a key press, mouse click or command.
class HintController : public QObject
{
    Q_OBJECT
public:
    HintController(QMainWindow& window, QStatusBar& statusBar, QToolBar& toolBar);
    ~HintController() override;

    // The tooltip of a command: its short hint, then " (shortcut)" when it has a shortcut.
    static QString toolTipText(const QAction& action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool inWindow(QObject* object) const;
    QToolButton* toolBarButton(QWidget* widget) const;
    void setHint(const QString& hint);
    void updateFromPointer();
    void pointAt(QToolButton* button);
    bool tipOpen() const { return m_displayTimer.isActive(); }
    void showTip();
    void closeTip();
    void dismissTip();

    QMainWindow& m_window;
    QPointer<QStatusBar> m_statusBar;
    QPointer<QToolBar> m_toolBar;
    // The toolbar button under the pointer, and whether its tooltip was closed during this stay.
    QPointer<QToolButton> m_tipButton;
    bool m_tipDismissed = false;
    // Runs the pointer lookup once the events of a pointer move have all been delivered.
    QTimer m_pointerUpdate;
    QTimer m_wakeTimer;
    QTimer m_displayTimer;
};
