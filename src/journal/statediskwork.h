#pragma once

#include <chrono>
#include <functional>

// Work on the state folder's disk that nothing the user does waits for: a journal's last edits
// or its removal, a text kept in recovered/. Each runs on a thread of its own, so that a disk
// that stops answering (a network or USB disk gone away) holds neither a save nor the close.
namespace StateDiskWork
{
// Runs `work` on a thread of its own; here, waiting, when no thread can be had.
void start(std::function<void()> work);
// Waits until all work started so far is done, at most `limit`; true when it is. The program
// waits here before it ends, so that a disk that stalls cannot hold it.
bool wait(std::chrono::milliseconds limit = std::chrono::seconds(2));
} // namespace StateDiskWork
