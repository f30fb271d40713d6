#pragma once

#include <QObject>

class QMainWindow;
class QStatusBar;
class QToolBar;

// Status-bar hints and toolbar tooltips of the main window.
class HintController : public QObject {
    Q_OBJECT
public:
    HintController(QMainWindow& window, QStatusBar& statusBar, QToolBar& toolBar);
};
