/*
 * Runs edits, undos and redos of a TextStore while memory runs out at a chosen allocation, and
 * checks that a failed operation changes nothing and can be repeated. The replaced global operator
 * new counts down allocationsLeft, which the test sets. The test first runs the operation
 * unhindered as a reference, then on fresh stores with the failure one allocation later each time,
 * until it gets through. The counter may be armed only around the operation, because snapshots and
 * comparisons allocate too.
 */
#include "textmodel/textstore.h"

#include <QTest>
#include <cstdlib>
#include <functional>
#include <new>

// Fails the n-th allocation through operator new while armed. The store allocates only
// through new; malloc stays the system's (or the sanitizer's).
namespace
{
// The counter stays at 0 once it gets there, so later allocations fail as well until the test sets
// -1 again. With 2, two allocations succeed and the third throws.
int allocationsLeft = -1; // -1: never fail
} // namespace

void* operator new(std::size_t size)
{
    if (allocationsLeft == 0)
        throw std::bad_alloc();
    if (allocationsLeft > 0)
        --allocationsLeft;
    // malloc(0) may return null, which would pass for exhausted memory, so an empty request asks
    // for one byte.
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace
{

// Everything of the store that an edit could change.
struct Snapshot {
    QString text;
    std::vector<qint64> lineStarts;
    bool undo = false;
    bool redo = false;
    bool modified = false;

    explicit Snapshot(const TextStore& store)
        : text(store.text(0, store.length())), undo(store.isUndoAvailable()),
          redo(store.isRedoAvailable()), modified(store.isModified())
    {
        for (qint64 line = 0; line < store.lineCount(); ++line)
            lineStarts.push_back(store.lineStart(line));
    }
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

TextStore storeOf(const QString& text)
{
    std::shared_ptr<char16_t[]> units(new char16_t[std::size_t(text.size())]);
    std::copy(text.utf16(), text.utf16() + text.size(), reinterpret_cast<ushort*>(units.get()));
    return TextStore::fromBuffer(std::move(units), text.size());
}

// The texts that undoing step by step gives: the history's grouping.
QStringList undoneTexts(TextStore& store)
{
    QStringList texts;
    // undo() returns false once no step is left, so this uses up the undo history: take any
    // Snapshot first. Two steps where one is expected give a longer list, even if the last text is
    // the same.
    while (store.undo())
        texts.append(store.text(0, store.length()));
    return texts;
}

using Operation = std::function<void(TextStore&)>;

} // namespace

Q_DECLARE_METATYPE(Operation)

class TestTextStoreFailure : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each allocation of an edit, an undo or a redo fails in turn: the store is left as it
    // was, and the same operation then succeeds, with the same undo steps as if nothing had
    // failed.
    void failedAllocationLeavesStoreUnchanged_data()
    {
        QTest::addColumn<Operation>("prepare");
        QTest::addColumn<Operation>("operation");
        // Where true, at least one allocation must have failed, or the row would have tested
        // nothing.
        QTest::addColumn<bool>("allocates");
        const QString lines = QStringLiteral("first line\nsecond line\nthird line\n");
        // Wraps a preparation so that it starts from the same three lines in each store. The
        // captures are copies because the rows are used after this function has returned.
        const auto on = [lines](const Operation& prepare) -> Operation {
            return [lines, prepare](TextStore& store) {
                store = storeOf(lines);
                prepare(store);
            };
        };
        const Operation nothing = [](TextStore&) {};
        QTest::newRow("first insert")
            << on(nothing) << Operation([](TextStore& store) { store.insert(6, u"x\ny"); }) << true;
        QTest::newRow("typing on")
            << on([](TextStore& store) { store.insert(3, u"a"); })
            << Operation([](TextStore& store) { store.insert(4, u"b"); }) << true;
        QTest::newRow("many line breaks")
            << on([](TextStore& store) { store.insert(0, u"\n"); })
            << Operation([](TextStore& store) { store.insert(5, QString(5000, u'\n')); }) << true;
        QTest::newRow("a new add-buffer chunk")
            << on([](TextStore& store) { store.insert(0, u"a"); })
            << Operation([](TextStore& store) { store.insert(20, QString(100000, u'z')); }) << true;
        // AB ends up at 5 to 6 and CD at 15 to 16, so a removal from 3 reaches across both
        // insertions.
        QTest::newRow("removal across pieces") << on([](TextStore& store) {
            store.insert(5, u"AB");
            store.insert(15, u"CD");
        }) << Operation([](TextStore& store) { store.remove(3, 20); })
                                               << true;
        QTest::newRow("edit in a block") << on([](TextStore& store) {
            store.beginEditBlock();
            store.remove(0, 5);
        }) << Operation([](TextStore& store) {
            // If the insert throws, endEditBlock is skipped and the block is still open for the
            // repeat. A throw from endEditBlock itself would fail the test, since the text has
            // changed by then.
            store.insert(0, u"new");
            store.endEditBlock();
        }) << true;
        QTest::newRow("undo of a block") << on([](TextStore& store) {
            store.beginEditBlock();
            store.remove(0, 5);
            store.insert(0, u"new");
            store.insert(12, u"\n");
            store.endEditBlock();
        }) << Operation([](TextStore& store) { store.undo(); })
                                         << true;
        // Redo pastes and cuts at the piece boundaries that its undo left: it may find every
        // node it needs among those reserved before.
        QTest::newRow("redo of a block") << on([](TextStore& store) {
            store.beginEditBlock();
            store.remove(8, 12);
            store.insert(2, u"new");
            store.endEditBlock();
            store.undo();
        }) << Operation([](TextStore& store) { store.redo(); })
                                         << false;
    }
    void failedAllocationLeavesStoreUnchanged()
    {
        QFETCH(Operation, prepare);
        QFETCH(Operation, operation);
        QFETCH(bool, allocates);
        TextStore reference;
        prepare(reference);
        const Snapshot before(reference);
        operation(reference);
        const Snapshot after(reference);
        const QStringList undone = undoneTexts(reference);

        int failures = 0;
        // An operation with three allocations fails at failAt 0, 1 and 2 and gets through at 3,
        // which ends the loop with failures at 3.
        for (int failAt = 0;; ++failAt) {
            TextStore store;
            prepare(store);
            allocationsLeft = failAt;
            try {
                operation(store);
                allocationsLeft = -1;
                QVERIFY(Snapshot(store) == after);
                QCOMPARE(undoneTexts(store), undone);
                break;
            } catch (const std::bad_alloc&) {
                allocationsLeft = -1;
                ++failures;
                QVERIFY2(Snapshot(store) == before, qPrintable(QString::number(failAt)));
                // The repeat runs on the store that has just failed, not on a fresh one, so
                // leftovers of the failed try would show in the text or in the undo steps.
                operation(store);
                QVERIFY(Snapshot(store) == after);
                QCOMPARE(undoneTexts(store), undone);
            }
        }
        QVERIFY(failures > 0 || !allocates);
    }
};

QTEST_GUILESS_MAIN(TestTextStoreFailure)
#include "tst_textstorefailure.moc"
