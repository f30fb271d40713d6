#include "notes/memorybudget_p.h"

#include <algorithm>
#include <limits>

// The figures come from the system's half: memorybudget_linux.cpp.

namespace
{

constexpr qint64 kMargin = qint64(64) << 20;
// What fits in the margin kept for the program, so the figures are not read for it: a small note
// loads without reading /proc.
constexpr qint64 kSmallRequest = qint64(1) << 20;

} // namespace

qint64 allocatableBytes(const MemoryFigures& figures)
{
    qint64 room = std::numeric_limits<qint64>::max();
    if (figures.addressSpaceLimit >= 0)
        room = std::min(room, figures.addressSpaceLimit - figures.addressSpaceUsed);
    if (figures.dataLimit >= 0)
        room = std::min(room, figures.dataLimit - figures.dataUsed);
    if (figures.systemAvailable >= 0)
        room = std::min(room, figures.systemAvailable);
    if (figures.cgroupAvailable >= 0)
        room = std::min(room, figures.cgroupAvailable);
    return std::max<qint64>(0, room);
}

bool MemoryBudget::take(qint64 bytes)
{
    if (bytes < 0)
        return false;
    const std::lock_guard lock(m_guard);
    const qint64 wanted = m_spent + bytes;
    if (wanted > kSmallRequest) {
        if (!m_room)
            m_room = allocatableBytes(currentMemoryFigures()) - kMargin;
        if (wanted > *m_room)
            return false;
    }
    m_spent = wanted;
    return true;
}

void MemoryBudget::giveBack(qint64 bytes)
{
    const std::lock_guard lock(m_guard);
    m_spent -= bytes;
}

bool canAllocate(qint64 bytes)
{
    return MemoryBudget().take(bytes);
}
