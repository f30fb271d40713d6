#include "ui/filedialog.h"

#include <QLineEdit>
#include <QScopedValueRollback>
#include <memory>

using namespace Qt::StringLiterals;

FileDialog::FileDialog(QWidget* window) : QObject(window) {}

bool FileDialog::execute()
{
    // The constructor takes a widget as the parent, over which the dialog is shown.
    const std::unique_ptr<QFileDialog> dialog(new QFileDialog(static_cast<QWidget*>(parent())));
    const QScopedValueRollback<QFileDialog*> showing(shown, dialog.get());
    dialog->setOptions(dialogOptions);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(files);
    dialog->setNameFilter(filter);
    if (!chosen.isEmpty()) {
        dialog->selectFile(chosen);
        if (auto* name = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s))
            name->selectAll();
    }
    if (dialog->exec() != QDialog::Accepted)
        return false;
    chosen = dialog->selectedFiles().constFirst();
    return true;
}
