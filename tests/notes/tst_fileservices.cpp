#include <QTest>

// Placeholder until the tests land.
class TestFileservices : public QObject {
    Q_OBJECT
};

QTEST_MAIN(TestFileservices)
#include "tst_fileservices.moc"
