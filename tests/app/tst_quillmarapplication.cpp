#include "app/quillmarapplication.h"

#include <QCloseEvent>
#include <QTest>
#include <QTimer>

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

int main(int argc, char** argv)
{
    QuillmarApplication app(argc, argv);
    TestQuillmarApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quillmarapplication.moc"
