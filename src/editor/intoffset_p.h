#pragma once

#include <QtGlobal>
#include <climits>

// An offset for Qt's interfaces that count in int (accessibility, input methods): the text's
// 64-bit offsets beyond int's range are clamped to it.
inline int clampToInt(qint64 value)
{
    return int(qBound(qint64(INT_MIN), value, qint64(INT_MAX)));
}
