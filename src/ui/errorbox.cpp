#include "ui/errorbox.h"

// Placeholder until the error box lands.
QString errorBoxText(const QString& failure) { return failure; }
void showErrorBox(const QString&) {}
