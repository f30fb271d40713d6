#include "ui/filedialog_p.h"

#include <QLineEdit>
#include <QScopedValueRollback>
#include <memory>

using namespace Qt::StringLiterals;

FileDialog::FileDialog(QWidget* window) : QObject(window) {}

bool FileDialog::execute()
{
    // The constructor takes a widget as the parent, over which the dialog is shown.
    const std::unique_ptr<QFileDialog> dialog(new QFileDialog(static_cast<QWidget*>(parent())));
    const QScopedValueRollback<QFileDialog*> showing(m_shown, dialog.get());
    dialog->setOptions(m_dialogOptions);
    dialog->setAcceptMode(m_mode);
    dialog->setFileMode(m_files);
    dialog->setNameFilter(m_filter);
    if (!m_chosen.isEmpty()) {
        dialog->selectFile(m_chosen);
        if (auto* name = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s))
            name->selectAll();
    }
    if (dialog->exec() != QDialog::Accepted)
        return false;
    m_chosen = dialog->selectedFiles().constFirst();
    return true;
}
