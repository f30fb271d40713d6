// The editor widget against QPlainTextEdit: the same scripted edits on both, at the same size
// and font, must leave the same text, selection and undo and redo states.

#include "oraclepair.h"
#include "texteditprobe.h"
#include "viewportpixels.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextBoundaryFinder>

namespace
{

// `length` units of the words of `vocabulary` in an order of their own, a blank between:
// text that wraps as prose does, not as a pattern repeated row after row.
QString wordsOf(const QString& vocabulary, qsizetype length)
{
    const QStringList words = vocabulary.split(u' ');
    // Seeded with the length, so the same call gives the same text in each run and a failure can
    // be repeated. The text ends with a whole word and its blank, so it can be a little longer
    // than `length`, never shorter.
    QRandomGenerator random(length);
    QString text;
    while (text.size() < length)
        text += words[random.bounded(int(words.size()))] + u' ';
    return text;
}

// Both widgets side by side, with the checks the scripts make.
struct Pair : OraclePair<> {
    using OraclePair::OraclePair;

    // The centre of the caret at a position, in viewport coordinates, so that a mouse event sent
    // there lands on that position. The cursor is a separate one on the document: asking does not
    // move the oracle's own caret or selection. Nothing is scrolled either, so the position has to
    // be in view already.
    QPoint oraclePoint(qint64 position)
    {
        QTextCursor cursor(oracle.document());
        cursor.setPosition(int(position));
        return oracle.cursorRect(cursor).center();
    }

    // One step of a script: "text:abc" types, "key:Ctrl+Z" presses a key, "clip:abc" puts
    // text on the clipboard, "pos:5" puts the caret there, "click:5", "shiftclick:5", "dclick:5"
    // and "tclick:5" click at a text position, "drag:2:7" selects with the mouse, "tdrag:2:7"
    // drags on from the third press of a triple click.
    void play(const QString& step)
    {
        // The first colon alone parts the operation from its argument: "drag:2:7" gives "drag" and
        // "2:7", which its branch splits again, and typed text may hold colons itself.
        const qsizetype colon = step.indexOf(u':');
        const QString op = step.left(colon);
        const QString arg = step.mid(colon + 1);
        if (op == u"text") {
            // Beyond ASCII a key event carries the text with no key of its own.
            for (QWidget* w : {static_cast<QWidget*>(&oracle), static_cast<QWidget*>(&edit)}) {
                // One key event for each UTF-16 unit, and the whole argument goes to one widget
                // before the other gets any of it. The two are therefore level again only at the
                // end of a step, which is where compare() may be called.
                for (const QChar c : arg) {
                    if (c.unicode() < 128)
                        QTest::keyClick(w, char(c.unicode()));
                    else
                        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), {});
                }
            }
        } else if (op == u"key") {
            // A step is one key combination; what a sequence might hold after the first is not
            // pressed. The names are those QKeySequence reads, such as "PgDown" or
            // "Shift+Ctrl+End".
            const QKeyCombination key = QKeySequence::fromString(arg)[0];
            QTest::keyClick(&oracle, key.key(), key.keyboardModifiers());
            QTest::keyClick(&edit, key.key(), key.keyboardModifiers());
        } else if (op == u"clip") {
            // Steps hold a backslash and a letter for control characters: a, \r, \n, b in a step
            // becomes a, CR, LF, b. U+0000 needs its escape because steps() reads C strings, which
            // end at the first zero byte.
            QString text = arg;
            text.replace(u"\\r"_qs, u"\r"_qs).replace(u"\\n"_qs, u"\n"_qs);
            text.replace(u"\\0"_qs, QString(QChar(u'\0')));
            QApplication::clipboard()->setText(text);
        } else if (op == u"pos") {
            // Places the caret in both without a key or the mouse, dropping any selection. It is
            // the way into the middle of a long line, where a click would need the place to be in
            // view first.
            QTextCursor cursor = oracle.textCursor();
            cursor.setPosition(arg.toInt());
            oracle.setTextCursor(cursor);
            edit.setSelection(arg.toLongLong(), arg.toLongLong());
        } else if (op == u"tdrag") {
            // Each widget gets points from its own caret rectangles, never from the other's, so
            // the same text positions are hit even where the two lay out rows at different
            // heights.
            const QStringList at = arg.split(u':');
            const qint64 from = at[0].toLongLong(), to = at[1].toLongLong();
            tripleDrag(oracle.viewport(), oraclePoint(from), oraclePoint(to));
            tripleDrag(edit.viewport(), edit.cursorRect(from).center(),
                       edit.cursorRect(to).center());
        } else if (op == u"drag") {
            // The gesture is finished on the oracle before it starts on the editor. The end point
            // is asked for again at the release, so it still stands for the same text position if
            // the move has scrolled the view.
            const QStringList at = arg.split(u':');
            const qint64 from = at[0].toLongLong(), to = at[1].toLongLong();
            QTest::mousePress(oracle.viewport(), Qt::LeftButton, {}, oraclePoint(from));
            QTest::mouseMove(oracle.viewport(), oraclePoint(to));
            QTest::mouseRelease(oracle.viewport(), Qt::LeftButton, {}, oraclePoint(to));
            QTest::mousePress(edit.viewport(), Qt::LeftButton, {}, edit.cursorRect(from).center());
            QTest::mouseMove(edit.viewport(), edit.cursorRect(to).center());
            QTest::mouseRelease(edit.viewport(), Qt::LeftButton, {}, edit.cursorRect(to).center());
        } else {
            // The branch for all that is left, the four kinds of click. A new operation needs a
            // branch of its own above this one: here its argument would be read as one position,
            // and click() plays a name it does not know as a double click.
            const qint64 at = arg.toLongLong();
            click(op, oracle.viewport(), oraclePoint(at));
            click(op, edit.viewport(), edit.cursorRect(at).center());
        }
    }

    // The third press follows a click and a double click at the same point and is held down during
    // the move, so the drag begins in the state that a triple click sets, with a whole line
    // selected.
    static void tripleDrag(QWidget* viewport, QPoint from, QPoint to)
    {
        QTest::mouseClick(viewport, Qt::LeftButton, {}, from);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, from);
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        QTest::mouseMove(viewport, to);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    }

    // Builds each gesture from the clicks a user's hand makes: a double click is preceded by its
    // single click, and a triple click adds one more at the same point. Shift goes with
    // "shiftclick" alone.
    static void click(const QString& op, QWidget* viewport, QPoint point)
    {
        const Qt::KeyboardModifiers mods = op == u"shiftclick" ? Qt::ShiftModifier : Qt::NoModifier;
        if (op == u"click" || op == u"shiftclick") {
            QTest::mouseClick(viewport, Qt::LeftButton, mods, point);
        } else {
            QTest::mouseClick(viewport, Qt::LeftButton, {}, point);
            QTest::mouseDClick(viewport, Qt::LeftButton, {}, point);
            if (op == u"tclick")
                QTest::mouseClick(viewport, Qt::LeftButton, {}, point);
        }
    }

    // ...and agree on the modified state.
    void compare(const QString& context) const
    {
        // This compare() hides the base's, so the base's is named in full. A failed check there
        // returns from the base function only, and the modified state is still compared here;
        // likewise a failure here does not leave the caller, so loops over steps ask
        // QTest::currentTestFailed().
        OraclePair::compare(context);
        QCOMPARE(edit.isModified(), oracle.document()->isModified());
    }
};

} // namespace

