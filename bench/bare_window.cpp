// The reference for the start-up benchmark: Qt's own main window with a plain-text editor and
// nothing else, loading the same note beside its executable.
#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QPlainTextEdit>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    auto* editor = new QPlainTextEdit(&window);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    window.setCentralWidget(editor);
    QFile note(QCoreApplication::applicationDirPath() + QStringLiteral("/Quillmar.txt"));
    if (note.open(QIODevice::ReadOnly))
        editor->setPlainText(QString::fromUtf8(note.readAll()));
    window.resize(400, 450);
    window.show();
    return app.exec();
}
