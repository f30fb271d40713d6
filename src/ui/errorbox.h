#pragma once

#include <QString>

// The text of the error box: the failure's text with a full stop appended when its last
// character has a code above that of ".".
QString errorBoxText(const QString& failure);

// Shows a failure that escaped a handler in a modal critical message box captioned with the
// application title, over the active window.
void showErrorBox(const QString& failure);
