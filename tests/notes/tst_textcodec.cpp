#include <QTest>

// Placeholder until the tests land.
class TestTextcodec : public QObject {
    Q_OBJECT
};

QTEST_MAIN(TestTextcodec)
#include "tst_textcodec.moc"
