/*
 * Exercises the note editor through real files: bytes are written to a temporary folder, loaded
 * through the editor's Lines, sometimes edited, saved, and compared byte for byte. A successful
 * load sets both the text and Lines.Encoding, and a save writes the text back in that encoding
 * with CR LF breaks. A failed load must leave both as they were, so the failure tests first give
 * the editor a text and an encoding of their own. Other tests cover memory limits, large files
 * whose decoding is split, and text arriving by clipboard, drop, input method or keyboard.
 */
#include "codec/textcodec.h"
#include "files/contenthash.h"
#include "notefilereference.h"
#include "notes/memorybudget_p.h"
#include "notes/noteeditor.h"
#include "testfiles.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/resource.h>
#include <sys/stat.h>

Q_DECLARE_METATYPE(TextEncoding)

using namespace Qt::StringLiterals;

// Puts both ends of the selection at the end of the text, which leaves it empty, so the next
// insertion appends and replaces nothing. The position is counted in the text store and not in
// text(), where a line break reads as the two characters CR LF.
void moveToEnd(TextEdit& edit)
{
    edit.setSelection(edit.textStore().length(), edit.textStore().length());
}

// The temporary folder is shared by all tests of the run, and the rows of a test reuse the same
// file names. Each row therefore writes its input before it loads, and must not rely on what an
// earlier row left behind.
class TestNoteEditor : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString pathOf(const QString& name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void newEditorDefaults()
    {
        NoteEditor memo;
        QCOMPARE(memo.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(memo.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QVERIFY(memo.tabChangesFocus());
        QVERIFY(!memo.isReadOnly());
        QCOMPARE(memo.Lines.Encoding, TextEncoding::System);
        QCOMPARE(memo.text(), QString());
    }

    // File bytes -> bytes written after LoadFromFile then SaveToFile; a null result means the
    // load must fail and leave the editor's text and Encoding as they were.
    void loadThenSave_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("saved");
        QTest::addColumn<TextEncoding>("encoding");
        const auto row = [](const char* name, QByteArray file, QByteArray saved,
                            TextEncoding encoding = TextEncoding::System) {
            QTest::newRow(name) << file << saved << encoding;
        };
        // A default-constructed QByteArray is null, while ""_ba is empty but not null. The
        // difference matters: the "empty" row expects a successful load that saves zero bytes, and
        // a row with `fails` expects no load at all.
        const QByteArray fails;
        using enum TextEncoding;

        row("empty", ""_ba, ""_ba);
        row("no trailing break", "abc"_ba, "abc"_ba);
        row("CR LF kept", "a\r\nb\r\n"_ba, "a\r\nb\r\n"_ba);
        row("LF becomes CR LF", "a\nb\n"_ba, "a\r\nb\r\n"_ba);
        row("CR becomes CR LF", "a\rb\r"_ba, "a\r\nb\r\n"_ba);
        // Only CR followed by LF counts as one break. Here the LF ends a line and the CR after it
        // ends another, so two breaks are saved; in the next row the first CR stands alone and the
        // second pairs with the LF, which again makes two.
        row("LF CR is two breaks", "a\n\rb"_ba, "a\r\n\r\nb"_ba);
        row("CR CR LF is two breaks", "a\r\r\nb"_ba, "a\r\n\r\nb"_ba);
        row("only breaks", "\n\n"_ba, "\r\n\r\n"_ba);
        row("system UTF-8 without mark", "h\xC3\xA9\xE2\x82\xAC"_ba, "h\xC3\xA9\xE2\x82\xAC"_ba);
        // Holds several kinds of malformed UTF-8: a byte that never occurs in it (FF), a lead byte
        // followed by "(", a stray continuation byte (80) and a sequence cut short at the end of
        // the file (E2 82). None may be replaced or dropped, or saving an untouched note would
        // alter it.
        row("invalid UTF-8 kept byte for byte", "a\xFF\xC3(\x80\xE2\x82"_ba,
            "a\xFF\xC3(\x80\xE2\x82"_ba);
        // ED A0 80 follows the three-byte pattern for the surrogate U+D800, which UTF-8 does not
        // allow, so it has to survive as bytes too.
        row("encoded surrogate kept", "\xED\xA0\x80x"_ba, "\xED\xA0\x80x"_ba);
        // Two bytes of the three-byte mark are no mark: they stay in the text as invalid bytes and
        // the encoding remains System.
        row("short mark is system text", "\xEF\xBB"_ba, "\xEF\xBB"_ba);
        row("UTF-8 mark only", "\xEF\xBB\xBF"_ba, "\xEF\xBB\xBF"_ba, Utf8);
        row("UTF-8 text", "\xEF\xBB\xBFh\xC3\xA9\nx"_ba, "\xEF\xBB\xBFh\xC3\xA9\r\nx"_ba, Utf8);
        row("UTF-8 invalid bytes", "\xEF\xBB\xBF\xC0\xAF\xFE"_ba, "\xEF\xBB\xBF\xC0\xAF\xFE"_ba,
            Utf8);
        // The literals are split because a hexadecimal escape takes in every hex digit that
        // follows it: "\xA0b" would be read as one escape and not as the byte A0 and a "b".
        row("U+00A0",
            "\xEF\xBB\xBF"
            "a\xC2\xA0"
            "b"_ba,
            "\xEF\xBB\xBF"
            "a\xC2\xA0"
            "b"_ba,
            Utf8);
        row("U+2028",
            "a\xE2\x80\xA8"
            "b"_ba,
            "a\xE2\x80\xA8"
            "b"_ba);
        row("U+FEFF after the mark", "\xEF\xBB\xBF\xEF\xBB\xBFx"_ba, "\xEF\xBB\xBF\xEF\xBB\xBFx"_ba,
            Utf8);
        row("U+FFFC", "a\xEF\xBF\xBC"_ba, "a\xEF\xBF\xBC"_ba);
        row("UTF-16LE mark only", "\xFF\xFE"_ba, "\xFF\xFE"_ba, Utf16LE);
        row("UTF-16LE text",
            "\xFF\xFE"
            "a\0\n\0b\0"_ba,
            "\xFF\xFE"
            "a\0\r\0\n\0b\0"_ba,
            Utf16LE);
        row("UTF-16BE mark only", "\xFE\xFF"_ba, "\xFE\xFF"_ba, Utf16BE);
        // The pair CR LF stays one break, while the lone CR at the end gains an LF, so the saved
        // file is one two-byte unit longer.
        row("UTF-16BE text", "\xFE\xFF\0a\0\r\0\n\0\r"_ba, "\xFE\xFF\0a\0\r\0\n\0\r\0\n"_ba,
            Utf16BE);
        row("UTF-16LE surrogate pair", "\xFF\xFE\x3D\xD8\x00\xDE"_ba, "\xFF\xFE\x3D\xD8\x00\xDE"_ba,
            Utf16LE);
        // The units are D800, "a" and DC80. U+DC80 lies among the values that stand for invalid
        // bytes in UTF-8 text, where FF is held as U+DCFF, but from a UTF-16 file it must be
        // written back as the unit 80 DC and not as a single byte.
        row("UTF-16LE lone surrogates",
            "\xFF\xFE\x00\xD8"
            "a\0\x80\xDC"_ba,
            "\xFF\xFE\x00\xD8"
            "a\0\x80\xDC"_ba,
            Utf16LE);
        row("UTF-16BE lone low surrogate", "\xFE\xFF\xDC\x00"_ba, "\xFE\xFF\xDC\x00"_ba, Utf16BE);
        row("UTF-16BE U+2028 and U+00A0", "\xFE\xFF\x20\x28\x00\xA0"_ba,
            "\xFE\xFF\x20\x28\x00\xA0"_ba, Utf16BE);
        row("U+2029 in UTF-8",
            "\xEF\xBB\xBF"
            "a\xE2\x80\xA9"
            "b"_ba,
            "\xEF\xBB\xBF"
            "a\xE2\x80\xA9"
            "b"_ba,
            Utf8);
        row("U+2029 in UTF-16LE", "\xFF\xFE\x29\x20"_ba, "\xFF\xFE\x29\x20"_ba, Utf16LE);
        row("U+FDD0 and U+FDD1", "\xEF\xB7\x90\n\xEF\xB7\x91"_ba,
            "\xEF\xB7\x90\r\n\xEF\xB7\x91"_ba);

        // After the mark come three bytes, one whole unit and half of another. The half has no
        // character to stand for it, so the load is refused rather than losing a byte.
        row("odd UTF-16LE length",
            "\xFF\xFE"
            "a\0b"_ba,
            fails);
        row("odd UTF-16BE length", "\xFE\xFF\0"_ba, fails);
        row("U+0000 in system text", "a\0b"_ba, fails);
        // These four bytes are also the UTF-32LE mark. They are read here as the UTF-16LE mark
        // followed by U+0000, and a text with U+0000 in it does not load.
        row("U+0000 in UTF-16LE (FF FE 00 00)", "\xFF\xFE\0\0"_ba, fails);
        row("U+0000 in UTF-16BE", "\xFE\xFF\0a\0\0"_ba, fails);
    }
    void loadThenSave()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, saved);
        QFETCH(TextEncoding, encoding);
        const QString source = pathOf(u"source.txt"_s);
        const QString target = pathOf(u"target.txt"_s);
        QVERIFY(writeBytes(source, file));
        QVERIFY(writeBytes(target, "an older and longer content"_ba)); // saves replace a file

        NoteEditor memo;
        memo.setPlainText(u"before\nload"_s);
        memo.Lines.Encoding = TextEncoding::Utf16BE;
        const bool loaded = memo.Lines.LoadFromFile(source);
        QCOMPARE(loaded, !saved.isNull());
        if (!loaded) {
            // The text was set with "\n", but text() gives every break as CR LF, so this is the
            // unchanged text.
            QCOMPARE(memo.text(), u"before\r\nload"_s);
            QCOMPARE(memo.Lines.Encoding, TextEncoding::Utf16BE);
            return;
        }
        QCOMPARE(memo.Lines.Encoding, encoding);
        QVERIFY(memo.Lines.SaveToFile(target));
        QCOMPARE(readBytes(target), saved);
        QCOMPARE(memo.Lines.Encoding, encoding);
        QCOMPARE(readBytes(source), file); // the load itself writes nothing
    }

    void loadOfNoFileFails_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << u"missing"_s;
        QTest::newRow("folder") << u"folder"_s;
        QTest::newRow("FIFO does not block") << u"fifo"_s;
    }
    void loadOfNoFileFails()
    {
        QFETCH(QString, kind);
        const QString path = pathOf(u"nofile-"_s + kind);
        if (kind == u"folder"_s)
            QVERIFY(QDir().mkpath(path));
        // Nothing ever opens the other end of this FIFO, so an ordinary blocking open for reading
        // would wait for a writer and hang the test.
        if (kind == u"fifo"_s)
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);

        const QString kept = pathOf(u"kept.txt"_s);
        QVERIFY(writeBytes(kept, "kept"_ba));
        NoteEditor memo;
        QVERIFY(memo.Lines.LoadFromFile(kept));
        const FileIdentity identity = memo.Lines.loadedIdentity();
        // The load of the kept file left Encoding at System. Changing it to Utf8 makes a failed
        // load that resets the encoding show up, as well as one that overwrites it.
        memo.Lines.Encoding = TextEncoding::Utf8;
        QVERIFY(!memo.Lines.LoadFromFile(path));
        QCOMPARE(memo.text(), u"kept"_s);
        QCOMPARE(memo.Lines.Encoding, TextEncoding::Utf8);
        QVERIFY(memo.Lines.loadedIdentity() == identity);
    }

    // Loading the text the editor already holds must not disturb the document; a different
    // text replaces it (and with it the undo history and the modification state).
    void loadOfSameTextLeavesEditorUntouched()
    {
        const QString same = pathOf(u"same.txt"_s);
        const QString other = pathOf(u"other.txt"_s);
        QVERIFY(writeBytes(same, "\xEF\xBB\xBF"
                                 "first\nsecond"_ba));
        QVERIFY(writeBytes(other, "first\r\nthird"_ba));

        NoteEditor memo;
        memo.setPlainText(u"first"_s);
        moveToEnd(memo);
        memo.insertPlainText(u"\nsecond"_s); // one undo step, text modified
        QVERIFY(memo.isUndoAvailable());
        QVERIFY(memo.isModified());
        // Created after the edits above, so it counts only the changes that the loads make.
        QSignalSpy textChanges(&memo, &TextEdit::textChanged);

        QVERIFY(memo.Lines.LoadFromFile(same));
        QCOMPARE(memo.Lines.Encoding, TextEncoding::Utf8); // set even when the text is the same
        // The size is that of the file's raw bytes: 3 for the mark, 5 for "first", 1 for the LF
        // and 6 for "second" make 15. The hash likewise covers the bytes on disk, mark included,
        // and not the text the editor holds. Both are set although the text was the same and the
        // document stayed untouched.
        QCOMPARE(memo.Lines.loadedIdentity().size, 15);
        QCOMPARE(memo.Lines.loadedIdentity().contentHash, contentHash(readBytes(same)));
        QCOMPARE(textChanges.count(), 0);
        QVERIFY(memo.isUndoAvailable());
        QVERIFY(memo.isModified());
        QCOMPARE(memo.text(), u"first\r\nsecond"_s);

        QVERIFY(memo.Lines.LoadFromFile(other));
        QCOMPARE(memo.Lines.Encoding, TextEncoding::System);
        QCOMPARE(textChanges.count(), 1);
        QVERIFY(!memo.isUndoAvailable());
        QVERIFY(!memo.isModified());
        QCOMPARE(memo.text(), u"first\r\nthird"_s);
    }

    // Text typed or pasted after a load is written in the file's encoding, with CR LF breaks
    // whatever break the clipboard text used.
    void editsAreSavedInTheLoadedEncoding_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("saved");
        // The added text holds four breaks of different origin: the Return key gives the one
        // before "p", and the clipboard's CR LF, CR and LF give the others. All are saved as CR
        // LF, and the euro sign takes three bytes in UTF-8 but the single unit AC 20 in UTF-16LE.
        QTest::newRow("system") << "x"_ba
                                << "x\xE2\x82\xAC\r\np\r\nq\r\nr\r\ns"_ba;
        QTest::newRow("UTF-8") << "\xEF\xBB\xBFx"_ba
                               << "\xEF\xBB\xBFx\xE2\x82\xAC\r\np\r\nq\r\nr\r\ns"_ba;
        QTest::newRow("UTF-16LE")
            << "\xFF\xFEx\0"_ba
            << "\xFF\xFEx\0\xAC\x20\r\0\n\0p\0\r\0\n\0q\0\r\0\n\0r\0\r\0\n\0s\0"_ba;
    }
    void editsAreSavedInTheLoadedEncoding()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, saved);
        const QString path = pathOf(u"edited.txt"_s);
        QVERIFY(writeBytes(path, file));
        NoteEditor memo;
        QVERIFY(memo.Lines.LoadFromFile(path));
        moveToEnd(memo);
        memo.insertPlainText(u"\u20AC"_s);
        QTest::keyClick(&memo, Qt::Key_Return);
        QApplication::clipboard()->setText(u"p\r\nq\rr\ns"_s);
        memo.paste();
        QCOMPARE(memo.text(), u"x\u20AC\r\np\r\nq\r\nr\r\ns"_s);
        QVERIFY(memo.Lines.SaveToFile(path));
        QCOMPARE(readBytes(path), saved);
    }

    void failedSaveChangesNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder in the file's place") << u"folder"_s;
        QTest::newRow("missing folder") << u"nofolder"_s;
    }
    void failedSaveChangesNothing()
    {
        QFETCH(QString, kind);
        // In the "folder" row the path itself becomes a folder; in the other row its parent does
        // not exist. The checks at the end tell that the folder is still there, or that the save
        // created nothing in its place.
        QString path = pathOf(u"blocked-"_s + kind);
        if (kind == u"folder"_s)
            QVERIFY(QDir().mkpath(path));
        else
            path += u"/note.txt"_s;

        NoteEditor memo;
        memo.setPlainText(u"text"_s);
        memo.Lines.Encoding = TextEncoding::Utf16LE;
        QVERIFY(!memo.Lines.SaveToFile(path));
        QCOMPARE(memo.text(), u"text"_s);
        QCOMPARE(memo.Lines.Encoding, TextEncoding::Utf16LE);
        QCOMPARE(QFileInfo(path).isDir(), kind == u"folder"_s);
        QVERIFY(!QFileInfo(path).isFile());
    }

    // A load that needs more memory than the process can get fails before it allocates it,
    // with the editor unchanged: the address space is limited here to what is in use plus
    // `room`.
    void loadBeyondTheMemoryLeftFails_data()
    {
        QTest::addColumn<qint64>("fileBytes");
        QTest::addColumn<QByteArray>("pattern");
        QTest::addColumn<qint64>("room");
        // Sizes are in MiB. The first file alone exceeds its room. The second fits, but its 150 Mi
        // characters take 300 MiB as UTF-16, too much of the 360 once the load's other needs are
        // added. The third has about 42 million empty lines: their text takes only 80 MiB, but a
        // room of 512 MiB leaves under 13 bytes for each line, so it is the editor's cost per line
        // that must be foreseen.
        QTest::newRow("file larger than the room") << qint64(300) << "x"_ba << qint64(200);
        QTest::newRow("text larger than the room") << qint64(150) << "x"_ba << qint64(360);
        QTest::newRow("lines the editor cannot hold") << qint64(40) << "\n"_ba << qint64(512);
    }
    void loadBeyondTheMemoryLeftFails()
    {
        QFETCH(qint64, fileBytes);
        QFETCH(QByteArray, pattern);
        QFETCH(qint64, room);
        const QString path = pathOf(u"huge.txt"_s);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // One block is 1 MiB, so fileBytes counts blocks. Writing block by block keeps the
            // test's own memory small, and the block is released at the end of this scope, before
            // the address space in use is measured.
            const QByteArray block = pattern.repeated((1 << 20) / pattern.size());
            for (qint64 i = 0; i < fileBytes; ++i)
                QVERIFY(file.write(block) == block.size());
        }
        NoteEditor memo;
        memo.setPlainText(u"kept"_s);
        memo.Lines.Encoding = TextEncoding::Utf16BE;

        rlimit saved{};
        QVERIFY(getrlimit(RLIMIT_AS, &saved) == 0);
        const MemoryFigures figures = currentMemoryFigures();
        rlimit limited = saved;
        // Only the soft limit is lowered; the hard one stays, which is what allows raising it
        // again afterwards. The room is counted from what is in use now, with the editor already
        // built.
        limited.rlim_cur = rlim_t(figures.addressSpaceUsed + (room << 20));
        QVERIFY(setrlimit(RLIMIT_AS, &limited) == 0);
        const bool loaded = memo.Lines.LoadFromFile(path);
        // The limit is restored and the file removed before the result is checked, because a
        // failed check returns at once and would leave the later tests running with little memory.
        QVERIFY(setrlimit(RLIMIT_AS, &saved) == 0);
        QFile::remove(path);

        QVERIFY(!loaded);
        QCOMPARE(memo.text(), u"kept"_s);
        QCOMPARE(memo.Lines.Encoding, TextEncoding::Utf16BE);
    }

    // A big file is decoded in two halves side by side: what is around the middle, where they
    // meet, decodes as it does in one piece. The body is filler with `middle` placed to start
    // `before` bytes ahead of the middle; a null text means the load fails.
    void bigFileDecodesAcrossItsMiddle_data()
    {
        QTest::addColumn<TextEncoding>("encoding");
        QTest::addColumn<QByteArray>("middle");
        QTest::addColumn<int>("before");
        QTest::addColumn<bool>("loads");
        using enum TextEncoding;
        // Copies the units in the machine's own byte order, which is UTF-16LE on a little-endian
        // machine. The length doubles because each unit is two bytes.
        const auto utf16 = [](std::u16string_view units) {
            return QByteArray(reinterpret_cast<const char*>(units.data()),
                              qsizetype(units.size() * 2));
        };
        QTest::newRow("CR LF, the LF at the middle") << System << "\r\n"_ba << 1 << true;
        QTest::newRow("four-byte UTF-8 across it") << Utf8 << "\xF0\x9F\x98\x80"_ba << 2 << true;
        QTest::newRow("three-byte UTF-8 ending at it") << System << "\xE2\x82\xAC"_ba << 3 << true;
        QTest::newRow("invalid UTF-8 across it") << System << "\xE2\x82\xFF"_ba << 1 << true;
        QTest::newRow("UTF-16 surrogate pair across it")
            << Utf16LE << utf16(u"\U0001F600") << 2 << true;
        QTest::newRow("UTF-16 CR LF, the LF at the middle")
            << Utf16LE << utf16(u"\r\n") << 2 << true;
        // A negative `before` places the character after the middle, here 100 bytes into the
        // second half, so a failure found only there must fail the whole load.
        QTest::newRow("U+0000 in the second half") << System << "\0"_ba << -100 << false;
    }
    void bigFileDecodesAcrossItsMiddle()
    {
        QFETCH(TextEncoding, encoding);
        QFETCH(QByteArray, middle);
        QFETCH(int, before);
        QFETCH(bool, loads);
        const bool wide = encoding == TextEncoding::Utf16LE;
        const QByteArray filler =
            wide ? QByteArray("a\0b\0\r\0\n\0", 8) : QByteArray("ab\xC3\xA9\r\n");
        const QByteArray plain = wide ? QByteArray("x\0", 2) : "x"_ba;
        QByteArray body = filler.repeated((9 << 20) / filler.size());
        // Both fillers, of 6 and 8 bytes, give a body of exactly 9437184 bytes, whose middle is
        // 4718592. Dividing by 4 and then doubling keeps the result even, so the middle never
        // falls inside a UTF-16 unit. It is measured without the byte-order mark, which is put in
        // front later.
        const qsizetype half = body.size() / 4 * 2;
        // Clears 64 bytes on either side of the middle to plain "x", so that `middle` is the only
        // sequence that can meet the boundary. With a `before` of 2, the four bytes of an emoji
        // then lie two on each side.
        body.replace(half - 64, 128, plain.repeated(128 / plain.size()));
        body.replace(half - before, middle.size(), middle);
        const QByteArray file = byteOrderMark(encoding).toByteArray() + body;
        // The codec's decoding of the whole file at once is the oracle.
        const std::optional<DecodedText> decoded = decodeNoteFile(file);
        QCOMPARE(decoded.has_value(), loads);
        // The codec gives breaks as "\n" while text() gives CR LF, so the expected text is
        // converted first.
        const QString text = loads ? QString(decoded->text).replace(u'\n', u"\r\n"_s) : u"kept"_s;
        const QString path = pathOf(u"halves.txt"_s);
        QVERIFY(writeBytes(path, file));
        NoteEditor memo;
        memo.setPlainText(u"kept"_s);
        QCOMPARE(memo.Lines.LoadFromFile(path), loads);
        QVERIFY(memo.text() == text);
        if (loads) {
            QCOMPARE(memo.Lines.Encoding, encoding);
            QVERIFY(memo.Lines.SaveToFile(path));
            // The bytes can match only because the filler and each `middle` use no break but CR
            // LF; a lone LF would be saved as two bytes.
            QVERIFY(readBytes(path) == file);
        }
        QFile::remove(path);
    }

    // A file of many decoding slices comes back byte for byte: the slices meet inside a
    // character and between a CR and its LF.
    void bigFileLoadsWhole()
    {
        const QString path = pathOf(u"slices.txt"_s);
        // The pattern is 7 bytes long and the file 21 MiB. As 7 is odd, boundaries spaced by a
        // power of two move through the pattern and in time fall at each of its offsets, inside
        // the euro sign and between CR and LF included.
        const QByteArray file = QByteArray("ab\xE2\x82\xAC\r\n").repeated(3 << 20);
        QVERIFY(writeBytes(path, file));
        NoteEditor memo;
        QVERIFY(memo.Lines.LoadFromFile(path));
        QVERIFY(memo.text() == u"ab\u20AC\r\n"_s.repeated(3 << 20)); // no byte left undecoded
        // Empties the file so that the final comparison can succeed only through what the save
        // wrote, and not through the original bytes.
        QVERIFY(writeBytes(path, ""_ba));
        QVERIFY(memo.Lines.SaveToFile(path));
        QVERIFY(readBytes(path) == file);
        QFile::remove(path);
    }

    // A kernel file reports a size of 0 and holds text: the text's buffer grows as it is read.
    void fileLongerThanItsReportedSizeLoadsWhole()
    {
        const QString path = u"/proc/self/mountinfo"_s;
        if (QFileInfo(path).size() != 0)
            QSKIP("no kernel file of size 0 here");
        NoteEditor memo;
        QVERIFY(memo.Lines.LoadFromFile(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll()).replace(u'\n', u"\r\n"_s);
        // Makes sure that there was real content to compare: two empty texts would also be equal.
        QVERIFY(text.size() > 100);
        QCOMPARE(memo.text(), text);
    }

    // A load big enough to take a noticeable time shows the wait cursor while the editor takes
    // the text, and puts the pointer back after.
    void bigLoadsShowTheWaitCursor_data()
    {
        QTest::addColumn<qint64>("mebibytes");
        QTest::addColumn<bool>("waits");
        QTest::newRow("1 MiB") << qint64(1) << false;
        QTest::newRow("40 MiB") << qint64(40) << true;
    }
    void bigLoadsShowTheWaitCursor()
    {
        QFETCH(qint64, mebibytes);
        QFETCH(bool, waits);
        const QString path = pathOf(u"slow.txt"_s);
        // The line is 19 bytes long, so the division gives the number of whole lines that fit:
        // 55188 for 1 MiB, which ends 4 bytes short of it.
        QVERIFY(writeBytes(
            path, QByteArray("a line of the note\n").repeated(int((mebibytes << 20) / 19))));
        NoteEditor memo;
        bool waited = false;
        // The cursor is sampled while textChanged is emitted, inside the load, because by the time
        // LoadFromFile returns the override must already be gone. Without an override the pointer
        // is null and `waited` stays false.
        connect(&memo, &TextEdit::textChanged, this, [&waited] {
            const QCursor* cursor = QGuiApplication::overrideCursor();
            waited = cursor && cursor->shape() == Qt::WaitCursor;
        });
        QVERIFY(memo.Lines.LoadFromFile(path));
        QFile::remove(path);
        QCOMPARE(waited, waits);
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // Cut, then paste in place, through the clipboard: the file comes back byte for byte, and
    // the clipboard holds the text exactly, "\n" between lines.
    void cutAndPasteKeepEveryCharacter_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("clipboard");
        QTest::newRow("no-break space") << "a\xC2\xA0"
                                           "b"_ba
                                        << u"a\u00A0b"_s;
        QTest::newRow("line separator") << "a\xE2\x80\xA8"
                                           "b"_ba
                                        << u"a\u2028b"_s;
        // The leading mark only selects the encoding and is not part of the text, so it does not
        // reach the clipboard; the same character further on is text and does. The mark still
        // comes back on saving, since cutting all the text leaves Encoding alone.
        QTest::newRow("byte-order mark inside") << "\xEF\xBB\xBFx\xEF\xBB\xBFy"_ba << u"x\uFEFFy"_s;
        // An invalid byte is held as U+DC00 plus its value, so FF becomes U+DCFF and the C3
        // without its continuation byte becomes U+DCC3. The clipboard has to carry these lone
        // surrogates unchanged for the paste to restore the bytes.
        QTest::newRow("invalid bytes") << "a\xFF\r\n\xC3("_ba << u"a\xDCFF\n\xDCC3("_s;
        QTest::newRow("lines") << "one\r\ntwo\r\n"_ba << u"one\ntwo\n"_s;
    }
    void cutAndPasteKeepEveryCharacter()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, clipboard);
        const QString path = pathOf(u"clipboard.txt"_s);
        QVERIFY(writeBytes(path, file));
        NoteEditor memo;
        QVERIFY(memo.Lines.LoadFromFile(path));
        QTest::keyClick(&memo, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&memo, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), clipboard);
        QCOMPARE(memo.text(), QString());
        QTest::keyClick(&memo, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(memo.Lines.SaveToFile(path));
        QCOMPARE(readBytes(path), file);
    }

    // Text that comes in from outside holds nothing that the saved file could not load back:
    // U+0000 is left out; the separators and noncharacters are held as they are.
    void incomingTextCanBeLoadedBack_data()
    {
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<QString>("held");
        QTest::newRow("NUL") << u"a\0b\0"_s << u"ab"_s;
        QTest::newRow("only NUL") << u"\0"_s << QString();
        QTest::newRow("U+FDD0") << u"a\uFDD0b"_s << u"a\uFDD0b"_s;
        QTest::newRow("U+FDD1") << u"a\uFDD1b"_s << u"a\uFDD1b"_s;
        QTest::newRow("U+2029") << u"a\u2029b"_s << u"a\u2029b"_s;
        // The NUL has to go before breaks are recognised: then CR and LF meet and form one break.
        // In the other order they would count as two.
        QTest::newRow("NUL in a break") << u"a\r\0\nb"_s << u"a\r\nb"_s;
    }
    void incomingTextCanBeLoadedBack()
    {
        QFETCH(QString, incoming);
        QFETCH(QString, held);
        const QString path = pathOf(u"incoming.txt"_s);
        QVERIFY(writeBytes(path, ""_ba));
        for (const char* route : {"paste", "drop", "input method", "key"}) {
            NoteEditor memo;
            // Makes the comparisons below compare the characters; comparing the `const char*`
            // itself would compare addresses.
            const QByteArray name(route);
            if (name == "paste") {
                QApplication::clipboard()->setText(incoming);
                memo.paste();
            } else if (name == "drop") {
                QMimeData data;
                data.setText(incoming);
                // The drop follows a drag enter and both go to the viewport, as they do when the
                // user drags text over the editor.
                QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton,
                                      Qt::NoModifier);
                QApplication::sendEvent(memo.viewport(), &enter);
                QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton,
                                Qt::NoModifier);
                QApplication::sendEvent(memo.viewport(), &drop);
            } else if (name == "input method") {
                QInputMethodEvent commit;
                commit.setCommitString(incoming);
                QApplication::sendEvent(&memo, &commit);
            } else {
                // One key event carries the whole incoming string as its text, and it is this text
                // that should be inserted, whatever the key code says.
                QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, incoming);
                QApplication::sendEvent(&memo, &key);
            }
            QVERIFY2(!memo.toPlainText().contains(QChar(u'\0')), route);
            QVERIFY2(memo.text() == held, route);
            QVERIFY(memo.Lines.SaveToFile(path));
            // A fresh editor has no earlier text that could hide a failed load, so this shows that
            // the saved file is accepted and holds the same text.
            NoteEditor reloaded;
            QVERIFY2(reloaded.Lines.LoadFromFile(path), route);
            QCOMPARE(reloaded.text(), memo.text());
        }
    }

    // Every Enter, with Shift or not, on the main keyboard or the keypad, breaks the line.
    void everyEnterBreaksTheLine_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers();
        QTest::newRow("Shift+Return")
            << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ShiftModifier);
        QTest::newRow("keypad Enter")
            << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier);
        QTest::newRow("Shift+keypad Enter")
            << int(Qt::Key_Enter) << (Qt::ShiftModifier | Qt::KeypadModifier);
    }
    void everyEnterBreaksTheLine()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        const QString path = pathOf(u"enter.txt"_s);
        QVERIFY(writeBytes(path, "ab"_ba));
        NoteEditor memo;
        QVERIFY(memo.Lines.LoadFromFile(path));
        // Puts the caret between "a" and "b" with nothing selected, so the break splits the line
        // and removes no character.
        memo.setSelection(1, 1);
        QTest::keyClick(&memo, Qt::Key(key), modifiers);
        QVERIFY(memo.Lines.SaveToFile(path));
        // Comparing the bytes also catches Shift+Enter inserting U+2028, Qt's usual soft break,
        // which would be saved as that character and not as CR LF.
        QCOMPARE(readBytes(path), "a\r\nb"_ba);
        memo.undo();
        QCOMPARE(memo.text(), u"ab"_s);
    }
};

QTEST_MAIN(TestNoteEditor)
#include "tst_noteeditor.moc"
