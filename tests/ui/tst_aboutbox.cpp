#include <QTest>

// Placeholder until the tests land.
class TestAboutbox : public QObject {
    Q_OBJECT
};

QTEST_MAIN(TestAboutbox)
#include "tst_aboutbox.moc"