// The tests are of two kinds. Those built on Pair play or set the same thing on both widgets and
// take QPlainTextEdit's answer as the right one, be it text, selection, caret places or
// highlighted pixels. The others use a TextEdit alone and check rules that have no counterpart
// there, such as pieces, layouts made, the scroll range and heights beyond an int, which they read
// through TextEditProbe.
class TestTextEdit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Stops the caret's blinking for the whole run. Tests here count pixels of the viewport, and
    // with a blinking caret the counts would depend on the moment at which the picture is taken.
    void initTestCase() { QApplication::setCursorFlashTime(0); }

    // Each row is a starting text and a script for Pair::play(). Positions in scripts are offsets
    // in UTF-16 units into the text as it stands at that step, not as it was at the start, so
    // changing an early step can move what the later ones hit.
    void differential_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("script");
        const QString words = u"hello world, foo.bar baz\nsecond line here\n\nlast"_qs;
        const QString lines = u"one\ntwo two\nthree three three\nfour\nfive five\nsix"_qs;
        // Sixty lines are several times the height of the 200 px view, so that Page Down and Page
        // Up have pages to move by.
        QString many;
        for (int i = 0; i < 60; ++i)
            many += QStringLiteral("line %1 of many\n").arg(i);
        // One line far wider than the 300 px view and a short one after it. The row ends that
        // Home, End, Up and Down meet in the first line come from wrapping, not from line breaks.
        const QString wrapped = u"alpha beta gamma delta epsilon zeta eta theta iota kappa "
                                u"lambda mu nu xi omicron pi rho sigma tau upsilon phi chi "
                                u"psi omega\nnext"_qs;

        // The last line goes from "last" to "lastxyz", back to "lastx" and ends as "lastxq", with
        // text, selection and undo state compared at each step.
        QTest::newRow("typing and Backspace")
            << words
            << steps({"key:Ctrl+End", "text:xyz", "key:Backspace", "key:Backspace", "text:q"});
        QTest::newRow("arrows collapse a selection")
            << words
            << steps({"key:Right", "key:Shift+Right", "key:Shift+Right", "key:Left",
                      "key:Shift+Right", "key:Right", "key:Shift+Left"});
        // A line break is one position to step over: the caret goes to 3 with End, then to 4 and
        // 5, and back through 4 and 3 to 2.
        QTest::newRow("arrows cross line breaks")
            << lines
            << steps({"key:End", "key:Right", "key:Right", "key:Left", "key:Left", "key:Left"});
        QTest::newRow("words forward")
            << words
            << steps({"key:Ctrl+Right", "key:Ctrl+Right", "key:Ctrl+Right", "key:Ctrl+Right",
                      "key:Ctrl+Right", "key:Ctrl+Right", "key:Ctrl+Right", "key:Ctrl+Right"});
        QTest::newRow("words back, selecting")
            << words
            << steps({"key:Ctrl+End", "key:Ctrl+Shift+Left", "key:Ctrl+Shift+Left",
                      "key:Ctrl+Shift+Left", "key:Ctrl+Left", "key:Ctrl+Left"});
        QTest::newRow("Ctrl+Backspace and Ctrl+Delete")
            << words
            << steps({"key:Down", "key:End", "key:Ctrl+Backspace", "key:Ctrl+Backspace",
                      "key:Ctrl+Home", "key:Ctrl+Delete", "key:Ctrl+Delete", "key:Ctrl+Z",
                      "key:Ctrl+Z"});
        QTest::newRow("Home and End of wrapped rows")
            << wrapped
            << steps({"key:End", "key:End", "key:Right", "key:End", "key:Shift+Home", "key:Down",
                      "key:Home", "key:Shift+End"});
        // End on the third line, the longest so far, takes an x that lies beyond the ends of the
        // two lines above. Going up and down again tests that this x is remembered over the short
        // lines and not taken anew from each of them.
        QTest::newRow("Up and Down keep x")
            << lines
            << steps({"key:Down", "key:Down", "key:End", "key:Up", "key:Up", "key:Down", "key:Down",
                      "key:Down", "key:Shift+Up"});
        QTest::newRow("Up on the first row, Down on the last")
            << lines
            << steps({"key:Right", "key:Up", "key:Shift+Up", "key:Ctrl+End", "key:Left", "key:Down",
                      "key:Shift+Down"});
        QTest::newRow("Up and Down through wrapped rows")
            << wrapped
            << steps({"key:Right", "key:Right", "key:Down", "key:Down", "key:Down", "key:Up",
                      "key:Shift+Down"});
        QTest::newRow("document ends and Shift")
            << lines
            << steps({"key:Down", "key:Shift+Ctrl+End", "key:Shift+Ctrl+Home", "key:Ctrl+End",
                      "key:Shift+Up"});
        QTest::newRow("Page Down and Up") << many
                                          << steps({"key:Right", "key:PgDown", "key:Shift+PgUp",
                                                    "key:Ctrl+Home", "key:Shift+PgDown"});
        // Shift+Enter breaks the line here; the oracle's U+2028 is typed text to its undo.
        QTest::newRow("Enter breaks, Shift+Enter too")
            << lines
            << steps({"key:End", "key:Return", "text:ab", "key:Enter", "key:Ctrl+Z", "key:Ctrl+Z",
                      "key:Shift+Return"});
        // "abc" and "def" are typed without a move between them, while Right parts them from "gh".
        // Redo is tried by both of its shortcuts, and the x typed after that ends what could be
        // redone, so the last Ctrl+Y has nothing to do.
        QTest::newRow("undo groups typing, redo")
            << lines
            << steps({"text:abc", "text:def", "key:Right", "text:gh", "key:Backspace",
                      "key:Backspace", "key:Ctrl+Z", "key:Ctrl+Z", "key:Ctrl+Z", "key:Ctrl+Y",
                      "key:Ctrl+Shift+Z", "text:x", "key:Ctrl+Y"});
        // Three Deletes in a row take "hel", and a single Ctrl+Z must bring back all of it. The
        // second half does the same at the end of the line, where the first Delete takes the line
        // break.
        QTest::newRow("Delete runs are one step")
            << words
            << steps({"key:Delete", "key:Delete", "key:Delete", "key:Ctrl+Z", "key:End",
                      "key:Delete", "key:Delete", "key:Ctrl+Z"});
        QTest::newRow("typing over a selection")
            << words
            << steps({"key:Shift+Ctrl+Right", "text:bye", "text:!", "key:Ctrl+Z", "key:Ctrl+Z",
                      "key:Ctrl+A", "text:new", "key:Ctrl+Z"});
        // Two Rights put the caret at 3, behind the two units of the emoji, and Backspace takes
        // both, back to 1. Two more Rights stand before the e, which Delete must take together
        // with its combining accent.
        QTest::newRow("Backspace takes a surrogate pair, Delete a grapheme")
            << u"a\U0001F600b e\u0301x\u0915\u094D\u0937y"_qs
            << steps({"key:Right", "key:Right", "key:Backspace", "key:Right", "key:Right",
                      "key:Delete", "key:Right", "key:Delete", "key:Shift+Left", "key:Shift+Left"});
        QTest::newRow("arrows over graphemes and pairs")
            << u"\U0001F600e\u0301\u0915\u094D\u0937."_qs
            << steps({"key:Right", "key:Right", "key:Right", "key:Shift+Left", "key:Left",
                      "key:Left"});
        // Both widgets share the application's one clipboard, and play() sends each key to the
        // oracle first. After Ctrl+C it therefore holds what the editor put there, and Ctrl+V
        // pastes that same text into both.
        QTest::newRow("copy and paste keys")
            << words
            << steps({"key:Shift+Ctrl+Right", "key:Ctrl+C", "key:Ctrl+End", "key:Ctrl+V",
                      "key:Shift+Insert", "key:Ctrl+Home", "key:Shift+End", "key:Ctrl+Insert",
                      "key:Ctrl+End", "key:Ctrl+V"});
        QTest::newRow("cut keys") << words
                                  << steps({"key:Shift+Ctrl+Right", "key:Ctrl+X", "key:End",
                                            "key:Shift+Home", "key:Shift+Delete", "key:Ctrl+V",
                                            "key:Ctrl+V", "key:Ctrl+Z"});
        // One paste holds the three forms of a line break: CR LF, a lone CR and a lone LF. The
        // second paste goes in one position before the end of the first, so it also lands inside
        // text that was pasted.
        QTest::newRow("pasted line breaks")
            << lines << steps({"clip:a\\r\\nb\\rc\\nd", "key:Ctrl+V", "key:Left", "key:Ctrl+V"});
        // Z takes the place of 8 to 20, which leaves the text 11 units shorter. The click at 30 is
        // thus at the end of the second line, which was at 41 before.
        QTest::newRow("click, Shift+click, drag")
            << words
            << steps({"click:8", "shiftclick:20", "text:Z", "click:30", "drag:3:14",
                      "key:Backspace"});
        // W in place of "world" shortens the text by 4, so 13 is then the boundary between the
        // full stop and "bar", and 26 is inside "second".
        QTest::newRow("double click selects a word")
            << words << steps({"dclick:8", "text:W", "dclick:13", "key:Ctrl+C", "dclick:26"});
        QTest::newRow("double click on CJK")
            << u"日本語です abc 中文"_qs << steps({"dclick:1", "dclick:4", "dclick:11"});
        QTest::newRow("double click on kana")
            << u"ひらがな カタカナ、漢字かな"_qs
            << steps({"dclick:2", "dclick:6", "dclick:9", "dclick:11"});
        QTest::newRow("double click on emoji")
            << u"\U0001F600\U0001F603 x \U0001F389\U0001F389"_qs
            << steps({"dclick:0", "dclick:2", "dclick:7", "dclick:9"});
        QTest::newRow("double click on punctuation and blanks")
            << u"foo ... bar !?!baz a--b  (x)"_qs
            << steps({"dclick:5", "dclick:13", "dclick:20", "dclick:24", "dclick:26", "dclick:16"});
        // The double click takes "world" as the word to extend from. The clicks that follow are in
        // "bar", after it, and in "hello", before it, so the selection has to turn round that
        // word. The plain click at 4 starts afresh before the last Shift+click.
        QTest::newRow("Shift+click after a double click extends by words")
            << words
            << steps({"dclick:8", "shiftclick:19", "shiftclick:2", "click:4", "shiftclick:15"});
        QTest::newRow("triple click selects the line")
            << words << steps({"tclick:30", "key:Ctrl+C", "key:Ctrl+End", "key:Ctrl+V"});
        // After the second line is selected, 45 is in the last line, 33 in the second itself, 3 in
        // the first and 42 on the empty line, so the selection grows, shrinks and turns round the
        // line it began with. The plain click at 8 then starts afresh.
        QTest::newRow("Shift+click after a triple click extends by lines")
            << words
            << steps({"tclick:30", "shiftclick:45", "shiftclick:33", "shiftclick:3",
                      "shiftclick:42", "click:8", "shiftclick:20"});
        // The drags go up over a line break, down over all the lines, from the last line to the
        // empty one, and within a single line, where the whole line must stay selected.
        QTest::newRow("a drag from a triple click extends by lines")
            << words << steps({"tdrag:30:3", "tdrag:3:46", "tdrag:45:42", "tdrag:8:10"});
        // Where a long line's pieces meet (after the blank at 4094 here), moves and deletions
        // by character and word go on as within one layout.
        QString longLine;
        while (longLine.size() < 10'000)
            longLine += u"abcdef ghijklmnop qr\u00e9stu "_qs;
        // Five Rights from 4090 reach 4095 and so step over the boundary. The word moves then
        // cross it both ways, and the deletions and the typing change the text right beside it,
        // which means the pieces are made anew while the script goes on.
        QTest::newRow("moves across a piece boundary")
            << longLine
            << steps({"pos:4090", "key:Right", "key:Right", "key:Right", "key:Right", "key:Right",
                      "key:Ctrl+Right", "key:Ctrl+Left", "key:Ctrl+Left", "key:Shift+Ctrl+Right",
                      "key:Shift+Ctrl+Right", "key:Left", "key:Backspace", "key:Delete", "text:xy",
                      "key:Ctrl+Backspace", "key:Ctrl+Delete", "key:Ctrl+Z"});
        // In a paragraph whose first strong character is right-to-left, Left goes on in the
        // text and Right back; the direction is each line's own.
        const QString rtl = u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD "
                            u"\u05D8\u05D5\u05D1\nabc def\n(12) \u0645\u0631\u062D\u0628"
                            u"\u0627 abc, \u0628\u0627\u0644\u0639\u0627\u0644\u0645."_qs;
        QTest::newRow("arrows in right-to-left paragraphs")
            << rtl << steps({"key:Left",        "key:Left",     "key:Right",       "key:Shift+Left",
                             "key:Shift+Left",  "key:Right",    "key:Shift+Right", "key:Left",
                             "key:End",         "key:Left",     "key:Left",        "key:Right",
                             "key:Right",       "key:Ctrl+End", "key:Right",       "key:Right",
                             "key:Shift+Right", "key:Left",     "key:Home",        "key:Left"});
        QTest::newRow("words in right-to-left paragraphs")
            << rtl
            << steps({"key:Ctrl+Left", "key:Ctrl+Left", "key:Ctrl+Right", "key:Ctrl+Shift+Left",
                      "key:Ctrl+Shift+Left", "key:Ctrl+Shift+Left", "key:Ctrl+Left",
                      "key:Ctrl+Left", "key:Ctrl+Right", "key:Ctrl+End", "key:Ctrl+Right",
                      "key:Ctrl+Right", "key:Ctrl+Shift+Left", "key:Ctrl+Backspace",
                      "key:Ctrl+Delete"});
        QString rtlLong;
        while (rtlLong.size() < 10'000)
            rtlLong += u"\u05E9\u05DC\u05D5\u05DD, abc \u05E2\u05D5\u05DC\u05DD. "_qs;
        QTest::newRow("a long right-to-left line across a piece boundary")
            << rtlLong
            << steps({"pos:4085", "key:Left", "key:Left", "key:Left", "key:Left", "key:Left",
                      "key:Left", "key:Left", "key:Ctrl+Left", "key:Ctrl+Left", "key:Ctrl+Right",
                      "key:Shift+Ctrl+Left", "key:Right", "key:Shift+Right", "key:Left"});
        // A line over kMaxPiece units is cut only where a row may break or between graphemes,
        // and steps by grapheme and word run on over the cut: a 5000-letter word is one
        // word, an accent or a flag one grapheme wherever it falls.
        const QString longWord = QString(5000, u'w') + u" tail"_qs;
        // Ctrl+Backspace at 5000 must take all 5000 letters and Ctrl+Z bring them back, and
        // Ctrl+Delete at 4096 must take the rest of the word. A search for word ends that looked
        // at one piece only would stop at the cut.
        QTest::newRow("a word longer than a piece")
            << longWord
            << steps({"key:Ctrl+Right", "key:Ctrl+Right", "key:Ctrl+Left", "key:Ctrl+Left",
                      "pos:4090", "key:Ctrl+Right", "key:Ctrl+Shift+Left", "pos:5000",
                      "key:Ctrl+Backspace", "key:Ctrl+Z", "pos:4096", "key:Ctrl+Delete", "key:End",
                      "key:Up", "key:Down", "key:Home"});
        // The single a at the start shifts the pairs: each e is at an odd offset and its accent at
        // the even one after it. A cut at a plain even offset such as 4096 would therefore part a
        // letter from its accent.
        QString accents = u"a"_qs;
        while (accents.size() < 9000)
            accents += u"e\u0301"_qs;
        QTest::newRow("accents over a cut")
            << accents
            << steps({"pos:4093", "key:Right", "key:Right", "key:Right", "key:Left", "key:Left",
                      "key:Shift+Right", "key:Shift+Right", "key:Delete", "key:Backspace",
                      "key:Ctrl+Right", "key:End", "key:Down", "key:Up"});
        // A flag is two regional indicators of two units each, and after the leading a flags start
        // at 1, 5, 9 and so on, 4089 among them. The one at 4093 holds the offsets 4093 to 4096.
        // Which indicators pair up depends on counting from the start of their run, so a wrong cut
        // would also regroup the flags behind it.
        QString flags = u"a"_qs;
        while (flags.size() < 9000)
            flags += u"\U0001F1EB\U0001F1F7"_qs;
        QTest::newRow("flags over a cut")
            << flags
            << steps({"pos:4089", "key:Right", "key:Right", "key:Right", "key:Left", "key:Left",
                      "key:Shift+Left", "key:Delete", "key:Backspace", "key:Ctrl+Right"});
        // No blank in 9000 units: rows and pieces have to break between characters, yet not before
        // the full stop that ends each group of six.
        QString cjk;
        while (cjk.size() < 9000)
            cjk += u"\u65E5\u672C\u8A9E\u306E\u6587\u3002"_qs;
        QTest::newRow("a long CJK line")
            << cjk
            << steps({"pos:4090", "key:Ctrl+Right", "key:Ctrl+Left", "key:End", "key:Right",
                      "key:Down", "key:Down", "key:Up", "key:Home", "key:Shift+End",
                      "key:Backspace"});
        // Keys with nothing to act on: Backspace at the start, undo with no edit made, Delete at
        // the end, redo with nothing undone. None may change the text or make undo or redo
        // available.
        QTest::newRow("nothing to undo, delete at the ends")
            << lines
            << steps({"key:Backspace", "key:Ctrl+Z", "key:Ctrl+End", "key:Delete", "key:Ctrl+Y"});
    }

    // A number with its decimal point and a word with its apostrophe are one word to a double
    // click here, where QPlainTextEdit splits them.
    void doubleClickKeepsWholeWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("at");
        QTest::addColumn<QString>("word");
        QTest::newRow("number") << u"pay 123.45 now"_qs << 5 << u"123.45"_qs;
        QTest::newRow("after the point") << u"pay 123.45 now"_qs << 9 << u"123.45"_qs;
        QTest::newRow("apostrophe") << u"I don't know"_qs << 3 << u"don't"_qs;
        QTest::newRow("after the apostrophe") << u"I don't know"_qs << 6 << u"don't"_qs;
    }

    void doubleClickKeepsWholeWords()
    {
        QFETCH(QString, text);
        QFETCH(int, at);
        QFETCH(QString, word);
        // Pair is used here for its dclick step alone. The oracle is clicked too, but compare() is
        // not called, as the two are meant to select different words.
        Pair pair(text);
        pair.play(u"dclick:"_qs + QString::number(at));
        QCOMPARE(pair.edit.selectedText(), word);
    }

    void differential()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, script);
        Pair pair(text);
        // The clipboard outlives a test row. Cleared, a row's paste keys cannot depend on which
        // rows ran before it.
        QApplication::clipboard()->clear();
        for (const QString& step : script) {
            pair.play(step);
            pair.compare(step);
            // Stops the row at its first difference: once the two widgets have parted, each later
            // step would report the same fault again.
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Edits both widgets define alike, at random: typing, line breaks, moves by character,
    // word and row, deleting, selecting, undo and redo, over left-to-right, right-to-left and
    // CJK paragraphs and a line laid out in pieces, with clusters and words where they meet.
    void randomSequence()
    {
        // The last line has more than 4800 units, words first and then 300 letters x without a
        // blank. It is laid out in pieces, and its end wraps inside a word.
        Pair pair(u"The quick brown fox\njumps over\n\nthe lazy dog. The quick brown fox jumps "
                  u"over the lazy dog. The quick brown fox jumps over the lazy dog.\n"
                  u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD, abc \u05D8\u05D5"
                  u"\u05D1.\n\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8\u3002"
                  u"\u6F22\u5B57 abc\n"_qs +
                  wordsOf(u"lorem ipsum, e\u0301te\u0301 \U0001F1EB\U0001F1F7 \u65E5\u672C "
                          u"\u05E9\u05DC\u05D5\u05DD dolor-sit amet."_qs,
                          4500) +
                  QString(300, u'x'));
        static const char* const keys[] = {
            "key:Left",           "key:Right",      "key:Shift+Left", "key:Shift+Right",
            "key:Ctrl+Left",      "key:Ctrl+Right", "key:Home",       "key:End",
            "key:Backspace",      "key:Delete",     "key:Return",     "key:Ctrl+Z",
            "key:Ctrl+Y",         "key:Up",         "key:Down",       "key:Shift+Down",
            "key:Ctrl+Backspace", "key:Ctrl+Home",  "key:Ctrl+End",   "key:Shift+End",
        };
        // A fixed seed makes the 3000 steps the same in each run. The steps hang on the bounds
        // used below, so adding a key or a character changes the whole sequence and not just the
        // steps that use it.
        QRandomGenerator random(20261216);
        QStringList done;
        for (int i = 0; i < 3000; ++i) {
            QString step;
            // One step in three types a character. The bound of 9 is the number of characters in
            // the literal, without the zero that ends it; it has to grow with the literal.
            if (random.bounded(3) == 0)
                step = u"text:"_qs + QChar(u"ab cd.\u05D0\u05D1\u65E5"[random.bounded(9)]);
            else
                step = QString::fromLatin1(keys[random.bounded(int(std::size(keys)))]);
            done << step;
            pair.play(step);
            // A failure prints the last twelve steps at most, enough to see what led to it; the
            // fixed seed gives the earlier ones again.
            pair.compare(done.mid(qMax(0, int(done.size()) - 12)).join(u' '));
            if (QTest::currentTestFailed())
                return;
        }
    }

    // The caret stands where the oracle's does at every position: right-to-left and mixed
    // paragraphs are laid out in their own direction and aligned as the oracle aligns them, and
    // a caret where the direction changes takes the same side. Rows are compared by number,
    // as the oracle's rows of fallback fonts are taller than our one pitch.
    void caretPlaces_data()
    {
        QTest::addColumn<QString>("text");
        // The paragraphs differ in their first strong character, which sets their direction. The
        // last one, of single Hebrew letters and then Latin words, is long enough to wrap, so that
        // direction changes are also met after the first row.
        QTest::newRow("right-to-left, mixed, left-to-right")
            << u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD\nabc \u05D0\u05D1 "
               u"def\n(12) \u0645\u0631\u062D\u0628\u0627 abc, 34 \u0628\u0627.\n\n"
               u"\u05D0 \u05D1 \u05D2 \u05D3 \u05D4 \u05D5 \u05D6 \u05D7 \u05D8 \u05D9 "
               u"\u05DB \u05DC \u05DE \u05E0 \u05E1 \u05E2 \u05E4 \u05E6 \u05E7 \u05E8 "
               u"\u05E9 \u05EA abc def ghi"_qs;
        // Long lines wrap as one paragraph: every row is whole where the pieces meet.
        QTest::newRow("a long line of prose")
            << wordsOf(u"The quick (brown) fox, jumps-over; the lazy dog."_qs, 12'000);
        QTest::newRow("a long right-to-left line")
            << wordsOf(u"\u05E9\u05DC\u05D5\u05DD, abc \u05E2\u05D5\u05DC\u05DD 12. "
                       u"\u05D8\u05D5\u05D1 e\u0301t\u00E9 \U0001F1EB\U0001F1F7"_qs,
                       9000);
        QTest::newRow("a long CJK line")
            << wordsOf(u"\u65E5\u672C\u8A9E\u306E\u6587\u3002 abc \u6F22\u5B57"_qs, 9000);
        QTest::newRow("a word longer than a piece")
            << u"short words before it "_qs + QString(5000, u'w') + u" and after it"_qs;
    }

    void caretPlaces()
    {
        QFETCH(QString, text);
        Pair pair(text);
        QTextCursor cursor(pair.oracle.document());
        // The oracle's row in the whole document: the row within the paragraph plus the rows of
        // all paragraphs before it. Counting layout lines keeps the heights of those rows out of
        // the comparison.
        const auto oracleRow = [&](int at) {
            const QTextBlock block = pair.oracle.document()->findBlock(at);
            int row = block.layout()->lineForTextPosition(at - block.position()).lineNumber();
            for (QTextBlock b = pair.oracle.document()->begin(); b != block; b = b.next())
                row += b.layout()->lineCount();
            return row;
        };
        // The editor's rows have one pitch, so the distance from the caret at 0, divided by the
        // pitch, is the row number. This holds while the view is not scrolled, and the loop moves
        // neither widget's own caret: it asks for rectangles only.
        const int top = pair.edit.cursorRect(0).y();
        // Goes up to and including the end of the text, and over the offsets inside surrogate
        // pairs and clusters too, where the caret must be drawn at the same place as the oracle's.
        for (int at = 0; at <= text.size(); ++at) {
            cursor.setPosition(at);
            const int theirs = pair.oracle.cursorRect(cursor).x();
            const QRect mine = pair.edit.cursorRect(at);
            const int row = (mine.y() - top) / TextEditProbe::layout(pair.edit).rowPitch();
            // Our rectangle's left edge is the caret's x rounded down, the oracle's rounded.
            QVERIFY2(qAbs(mine.x() - theirs) <= 1 && row == oracleRow(at),
                     qPrintable(QStringLiteral("%1: %2 in row %3, oracle %4 in row %5")
                                    .arg(at)
                                    .arg(mine.x())
                                    .arg(row)
                                    .arg(theirs)
                                    .arg(oracleRow(at))));
        }
    }

    // The window's shortcut filter sees the same answers as from QPlainTextEdit.
    void shortcutOverride()
    {
        // Neither widget is shown or given the focus: the events are sent to them directly, and
        // both start empty, without a selection or anything to undo.
        QPlainTextEdit oracle;
        TextEdit edit;
        const char* const keys[] = {
            "A",
            "Shift+A",
            "Ctrl+A",
            "Ctrl+C",
            "Ctrl+V",
            "Ctrl+X",
            "Ctrl+Z",
            "Ctrl+Y",
            "Ctrl+Shift+Z",
            "Shift+Insert",
            "Ctrl+Insert",
            "Shift+Del",
            "Ctrl+Left",
            "Ctrl+Shift+Right",
            "Ctrl+Home",
            "Ctrl+End",
            "Shift+Home",
            "Shift+End",
            "Return",
            "Enter",
            "Del",
            "Backspace",
            "Tab",
            "Shift+Tab",
            "Esc",
            "F1",
            "Ctrl+S",
            "Ctrl+O",
            "Ctrl+Tab",
            "Alt+F4",
            "Up",
            "Shift+Down",
            "PgDown",
            "Ctrl+Backspace",
            "Ctrl+Del",
            "Space",
            "Ctrl+N",
            "Ctrl+Shift+Home",
            "Alt+Left",
            "Ctrl+K",
        };
        for (const char* name : keys) {
            const QKeyCombination key = QKeySequence::fromString(QString::fromLatin1(name))[0];
            QKeyEvent mine(QEvent::ShortcutOverride, key.key(), key.keyboardModifiers());
            QKeyEvent theirs(QEvent::ShortcutOverride, key.key(), key.keyboardModifiers());
            // A new event counts as accepted. Without the two calls of ignore() a widget that
            // leaves the key alone would look as if it had claimed it, and the comparison would
            // say nothing.
            mine.ignore();
            theirs.ignore();
            QApplication::sendEvent(&edit, &mine);
            QApplication::sendEvent(&oracle, &theirs);
            QVERIFY2(mine.isAccepted() == theirs.isAccepted(), name);
        }
    }

    // The palette's colours: the base behind the text, the highlight behind the selection.
    void painting()
    {
        TextEdit edit;
        paintBlackOnWhite(edit);
        QPalette palette = edit.palette();
        palette.setColor(QPalette::Highlight, QColor(0, 0, 200));
        palette.setColor(QPalette::HighlightedText, Qt::yellow);
        edit.setPalette(palette);
        edit.resize(300, 200);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        edit.setPlainText(u"WWWW WWWW\nWWWW"_qs);
        // Counts exact matches, so that the blended pixels at the edges of letters belong to no
        // colour. That is why the checks ask for more than none, or for a ratio, and not for fixed
        // numbers.
        const auto count = [&](QColor colour) {
            return countPixels(edit, [colour](QColor pixel) { return pixel == colour; });
        };
        QCOMPARE(count(QColor(0, 0, 200)), 0);
        QVERIFY(count(Qt::black) > 0);
        edit.setSelection(0, 4);
        const int selected = count(QColor(0, 0, 200));
        QVERIFY(selected > 0);
        QVERIFY(count(Qt::yellow) > 0);
        // The whole text: three words of four W, where the first selection had one, with the blank
        // and the line break besides. So more than twice the highlighted pixels are expected.
        edit.setSelection(0, 14);
        QVERIFY(count(QColor(0, 0, 200)) > 2 * selected);
    }

    // A selection over line breaks shows a narrow block at each selected break, empty lines
    // too, as QPlainTextEdit draws it: as many highlighted pixels on both.
    void selectedLineBreaks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        // The breaks are at 2, 3 and 4, so all three are selected, two of them on empty lines. The
        // next row starts on the first empty line and has the breaks at 3 and 4. In the last row
        // the selection ends at 3, just before the break, which must then get no block.
        QTest::newRow("empty lines between words") << u"ab\n\n\ncd"_qs << 0 << 7;
        QTest::newRow("from an empty line") << u"ab\n\n\ncd"_qs << 3 << 5;
        QTest::newRow("into the next line") << u"abc\nxyz"_qs << 1 << 5;
        QTest::newRow("only breaks") << u"\n\n\n"_qs << 0 << 3;
        QTest::newRow("up to a break") << u"abc\nxyz"_qs << 1 << 3;
    }

    void selectedLineBreaks()
    {
        QFETCH(QString, text);
        QFETCH(int, from);
        QFETCH(int, to);
        Pair pair(text);
        const QColor highlight(0, 0, 200);
        for (QWidget* widget :
             {static_cast<QWidget*>(&pair.oracle), static_cast<QWidget*>(&pair.edit)}) {
            paintBlackOnWhite(*widget);
            QPalette palette = widget->palette();
            palette.setColor(QPalette::Highlight, highlight);
            widget->setPalette(palette);
        }
        QTextCursor cursor(pair.oracle.document());
        // The first call sets the anchor and the second moves the caret away from it, so the
        // selection runs from `from` to `to` as setSelection() makes it in the editor.
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        pair.oracle.setTextCursor(cursor);
        pair.edit.setSelection(from, to);
        const auto highlighted = [&](QAbstractScrollArea& area) {
            return countPixels(area, [&](QColor pixel) { return pixel == highlight; });
        };
        // Guards the comparison below: two widgets that show no highlight at all would otherwise
        // agree, with 0 on both sides.
        QVERIFY(highlighted(pair.oracle) > 0);
        QCOMPARE(highlighted(pair.edit), highlighted(pair.oracle));
    }

    void selectionPixels_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        const QString arabic =
            u"first\n\u0627\u0644\u0633\u064E\u0651\u0644\u064E\u0627\u0645\u064F "
            u"\u0639\u064E\u0644\u064E\u064A\u0652\u0643\u064F\u0645\u0652 "
            u"\u0648\u0631\u062D\u0645\u0629 \u0627\u0644\u0644\u0647\nlast line"_qs;
        // Scripts that one font holds, so that no fallback font makes the oracle's row taller.
        const QString mixed = u"one\nLatin \u05E2\u05D1\u05E8\u05D9\u05EA \u0639\u0631\u0628"
                              u"\u064A \u03B1\u03B2\u03B3 \u0436\u0443\u043A\ntwo"_qs;
        // The Arabic row holds the offsets 6 to 37 and its break is at 38. 30 is inside its third
        // word, 40 is one letter into the last line, and 6 is the row's very start, with nothing
        // selected before it.
        QTest::newRow("into an Arabic row") << arabic << 2 << 30;
        QTest::newRow("through an Arabic row") << arabic << 2 << 40;
        QTest::newRow("from an Arabic row's start") << arabic << 6 << 40;
        QTest::newRow("through mixed scripts") << mixed << 1 << 30;
        // Runs from before the n of "Latin" to the end of the Greek word, so both ends are within
        // the row and every script between them changes inside the selection.
        QTest::newRow("inside mixed scripts") << mixed << 8 << 24;
    }

    // The selection's background is painted as QPlainTextEdit paints it, at the scale this
    // process runs at (fractionalScales runs it at scales that put the boundaries of script
    // items between device pixels): rows selected from an earlier line have no gaps.
    void selectionPixels()
    {
        QFETCH(QString, text);
        QFETCH(int, from);
        QFETCH(int, to);
        Pair pair(text, {400, 200});
        const QColor highlight(0, 0, 200);
        QTextCursor cursor(pair.oracle.document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        pair.oracle.setTextCursor(cursor);
        pair.edit.setSelection(from, to);
        // Sets the same colours on whichever widget it is given and counts right after, so that
        // the two numbers differ only by how each paints its selection.
        const auto highlighted = [&](QAbstractScrollArea& area) {
            paintBlackOnWhite(area);
            QPalette palette = area.palette();
            palette.setColor(QPalette::Highlight, highlight);
            area.setPalette(palette);
            // No caret: it would invert pixels of the selection by the blink's phase.
            area.clearFocus();
            return countPixels(area, [&](QColor pixel) { return pixel == highlight; });
        };
        const int oracle = highlighted(pair.oracle);
        QVERIFY(oracle > 0);
        QCOMPARE(highlighted(pair.edit), oracle);
    }

    void fractionalScales_data()
    {
        QTest::addColumn<QString>("scale");
        QTest::newRow("1.5") << u"1.5"_qs;
        QTest::newRow("2") << u"2"_qs;
    }

    // The scale is fixed when the application starts, so the pixel tests run again in a child.
    void fractionalScales()
    {
        // Starts this same program with the name of one test function, which runs all rows of
        // selectionPixels and nothing else. Without that argument the child would come to
        // fractionalScales itself and start children in turn.
        QFETCH(QString, scale);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_SCALE_FACTOR"_qs, scale);
        env.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
        child.setProcessEnvironment(env);
        // Joins the child's error output to its normal output, so that readAll() below can show
        // all that it said when it fails.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {u"selectionPixels"_qs});
        QVERIFY(child.waitForFinished(60000));
        // The exit code means something only after a normal exit, so a crash is looked for as
        // well. QTest's main returns the number of failed tests, hence 0 for success. A child that
        // does not start or takes over a minute fails at the wait before.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 child.readAll().constData());
    }

    // The first row starts below a 4 px margin, as QPlainTextEdit's: accents stacked on a
    // capital there are drawn whole, their top at the oracle's pixel row.
    void firstRowBelowTheMargin()
    {
        Pair pair(u"\u1EBE\u0302 E\u0302\u0301 \u00C5\u030A x"_qs);
        // The first row of the viewport's picture that holds a pixel darker than a grey of 160, or
        // -1 if there is none. The limit lets the faint pixels at a letter's edge pass as
        // background.
        const auto firstInkRow = [](QAbstractScrollArea& area) {
            paintBlackOnWhite(area);
            const QImage image = area.viewport()->grab().toImage();
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qGray(image.pixel(x, y)) < 160)
                        return y;
            return -1;
        };
        const int oracleTop = firstInkRow(pair.oracle);
        QVERIFY(oracleTop > 0);
        QCOMPARE(firstInkRow(pair.edit), oracleTop);
        // The margin is part of what scrolls, so the caret of the first row is at kDocumentMargin
        // only with the view at its top.
        pair.edit.verticalScrollBar()->setValue(0);
        QCOMPARE(pair.edit.cursorRect(0).top(), kDocumentMargin);
    }

    void wheelScrolls()
    {
        TextEdit edit;
        edit.resize(300, 200);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        edit.setPlainText(QString(500, u'\n'));
        const QPoint at(50, 50);
        // An angle delta of -120 is one notch of a common wheel, turned towards the user. The
        // event goes to the viewport, where a real one arrives. The view must move and the caret
        // stay at 0.
        QWheelEvent wheel(at, edit.viewport()->mapToGlobal(at), {}, {0, -120}, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(edit.viewport(), &wheel);
        QVERIFY(edit.verticalScrollBar()->value() > 0);
        QCOMPARE(edit.position(), 0);
    }

    // Random edits, undos and redos in and around long lines keep the pieces, the layouts and
    // the height map in step with the text: every position maps to its caret rectangle and back.
    void editsKeepLayoutConsistent()
    {
        QString model;
        for (int line = 0; line < 3; ++line) {
            model += u"short line\n"_qs;
            // Two blanks after every seventh word make the blanks between words uneven. A long
            // line comes to 3072 units: 500 words of 5, as many blanks and 72 more.
            for (int i = 0; i < 500; ++i)
                model += u"word"_qs + QString::number(i % 10) + (i % 7 ? u" "_qs : u"  "_qs);
            model += u'\n';
        }
        TextEdit edit;
        edit.resize(300, 200);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        edit.setPlainText(model);
        QRandomGenerator random(7);
        for (int step = 0; step < 1000; ++step) {
            const qint64 length = edit.textStore().length();
            const qint64 at = random.bounded(int(length) + 1);
            // Undo, redo and deleting have one chance in five each, inserting has two. Inserts of
            // up to 4495 units and deletions of up to 5999 let lines grow past kMaxPiece and
            // shrink below it again, which the last check of the loop needs.
            switch (random.bounded(5)) {
            case 0:
                edit.undo();
                break;
            case 1:
                edit.redo();
                break;
            case 2: {
                const qint64 to = qMin(length, at + random.bounded(6000));
                edit.setSelection(at, to);
                // Inserting an empty text over a selection deletes the selection. With `at` at the
                // very end nothing is selected, and the call must do no harm.
                edit.insertPlainText({});
                break;
            }
            default:
                edit.setSelection(at, at);
                edit.insertPlainText(random.bounded(4) ? u"xy z "_qs.repeated(random.bounded(900))
                                                       : u"a\nb"_qs);
            }
            QCOMPARE(TextEditProbe::layout(edit).heightMap().lineCount(),
                     edit.textStore().lineCount());
            const qint64 probe = random.bounded(int(edit.textStore().length()) + 1);
            edit.setSelection(probe, probe);
            // The text is plain ASCII, so each offset is a caret stop of its own and a click on
            // its caret must give it back. Inside a cluster or a surrogate pair that would not
            // hold.
            QVERIFY2(edit.positionAt(edit.cursorRect(probe).center()) == probe,
                     qPrintable(QStringLiteral("%1: %2 -> %3, around [%4] rect %5,%6")
                                    .arg(step)
                                    .arg(probe)
                                    .arg(edit.positionAt(edit.cursorRect(probe).center()))
                                    .arg(edit.textStore().text(qMax<qint64>(0, probe - 10), 20))
                                    .arg(edit.cursorRect(probe).x())
                                    .arg(edit.cursorRect(probe).y())));
            const qint64 line = edit.textStore().lineOfOffset(probe);
            const qint64 lineLength =
                edit.textStore().lineEnd(line) - edit.textStore().lineStart(line);
            // A line is in several pieces exactly when it is longer than kMaxPiece. It is asked
            // after edits in both directions, so pieces must also be joined again when a line has
            // become short enough.
            QCOMPARE(TextEditProbe::layout(edit).pieceCount(line) > 1, lineLength > kMaxPiece);
        }
    }

    // With tabChangesFocus, as NoteEditor sets it, Tab and Shift+Tab move the focus; without
    // it Tab is typed.
    void tabChangesFocus()
    {
        // The two children are created in this order, which is their order for Tab, and the window
        // owns them. It has to be active before hasFocus() can be true for either.
        QWidget window;
        auto* edit = new TextEdit(&window);
        auto* next = new QPlainTextEdit(&window);
        next->move(0, 200);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Tab);
        QCOMPARE(edit->toPlainText(), u"\t"_qs);
        QVERIFY(edit->hasFocus());
        edit->setTabChangesFocus(true);
        QTest::keyClick(edit, Qt::Key_Tab);
        QVERIFY(next->hasFocus());
        QCOMPARE(edit->toPlainText(), u"\t"_qs);
        // QPlainTextEdit keeps the focus too while this property is off, so it must be set here
        // for Shift+Tab to lead back. The key arrives as Key_Backtab with Shift held.
        next->setTabChangesFocus(true);
        QTest::keyClick(next, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(edit->hasFocus());
    }

    // The underscore is needed: `signals` is a macro of Qt's.
    void signals_()
    {
        TextEdit edit;
        QSignalSpy text(&edit, &TextEdit::textChanged);
        QSignalSpy copy(&edit, &TextEdit::copyAvailable);
        QSignalSpy undo(&edit, &TextEdit::undoAvailable);
        QSignalSpy modified(&edit, &TextEdit::modificationChanged);
        QSignalSpy cursor(&edit, &TextEdit::cursorPositionChanged);
        QSignalSpy selection(&edit, &TextEdit::selectionChanged);
        edit.insertPlainText(u"ab"_qs);
        edit.selectAll();
        edit.setModified(false);
        edit.undo();
        // Text changed twice, by the insertion and its undo. Copy became available with
        // selectAll() and ended when the undo took the text away. Undo became available and ended.
        // Modified went on with the insertion, off by setModified(false), and on again with the
        // undo, which leaves the state that was marked as unmodified.
        QCOMPARE(text.size(), 2);
        QCOMPARE(copy.size(), 2);
        QCOMPARE(undo.size(), 2);
        QCOMPARE(modified.size(), 3);
        QVERIFY(cursor.size() >= 2);
        QVERIFY(selection.size() >= 1);
    }

    // The clipboard gets the text as held; what is pasted loses its U+0000.
    void clipboardExact()
    {
        TextEdit edit;
        edit.setPlainText(u"a\u00a0b\u2028c\nd"_qs);
        edit.selectAll();
        edit.copy();
        // The no-break space and U+2028 must come out unchanged, where
        // QTextDocument::toPlainText() would give a blank and a line break.
        QCOMPARE(QApplication::clipboard()->text(), u"a\u00a0b\u2028c\nd"_qs);
        QApplication::clipboard()->setText(u"x\0y\r\n"_qs);
        // The selection made above still covers the whole text, so the paste replaces all of it.
        // CR LF becomes one line break.
        edit.paste();
        QCOMPARE(edit.toPlainText(), u"xy\n"_qs);
    }

    void scrollRangeFollowsRows()
    {
        QString text;
        for (int i = 0; i < 2000; ++i)
            text += QStringLiteral("row %1 %2\n").arg(i).arg(QString(i % 300, u'x'));
        TextEdit edit;
        edit.resize(400, 300);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        edit.setPlainText(text);
        // The rule for the scroll range: its maximum and one page together are the height of the
        // document, the top margin plus all rows at one pitch. With the page equal to the
        // viewport's height, the maximum puts the last row on the bottom edge.
        const auto check = [&] {
            const QScrollBar* bar = edit.verticalScrollBar();
            QCOMPARE(qint64(bar->maximum() + bar->pageStep()),
                     kDocumentMargin + TextEditProbe::layout(edit).heightMap().totalRows() *
                                           TextEditProbe::layout(edit).rowPitch());
            QCOMPARE(bar->pageStep(), edit.viewport()->height());
        };
        check();
        QVERIFY(edit.verticalScrollBar()->isVisible());
        QVERIFY(!edit.horizontalScrollBar()->isVisible());

        // The line at the top stays there through a resize.
        edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum() / 2);
        // The point just inside the top left corner tells which line is at the top. The line is
        // kept for comparison and not the position, as a new width wraps the line differently.
        const qint64 top = edit.positionAt({5, 1});
        const qint64 topLine = edit.textStore().lineOfOffset(top);
        // A resize lays out what is in view and a screen's margin, never the whole text.
        const qint64 made = TextEditProbe::layout(edit).layoutsMade();
        edit.resize(250, 300);
        // 300 is the height of the widget, so this allows fewer layouts than three screens hold
        // rows, out of 2000 lines.
        QVERIFY(TextEditProbe::layout(edit).layoutsMade() - made <
                3 * 300 / TextEditProbe::layout(edit).rowPitch());
        QCOMPARE(edit.textStore().lineOfOffset(edit.positionAt({5, 1})), topLine);
        check();
        edit.resize(600, 200);
        QCOMPARE(edit.textStore().lineOfOffset(edit.positionAt({5, 1})), topLine);
        check();
    }

    // Wherever the view is scrolled to, what it paints is laid out and counted in the range
    // before it is shown, so that at the range's end the last row is in view (a top line laid
    // out only by the paint once left the range a row short, the last row out of reach).
    void rangeHoldsWhatIsPainted_data()
    {
        QTest::addColumn<QString>("family");
        // Other fonts have another row pitch and other widths, so lines wrap elsewhere and the
        // range's end falls differently against the view's height.
        QTest::newRow("default font") << QString();
        QTest::newRow("DejaVu Sans") << u"DejaVu Sans"_qs;
        QTest::newRow("Noto Sans") << u"Noto Sans"_qs;
    }

    void rangeHoldsWhatIsPainted()
    {
        QFETCH(QString, family);
        QString text;
        for (int i = 0; i < 2000; ++i)
            text += QStringLiteral("row %1 %2\n").arg(i).arg(QString(i % 300, u'x'));
        TextEdit edit;
        if (!family.isEmpty())
            edit.setFont(QFont(family, 10));
        edit.resize(600, 200);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        edit.setPlainText(text);
        QScrollBar* bar = edit.verticalScrollBar();
        for (int step = 1; step <= 40; ++step) {
            // The maximum is read anew at each step, as rows measured on the way change it. The
            // product is taken in 64 bits, and the last step is the maximum itself.
            bar->setValue(int(qint64(bar->maximum()) * step / 40));
            // repaint() paints at once and not at some later event, so a layout that only painting
            // made would already be there for the check that follows.
            edit.viewport()->repaint();
            QCOMPARE(qint64(bar->maximum() + bar->pageStep()),
                     kDocumentMargin + TextEditProbe::layout(edit).heightMap().totalRows() *
                                           TextEditProbe::layout(edit).rowPitch());
        }
        // Measuring the rows at the end moves the end: dragged there again, the thumb stays.
        for (int drag = 0; drag < 3 && bar->value() != bar->maximum(); ++drag) {
            bar->setValue(bar->maximum());
            edit.viewport()->repaint();
        }
        QCOMPARE(bar->value(), bar->maximum());
        // At the range's end the caret after the last character must be in view as a whole, not
        // cut off at either edge.
        const QRect last = edit.cursorRect(edit.textStore().length());
        QVERIFY(last.top() >= 0);
        QVERIFY(last.bottom() < edit.viewport()->height());
    }

    // A text taller than 2^31 pixels (tall rows here, as of a hundred million lines): the scroll
    // bar counts in rows, and every line can be scrolled to, shown, clicked and typed on.
    void viewPastIntRange()
    {
        TextEdit edit;
        QFont font = edit.font();
        font.setPixelSize(600);
        edit.setFont(font);
        edit.resize(400, 900);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        // As many lines as make the text one and a half times 2^31 pixels high: with a pitch of
        // 700, for example, 4601750 lines. The tall font keeps that number, and the memory for it,
        // small. One line break fewer gives that many lines.
        const qint64 lines = 3 * (qint64(1) << 31) / 2 / TextEditProbe::layout(edit).rowPitch();
        edit.setPlainText(QString(lines - 1, u'\n'));
        QVERIFY(kDocumentMargin + TextEditProbe::layout(edit).heightMap().totalRows() *
                                      TextEditProbe::layout(edit).rowPitch() >
                INT_MAX);
        QScrollBar* bar = edit.verticalScrollBar();
        // The scroll offset at which the last row meets the bottom edge, in 64 bits. It is
        // computed at each call and so follows the number of rows.
        const auto end = [&] {
            return kDocumentMargin +
                   TextEditProbe::layout(edit).heightMap().totalRows() *
                       TextEditProbe::layout(edit).rowPitch() -
                   edit.viewport()->height();
        };
        const auto inView = [&](qint64 position) {
            const QRect caret = edit.cursorRect(position);
            return caret.top() >= 0 && caret.bottom() < edit.viewport()->height();
        };

        QTest::keyClick(&edit, Qt::Key_End, Qt::ControlModifier);
        // scrollTop() is in pixels and the bar's value is in rows here, so the end is checked in
        // both: neither can be had from the other by a plain cast.
        QCOMPARE(edit.scrollTop(), end());
        QCOMPARE(bar->value(), bar->maximum());
        QTest::keyClicks(&edit, u"typed"_qs);
        QVERIFY(edit.toPlainText().endsWith(u"\ntyped"_qs));
        QVERIFY(inView(edit.position()));

        bar->setValue(bar->maximum() / 2);
        const qint64 middle = edit.textStore().lineOfOffset(edit.positionAt({5, 5}));
        // Each line is empty and takes one row, so half the range in rows is about half the lines;
        // the few lines allowed are for the rows that fill the view.
        QVERIFY(qAbs(middle - lines / 2) < 4);
        QTest::mouseClick(edit.viewport(), Qt::LeftButton, {}, {5, 5});
        QCOMPARE(edit.textStore().lineOfOffset(edit.position()), middle);
        QVERIFY(inView(edit.position()));
        QTest::keyClick(&edit, Qt::Key_Down);
        QCOMPARE(edit.textStore().lineOfOffset(edit.position()), middle + 1);
        QVERIFY(inView(edit.position()));

        bar->setValue(bar->maximum()); // the thumb dragged to the bottom shows the last line
        QCOMPARE(edit.scrollTop(), end());
        const QPoint bottom(5, edit.viewport()->height() - 2);
        // Two pixels above the bottom edge is inside the last row. Lines are counted from 0, so
        // the last one is lines - 1.
        QCOMPARE(edit.textStore().lineOfOffset(edit.positionAt(bottom)), lines - 1);
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub); // a row up
        // One step up must move the view, but by no more than a row, though an int could not hold
        // the offset it starts from.
        QVERIFY(end() - edit.scrollTop() > 0);
        QVERIFY(end() - edit.scrollTop() <= TextEditProbe::layout(edit).rowPitch());
        QTest::keyClick(&edit, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(edit.scrollTop(), 0);
        QCOMPARE(bar->value(), 0);
    }

    // Lines of wide letters take more rows than their estimate: as they come into view and are
    // measured, the line scrolled to stays at the top and the range follows.
    void scrollingCorrectsEstimates()
    {
        QString text;
        for (int i = 0; i < 3000; ++i)
            text += QString(40 + i % 200, u'W') + u' ' + QString(i % 50, u'W') + u'\n';
        TextEdit edit;
        edit.resize(400, 300);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        edit.setPlainText(text);
        QScrollBar* bar = edit.verticalScrollBar();
        // The three values are computed before the loop begins, from the range as it was first
        // estimated. The range may change as the lines of the first two places are measured.
        for (const int value : {bar->maximum() / 3, bar->maximum() / 2, bar->maximum() - 50}) {
            const qint64 line = TextEditProbe::layout(edit)
                                    .heightMap()
                                    .lineAtRow(value / TextEditProbe::layout(edit).rowPitch())
                                    .line;
            // Rounds down to a whole row and adds the margin, so that the row lies exactly at the
            // top: with a pitch of 16, for example, 1000 becomes 62 rows or 992, plus the margin.
            bar->setValue(kDocumentMargin + value / TextEditProbe::layout(edit).rowPitch() *
                                                TextEditProbe::layout(edit).rowPitch());
            QCOMPARE(edit.textStore().lineOfOffset(edit.positionAt({5, 1})), line);
            // The line has its real number of rows by now. The check before it shows that the
            // correction did not push the line away from the top.
            QVERIFY(TextEditProbe::layout(edit).heightMap().isMeasured(line));
            QCOMPARE(qint64(bar->maximum() + bar->pageStep()),
                     kDocumentMargin + TextEditProbe::layout(edit).heightMap().totalRows() *
                                           TextEditProbe::layout(edit).rowPitch());
        }
    }

    // A long line is cut where a row may break, found quickly after blanks where that is
    // plain and asked of the line breaker elsewhere: never after blanks that an opening
    // bracket or a quote holds to what follows, nor before a closing bracket. No piece is
    // longer than kMaxPiece, nor is the last a sliver.
    void longLinesCutWhereRowsMayBreak_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<qint64>("length");
        QTest::newRow("prose, a short rest")
            << u"lorem ipsum dolor, sit amet. "_qs << qint64(12'500);
        QTest::newRow("prose, a long rest")
            << u"lorem ipsum dolor, sit amet. "_qs << qint64(14'000);
        QTest::newRow("brackets and quotes at blanks")
            << u"( a \"b\" \u201C c ) [ 1 ]\t( "_qs << qint64(20'000);
        QTest::newRow("blanks before marks") << u"a \u0301b \u00A0c  d "_qs << qint64(20'000);
        QTest::newRow("CJK without blanks")
            << u"\u6F22\u5B57\u304B\u306A\u3002"_qs << qint64(20'000);
    }

    void longLinesCutWhereRowsMayBreak()
    {
        QFETCH(QString, unit);
        QFETCH(qint64, length);
        QString text;
        // Whole units are added, so the text can be a little longer than asked: 432 units of 29
        // make 12528 for the first row.
        while (text.size() < length)
            text += unit;
        TextStore store;
        store.insert(0, text);
        const std::vector<LinePiece> pieces = cutIntoPieces(store, 0, store.length());
        // With a single piece there would be no cut to check.
        QVERIFY(pieces.size() > 1);
        // Asks Qt's line breaker over the whole text, apart from the cutter's own quick way,
        // whether a row may break at each cut. `at` is the sum of the lengths so far, thus the
        // offset of the cut.
        QTextBoundaryFinder rows(QTextBoundaryFinder::Line, text);
        qint64 at = 0;
        for (const LinePiece& piece : pieces) {
            QVERIFY(piece.length <= kMaxPiece);
            at += piece.length;
            rows.setPosition(at);
            QVERIFY2(rows.isAtBoundary(), qPrintable(u"cut at %1"_qs.arg(at)));
        }
        // The lengths must add up to the whole text, so that no unit is left out or held twice.
        QCOMPARE(at, store.length());
        QVERIFY(pieces.back().length >= kMaxPiece / 4);
    }

    // A 5 MB line is laid out in pieces, and a keystroke in its middle makes one layout.
    void longLineEditsOnePiece()
    {
        QString text;
        const QString word = u"lorem ipsum, "_qs;
        while (text.size() < 5'000'000)
            text += word;
        TextEdit edit;
        edit.resize(400, 300);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        edit.setPlainText(text);
        QVERIFY(TextEditProbe::layout(edit).pieceCount(0) > 1000);
        edit.setSelection(2'500'000, 2'500'000);
        // Lets pending events run before the repaint, so that what the jump to the middle needs is
        // laid out before the count is taken. Otherwise those layouts would be charged to the
        // keystroke.
        QTest::qWait(1);
        edit.repaint();
        const qint64 pieces = TextEditProbe::layout(edit).pieceCount(0);
        const qint64 made = TextEditProbe::layout(edit).layoutsMade();
        QTest::keyClick(&edit, Qt::Key_A);
        edit.repaint();
        // One layout, for the piece that the letter went into. The pieces after it begin one unit
        // later, yet their layouts must be used again, and the repaint before this check has
        // already asked for all those in view.
        QCOMPARE(TextEditProbe::layout(edit).layoutsMade() - made, 1);
        QCOMPARE(TextEditProbe::layout(edit).pieceCount(0), pieces);
        QCOMPARE(edit.textStore().at(2'500'000), u'a');
        QCOMPARE(edit.position(), 2'500'001);
    }
};

QTEST_MAIN(TestTextEdit)
#include "tst_textedit.moc"
