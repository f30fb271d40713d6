#pragma once

#include <QFileDialog>
#include <QObject>
#include <QString>

// A file dialog as a component of its window: it holds the dialog's settings and the path chosen
// last, and builds Qt's own QFileDialog only while the dialog is shown. A QFileDialog kept hidden
// would go on watching the folder it showed last and reading every file there on each change.
class FileDialog : public QObject
{
    Q_OBJECT
public:
    explicit FileDialog(QWidget* window);

    QFileDialog::Options options() const { return dialogOptions; }
    void setOptions(QFileDialog::Options options) { dialogOptions = options; }
    QFileDialog::AcceptMode acceptMode() const { return mode; }
    void setAcceptMode(QFileDialog::AcceptMode acceptMode) { mode = acceptMode; }
    QFileDialog::FileMode fileMode() const { return files; }
    void setFileMode(QFileDialog::FileMode fileMode) { files = fileMode; }
    QString nameFilter() const { return filter; }
    void setNameFilter(const QString& nameFilter) { filter = nameFilter; }

    // The path chosen last in this run, empty before the first choice.
    QString fileName() const { return chosen; }
    // Shows the dialog modally over the window, with fileName() filled in and selected so that
    // typing replaces it. True when a file was chosen, which fileName() then gives; the dialog is
    // destroyed before this returns.
    bool execute();
    // The QFileDialog while it is shown, otherwise none.
    QFileDialog* dialog() const { return shown; }

private:
    QFileDialog::Options dialogOptions;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    QFileDialog::FileMode files = QFileDialog::AnyFile;
    QString filter;
    QString chosen;
    QFileDialog* shown = nullptr;
};
