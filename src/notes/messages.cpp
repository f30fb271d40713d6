#include "notes/messages.h"

// Placeholder until the messages land.
void showMessage(const QString&) {}
