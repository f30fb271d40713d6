// The design of the main window: its components with their settings, and its geometry.
#include "notes/noteeditor.h"
#include "ui/commands_p.h"
#include "ui/filedialog_p.h"
#include "ui/formgeometry_p.h"
#include "ui/imagelist_p.h"
#include "ui/quillmarform.h"

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QScreen>
#include <QStatusBar>
#include <QStyleFactory>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace
{
// A font that a child keeps whatever font its parent sets.
QFont ownFont(QFont font)
{
    font.setResolveMask(QFont::AllPropertiesResolved);
    return font;
}

// Lets a menu highlight its disabled items (without running them), so that their long hints reach
// the status bar as those of the toolbar's disabled buttons do.
class MenuStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_Menu_AllowActiveAndDisabled)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Qt's toolbar separator has one width from the style; the design has an 8 and a 10 wide one.
QFrame* toolBarSeparator(int width, QWidget* parent)
{
    auto* separator = new QFrame(parent);
    separator->setFrameStyle(QFrame::VLine | QFrame::Sunken);
    separator->setFixedSize(width, FormDesign::kToolButtonSize.height());
    return separator;
}
} // namespace

void TQuillmarForm::createImageList()
{
    MenuImageList =
        new ImageList({u"cut"_s, u"copy"_s, u"paste"_s, u"undo"_s, u"redo"_s, u"delete"_s, u"new"_s,
                       u"open"_s, u"save"_s, u"quit"_s, u"preview"_s, u"document"_s,
                       u"helppointer"_s, u"find"_s, u"replace"_s, u"print"_s},
                      this);
    MenuImageList->setObjectName(u"MenuImageList"_s);
}

void TQuillmarForm::createCommands()
{
    ActionList = new QObject(this);
    ActionList->setObjectName(u"ActionList"_s);
    const auto command = [this](const CommandDesign& design) {
        QAction* action = createCommand(design, *MenuImageList, *ActionList);
        addAction(action);
        return action;
    };
    const auto ctrl = [](Qt::Key key) { return QKeySequence(Qt::CTRL | key); };
    FileNew = command(
        {u"FileNew"_s, u"File"_s, u"&New"_s, u"New|Create a new file"_s, 6, ctrl(Qt::Key_N)});
    FileOpen =
        command({u"FileOpen"_s, u"File"_s, u"&Open"_s, u"Open|Open a file"_s, 7, ctrl(Qt::Key_O)});
    FileSave = command(
        {u"FileSave"_s, u"File"_s, u"&Save"_s, u"Save|Save current file"_s, 8, ctrl(Qt::Key_S)});
    FileSaveAs = command({u"FileSaveAs"_s,
                          u"File"_s,
                          u"Save &As..."_s,
                          u"Save As|Save current file with different name"_s,
                          -1,
                          {}});
    FileExit = command(
        {u"FileExit"_s, u"File"_s, u"&Quit"_s, u"Quit|Quit application"_s, 9, ctrl(Qt::Key_Q)});
    EditCut =
        command({u"EditCut"_s, u"Edit"_s, u"Cu&t"_s,
                 u"Cut|Cuts the selection and puts it on the Clipboard"_s, 0, ctrl(Qt::Key_X)});
    EditCopy =
        command({u"EditCopy"_s, u"Edit"_s, u"&Copy"_s,
                 u"Copy|Copies the selection and puts it on the Clipboard"_s, 1, ctrl(Qt::Key_C)});
    EditPaste = command({u"EditPaste"_s, u"Edit"_s, u"&Paste"_s,
                         u"Paste|Inserts Clipboard contents"_s, 2, ctrl(Qt::Key_V)});
    HelpAbout = command({u"HelpAbout"_s,
                         u"Help"_s,
                         u"&About..."_s,
                         u"About|Displays program information, version number, and copyright"_s,
                         -1,
                         {}});
}

