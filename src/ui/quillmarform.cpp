#include "ui/quillmarform.h"

#include <QCloseEvent>

// Placeholder until the main window lands.
TQuillmarForm* QuillmarForm = nullptr;

TQuillmarForm::TQuillmarForm(QWidget* parent) : QMainWindow(parent)
{
    QuillmarForm = this;
    setWindowTitle(QStringLiteral("Quillmar"));
    FormCreate();
}

void TQuillmarForm::FormCreate() {}
void TQuillmarForm::FormClose() {}
void TQuillmarForm::closeEvent(QCloseEvent* event) { FormClose(); QMainWindow::closeEvent(event); }
