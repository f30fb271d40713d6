#include "ui/aboutbox.h"
#include "ui/quillmarform.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmar"));
    new TQuillmarForm;
    AboutBox = new TAboutBox;
    QuillmarForm->show();
    QApplication::exec();
    delete AboutBox;
    delete QuillmarForm;
    return 0;
}
