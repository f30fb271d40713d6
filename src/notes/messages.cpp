#include "notes/messages.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace
{
// A parentless dialog is placed over its transient parent when the platform gives it one;
// the program's messages are always centred on the screen.
class ScreenCentredMessageBox : public QMessageBox
{
protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event); // sets the final size (text wrapped to half the screen)
        QRect frame = frameGeometry();
        frame.moveCenter(screen()->availableGeometry().center());
        move(frame.topLeft());
    }
};
} // namespace

void showMessage(const QString& text)
{
    ScreenCentredMessageBox box;
    box.setWindowTitle(QGuiApplication::applicationDisplayName());
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
