#include <QTest>

// Placeholder until the tests land.
class TestNoteeditor : public QObject {
    Q_OBJECT
};

QTEST_MAIN(TestNoteeditor)
#include "tst_noteeditor.moc"
