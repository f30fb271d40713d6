#include "app/exitsequence_p.h"
#include "app/quillmarapplication.h"
#include "app/sessionend_p.h"
#include "ui/aboutbox.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdio>

using namespace Qt::StringLiterals;

// Each case runs in a child process (this executable again), since ending the program ends the
// process. The child stands in for the program without its main window: the application
// object, the session end and the About box; a handler that writes a file after a modal box
// stands in for a handler that the end must not let go on. (What the end writes is tested with
// the program itself, in the end-to-end tests.)
namespace
{

constexpr auto kChildVariable = "QUILLMAR_SESSIONEND_CHILD";
constexpr auto kFolderVariable = "QUILLMAR_SESSIONEND_FOLDER";

void writeMarker(const QString& name)
{
    QFile file(qEnvironmentVariable(kFolderVariable) + u'/' + name);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the marker");
}

// scenario: "<request> <where>", request one of sigterm, sighup, sigint, quit; where one of idle
// (the main loop waits), box (a handler's modal box inside the main loop), startup (a modal box
// before the main loop, as at start-up).
int runChild(int argc, char** argv, const QString& scenario)
{
    QuillmarApplication app(argc, argv);
    const SessionEnd sessionEnd;
    AboutBox = new TAboutBox;
    QObject::connect(AboutBox, &QObject::destroyed, [] {
        std::puts("About box destroyed");
        std::fflush(stdout);
    });

    const QString request = scenario.section(u' ', 0, 0);
    const QString where = scenario.section(u' ', 1, 1);
    const auto makeRequest = [request] {
        if (request == u"sigterm")
            std::raise(SIGTERM);
        else if (request == u"sighup")
            std::raise(SIGHUP);
        else if (request == u"sigint")
            std::raise(SIGINT);
        else {
            QEvent quit(QEvent::Quit);
            QCoreApplication::sendEvent(qApp, &quit);
        }
    };
    const auto handlerWithBox = [makeRequest] {
        QMessageBox box(QMessageBox::NoIcon, u"Quillmar"_s, u"    I/O error   "_s);
        QTimer::singleShot(0, makeRequest);
        box.exec();
        writeMarker(u"written-after-box"_s);
    };

    if (where == u"startup")
        handlerWithBox();
    else if (where == u"box")
        QTimer::singleShot(0, handlerWithBox);
    else
        QTimer::singleShot(0, makeRequest);
    app.runMainLoop();
    runExitSequence();
    writeMarker(u"written-after-loop"_s);
    return 0;
}

} // namespace

class TestSessionEnd : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void endsThroughExitSequence_data();
    void endsThroughExitSequence();
    void displayLossMessages_data();
    void displayLossMessages();
};

void TestSessionEnd::endsThroughExitSequence_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QStringList>("written");
    for (const QString& request : {u"sigterm"_s, u"sighup"_s, u"sigint"_s}) {
        for (const QString& where : {u"idle"_s, u"box"_s, u"startup"_s}) {
            const QString scenario = request + u' ' + where;
            QTest::newRow(qPrintable(scenario)) << scenario << QStringList();
        }
    }
    // A quit request in the main loop ends the loop; main then runs the exit sequence.
    QTest::newRow("quit idle") << u"quit idle"_s << QStringList{u"written-after-loop"_s};
    QTest::newRow("quit box") << u"quit box"_s << QStringList();
    QTest::newRow("quit startup") << u"quit startup"_s << QStringList();
}

void TestSessionEnd::endsThroughExitSequence()
{
    QFETCH(QString, scenario);
    QFETCH(QStringList, written);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), scenario);
    environment.insert(QString::fromLatin1(kFolderVariable), folder.path());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.readAllStandardOutput(), QByteArray("About box destroyed\n"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), written);
}

// Qt tells a broken display connection by these messages before it ends the process.
void TestSessionEnd::displayLossMessages_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("lost");
    QTest::newRow("x11") << u"The X11 connection broke (error 1). Did the X11 server die?"_s
                         << true;
    QTest::newRow("xlib") << u"The X11 connection broke: I/O error (code 1)"_s << true;
    QTest::newRow("wayland") << u"The Wayland connection broke. Did the Wayland compositor die?"_s
                             << true;
    QTest::newRow("wayland error")
        << u"The Wayland connection experienced a fatal error: Protocol error"_s << true;
    QTest::newRow("other") << u"QXcbConnection: XCB error: 3 (BadWindow)"_s << false;
}

void TestSessionEnd::displayLossMessages()
{
    QFETCH(QString, message);
    QFETCH(bool, lost);
    QCOMPARE(SessionEnd::tellsDisplayLost(message), lost);
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runChild(argc, argv, qEnvironmentVariable(kChildVariable));
    QCoreApplication app(argc, argv);
    TestSessionEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sessionend.moc"