void TQuillmarForm::createMenu()
{
    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName(u"MainMenu"_s);
    MainMenu->setAccessibleName(u"Menu"_s);
    MainMenu->setFont(ownFont(QApplication::font(MainMenu)));
    setMenuBar(MainMenu);
    const auto menu = [this](const QString& name, const QString& caption, const QString& hint) {
        QMenu* item = MainMenu->addMenu(caption);
        item->setObjectName(name);
        item->menuAction()->setStatusTip(hint);
        item->menuAction()->setProperty("hint", hint);
        return item;
    };
    FileItem = menu(u"FileItem"_s, u"&File"_s, u"File related commands"_s);
    FileNewItem = addCommandItem(*FileItem, *FileNew, u"FileNewItem"_s);
    FileOpenItem = addCommandItem(*FileItem, *FileOpen, u"FileOpenItem"_s);
    FileSaveItem = addCommandItem(*FileItem, *FileSave, u"FileSaveItem"_s);
    FileSaveAsItem = addCommandItem(*FileItem, *FileSaveAs, u"FileSaveAsItem"_s);
    N1 = FileItem->addSeparator();
    N1->setObjectName(u"N1"_s);
    FileExitItem = addCommandItem(*FileItem, *FileExit, u"FileExitItem"_s);
    Edit1 = menu(u"Edit1"_s, u"&Edit"_s, u"Edit commands"_s);
    CutItem = addCommandItem(*Edit1, *EditCut, u"CutItem"_s);
    CopyItem = addCommandItem(*Edit1, *EditCopy, u"CopyItem"_s);
    PasteItem = addCommandItem(*Edit1, *EditPaste, u"PasteItem"_s);
    Help = menu(u"Help"_s, u"&Help"_s, u"Help topics"_s);
    HelpAboutItem = addCommandItem(*Help, *HelpAbout, u"HelpAboutItem"_s);
    // Made after the menus, as a child of the bar, so that it outlives them; of the kind of the
    // application's style, which may itself be a proxy of it.
    const QStyle* appStyle = QApplication::style();
    if (const auto* proxy = qobject_cast<const QProxyStyle*>(appStyle))
        appStyle = proxy->baseStyle();
    auto* style = new MenuStyle(QStyleFactory::create(appStyle->name()));
    style->setParent(MainMenu);
    for (QMenu* menu : {FileItem, Edit1, Help})
        menu->setStyle(style);
}

void TQuillmarForm::createToolBar()
{
    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(u"ToolBar"_s);
    ToolBar->setAccessibleName(u"Toolbar"_s);
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    ToolBar->setFocusPolicy(Qt::NoFocus);
    ToolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    ToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar->setIconSize({FormDesign::kIconSize, FormDesign::kIconSize});
    ToolBar->setFixedHeight(FormDesign::kToolBarHeight);
    // Buttons side by side, centred in the toolbar's height. Qt resets the margins and the
    // spacing only when the style changes. Its layout takes the same margin on every side
    // (it swaps left and top), so an indent brings the first button to 5 px from the left.
    const int margin = (FormDesign::kToolBarHeight - FormDesign::kToolButtonSize.height()) / 2;
    ToolBar->layout()->setContentsMargins(margin, margin, margin, margin);
    ToolBar->layout()->setSpacing(0);
    auto* indent = new QWidget(ToolBar);
    indent->setFixedSize(FormDesign::kFirstButtonLeft - margin,
                         FormDesign::kToolButtonSize.height());
    ToolBar->addWidget(indent);
    addToolBar(Qt::TopToolBarArea, ToolBar);

    const auto button = [this](QAction* command, const QString& name) {
        ToolBar->addAction(command);
        auto* toolButton = qobject_cast<QToolButton*>(ToolBar->widgetForAction(command));
        toolButton->setObjectName(name);
        toolButton->setFixedSize(FormDesign::kToolButtonSize);
        toolButton->setFocusPolicy(Qt::NoFocus);
        return toolButton;
    };
    const auto separator = [this](int width, const QString& name) {
        QFrame* gap = toolBarSeparator(width, ToolBar);
        gap->setObjectName(name);
        ToolBar->addWidget(gap);
        return gap;
    };
    ToolButton9 = button(FileNew, u"ToolButton9"_s);
    ToolButton1 = button(FileOpen, u"ToolButton1"_s);
    ToolButton2 = button(FileSave, u"ToolButton2"_s);
    ToolButton3 = separator(8, u"ToolButton3"_s);
    ToolButton4 = button(EditCut, u"ToolButton4"_s);
    ToolButton5 = button(EditCopy, u"ToolButton5"_s);
    ToolButton6 = button(EditPaste, u"ToolButton6"_s);
    ToolButton7 = separator(10, u"ToolButton7"_s);
    ToolButton8 = button(FileExit, u"ToolButton8"_s);
    // One row, never an extension button: as wide as its buttons, the toolbar is cut off at the
    // window's right edge when the window is narrower.
    ToolBar->setMinimumWidth(ToolBar->sizeHint().width());
}

