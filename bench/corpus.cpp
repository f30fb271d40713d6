#include "corpus.h"

#include <QtEndian>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace
{

// splitmix64: small and fully specified, so a corpus is the same on every platform and
// standard library (std::uniform_int_distribution is not).
class Rng
{
public:
    explicit Rng(std::uint64_t seed) : m_state(seed) {}
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
    std::uint32_t between(std::uint32_t low, std::uint32_t high)
    {
        return low + below(high - low + 1);
    }

private:
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    std::uint64_t m_state;
};

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

constexpr std::array<std::string_view, 64> kWords = {
    "the",     "of",      "and",     "to",       "in",      "a",        "is",      "that",
    "for",     "it",      "as",      "was",      "with",    "be",       "by",      "on",
    "not",     "he",      "this",    "are",      "or",      "his",      "from",    "at",
    "which",   "but",     "have",    "an",       "had",     "they",     "you",     "were",
    "note",    "meeting", "list",    "tomorrow", "project", "remember", "call",    "buy",
    "morning", "office",  "idea",    "draft",    "review",  "garden",   "letter",  "travel",
    "budget",  "friday",  "kitchen", "weather",  "summary", "station",  "market",  "window",
    "evening", "answer",  "number",  "question", "between", "through",  "because", "another",
};

// Accented Latin letters, two bytes each in UTF-8.
constexpr std::array<char32_t, 16> kAccented = {
    U'\u00E9', U'\u00E8', U'\u00EA', U'\u00E1', U'\u00E0', U'\u00E2', U'\u00E4', U'\u00F6',
    U'\u00FC', U'\u00F1', U'\u00E7', U'\u00F3', U'\u00ED', U'\u00FA', U'\u00E5', U'\u00F8',
};

// Appends the next word of the text to `line` and returns how many characters it added.
class WordSource
{
public:
    WordSource(CorpusKind kind, Rng& rng) : m_kind(kind), m_rng(rng) {}

    int appendWord(std::string& line)
    {
        return m_kind == CorpusKind::Cjk ? appendCjkClause(line) : appendProseWord(line);
    }

private:
    int appendProseWord(std::string& line)
    {
        int chars = 0;
        if (!line.empty()) {
            line += ' ';
            ++chars;
        }
        // About one word in six is preceded by an emoji (four bytes, a surrogate pair).
        if (m_kind == CorpusKind::Emoji && m_rng.below(6) == 0) {
            static constexpr std::array<std::array<char32_t, 2>, 3> ranges = {
                {{0x1F300, 0x1F5FF}, {0x1F600, 0x1F64F}, {0x1F680, 0x1F6FF}}};
            const auto& range = ranges[m_rng.below(ranges.size())];
            appendUtf8(line, range[0] + m_rng.below(range[1] - range[0] + 1));
            line += ' ';
            chars += 2;
        }
        std::string_view word = kWords[m_rng.below(kWords.size())];
        for (std::size_t i = 0; i < word.size(); ++i) {
            char c = word[i];
            if (i == 0 && m_wordInSentence == 0)
                c = static_cast<char>(c - 'a' + 'A');
            // About 3% of the letters are accented.
            if (m_kind == CorpusKind::Accented && m_rng.below(1000) < 30)
                appendUtf8(line, kAccented[m_rng.below(kAccented.size())]);
            else
                line += c;
        }
        chars += static_cast<int>(word.size());
        if (++m_wordInSentence == m_sentenceLength) {
            line += '.';
            m_wordInSentence = 0;
            m_sentenceLength = static_cast<int>(m_rng.between(5, 18));
        } else if (m_rng.below(10) == 0) {
            line += ',';
        } else {
            return chars;
        }
        return chars + 1;
    }

    // A clause of ideographs with some kana, ended by ASCII punctuation; now and then a number.
    int appendCjkClause(std::string& line)
    {
        int chars = 0;
        if (m_rng.below(12) == 0) {
            const std::string number = std::to_string(m_rng.between(1, 2030));
            line += number;
            chars += static_cast<int>(number.size());
        }
        const int length = static_cast<int>(m_rng.between(3, 14));
        for (int i = 0; i < length; ++i) {
            if (m_rng.below(100) < 85)
                appendUtf8(line, 0x4E00 + m_rng.below(0x9FA5 - 0x4E00 + 1));
            else
                appendUtf8(line, 0x3041 + m_rng.below(0x3093 - 0x3041 + 1));
        }
        line += m_rng.below(3) == 0 ? '.' : ',';
        return chars + length + 1;
    }

    CorpusKind m_kind;
    Rng& m_rng;
    int m_wordInSentence = 0;
    int m_sentenceLength = 10;
};

// The text with every CR LF made LF. Written out because QString::replace moves the
// text's tail again and again, which takes seconds on a corpus of 100 MiB.
QString editorForm(QStringView crlfText)
{
    QString text(crlfText.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < crlfText.size(); ++i) {
        if (crlfText[i] == u'\r' && i + 1 < crlfText.size() && crlfText[i + 1] == u'\n') {
            *out++ = QChar::LineFeed;
            ++i;
        } else {
            *out++ = crlfText[i];
        }
    }
    text.truncate(out - text.constData());
    return text;
}

} // namespace

const char* corpusName(CorpusKind kind)
{
    switch (kind) {
    case CorpusKind::Ascii:
        return "ascii";
    case CorpusKind::Accented:
        return "accented";
    case CorpusKind::Cjk:
        return "cjk";
    case CorpusKind::Emoji:
        return "emoji";
    }
    return "?";
}

Corpus makeCorpus(CorpusKind kind, qsizetype bytes)
{
    Rng rng(0x5eed0000 + static_cast<std::uint64_t>(kind));
    WordSource source(kind, rng);
    const bool cjk = kind == CorpusKind::Cjk;

    // Paragraphs of 1 to 8 wrapped lines, separated by an empty line.
    std::string body;
    body.reserve(static_cast<std::size_t>(bytes));
    std::string line;
    int linesLeftInParagraph = static_cast<int>(rng.between(1, 8));
    for (;;) {
        line.clear();
        if (linesLeftInParagraph-- == 0) {
            linesLeftInParagraph = static_cast<int>(rng.between(1, 8));
        } else {
            const int width = static_cast<int>(cjk ? rng.between(16, 40) : rng.between(50, 100));
            for (int chars = 0; chars < width;)
                chars += source.appendWord(line);
        }
        line += "\r\n";
        if (static_cast<qsizetype>(body.size() + line.size()) > bytes)
            break;
        body += line;
    }

    Corpus corpus;
    corpus.utf8 = QByteArray(body.data(), static_cast<qsizetype>(body.size()));
    corpus.crlfText = QString::fromUtf8(corpus.utf8);
    corpus.editorText = editorForm(corpus.crlfText);
    const qsizetype units = corpus.crlfText.size();
    corpus.utf16le = QByteArray(units * 2, Qt::Uninitialized);
    corpus.utf16be = QByteArray(units * 2, Qt::Uninitialized);
    qToLittleEndian<char16_t>(corpus.crlfText.utf16(), units, corpus.utf16le.data());
    qToBigEndian<char16_t>(corpus.crlfText.utf16(), units, corpus.utf16be.data());
    return corpus;
}
