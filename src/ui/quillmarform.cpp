#include "ui/quillmarform.h"

#include "files/fileservices.h"
#include "notes/defaultnote.h"
#include "notes/droppedfiles.h"
#include "notes/messages.h"
#include "notes/noteeditor.h"
#include "notes/openedfiles.h"
#include "ui/aboutbox.h"
#include "ui/editcommands_p.h"
#include "ui/filedialog_p.h"
#include "ui/handlerguard_p.h"
#include "ui/hints_p.h"
#include "ui/shortcutfilter_p.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>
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

    m_editCommands = new EditCommands(*this, *EditCut, *EditCopy, *EditPaste);
    for (QMenu* menu : {FileItem, Edit1, Help})
        connect(menu, &QMenu::aboutToShow, m_editCommands, &EditCommands::update);
    // Installed before the hints, whose filter then sees every key first.
    m_shortcutFilter = new ShortcutFilter(*this, ActionList->findChildren<QAction*>(),
                                          [this] { m_editCommands->update(); });
    m_hintController = new HintController(*this, *StatusBar, *ToolBar);

    connect(FileNew, &QAction::triggered, this, &TQuillmarForm::FileNewExecute);
    connect(FileOpen, &QAction::triggered, this, &TQuillmarForm::FileOpenExecute);
    connect(FileSave, &QAction::triggered, this, &TQuillmarForm::FileSaveExecute);
    connect(FileSaveAs, &QAction::triggered, this, &TQuillmarForm::FileSaveExecute);
    connect(FileExit, &QAction::triggered, this, &TQuillmarForm::FileExitExecute);
    connect(HelpAbout, &QAction::triggered, this, &TQuillmarForm::HelpAboutExecute);

    setNoticeSink([this](const QString& text) { showNotice(text); });
    runHandler([this] { FormCreate(); });
}

TQuillmarForm::~TQuillmarForm()
{
    // Focus and pointer events still arrive while the child widgets are destroyed; the helpers
    // that follow them must be gone by then.
    setNoticeSink(nullptr);
    delete m_hintController;
    delete m_shortcutFilter;
    delete m_editCommands;
}

// A notice stays a few minutes, or until the next one.
void TQuillmarForm::showNotice(const QString& text)
{
    static constexpr int ShownMs = 3 * 60 * 1000;
    StatusNotice->setText(text);
    StatusNotice->setToolTip(text);
    StatusNotice->show();
    QTimer::singleShot(ShownMs, StatusNotice, [label = StatusNotice, text] {
        if (label->text() == text)
            label->hide();
    });
}

void TQuillmarForm::FileNewExecute() {}

void TQuillmarForm::FileOpenExecute()
{
    if (OpenDialog->execute())
        QuillmarCode::OpenChosenFile(OpenDialog->fileName(), *PageControl);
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

void TQuillmarForm::FormDragDrop(const QStringList& paths)
{
    // Only files: a folder dropped among them opens nothing and takes no slot, as the Open
    // dialog never returns one.
    for (const QString& path : paths)
        if (fileExists(path))
            QuillmarCode::OpenChosenFile(path, *PageControl);
}

namespace
{
// Takes a drag of local files as a copy; a source that offers no copy (a move would have it
// delete the files) is refused. Returns whether the drag was taken.
bool acceptFileDrag(QDropEvent& event)
{
    if (!(event.possibleActions() & Qt::CopyAction) ||
        droppedFilePaths(*event.mimeData()).isEmpty()) {
        event.ignore();
        return false;
    }
    event.setDropAction(Qt::CopyAction);
    event.accept();
    return true;
}
} // namespace

void TQuillmarForm::dragEnterEvent(QDragEnterEvent* event)
{
    acceptFileDrag(*event);
}

void TQuillmarForm::dragMoveEvent(QDragMoveEvent* event)
{
    acceptFileDrag(*event);
}

void TQuillmarForm::dropEvent(QDropEvent* event)
{
    if (!acceptFileDrag(*event))
        return;
    // Opened once the drop is over: a load's message box would otherwise hold the program
    // that dragged until it is dismissed.
    QMetaObject::invokeMethod(
        this,
        [this, paths = droppedFilePaths(*event->mimeData())] {
            runHandler([&] { FormDragDrop(paths); });
        },
        Qt::QueuedConnection);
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
