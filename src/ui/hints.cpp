#include "ui/hints.h"

#include <QMainWindow>

// Placeholder until the hints land.
HintController::HintController(QMainWindow& window, QStatusBar&, QToolBar&) : QObject(&window) {}
