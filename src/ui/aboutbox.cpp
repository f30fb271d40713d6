#include "ui/aboutbox.h"

// Placeholder until the About box lands.
TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) { setWindowTitle(QStringLiteral("About")); }
