#pragma once

#include <QtGlobal>
#include <climits>

// Maps the view's top, a 64-bit pixel offset in [0, maximum], onto a scroll bar's int range:
// one pixel a step while the maximum fits in int, else whole rows a step (a scaled bar), so
// that any offset has a value and the last value reaches the maximum exactly.
class ScrollScale
{
public:
    ScrollScale() = default;
    ScrollScale(qint64 maximum, int pitch) : m_maximum(qMax<qint64>(0, maximum))
    {
        if (m_maximum > INT_MAX) {
            const qint64 rows = (m_maximum + pitch - 1) / pitch;
            m_unit = qint64(pitch) * ((rows + INT_MAX - 1) / INT_MAX);
        }
    }

    qint64 maximum() const { return m_maximum; }
    // Pixels a step of the bar.
    qint64 unit() const { return m_unit; }
    int barMaximum() const { return int((m_maximum + m_unit - 1) / m_unit); }
    int toBar(qint64 top) const
    {
        return top >= m_maximum ? barMaximum() : int(qMax<qint64>(0, top) / m_unit);
    }
    qint64 fromBar(int value) const
    {
        return value >= barMaximum() ? m_maximum : qMax<qint64>(0, value * m_unit);
    }

private:
    qint64 m_maximum = 0;
    qint64 m_unit = 1;
};
