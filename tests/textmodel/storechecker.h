/*
 * Keeps a history of whole texts and compares it with the store after each edit. insert() and
 * remove() build the expected text, run the same edit on the store and pass both on to edited(),
 * which extends the history; undo() and redo() run the store first, then move m_current to the
 * entry it reached. The store groups edits into steps itself while the history has one entry per
 * edit, so one undo may go back several entries. After an error the two sides can be out of step,
 * so a run has to stop there.
 */
#pragma once

#include "textmodel/textstore.h"

#include <QString>
#include <array>
#include <optional>
#include <string>
#include <vector>

// A TextStore driven side by side with a plain std::u16string and the list of texts its edits
// made. Each call returns an empty string when the store agrees with the model, or what
// differs: the text, every line start and the line of every offset; after an undo, that the
// text is one that an earlier edit left and the selection the one given with the next edit;
// after a redo, the text undone from. Shared by the tests and the fuzzer.
class StoreChecker
{
public:
    // With `splitAt`, the store adopts the initial text as two runs of one buffer, split there,
    // with units between them (line breaks among them) that are not part of the text.
    explicit StoreChecker(const std::u16string& initial = {}, std::optional<qint64> splitAt = {})
    {
        if (splitAt) {
            // For "ab\ncd\nef" split at 2 the buffer is "ab", the three gap units, then
            // "\ncd\nef", and the runs are {0, 2} and {5, 6}.
            const std::u16string gap = u"\nx\n";
            const std::u16string buffer = initial.substr(0, std::size_t(*splitAt)) + gap +
                                          initial.substr(std::size_t(*splitAt));
            std::shared_ptr<char16_t[]> units(new char16_t[buffer.size() + 1]);
            std::copy(buffer.begin(), buffer.end(), units.get());
            const auto second = qint64(*splitAt + qint64(gap.size()));
            const std::array runs{TextStore::Run{0, *splitAt},
                                  TextStore::Run{second, qint64(initial.size()) - *splitAt}};
            // Breaks are offsets into the buffer, not into the text, and those in the gap are left
            // out: in the example 5 and 8 are listed, 2 and 4 are not. Going run by run keeps them
            // ascending.
            std::vector<qint64> breaks;
            for (const TextStore::Run& run : runs) {
                for (qint64 at = run.start; at < run.start + run.length; ++at) {
                    if (buffer[std::size_t(at)] == u'\n')
                        breaks.push_back(at);
                }
            }
            m_store = TextStore::fromBuffer(std::move(units), runs, std::move(breaks));
        } else {
            std::shared_ptr<char16_t[]> units(new char16_t[initial.size() + 1]);
            std::copy(initial.begin(), initial.end(), units.get());
            m_store = TextStore::fromBuffer(std::move(units), qint64(initial.size()));
        }
        m_texts.push_back(initial);
        // Entry 0 belongs to no edit, so its selection and caret are placeholders: undo() compares
        // selections from index 1 up, and redo() only goes to entries above 0.
        m_selections.push_back({});
        m_carets.push_back(0);
    }

    const TextStore& store() const { return m_store; }
    qint64 length() const { return qint64(text().size()); }
    const std::u16string& text() const { return m_texts[m_current]; }
    bool inBlock() const { return m_blockDepth > 0; }

    QString insert(qint64 at, std::u16string_view units)
    {
        // An `at` past the end makes the model's insert() throw std::out_of_range before the store
        // is touched.
        std::u16string next = text();
        next.insert(std::size_t(at), units);
        const TextSelection selection = nextSelection();
        m_store.insert(at, QStringView(units.data(), qsizetype(units.size())), selection);
        return edited(std::move(next), selection, at + qint64(units.size()), !units.empty());
    }

    QString remove(qint64 from, qint64 length)
    {
        std::u16string next = text();
        // erase() cuts an overlong length down to the units there are, while the store gets it as
        // passed, so callers keep from + length within length().
        next.erase(std::size_t(from), std::size_t(length));
        const TextSelection selection = nextSelection();
        m_store.remove(from, length, selection);
        return edited(std::move(next), selection, from, length > 0);
    }

