#include "app/quillmarapplication.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QMenuBar>
#include <QProxyStyle>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace
{

// A main window as the program has one: its close runs the close handler (here: counts it),
// stays on screen and queues the quit request.
class ClosingWindow : public QWidget
{
public:
    int closeHandlerRuns = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        ++closeHandlerRuns;
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }
};

} // namespace

class TestQuillmarApplication : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void titleAndVersion();
    void closingTheMainWindowEndsTheLoopOnce();
    void quitRequestClosesNoWindow();
    void fileDialogWritesNoSettings();
    void extensionPictures_data();
    void extensionPictures();
};

void TestQuillmarApplication::titleAndVersion()
{
    QCOMPARE(QCoreApplication::applicationName(), u"Quillmar"_s);
    QCOMPARE(QGuiApplication::applicationDisplayName(), u"Quillmar"_s);
    QCOMPARE(QCoreApplication::applicationVersion(), u"1.0.0.3"_s);
    QCOMPARE(QGuiApplication::desktopFileName(), u"io.github.quillmar.Quillmar"_s);
    QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
    QWidget window;
    window.setWindowTitle(u"Quillmar"_s);
    window.show();
    QCOMPARE(window.windowHandle()->title(), u"Quillmar"_s);
}

void TestQuillmarApplication::closingTheMainWindowEndsTheLoopOnce()
{
    ClosingWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTimer::singleShot(0, &window, &QWidget::close);
    static_cast<QuillmarApplication*>(qApp)->runMainLoop();
    QCOMPARE(window.closeHandlerRuns, 1);
    QVERIFY(window.isVisible());
}

// The session manager's "die" message arrives as a quit request: it ends the loop without
// running any close handler.
void TestQuillmarApplication::quitRequestClosesNoWindow()
{
    ClosingWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTimer::singleShot(0, qApp, [] {
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &quit);
    });
    static_cast<QuillmarApplication*>(qApp)->runMainLoop();
    QCOMPARE(window.closeHandlerRuns, 0);
    QVERIFY(window.isVisible());
}

// The program keeps no settings: Qt's file dialog, which saves its state when destroyed, writes
// nothing into a fresh home.
void TestQuillmarApplication::fileDialogWritesNoSettings()
{
    const QString home = qEnvironmentVariable("HOME");
    QTemporaryDir folder;
    {
        QFileDialog dialog(nullptr, {}, folder.path());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.setDirectory(QDir::tempPath());
    }
    const QStringList left =
        QDir(home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(u", "_s)));
    QVERIFY(!QSettings(QSettings::UserScope, u"QtProject"_s).isWritable());
}

void TestQuillmarApplication::extensionPictures_data()
{
    QTest::addColumn<int>("picture");
    QTest::newRow("horizontal") << int(QStyle::SP_ToolBarHorizontalExtensionButton);
    QTest::newRow("vertical") << int(QStyle::SP_ToolBarVerticalExtensionButton);
}

void TestQuillmarApplication::extensionPictures()
{
    // Built only when drawn, the extension buttons' pictures are still the platform style's.
    QFETCH(int, picture);
    const auto* style = qobject_cast<QProxyStyle*>(QApplication::style());
    QVERIFY(style);
    const QIcon deferred = style->standardIcon(QStyle::StandardPixmap(picture));
    const QIcon direct = style->baseStyle()->standardIcon(QStyle::StandardPixmap(picture));
    QVERIFY(!deferred.isNull());
    for (const qreal scale : {1.0, 2.0}) {
        const QImage drawn = deferred.pixmap(QSize(16, 16), scale).toImage();
        QVERIFY(!drawn.isNull());
        QCOMPARE(drawn, direct.pixmap(QSize(16, 16), scale).toImage());
    }
    // A menu bar too narrow for its menus shows its extension button with that picture.
    QMenuBar bar;
    for (int i = 0; i < 10; ++i)
        bar.addMenu(u"Menu %1"_s.arg(i));
    bar.resize(120, bar.sizeHint().height());
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    auto* extension = bar.findChild<QToolButton*>(u"qt_menubar_ext_button"_s);
    QVERIFY(extension && extension->isVisible());
    const QIcon horizontal =
        style->baseStyle()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    QCOMPARE(extension->icon().pixmap(QSize(16, 16)).toImage(),
             horizontal.pixmap(QSize(16, 16)).toImage());
}

int main(int argc, char** argv)
{
    // A fresh, empty home for this run, set before Qt looks up its folders.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_DATA_HOME");
    QuillmarApplication app(argc, argv);
    TestQuillmarApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quillmarapplication.moc"
