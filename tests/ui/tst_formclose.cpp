#include "files/fileservices.h"
#include "modalwatch.h"
#include "notes/defaultnote.h"
#include "notes/noteeditor.h"
#include "ui/quillmarform.h"

#include <QtTest>
#include <QtWidgets>
#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace
{
QString defaultNotePath()
{
    return executableFolder() + QuillmarCode::DefaultFileName;
}

// The main window with its close handler counted, and made to fail on request.
class CountingForm : public TQuillmarForm
{
public:
    int closes = 0;
    int failuresLeft = 0;

    void FormClose() override
    {
        ++closes;
        if (failuresLeft > 0) {
            --failuresLeft;
            throw std::runtime_error("close failed");
        }
        TQuillmarForm::FormClose();
    }
};
} // namespace

// Every close route runs FormClose once and leaves the window on screen; the end of the loop
// is queued only after FormClose has run to its end.
class TestFormClose : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void cleanupTestCase();

    void closeRoutes_data();
    void closeRoutes();
    void closeWritesTheDefaultNote();
    // Runs the application's loop, after which no nested loop runs: keep it last.
    void loopEndsOnlyAfterASuccessfulClose();

private:
    std::unique_ptr<CountingForm> m_form;
};

void TestFormClose::init()
{
    QFile::remove(defaultNotePath());
    m_form = std::make_unique<CountingForm>();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

void TestFormClose::cleanup()
{
    // Runs the exit queued by a close here, outside any loop, so no later loop meets it.
    QCoreApplication::sendPostedEvents();
    m_form.reset();
    QuillmarForm = nullptr;
}

void TestFormClose::cleanupTestCase()
{
    QFile::remove(defaultNotePath());
}

void TestFormClose::closeRoutes_data()
{
    QTest::addColumn<QString>("route");
    QTest::newRow("Quit menu item") << u"menu"_s;
    QTest::newRow("Quit toolbar button") << u"button"_s;
    QTest::newRow("Ctrl+Q in the editor") << u"editor key"_s;
    QTest::newRow("Ctrl+Q on the tab strip") << u"tab strip key"_s;
    QTest::newRow("close box or Alt+F4") << u"close event"_s;
}

void TestFormClose::closeRoutes()
{
    QFETCH(QString, route);
    if (route == u"menu")
        m_form->FileExitItem->trigger();
    else if (route == u"button")
        QTest::mouseClick(m_form->ToolButton8, Qt::LeftButton);
    else if (route == u"editor key")
        QTest::keyClick(m_form->MemoQuillmar, Qt::Key_Q, Qt::ControlModifier);
    else if (route == u"tab strip key")
        QTest::keyClick(m_form->PageControl->tabBar(), Qt::Key_Q, Qt::ControlModifier);
    else {
        QCloseEvent event;
        QApplication::sendEvent(m_form.get(), &event);
        QVERIFY(!event.isAccepted());
    }
    QCOMPARE(m_form->closes, 1);
    QVERIFY(m_form->isVisible());
    QCOMPARE(m_form->MemoQuillmar->toPlainText(), u"\nWelcome to Quillmar\n"_s); // no "q" typed
}

void TestFormClose::closeWritesTheDefaultNote()
{
    QVERIFY(QFileInfo(defaultNotePath()).isFile()); // created at start-up
    m_form->MemoQuillmar->setPlainText(u"kept at close"_s);
    m_form->close();
    QFile note(defaultNotePath());
    QVERIFY(note.open(QIODevice::ReadOnly));
    QCOMPARE(note.readAll(), QByteArray("kept at close"));
}

void TestFormClose::loopEndsOnlyAfterASuccessfulClose()
{
    m_form->failuresLeft = 1;
    QString errorText;
    ModalWatch errorBox([&](QWidget* modal) {
        errorText = static_cast<QMessageBox*>(modal)->text();
        static_cast<QDialog*>(modal)->done(0);
    });
    int closesAtExit = -1;
    connect(qApp, &QCoreApplication::aboutToQuit, this, [&] { closesAtExit = m_form->closes; });
    bool visibleAfterFailure = false;
    QTimer::singleShot(0, m_form.get(), [&] {
        m_form->close();
        // An exit queued by the failed close would end the loop right here.
        QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
        QTimer::singleShot(0, m_form.get(), [&] {
            visibleAfterFailure = m_form->isVisible() && m_form->isEnabled();
            m_form->close();
        });
    });
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(1); }); // rather than hang

    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(errorBox.seen, 1);
    QCOMPARE(errorText, u"close failed."_s);
    QVERIFY(visibleAfterFailure);
    QCOMPARE(m_form->closes, 2);
    QCOMPARE(closesAtExit, 2);
    QVERIFY(m_form->isVisible());
}

QTEST_MAIN(TestFormClose)
#include "tst_formclose.moc"
