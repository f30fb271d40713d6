#pragma once

#include <QDialog>

// The About box.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
};

// The About box, created hidden at start-up after the main window.
extern TAboutBox* AboutBox;
