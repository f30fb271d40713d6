#pragma once

#include "journal/patchedtext.h"

#include <QStringView>
#include <functional>
#include <span>
#include <vector>

// The text a journal recorded, cut from the base text at hand. A journal is outside input: each
// of its base runs is checked against the base actually given, never against what its header
// says, before a unit of it is read. The base comes in pieces, in order (the spans of a text
// store, or one string); an empty one stands for a base that is not at hand.
class RecordedText
{
public:
    RecordedText(const PatchedText& text, std::span<const QStringView> base);

    // Whether every base run lies inside the base: the text can be built whole.
    bool fits() const { return m_fits; }
    // The units of the text, base runs that do not fit included.
    qint64 length() const { return m_length; }

    // Calls `span(QStringView)` for the text's pieces in order; a base run that does not lie
    // inside the base is told by `gap(length)` instead.
    void forEach(const std::function<void(QStringView)>& span,
                 const std::function<void(qint64)>& gap) const;
    // Writes the whole text to `out`, which has room for length() units; false, with nothing
    // written, when it does not fit.
    bool copyTo(char16_t* out) const;

private:
    // Calls `span` for the base's pieces that make up units [start, start + length).
    void forEachBaseSpan(qint64 start, qint64 length,
                         const std::function<void(QStringView)>& span) const;
    bool inBase(const PatchedText::Segment& segment) const;

    const PatchedText& m_text;
    std::span<const QStringView> m_base;
    std::vector<qint64> m_pieceStarts; // where each piece of the base starts
    qint64 m_baseLength = 0;
    qint64 m_length = 0;
    bool m_fits = true;
};
