#include "app/exitsequence_p.h"
#include "journal/statediskwork.h"
#include "ui/aboutbox.h"
#include "ui/quillmarform.h"

#include <QApplication>
#include <QToolTip>
#include <QWidget>

bool runExitSequence()
{
    QToolTip::hideText();
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window->windowType() == Qt::Popup && window->isVisible())
            window->hide();
    }
    delete AboutBox;
    AboutBox = nullptr;
    delete QuillmarForm;
    QuillmarForm = nullptr;
    // The editors' journals are let go on threads of their own, which have a moment to finish.
    return StateDiskWork::wait();
}
