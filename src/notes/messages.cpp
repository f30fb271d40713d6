#include "notes/messages.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

void showMessage(const QString& text)
{
    // Without a parent the box is centred on the screen, and Qt wraps a long text to at most
    // half the screen's width.
    QMessageBox box;
    box.setWindowTitle(QGuiApplication::applicationDisplayName());
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
