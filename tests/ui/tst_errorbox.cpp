#include <QTest>

// Placeholder until the tests land.
class TestErrorbox : public QObject {
    Q_OBJECT
};

QTEST_MAIN(TestErrorbox)
#include "tst_errorbox.moc"
