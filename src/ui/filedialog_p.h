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

    QFileDialog::Options options() const { return m_dialogOptions; }
    void setOptions(QFileDialog::Options options) { m_dialogOptions = options; }
    QFileDialog::AcceptMode acceptMode() const { return m_mode; }
    void setAcceptMode(QFileDialog::AcceptMode acceptMode) { m_mode = acceptMode; }
    QFileDialog::FileMode fileMode() const { return m_files; }
    void setFileMode(QFileDialog::FileMode fileMode) { m_files = fileMode; }
    QString nameFilter() const { return m_filter; }
    void setNameFilter(const QString& nameFilter) { m_filter = nameFilter; }

    // The path chosen last in this run, empty before the first choice.
    QString fileName() const { return m_chosen; }
    // Shows the dialog modally over the window, with fileName() filled in and selected so that
    // typing replaces it. True when a file was chosen, which fileName() then gives; the dialog is
    // destroyed before this returns.
    bool execute();
    // The QFileDialog while it is shown, otherwise none.
    QFileDialog* dialog() const { return m_shown; }

private:
    QFileDialog::Options m_dialogOptions;
    QFileDialog::AcceptMode m_mode = QFileDialog::AcceptOpen;
    QFileDialog::FileMode m_files = QFileDialog::AnyFile;
    QString m_filter;
    QString m_chosen;
    QFileDialog* m_shown = nullptr;
};
