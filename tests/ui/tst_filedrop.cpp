#include "files/fileservices.h"
#include "messagecatcher.h"
#include "notes/defaultnote.h"
#include "notes/messages.h"
#include "notes/noteeditor.h"
#include "notes/openedfiles.h"
#include "ui/quillmarform.h"

#include <QtTest>
#include <QtWidgets>
#include <memory>

using namespace Qt::StringLiterals;

namespace
{
const QString kDesignText = u"\r\nWelcome to Quillmar\r\n"_s;
constexpr Qt::DropActions kFileManagerActions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

// Where a drag from another program is dropped.
enum class Target { Note, FileTabEditor, ToolBar, TabBar, StatusBar };

// A drag from another program that holds the URLs of paths and, as a file manager's does,
// their text; or, with no paths, only text.
struct Drag {
    QStringList paths;
    QString text;
    Qt::DropActions actions = kFileManagerActions;
};

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}
} // namespace

Q_DECLARE_METATYPE(Target)

// Drops on the main window: files open in tabs as Open opens them, wherever they are dropped;
// text goes into the editor it is dropped on.
class TestFileDrop : public QObject
{
    Q_OBJECT

    std::unique_ptr<TQuillmarForm> m_form;
    std::unique_ptr<QTemporaryDir> m_dir;

    QWidget* widgetOf(Target target) const;
    // Drags over the target's centre and drops there, then lets the window open what it took.
    // Returns the drop's action, IgnoreAction when the window and the editor refused it.
    Qt::DropAction dropOn(Target target, const Drag& drag) const;
    QStringList captions() const;

private Q_SLOTS:
    void init();
    void cleanup();

    void filesOpenWhereverDropped_data();
    void filesOpenWhereverDropped();
    void dropFollowsTheRulesOfOpen_data();
    void dropFollowsTheRulesOfOpen();
    void textDropStillInserts();
};

