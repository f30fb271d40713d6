#include <QTest>

// Placeholder until the tests land.
class TestOpenedfiles : public QObject {
    Q_OBJECT
};

QTEST_MAIN(TestOpenedfiles)
#include "tst_openedfiles.moc"
