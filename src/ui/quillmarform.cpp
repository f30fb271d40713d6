#include "ui/quillmarform.h"

#include "notes/defaultnote.h"
#include "notes/fileservices.h"
#include "notes/noteeditor.h"
#include "notes/openedfiles.h"
#include "ui/aboutbox.h"
#include "ui/editcommands.h"
#include "ui/handlerguard.h"
#include "ui/hints.h"
#include "ui/shortcutfilter.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QToolBar>

using namespace Qt::StringLiterals;

TQuillmarForm* QuillmarForm = nullptr;

TQuillmarForm::TQuillmarForm(QWidget* parent) : QMainWindow(parent)
{
    QuillmarForm = this;
    createWindow();
    createImageList();
    createCommands();
    createMenu();
    createToolBar();
    createPages();
    createStatusBar();
    createDialogs();
    applyGeometry();

    editCommands = new EditCommands(*this, *EditCut, *EditCopy, *EditPaste);
    for (QMenu* menu : {FileItem, Edit1, Help})
        connect(menu, &QMenu::aboutToShow, editCommands, &EditCommands::update);
    // Installed before the hints, whose filter then sees every key first.
    shortcutFilter = new ShortcutFilter(*this, ActionList->findChildren<QAction*>(),
                                        [this] { editCommands->update(); });
    hintController = new HintController(*this, *StatusBar, *ToolBar);

    connect(FileNew, &QAction::triggered, this, &TQuillmarForm::FileNewExecute);
    connect(FileOpen, &QAction::triggered, this, &TQuillmarForm::FileOpenExecute);
    connect(FileSave, &QAction::triggered, this, &TQuillmarForm::FileSaveExecute);
    connect(FileSaveAs, &QAction::triggered, this, &TQuillmarForm::FileSaveExecute);
    connect(FileExit, &QAction::triggered, this, &TQuillmarForm::FileExitExecute);
    connect(HelpAbout, &QAction::triggered, this, &TQuillmarForm::HelpAboutExecute);

    runHandler([this] { FormCreate(); });
}

TQuillmarForm::~TQuillmarForm()
{
    // Focus and pointer events still arrive while the child widgets are destroyed; the helpers
    // that follow them must be gone by then.
    delete hintController;
    delete shortcutFilter;
    delete editCommands;
}

void TQuillmarForm::FileNewExecute() {}

void TQuillmarForm::FileOpenExecute()
{
    auto* fileName = OpenDialog->findChild<QLineEdit*>(u"fileNameEdit"_s);
    // The dialog is hidden here, so this fills in its file name field; selected, so that typing
    // replaces the previous choice.
    if (!lastOpenPath.isEmpty()) {
        OpenDialog->selectFile(lastOpenPath);
        if (fileName)
            fileName->selectAll();
    }
    // Attached again for this showing, after the detaching below.
    if (fileName && fileName->completer())
        fileName->completer()->setWidget(fileName);
    const int result = OpenDialog->exec();
    // A completer's list is a window of its own that the dialog does not close, and it comes
    // up again when a folder listing arrives, even after the dialog has closed; it would then
    // stay over the main window and take its next click or key. Detached, a completer hides
    // its list and completes nothing until it is attached again.
    for (QCompleter* completer : OpenDialog->findChildren<QCompleter*>())
        completer->setWidget(nullptr);
    if (result != QDialog::Accepted)
        return;
    lastOpenPath = OpenDialog->selectedFiles().constFirst();
    QuillmarCode::OpenChosenFile(lastOpenPath, *PageControl);
}

void TQuillmarForm::FileSaveExecute()
{
    QuillmarCode::AppDir = executableFolder();
    QuillmarCode::SaveDefaultFile(QuillmarCode::AppDir + QuillmarCode::DefaultFileName,
                                  *MemoQuillmar);
}

void TQuillmarForm::FileExitExecute()
{
    close();
}

void TQuillmarForm::HelpAboutExecute()
{
    AboutBox->exec();
}

void TQuillmarForm::FormCreate()
{
    QuillmarCode::AppDir = executableFolder();
    QuillmarCode::OpenDefaultFile(QuillmarCode::AppDir + QuillmarCode::DefaultFileName,
                                  *MemoQuillmar);
    QuillmarCode::OpenedCount = 0;
}

void TQuillmarForm::FormClose()
{
    QuillmarCode::AppDir = executableFolder();
    QuillmarCode::SaveDefaultFile(QuillmarCode::AppDir + QuillmarCode::DefaultFileName,
                                  *MemoQuillmar);
    QuillmarCode::SaveOpenedFiles();
}

void TQuillmarForm::closeEvent(QCloseEvent* event)
{
    // Never hidden here: the exit sequence destroys the window after the loop has ended.
    event->ignore();
    if (!runHandler([this] { FormClose(); }))
        return;
    // Not quit(): in Qt 6 it first asks every window to close, which would run this handler
    // again and be refused by the ignored event. exit() ends the loop and nothing else.
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}