    QString undo()
    {
        if (m_store.isUndoAvailable() != (m_current > 0))
            return QStringLiteral("undo available: %1").arg(m_store.isUndoAvailable());
        const std::optional<TextChange> change = m_store.undo();
        if (!change)
            return {};
        const std::u16string now = storeText();
        // Finds the entry the store went back to, which must match in text and in the selection
        // passed with the edit after it. Typing "a", "b", "c" as one step leaves m_current at 3;
        // its undo gives the empty text and the first edit's selection, so `back` goes from 2 to
        // 0. The text alone could match a wrong entry, since edits can make the same text twice.
        qsizetype back = m_current - 1;
        while (back >= 0 && (m_texts[back] != now || m_selections[back + 1] != change->selection))
            --back;
        if (back < 0)
            return QStringLiteral("undo gave a text or a selection that no edit left");
        if (QString error = checkChange(m_texts[m_current], now, *change); !error.isEmpty())
            return error;
        // Redo has to return to this very entry, however many entries the step spanned.
        m_redo.push_back(m_current);
        m_current = back;
        return check();
    }

    QString redo()
    {
        if (m_store.isRedoAvailable() != !m_redo.empty())
            return QStringLiteral("redo available: %1").arg(m_store.isRedoAvailable());
        const std::optional<TextChange> change = m_store.redo();
        if (!change)
            return {};
        const qsizetype forward = m_redo.back();
        m_redo.pop_back();
        if (QString error = checkChange(text(), m_texts[forward], *change); !error.isEmpty())
            return error;
        // A redone step leaves a plain caret, without a selection, where its last edit ended.
        const qint64 caret = m_carets[forward];
        if (change->selection != TextSelection{caret, caret})
            return QStringLiteral("redo put the caret at %1, not %2")
                .arg(change->selection.position)
                .arg(caret);
        m_current = forward;
        return check();
    }

    void beginEditBlock()
    {
        ++m_blockDepth;
        m_store.beginEditBlock();
    }

    void endEditBlock()
    {
        --m_blockDepth;
        m_store.endEditBlock();
    }

    QString setModified(bool modified)
    {
        // Has to run before the store's own setModified(), because it asks for the state before
        // the call. Marking an already modified text as modified keeps the save point; marking an
        // unmodified one drops it.
        if (!(modified && m_store.isModified()))
            m_saved = modified ? -1 : m_current;
        m_store.setModified(modified);
        return check();
    }

    // The whole comparison; a caller may run it at any time.
    QString check() const
    {
        const std::u16string& model = text();
        if (m_store.length() != qint64(model.size()))
            return QStringLiteral("length %1, not %2").arg(m_store.length()).arg(model.size());
        if (storeText() != model)
            return QStringLiteral("the text differs");
        std::u16string spans;
        m_store.forEachSpan(0, m_store.length(), [&spans](QStringView span) {
            spans.append(span.utf16(), std::size_t(span.size()));
        });
        if (spans != model)
            return QStringLiteral("the spans differ");
        qint64 line = 0;
        for (qint64 offset = 0; offset <= qint64(model.size()); ++offset) {
            if (offset < qint64(model.size()) && m_store.at(offset) != model[std::size_t(offset)])
                return QStringLiteral("at(%1) differs").arg(offset);
            if (m_store.lineOfOffset(offset) != line)
                return QStringLiteral("lineOfOffset(%1) is %2, not %3")
                    .arg(offset)
                    .arg(m_store.lineOfOffset(offset))
                    .arg(line);
            if (offset < qint64(model.size()) && model[std::size_t(offset)] == u'\n') {
                if (m_store.lineEnd(line) != offset)
                    return QStringLiteral("lineEnd(%1) is %2, not %3")
                        .arg(line)
                        .arg(m_store.lineEnd(line))
                        .arg(offset);
                ++line;
                if (m_store.lineStart(line) != offset + 1)
                    return QStringLiteral("lineStart(%1) is %2, not %3")
                        .arg(line)
                        .arg(m_store.lineStart(line))
                        .arg(offset + 1);
            }
        }
        if (m_store.lineCount() != line + 1 || m_store.lineStart(0) != 0)
            return QStringLiteral("lineCount %1, not %2").arg(m_store.lineCount()).arg(line + 1);
        // No break ends the last line, so the loop above has not checked its end.
        if (m_store.lineEnd(line) != m_store.length())
            return QStringLiteral("the last line ends at %1").arg(m_store.lineEnd(line));
        std::vector<qint64> lengths;
        m_store.forEachLineLength([&lengths](qint64 length) { lengths.push_back(length); });
        for (qint64 l = 0; l <= line; ++l) {
            if (qint64(lengths.size()) != line + 1 ||
                lengths[std::size_t(l)] != m_store.lineEnd(l) - m_store.lineStart(l))
                return QStringLiteral("forEachLineLength: line %1 differs").arg(l);
        }
        if (m_store.isModified() != (m_current != m_saved))
            return QStringLiteral("modified: %1").arg(m_store.isModified());
        return {};
    }

private:
    std::u16string storeText() const { return m_store.text(0, m_store.length()).toStdU16String(); }

