#pragma once

#include <QMainWindow>

class EditCommands;
class FileDialog;
class HintController;
class ShortcutFilter;
class ImageList;
class NoteEditor;
class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QToolButton;

// The main window: a toolbar, a page control whose first tab holds MemoQuillmar, a status bar
// and the main menu, all driven by the command table ActionList. Every component carries its
// name as its objectName.
class TQuillmarForm : public QMainWindow
{
    Q_OBJECT
public:
    // Sets QuillmarForm, builds the design, then runs FormCreate.
    explicit TQuillmarForm(QWidget* parent = nullptr);
    // Removes the command helpers before the widgets and actions that they refer to.
    ~TQuillmarForm() override;

    QToolBar* ToolBar = nullptr;
    QToolButton* ToolButton9 = nullptr;
    QToolButton* ToolButton1 = nullptr;
    QToolButton* ToolButton2 = nullptr;
    QFrame* ToolButton3 = nullptr;
    QToolButton* ToolButton4 = nullptr;
    QToolButton* ToolButton5 = nullptr;
    QToolButton* ToolButton6 = nullptr;
    QFrame* ToolButton7 = nullptr;
    QToolButton* ToolButton8 = nullptr;
    QTabWidget* PageControl = nullptr;
    QWidget* Quillmar = nullptr;
    NoteEditor* MemoQuillmar = nullptr;
    QStatusBar* StatusBar = nullptr;
    // Where a notice stands while no hint is shown (texts recovered at start-up).
    QLabel* StatusNotice = nullptr;
    QMenuBar* MainMenu = nullptr;
    QMenu* FileItem = nullptr;
    QAction* FileNewItem = nullptr;
    QAction* FileOpenItem = nullptr;
    QAction* FileSaveItem = nullptr;
    QAction* FileSaveAsItem = nullptr;
    QAction* N1 = nullptr;
    QAction* FileExitItem = nullptr;
    QMenu* Edit1 = nullptr;
    QAction* CutItem = nullptr;
    QAction* CopyItem = nullptr;
    QAction* PasteItem = nullptr;
    QMenu* Help = nullptr;
    QAction* HelpAboutItem = nullptr;
    QObject* ActionList = nullptr;
    QAction* FileNew = nullptr;
    QAction* FileOpen = nullptr;
    QAction* FileSave = nullptr;
    QAction* FileSaveAs = nullptr;
    QAction* FileExit = nullptr;
    QAction* EditCut = nullptr;
    QAction* EditCopy = nullptr;
    QAction* EditPaste = nullptr;
    QAction* HelpAbout = nullptr;
    ImageList* MenuImageList = nullptr;
    FileDialog* OpenDialog = nullptr;
    FileDialog* SaveDialog = nullptr; // never shown

    void FileNewExecute();
    void FileOpenExecute();
    void FileSaveExecute();
    void FileExitExecute();
    void HelpAboutExecute();

    void FormCreate();
    // Virtual so that a test can observe or fail the close handler.
    virtual void FormClose();
    // Opens each dropped file as the Open command opens a chosen one.
    void FormDragDrop(const QStringList& paths);

protected:
    // Runs FormClose once per close request. On success the end of the loop is queued and the
    // window stays on screen; a failure escaping FormClose leaves the window open and usable.
    void closeEvent(QCloseEvent* event) override;
    // A drag that brings local files is taken as a copy anywhere on the window, the editors
    // included (they leave it to the window); the drop runs FormDragDrop.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void createWindow();
    void createImageList();
    void createCommands();
    void createMenu();
    void createToolBar();
    void createPages();
    void createStatusBar();
    void createDialogs();
    void applyGeometry();
    void showNotice(const QString& text);

    EditCommands* m_editCommands = nullptr;
    ShortcutFilter* m_shortcutFilter = nullptr;
    HintController* m_hintController = nullptr;
};

// The main window, set at the very start of its construction.
extern TQuillmarForm* QuillmarForm;
