#include <QTest>

// Placeholder until the tests land.
class TestQuillmarform : public QObject {
    Q_OBJECT
};

QTEST_MAIN(TestQuillmarform)
#include "tst_quillmarform.moc"