    // A selection no other edit passes, so that an undo shows which edit its step began with.
    TextSelection nextSelection() { return {++m_serial, -m_serial}; }

    QString edited(std::u16string&& next, TextSelection selection, qint64 caret, bool changed)
    {
        // An edit that changes nothing adds no entry and keeps the redo entries, and the store is
        // expected to do the same.
        if (changed) {
            m_texts.resize(std::size_t(m_current + 1));
            m_selections.resize(std::size_t(m_current + 1));
            m_carets.resize(std::size_t(m_current + 1));
            m_texts.push_back(std::move(next));
            m_selections.push_back(selection);
            m_carets.push_back(caret);
            // The saved text was among the entries just dropped. This must come before
            // ++m_current: saved at 2 and undone to 1, a new edit becomes entry 2 and would
            // otherwise pass for the saved text.
            if (m_saved > m_current)
                m_saved = -1;
            ++m_current;
            m_redo.clear();
        }
        return check();
    }

    static QString checkChange(const std::u16string& before, const std::u16string& after,
                               const TextChange& change)
    {
        const auto from = std::size_t(change.from);
        // The order matters: the sign and size tests keep the offsets given to compare() within
        // both texts, as it throws beyond them. "hello world" to "big world" as (0, -5, +3) leaves
        // 6 units on both sides, which must be equal. A range wider than the real difference also
        // passes.
        if (change.from < 0 || change.removed < 0 || change.inserted < 0 ||
            from + std::size_t(change.removed) > before.size() ||
            before.size() - std::size_t(change.removed) !=
                after.size() - std::size_t(change.inserted) ||
            before.compare(0, from, after, 0, from) != 0 ||
            before.compare(from + std::size_t(change.removed), std::u16string::npos, after,
                           from + std::size_t(change.inserted)) != 0)
            return QStringLiteral("the change (%1, -%2, +%3) does not cover the edit")
                .arg(change.from)
                .arg(change.removed)
                .arg(change.inserted);
        return {};
    }

    TextStore m_store;
    // These three vectors grow and shrink together and share one index; entries above m_current
    // are undone edits.
    std::vector<std::u16string> m_texts;     // [0] the initial text, then what each edit left
    std::vector<TextSelection> m_selections; // the selection given with the edit
    std::vector<qint64> m_carets;            // the caret after the edit
    qsizetype m_current = 0;                 // m_texts[m_current] is the text now
    std::vector<qsizetype> m_redo;           // where each undo came from
    // Index of the text at the save point, or -1 when no entry is; the initial text counts as
    // saved.
    qsizetype m_saved = 0;
    qint64 m_serial = 0;
    int m_blockDepth = 0;
};
