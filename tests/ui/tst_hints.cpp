#include <QTest>

// Placeholder until the tests land.
class TestHints : public QObject {
    Q_OBJECT
};

QTEST_MAIN(TestHints)
#include "tst_hints.moc"
