#pragma once

#include <QtGlobal>

// Rows a line of `length` units takes beyond its first when wrapped at `charsPerRow` units a
// row: ceil(length / charsPerRow) - 1, and none for an empty line.
inline qint64 extraRowsOfLength(qint64 length, qint64 charsPerRow)
{
    return length > 0 ? (length - 1) / charsPerRow : 0;
}

// Spreads a number of extra rows over a run of text in proportion to its units: the extra rows
// that lie before the first `lengthBefore` units. Non-decreasing in lengthBefore, none before
// the start and all of them at the end, so that the rows it gives each line add up exactly.
class ExtraRowSpread
{
public:
    ExtraRowSpread() = default;
    ExtraRowSpread(qint64 extraRows, qint64 length)
        : m_extraRows(extraRows), m_length(length),
          m_rate(length > 0 ? double(extraRows) / double(length) : 0.0)
    {
    }

    qint64 before(qint64 lengthBefore) const
    {
        if (lengthBefore >= m_length)
            return m_extraRows;
        return qMin(m_extraRows, qint64(double(lengthBefore) * m_rate));
    }

private:
    qint64 m_extraRows = 0;
    qint64 m_length = 0;
    double m_rate = 0.0;
};
