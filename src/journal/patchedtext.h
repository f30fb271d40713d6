#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <vector>

// A text told as runs of a base text (the file's text when it was read) and runs of text of
// its own, kept up to date edit by edit: what a recovery journal needs to write the text as it
// stands without holding the base. A text of few edits has few runs.
class PatchedText
{
public:
    // A run: units [baseStart, baseStart + length) of the base, or, with baseStart < 0, the
    // literal units.
    struct Segment {
        qint64 baseStart = -1;
        qint64 length = 0;
        QString literal;

        bool isBase() const { return baseStart >= 0; }
        friend bool operator==(const Segment&, const Segment&) = default;
    };

    // The whole base, unchanged.
    explicit PatchedText(qint64 baseLength = 0);

    qint64 baseLength() const { return m_baseLength; }
    qint64 length() const { return m_length; }
    const std::vector<Segment>& segments() const { return m_segments; }

    // Units [from, from + removed) become `text`; false, and nothing changes, when the range
    // is not inside the text.
    bool replace(qint64 from, qint64 removed, QStringView text);
    // The text becomes the segments; false, and nothing changes, when one lies outside the base.
    bool assign(std::vector<Segment> segments);
    // The bytes the segments take when written out: what a compaction of the journal costs.
    qint64 storedBytes() const { return m_storedBytes; }

    // Calls base(start, length) for each base run and literal(QStringView) for each run of
    // its own, in order.
    template <typename Base, typename Literal> void forEach(Base&& base, Literal&& literal) const
    {
        for (const Segment& segment : m_segments) {
            if (segment.isBase())
                base(segment.baseStart, segment.length);
            else
                literal(QStringView(segment.literal));
        }
    }

private:
    // Splits the run that holds `at` so that one starts there; returns its index.
    std::size_t splitAt(qint64 at);
    void mergeAround(std::size_t index);
    static qint64 bytesOf(const Segment& segment);

    std::vector<Segment> m_segments;
    qint64 m_baseLength = 0;
    qint64 m_length = 0;
    qint64 m_storedBytes = 0;
};
