#include <QTest>

// Placeholder until the tests land.
class TestDefaultnote : public QObject {
    Q_OBJECT
};

QTEST_MAIN(TestDefaultnote)
#include "tst_defaultnote.moc"