void TestFileDrop::init()
{
    QFile::remove(executableFolder() + QuillmarCode::DefaultFileName);
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_form = std::make_unique<TQuillmarForm>();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestFileDrop::cleanup()
{
    m_form.reset();
    QuillmarForm = nullptr;
    QuillmarCode::OpenedCount = 0;
    QFile::remove(executableFolder() + QuillmarCode::DefaultFileName);
}

QWidget* TestFileDrop::widgetOf(Target target) const
{
    switch (target) {
    case Target::Note:
        return m_form->MemoQuillmar->viewport();
    case Target::FileTabEditor: {
        const QString path = m_dir->filePath(u"first.txt"_s);
        writeFile(path, "first");
        QuillmarCode::OpenChosenFile(path, *m_form->PageControl);
        return QuillmarCode::OpenedMemos[0]->viewport();
    }
    case Target::ToolBar:
        return m_form->ToolBar;
    case Target::TabBar:
        return m_form->PageControl->tabBar();
    case Target::StatusBar:
        return m_form->StatusBar;
    }
    return nullptr;
}

Qt::DropAction TestFileDrop::dropOn(Target target, const Drag& drag) const
{
    QWidget* widget = widgetOf(target);
    if (!widget)
        return Qt::IgnoreAction;
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : drag.paths)
        urls.append(QUrl::fromLocalFile(path));
    if (!urls.isEmpty())
        data.setUrls(urls); // which also sets the text
    if (!drag.text.isNull())
        data.setText(drag.text);
    const QPoint at = widget->rect().center();
    QDragEnterEvent enter(at, drag.actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    QDragMoveEvent move(at, drag.actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    if (!enter.isAccepted() || !move.isAccepted())
        return Qt::IgnoreAction;
    QDropEvent drop(at, drag.actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &drop);
    QCoreApplication::processEvents(); // the window opens the files once the drop is over
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

QStringList TestFileDrop::captions() const
{
    QStringList names;
    for (int i = 0; i < m_form->PageControl->count(); ++i)
        names.append(m_form->PageControl->tabText(i));
    return names;
}

void TestFileDrop::filesOpenWhereverDropped_data()
{
    QTest::addColumn<Target>("target");
    QTest::newRow("the note") << Target::Note;
    QTest::newRow("a file tab's editor") << Target::FileTabEditor;
    QTest::newRow("the toolbar") << Target::ToolBar;
    QTest::newRow("the tab bar") << Target::TabBar;
    QTest::newRow("the status bar") << Target::StatusBar;
}

// Two files in one drag, as a file manager gives them (URLs and their text): each opens in a
// tab of its own as a copy, and no editor's text changes.
void TestFileDrop::filesOpenWhereverDropped()
{
    QFETCH(Target, target);
    const QString week = m_dir->filePath(u"week.txt"_s);
    const QString month = m_dir->filePath(u"m\u00f6nth & year.txt"_s);
    writeFile(week, "alpha\nomega");
    writeFile(month, "\xEF\xBB\xBFgamma");
    const int before = QuillmarCode::OpenedCount;

    QCOMPARE(dropOn(target, {{week, month}, {}}), Qt::CopyAction);

    QCOMPARE(QuillmarCode::OpenedCount, before + (target == Target::FileTabEditor ? 3 : 2));
    const int first = QuillmarCode::OpenedCount - 2;
    QCOMPARE(QuillmarCode::OpenedFiles[first], week);
    QCOMPARE(QuillmarCode::OpenedFiles[first + 1], month);
    QCOMPARE(QuillmarCode::OpenedMemos[first]->text(), u"alpha\r\nomega"_s);
    QCOMPARE(QuillmarCode::OpenedMemos[first + 1]->text(), u"gamma"_s);
    QCOMPARE(captions().mid(captions().size() - 2),
             (QStringList{u"week.txt"_s, u"m\u00f6nth && year.txt"_s}));
    QCOMPARE(m_form->PageControl->currentWidget(), QuillmarCode::OpenedMemos[first + 1]->parent());
    QCOMPARE(m_form->MemoQuillmar->text(), kDesignText);
    if (target == Target::FileTabEditor)
        QCOMPARE(QuillmarCode::OpenedMemos[0]->text(), u"first"_s);
}

void TestFileDrop::dropFollowsTheRulesOfOpen_data()
{
    QTest::addColumn<QString>("file"); // under the test's folder; "<note>": the default note
    QTest::addColumn<Qt::DropActions>("actions");
    QTest::addColumn<int>("slotsInUse");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("tabs");
    QTest::addColumn<int>("counted");
    QTest::addColumn<QStringList>("messages");
    const QStringList none;
    QTest::newRow("the note's own path")
        << u"<note>"_s << kFileManagerActions << 0 << true << 1 << 0 << none;
    QTest::newRow("a folder") << u"folder"_s << kFileManagerActions << 0 << true << 1 << 0 << none;
    QTest::newRow("all 21 slots in use")
        << u"plain.txt"_s << kFileManagerActions << 21 << true << 1 << 21 << none;
    QTest::newRow("a file that fails to load: its tab, its slot free")
        << u"nul.txt"_s << kFileManagerActions << 0 << true << 2 << 0
        << QStringList{Messages::kCannotFindFile};
    // Taken as a move, the source would delete the file.
    QTest::newRow("a source that offers only a move")
        << u"plain.txt"_s << Qt::DropActions(Qt::MoveAction) << 0 << false << 1 << 0 << none;
}

void TestFileDrop::dropFollowsTheRulesOfOpen()
{
    QFETCH(QString, file);
    QFETCH(Qt::DropActions, actions);
    QFETCH(int, slotsInUse);
    QFETCH(bool, taken);
    QFETCH(int, tabs);
    QFETCH(int, counted);
    QFETCH(QStringList, messages);
    writeFile(m_dir->filePath(u"plain.txt"_s), "plain");
    writeFile(m_dir->filePath(u"nul.txt"_s), QByteArray("a\0b", 3));
    QVERIFY(QDir(m_dir->path()).mkdir(u"folder"_s));
    const QString path = file == u"<note>"_s ? QuillmarCode::AppDir + QuillmarCode::DefaultFileName
                                             : m_dir->filePath(file);
    QuillmarCode::OpenedCount = slotsInUse;

    MessageCatcher shown;
    QCOMPARE(dropOn(Target::Note, {{path}, {}, actions}),
             taken ? Qt::CopyAction : Qt::IgnoreAction);
    QCOMPARE(shown.texts, messages);
    QCOMPARE(m_form->PageControl->count(), tabs);
    QCOMPARE(QuillmarCode::OpenedCount, counted);
    QCOMPARE(m_form->MemoQuillmar->text(), kDesignText);
}

void TestFileDrop::textDropStillInserts()
{
    const QString link = u"https://example.org/a.txt"_s;
    QCOMPARE(dropOn(Target::Note, {{}, u"dropped "_s + link}), Qt::CopyAction);
    QCOMPARE(m_form->PageControl->count(), 1);
    QVERIFY(m_form->MemoQuillmar->text().contains(u"dropped "_s + link));
    QCOMPARE(m_form->MemoQuillmar->text().size(), kDesignText.size() + 8 + link.size());
}

QTEST_MAIN(TestFileDrop)
#include "tst_filedrop.moc"
