#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <mutex>
#include <optional>

// How much more memory this process can allocate, so that a load too big for the machine fails
// before it starts. With overcommit an allocation beyond the memory available does not fail:
// the kernel's out-of-memory killer ends the process later, and every unsaved tab with it.

struct MemoryFigures {
    qint64 addressSpaceLimit = -1; // RLIMIT_AS, -1 for none
    qint64 addressSpaceUsed = 0;   // VmSize
    qint64 dataLimit = -1;         // RLIMIT_DATA, -1 for none
    qint64 dataUsed = 0;           // VmData
    qint64 systemAvailable = -1;   // MemAvailable plus free swap, -1 where unknown
    qint64 cgroupAvailable = -1;   // room under the memory cgroups' limits, -1 for none
};

// The figures of this process and system now.
MemoryFigures currentMemoryFigures();

// Where the cgroup file system is mounted, and the file that names the cgroups of this process.
struct CgroupPaths {
    QByteArray root = "/sys/fs/cgroup";
    QByteArray membership = "/proc/self/cgroup";
};

// The room left under the memory limit of this process's cgroup and of each cgroup above it,
// as in a container or a systemd unit: the least of limit less usage, where the usage leaves
// out the inactive file cache, which the kernel drops before it runs out. The memory
// controller's version 1 hierarchy where it has one, else version 2. -1 where no limit is set
// or none can be read.
qint64 cgroupRoom(const CgroupPaths& paths);

// The bytes that can still be allocated under the given figures: the least room left under a
// limit or in the system; a figure that is not known does not limit.
qint64 allocatableBytes(const MemoryFigures& figures);

// The memory that one load may allocate, shared by its threads. What it grants counts as spent
// from then on, touched or not, until it is given back: the figures show memory only once it is
// written to, and not what another thread is about to take. A margin is kept for the rest of
// the program (the window, the other tabs, the system libraries).
class MemoryBudget
{
public:
    // The room is what the figures allow less the margin, read once, at the first request that
    // the margin does not cover.
    // Or a given room, for what the margin does not cover.
    MemoryBudget() = default;
    explicit MemoryBudget(qint64 room) : m_room(room) {}

    // Whether `bytes` more fit; if so, they count as spent.
    bool take(qint64 bytes);
    // Bytes taken before and freed since.
    void giveBack(qint64 bytes);

private:
    std::mutex m_guard;
    qint64 m_spent = 0;
    std::optional<qint64> m_room;
};

// Whether the process can allocate `bytes` more now: a budget of one request.
bool canAllocate(qint64 bytes);

// What an editor's height map holds for each line of a text it is given: 2 bytes, measured with
// twenty million empty lines, rounded up.
inline constexpr qint64 kHeightMapBytesPerLine = 4;
