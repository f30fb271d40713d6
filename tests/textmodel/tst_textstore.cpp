#include "storechecker.h"
#include "textmodel/textstore.h"

#include <QRandomGenerator>
#include <QTest>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace
{

std::u16string units(const QString& text)
{
    return text.toStdU16String();
}

QString wholeText(const TextStore& store)
{
    return store.text(0, store.length());
}

// Units that a random edit draws from: plain letters, line breaks, the separators and
// noncharacters that the store holds as ordinary units, a surrogate pair and U+0000.
constexpr char16_t kAlphabet[] = {u'a',    u'b',    u'\n',   u'\n',   u' ',    u'\r',  u'\t',
                                  0x2028u, 0x2029u, 0xFDD0u, 0xFDD1u, 0xD83Du, 0xDE00, 0};

std::u16string randomUnits(QRandomGenerator& random, int most)
{
    std::u16string text(std::size_t(random.bounded(1, most + 1)), u'a');
    for (char16_t& unit : text)
        unit = kAlphabet[random.bounded(int(std::size(kAlphabet)))];
    return text;
}

} // namespace

class TestTextStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Thousands of random edits, undos and redos, with runs of typing, Backspace and Delete
    // among them so that steps merge, and edit blocks and save points in between. After each,
    // the text and the whole line index agree with the model.
    // A text adopted as two runs of its buffer (as a load in two halves leaves it) is split at
    // `splitAt`.
    void randomEditsAgreeWithModel_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<QString>("initial");
        QTest::addColumn<qint64>("splitAt"); // -1: one run
        QTest::newRow("empty, seed 1") << 1u << QString() << qint64(-1);
        QTest::newRow("empty, seed 2") << 2u << QString() << qint64(-1);
        QTest::newRow("lines, seed 3")
            << 3u << QStringLiteral("first\nsecond\n\nfourth\n") << qint64(-1);
        QTest::newRow("lines, seed 4")
            << 4u << QStringLiteral("one line without a break") << qint64(-1);
        QTest::newRow("breaks only, seed 5")
            << 5u << QStringLiteral("\n\n\n\n\n\n\n\n") << qint64(-1);
        QTest::newRow("two runs, seed 6")
            << 6u << QStringLiteral("first\nsecond\n\nfourth\n") << qint64(9);
        QTest::newRow("two runs split at a break, seed 7")
            << 7u << QStringLiteral("ab\ncd\nef") << qint64(2);
        QTest::newRow("two runs, the second empty, seed 8")
            << 8u << QStringLiteral("one\ntwo") << qint64(7);
    }
    void randomEditsAgreeWithModel()
    {
        QFETCH(quint32, seed);
        QFETCH(QString, initial);
        QFETCH(qint64, splitAt);
        QRandomGenerator random(seed);
        StoreChecker checker(units(initial),
                             splitAt < 0 ? std::nullopt : std::optional<qint64>(splitAt));
        QCOMPARE(checker.check(), QString());
        qint64 caret = 0;
        int blockEdits = 0;
        for (int step = 0; step < 3000; ++step) {
            const qint64 length = checker.length();
            caret = std::min(caret, length);
            const int choice = random.bounded(100);
            QString error;
            if (choice < 30) { // typing
                const std::u16string typed = randomUnits(random, 2);
                error = checker.insert(caret, typed);
                caret += qint64(typed.size());
            } else if (choice < 42) {
                caret = random.bounded(length + 1);
                error = checker.insert(caret, randomUnits(random, length > 1500 ? 2 : 40));
            } else if (choice < 55) { // Backspace
                if (caret > 0)
                    error = checker.remove(--caret, 1);
            } else if (choice < 63) { // Delete
                if (caret < length)
                    error = checker.remove(caret, 1);
            } else if (choice < 75) {
                caret = random.bounded(length + 1);
                error =
                    checker.remove(caret, random.bounded(std::min<qint64>(length - caret, 60) + 1));
            } else if (choice < 85 && !checker.inBlock()) {
                error = checker.undo();
            } else if (choice < 92 && !checker.inBlock()) {
                error = checker.redo();
            } else if (choice < 95 && !checker.inBlock()) {
                checker.beginEditBlock();
                blockEdits = random.bounded(1, 6);
            } else if (choice < 98 && !checker.inBlock()) {
                error = checker.setModified(false);
            } else if (!checker.inBlock()) {
                error = checker.setModified(true);
            }
            if (checker.inBlock() && --blockEdits < 0)
                checker.endEditBlock();
            if (!error.isEmpty())
                QFAIL(qPrintable(QStringLiteral("step %1: %2").arg(step).arg(error)));
        }
    }

    // The undo steps as QTextDocument groups them. Each row: the text to start from, a script
    // of edits, the text it leaves, and the texts that undoing step by step gives ('|' stands
    // for a line break in all of them). Script: "i AT TEXT" inserts, "r FROM LENGTH" removes,
    // "b"/"e" begin/end an edit block, "s" marks a save point, "u" undoes.
    void undoGrouping_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QStringList>("undone");
        const auto strings = [](std::initializer_list<const char*> texts) {
            QStringList list;
            for (const char* text : texts)
                list.append(QString::fromUtf8(text).replace(u'|', u'\n'));
            return list;
        };
        const auto row = [&strings](const char* name, const char* initial,
                                    std::initializer_list<const char*> script, const char* result,
                                    std::initializer_list<const char*> undone) {
            QTest::newRow(name) << strings({initial}).constFirst() << strings(script)
                                << strings({result}).constFirst() << strings(undone);
        };
        row("typing is one step", "", {"i 0 a", "i 1 b", "i 2 c"}, "abc", {""});
        row("typing elsewhere is a new step", "", {"i 0 a", "i 0 b"}, "ba", {"a", ""});
        row("Enter never merges with typing", "", {"i 0 a", "i 1 |", "i 2 b", "i 3 c"}, "a|bc",
            {"a|", "a", ""});
        row("two Enters are two steps", "", {"i 0 |", "i 1 |"}, "||", {"|", ""});
        row("Backspace run is one step", "abcd", {"r 3 1", "r 2 1", "r 1 1"}, "a", {"abcd"});
        row("Delete run is one step", "abcd", {"r 1 1", "r 1 1"}, "ad", {"abcd"});
        row("Backspace over a line break is a step of its own", "ab|cd",
            {"r 3 1", "r 2 1", "r 1 1"}, "ad", {"abd", "ab|d", "ab|cd"});
        row("Delete over a line break is a step of its own", "a|b", {"r 0 1", "r 0 1", "r 0 1"}, "",
            {"b", "|b", "a|b"});
        row("Backspace after typing is a new step", "", {"i 0 a", "i 1 b", "r 1 1"}, "a",
            {"ab", ""});
        row("typing after Backspace is a new step", "ab", {"r 1 1", "i 1 c"}, "ac", {"a", "ab"});
        row("Delete over text from elsewhere is a new step", "ad", {"i 1 bc", "r 0 1", "r 0 1"},
            "cd", {"bcd", "abcd", "ad"});
        row("a block is one step", "hello", {"b", "r 0 5", "i 0 x", "e"}, "x", {"hello"});
        row("typing after a block joins it", "hello", {"b", "r 0 5", "i 0 x", "e", "i 1 y"}, "xy",
            {"hello"});
        row("typing after a block ending in a removal is a new step", "hello",
            {"b", "i 5 !", "r 0 1", "e", "i 5 ?"}, "ello!?", {"ello!", "hello"});
        row("Backspace after a block is a new step", "abc", {"b", "r 2 1", "e", "r 1 1"}, "a",
            {"ab", "abc"});
        row("text with a break is one step", "", {"i 0 a|b"}, "a|b", {""});
        row("typing after text with a break joins it", "", {"i 0 a|b", "i 3 c"}, "a|bc", {""});
        row("typing after text ending in a break is a new step", "", {"i 0 a|", "i 2 c"}, "a|c",
            {"a|", ""});
        row("text with a break does not join typing", "", {"i 0 a", "i 1 b|c"}, "ab|c", {"a", ""});
        row("nested blocks are one step", "", {"b", "b", "i 0 a", "e", "i 1 |", "e"}, "a|", {""});
        row("an empty block leaves typing merging", "", {"i 0 a", "b", "e", "i 1 b"}, "ab", {""});
        row("a save point starts a step", "", {"i 0 a", "s", "i 1 b", "i 2 c"}, "abc", {"a", ""});
        // Typing after an undo goes on at the same place, but the add buffer holds the undone
        // line break between: as in QTextDocument, that is not contiguous.
        row("typing after an undo is a new step", "", {"i 0 ab", "i 2 |", "u", "i 2 c"}, "abc",
            {"ab", ""});
    }
    void undoGrouping()
    {
        QFETCH(QString, initial);
        QFETCH(QStringList, script);
        QFETCH(QString, result);
        QFETCH(QStringList, undone);
        StoreChecker checker(units(initial));
        for (const QString& line : std::as_const(script)) {
            const QStringList words = line.split(u' ');
            const QChar op = words[0][0];
            QString error;
            if (op == u'i')
                error = checker.insert(words[1].toLongLong(), units(words[2]));
            else if (op == u'r')
                error = checker.remove(words[1].toLongLong(), words[2].toLongLong());
            else if (op == u'b')
                checker.beginEditBlock();
            else if (op == u'e')
                checker.endEditBlock();
            else if (op == u's')
                error = checker.setModified(false);
            else if (op == u'u')
                error = checker.undo();
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
        const TextStore& store = checker.store();
        QCOMPARE(wholeText(store), result);
        QVERIFY(!store.isRedoAvailable());
        QStringList texts;
        while (store.isUndoAvailable()) {
            const QString error = checker.undo();
            QVERIFY2(error.isEmpty(), qPrintable(error));
            texts.append(wholeText(store));
        }
        QCOMPARE(texts, undone);
        for (qsizetype redone = 0; redone < undone.size(); ++redone)
            QCOMPARE(checker.redo(), QString());
        QCOMPARE(wholeText(store), result);
    }

    // Undo gives back the selection of the step's first edit and the range it changed; redo
    // puts the caret after the last edit.
    void undoRestoresSelection()
    {
        TextStore store = TextStore::fromBuffer(
            std::shared_ptr<char16_t[]>(
                new char16_t[11]{u'h', u'e', u'l', u'l', u'o', u' ', u'w', u'o', u'r', u'l', u'd'}),
            11);
        // Typing "big" over the selected "hello" (selected from its end back to its start).
        store.beginEditBlock();
        store.remove(0, 5, TextSelection{5, 0});
        store.insert(0, u"bi", TextSelection{0, 0});
        store.endEditBlock();
        store.insert(2, u"g", TextSelection{2, 2});
        QCOMPARE(wholeText(store), QStringLiteral("big world"));
        QCOMPARE(store.undo(), (TextChange{0, 3, 5, {5, 0}}));
        QCOMPARE(wholeText(store), QStringLiteral("hello world"));
        QCOMPARE(store.redo(), (TextChange{0, 5, 3, {3, 3}}));
        QVERIFY(!store.redo());

        // Without a selection given: the caret where the text went in, or the removed units
        // selected.
        store.insert(9, u"!");
        store.setModified(false);
        store.remove(3, 6);
        QCOMPARE(store.undo(), (TextChange{3, 0, 6, {3, 9}}));
        QCOMPARE(store.undo(), (TextChange{9, 1, 0, {9, 9}}));
    }

    // The save point: undoing and redoing back to it clears the modified state; a new edit
    // after undoing past it makes it unreachable; marking a modified text modified keeps it.
    void modifiedFollowsTheSavePoint()
    {
        TextStore store;
        QVERIFY(!store.isModified());
        store.insert(0, u"a");
        QVERIFY(store.isModified());
        store.setModified(false);
        store.insert(1, u"b");
        store.setModified(true);
        QVERIFY(store.undo());
        QVERIFY(!store.isModified());
        QVERIFY(store.undo());
        QVERIFY(store.isModified());
        QVERIFY(store.redo());
        QVERIFY(!store.isModified());
        QVERIFY(store.undo());
        store.insert(0, u"c");
        QVERIFY(store.isModified());
        QVERIFY(store.undo());
        QVERIFY(store.isModified());
        QVERIFY(!store.isUndoAvailable());
    }

    // A position before a replacement stays, one inside it or at its end goes after the
    // inserted units, one after it moves by the difference; the caret, the anchor and a drop
    // point follow edits through this.
    void changeMapsPositions_data()
    {
        QTest::addColumn<qint64>("removed");
        QTest::addColumn<qint64>("inserted");
        QTest::addColumn<qint64>("at");
        QTest::addColumn<qint64>("mapped");
        // The replacement starts at 10.
        QTest::newRow("before") << qint64(3) << qint64(5) << qint64(9) << qint64(9);
        QTest::newRow("at its start") << qint64(3) << qint64(5) << qint64(10) << qint64(15);
        QTest::newRow("inside") << qint64(3) << qint64(5) << qint64(11) << qint64(15);
        QTest::newRow("at its end") << qint64(3) << qint64(5) << qint64(13) << qint64(15);
        QTest::newRow("after") << qint64(3) << qint64(5) << qint64(14) << qint64(16);
        QTest::newRow("removal, inside") << qint64(4) << qint64(0) << qint64(12) << qint64(10);
        QTest::newRow("removal, after") << qint64(4) << qint64(0) << qint64(20) << qint64(16);
        QTest::newRow("insertion at it") << qint64(0) << qint64(2) << qint64(10) << qint64(12);
    }

    void changeMapsPositions()
    {
        QFETCH(qint64, removed);
        QFETCH(qint64, inserted);
        QFETCH(qint64, at);
        QFETCH(qint64, mapped);
        QCOMPARE((TextChange{10, removed, inserted, {}}.mapped(at)), mapped);
    }

    // Only a place between a high and a low surrogate splits a pair: not the ends of the text,
    // nor a lone surrogate's sides.
    void splitsOnlyPairs()
    {
        const char16_t text[] = {u'a', 0xD83D, 0xDE00, 0xDC80, u'b', 0xD83D, u'c', 0xD83D};
        TextStore store;
        store.insert(0, QStringView(text, std::size(text)));
        for (qint64 at = 0; at <= store.length(); ++at)
            QCOMPARE(store.splitsPair(at), at == 2);
    }

    // A text of more than 2^31 units that costs 2 MiB of memory: one block of lines mapped
    // again and again into one range of address space. Offsets, lengths and counts past 2^31
    // go through the tree, the line index, the spans and the undo history.
    void offsetsBeyond31Bits()
    {
#if defined(Q_OS_LINUX) && Q_PROCESSOR_WORDSIZE == 8
        constexpr qint64 BlockUnits = qint64(1) << 20; // 2 MiB, 1024 lines of 1024 units
        constexpr qint64 Blocks = 2049;
        constexpr qint64 Length = BlockUnits * Blocks;
        constexpr std::size_t BlockBytes = std::size_t(BlockUnits) * sizeof(char16_t);
        const int block = ::memfd_create("text block", 0);
        QVERIFY(block >= 0);
        QCOMPARE(::ftruncate(block, off_t(BlockBytes)), 0);
        {
            std::vector<char16_t> lines(std::size_t(BlockUnits), u'a');
            for (std::size_t end = 1023; end < lines.size(); end += 1024)
                lines[end] = u'\n';
            QCOMPARE(::pwrite(block, lines.data(), BlockBytes, 0), ssize_t(BlockBytes));
        }
        char* range =
            static_cast<char*>(::mmap(nullptr, BlockBytes * Blocks, PROT_NONE,
                                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
        if (range == MAP_FAILED)
            QSKIP("no room for 4 GiB of address space");
        for (qint64 i = 0; i < Blocks; ++i)
            QVERIFY(::mmap(range + i * qint64(BlockBytes), BlockBytes, PROT_READ,
                           MAP_SHARED | MAP_FIXED, block, 0) != MAP_FAILED);
        ::close(block);
        TextStore store = TextStore::fromBuffer(
            std::shared_ptr<const char16_t[]>(reinterpret_cast<const char16_t*>(range),
                                              [](const char16_t* units) {
                                                  ::munmap(const_cast<char16_t*>(units),
                                                           BlockBytes * Blocks);
                                              }),
            Length);
        QCOMPARE(store.length(), Length);
        QCOMPARE(store.lineCount(), Length / 1024 + 1);
        const qint64 lastLine = Length / 1024;
        QCOMPARE(store.lineStart(lastLine), Length);
        QCOMPARE(store.lineOfOffset(Length - 1), lastLine - 1);

        constexpr qint64 Past31 = (qint64(1) << 31) + 7;
        constexpr qint64 Later = (qint64(1) << 31) + 60;
        const qint64 line = Past31 / 1024; // the line that holds both
        store.insert(Later, u"x\ny");
        store.insert(Past31, u"\n");
        QCOMPARE(store.length(), Length + 4);
        QCOMPARE(store.lineCount(), Length / 1024 + 3);
        QCOMPARE(store.lineStart(line + 1), Past31 + 1);
        QCOMPARE(store.lineEnd(line), Past31);
        QCOMPARE(store.lineEnd(line + 1), Later + 2);
        QCOMPARE(store.lineStart(line + 2), Later + 3);
        QCOMPARE(store.lineEnd(lastLine + 2), store.length());
        QCOMPARE(store.lineStart(line + 3), (line + 1) * 1024 + 4);
        QCOMPARE(store.lineOfOffset(Past31), line);
        QCOMPARE(store.lineOfOffset(Past31 + 1), line + 1);
        QCOMPARE(store.lineOfOffset(Later + 2), line + 1);
        QCOMPARE(store.lineOfOffset(store.length()), lastLine + 2);
        QCOMPARE(QChar(store.at(Later + 1)), QChar(u'x'));
        QCOMPARE(store.text(Later, 4), QStringLiteral("ax\ny"));

        // A removal, and spans over more than 2^31 units.
        store.remove(Later - 2, 4);
        QCOMPARE(store.text(Later - 3, 3), QStringLiteral("a\ny"));
        qint64 visited = 0;
        store.forEachSpan(10, Later - 10, [&visited](QStringView span) { visited += span.size(); });
        QCOMPARE(visited, Later - 10);
        QCOMPARE(store.undo()->removed, qint64(0));
        QCOMPARE(store.text(Later + 1, 3), QStringLiteral("x\ny"));
        QCOMPARE(store.undo(), (TextChange{Past31, 1, 0, { Past31, Past31 }}));
        QCOMPARE(store.lineStart(line + 1), Later + 2);
#else
        QSKIP("needs a 64-bit Linux address space");
#endif
    }
};
QTEST_GUILESS_MAIN(TestTextStore)
#include "tst_textstore.moc"
