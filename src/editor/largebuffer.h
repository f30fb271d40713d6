#pragma once

#include <QtGlobal>
#include <mutex>
#include <thread>

// Backs the pages of a buffer that is about to be written whole with memory now, in one call.
// Written page by page, a hundred megabytes of fresh memory take tens of thousands of page
// faults, which cost more than the work that fills them, and far more in a virtual machine. A
// hint only: where the system cannot do it, the pages come one fault at a time as before.
void populatePages(void* data, qsizetype bytes);

// Asks the system to back a large buffer, of which only a part may be written, with huge
// pages: a fault then brings 2 MiB instead of one page. A hint only.
void adviseHugePages(void* data, qsizetype bytes);

// Backs the pages of a buffer with memory from its end down, on a thread of its own, while its
// owner writes it from the start: the first write to a fresh page is the slow part of filling
// a big buffer, and two processors share it. The owner claims what it is about to write; the
// thread never writes a claimed byte (it writes zeros to the pages it backs) and stops when the
// two meet. Where no thread can be had, the owner backs its pages alone.
class PageToucher
{
public:
    PageToucher(char* data, qsizetype bytes);
    ~PageToucher();
    PageToucher(const PageToucher&) = delete;
    PageToucher& operator=(const PageToucher&) = delete;

    // Returns once the owner may write every byte below `end`: the thread has not touched
    // them and will not, or it has stopped.
    void claim(qsizetype end);
    // Stops the thread and waits for it: the buffer is the owner's alone after.
    void stop();

private:
    void run();

    char* const m_data;
    std::mutex m_mutex;
    qsizetype m_front = 0; // the owner writes below this
    qsizetype m_back;      // the thread backs the pages from here up
    bool m_stopping = false;
    std::thread m_thread;
};
