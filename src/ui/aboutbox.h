#pragma once

#include <QDialog>

class QFrame;
class QKeyEvent;
class QLabel;
class QPushButton;
class QShowEvent;

// The About box: a fixed-size modal dialog with an empty picture box and four placeholder texts.
// It is created once, hidden, and shown with exec(); closing it only hides it.
class TAboutBox : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    QFrame* Panel1 = nullptr;
    QPushButton* OKButton = nullptr;
    QLabel* ProgramIcon = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    QLabel* Copyright = nullptr;
    QLabel* Comments = nullptr;

protected:
    // Escape does nothing: the box has no cancel button.
    void keyPressEvent(QKeyEvent* event) override;
    // Centres the box in the work area on its first showing only.
    void showEvent(QShowEvent* event) override;

private:
    bool m_placed = false;
};

// The About box, created hidden at start-up after the main window.
extern TAboutBox* AboutBox;