void TQuillmarForm::createPages()
{
    // The page control fills the client area between the toolbar and the status bar, below a
    // gap that applyGeometry sets.
    auto* client = new QWidget(this);
    auto* clientLayout = new QVBoxLayout(client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(client);

    PageControl = new QTabWidget(client);
    PageControl->setObjectName(u"PageControl"_s);
    PageControl->setAccessibleName(u"Pages"_s);
    PageControl->setTabPosition(QTabWidget::North);
    PageControl->setUsesScrollButtons(true);
    PageControl->setElideMode(Qt::ElideNone);
    clientLayout->addWidget(PageControl);

    Quillmar = new QWidget(PageControl);
    Quillmar->setObjectName(u"Quillmar"_s);
    Quillmar->setAccessibleName(u"Quillmar"_s);
    auto* pageLayout = new QVBoxLayout(Quillmar);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    MemoQuillmar = new NoteEditor(Quillmar);
    MemoQuillmar->setObjectName(u"MemoQuillmar"_s);
    MemoQuillmar->setAccessibleName(u"Note"_s);
    MemoQuillmar->setPlainText(u"\nWelcome to Quillmar\n"_s);
    pageLayout->addWidget(MemoQuillmar);
    PageControl->addTab(Quillmar, u"Quillmar"_s);
    PageControl->setCurrentIndex(0);
    // The status bar and the toolbar take no focus: it starts on the tab strip.
    PageControl->setFocus();
}

void TQuillmarForm::createStatusBar()
{
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(u"StatusBar"_s);
    StatusBar->setAccessibleName(u"Status"_s);
    StatusBar->setFont(ownFont(QApplication::font(StatusBar)));
    StatusBar->setSizeGripEnabled(true);
    StatusBar->setFixedHeight(FormDesign::kStatusBarHeight);
    setStatusBar(StatusBar);
    // A widget of the status bar shows while the hint is empty, and hides while one shows.
    StatusNotice = new QLabel(StatusBar);
    StatusNotice->setObjectName(u"StatusNotice"_s);
    StatusNotice->setTextFormat(Qt::PlainText);
    StatusNotice->hide();
    StatusBar->addWidget(StatusNotice, 1);
}

void TQuillmarForm::createDialogs()
{
    // Qt's pattern *.* would hide names without a dot. The filter's last parentheses give the
    // pattern that applies, and HideNameFilterDetails shows the text before them:
    // "All Files (*.*)", matching every file.
    const QString allFiles = u"All Files (*.*) (*)"_s;
    const QFileDialog::Options options =
        QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails;
    // Each holds its settings only; the Open dialog's QFileDialog exists only while it is shown.
    OpenDialog = new FileDialog(this);
    OpenDialog->setObjectName(u"OpenDialog"_s);
    OpenDialog->setOptions(options);
    OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog->setFileMode(QFileDialog::AnyFile);
    OpenDialog->setNameFilter(allFiles);

    SaveDialog = new FileDialog(this);
    SaveDialog->setObjectName(u"SaveDialog"_s);
    SaveDialog->setOptions(options);
    SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog->setNameFilter(allFiles);
}

void TQuillmarForm::createWindow()
{
    setObjectName(u"QuillmarForm"_s);
    setWindowTitle(u"Quillmar"_s);
    setWindowIcon(compiledPicture(u"quillmar"_s, {16, 24, 32, 48, 64, 128}));
    QPalette buttonFace = palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        buttonFace.setBrush(group, QPalette::Window, buttonFace.brush(group, QPalette::Button));
    setPalette(buttonFace);
    // The frame has no size limits: the layout sets no minimum size from the controls.
    layout()->setSizeConstraint(QLayout::SetNoConstraint);
    // Files dropped anywhere on the window open in tabs of their own.
    setAcceptDrops(true);
}

void TQuillmarForm::applyGeometry()
{
    const FormGeometry geometry = formGeometry(screen()->logicalDotsPerInchY());
    // The stand-in for "System"; the page control and every editor inherit it.
    QFont font(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    font.setPixelSize(geometry.fontPixelSize);
    setFont(font);

    // The page control fills the client area's width and the height between the toolbar and
    // the status bar; of its scaled rectangle only the top is free, and the toolbar keeps its
    // height, so it starts no higher than the toolbar's bottom.
    centralWidget()->layout()->setContentsMargins(
        0, std::max(0, geometry.pageControl.top() - FormDesign::kToolBarHeight), 0, 0);
    const int width = geometry.client.width();
    const int menuHeight = MainMenu->isNativeMenuBar() ? 0 : MainMenu->heightForWidth(width);
    resize(width, geometry.client.height() + menuHeight);
    // The frame's corner lies at 600, 350 screen pixels whatever the scale factor: move() takes
    // device-independent pixels.
    const qreal scale = screen()->devicePixelRatio();
    move(qRound(FormDesign::kFramePosition.x() / scale),
         qRound(FormDesign::kFramePosition.y() / scale));
}
