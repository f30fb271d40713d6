#include "ui/errorbox.h"

#include "notes/boxframe.h"

#include <QApplication>
#include <QMessageBox>

QString errorBoxText(const QString& failure)
{
    if (!failure.isEmpty() && failure.back() > u'.')
        return failure + u'.';
    return failure;
}

void showErrorBox(const QString& failure)
{
    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(),
                    errorBoxText(failure), QMessageBox::Ok, QApplication::activeWindow());
    BoxFrame::apply(&box);
    box.exec();
}
