/*
 * Runs each piece of work on a detached thread and counts those unfinished, so that wait() can
 * hold the program's end for a limited time.
 */
#include "journal/statediskwork.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace
{

// The work started and not yet done. Never destroyed: work may still run while the program ends.
struct Working {
    std::mutex mutex;
    std::condition_variable done;
    int count = 0;
};

Working& working()
{
    static Working* const all = new Working;
    return *all;
}

} // namespace

namespace StateDiskWork
{

void start(std::function<void()> work)
{
    Working& all = working();
    {
        const std::lock_guard lock(all.mutex);
        // Counted before the thread exists, so a wait() that follows start() cannot miss it.
        ++all.count;
    }
    const auto run = [work = std::move(work)] {
        work();
        Working& all = working();
        const std::lock_guard lock(all.mutex);
        --all.count;
        all.done.notify_all();
    };
    try {
        std::thread(run).detach();
    } catch (const std::system_error&) {
        // The thread was given a copy, so `run` is still whole here and also takes the count back
        // down.
        run();
    }
}

bool wait(std::chrono::milliseconds limit)
{
    Working& all = working();
    std::unique_lock lock(all.mutex);
    // Work started during the wait counts too; on false, some is still running.
    return all.done.wait_for(lock, limit, [&all] { return all.count == 0; });
}

} // namespace StateDiskWork
