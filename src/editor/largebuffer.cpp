#include "editor/largebuffer.h"

#include <algorithm>
#include <system_error>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

void populatePages(void* data, qsizetype bytes)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // Every page that holds a byte of the buffer is mapped already, so the range can reach out
    // to whole pages; populating leaves what they hold as it is.
    const quintptr page = quintptr(::sysconf(_SC_PAGESIZE));
    const quintptr first = quintptr(data) & ~(page - 1);
    const quintptr last = (quintptr(data) + quintptr(bytes) + page - 1) & ~(page - 1);
    if (bytes > 0)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

void adviseHugePages(void* data, qsizetype bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Whole huge pages (2 MiB on x86-64 and on arm64 with 4 KiB pages) inside the buffer.
    constexpr quintptr HugePage = quintptr(2) << 20;
    const quintptr first = (quintptr(data) + HugePage - 1) & ~(HugePage - 1);
    const quintptr last = (quintptr(data) + quintptr(bytes)) & ~(HugePage - 1);
    if (bytes > 0 && last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

namespace
{
// The thread backs the buffer a piece of this size at a time, writing to every page of at least
// the smallest page size.
constexpr qsizetype TouchBytes = qsizetype(2) << 20;
constexpr qsizetype SmallestPage = 4096;
} // namespace

PageToucher::PageToucher(char* data, qsizetype bytes) : m_data(data), m_back(bytes)
{
    try {
        m_thread = std::thread(&PageToucher::run, this);
    } catch (const std::system_error&) {
    }
}

PageToucher::~PageToucher()
{
    stop();
}

void PageToucher::claim(qsizetype end)
{
    {
        const std::lock_guard lock(m_mutex);
        if (end <= m_back) {
            m_front = std::max(m_front, end);
            return;
        }
    }
    stop(); // the owner has reached what the thread backs: the rest is the owner's
}

void PageToucher::stop()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    if (m_thread.joinable())
        m_thread.join();
}

void PageToucher::run()
{
    for (;;) {
        qsizetype from;
        qsizetype to;
        {
            const std::lock_guard lock(m_mutex);
            to = m_back;
            from = std::max<qsizetype>(0, (to - 1) / TouchBytes * TouchBytes);
            if (m_stopping || from < m_front || to <= 0)
                return;
            m_back = from;
        }
        populatePages(m_data + from, to - from);
        // Populated pages may still be backed only when first written, in a virtual machine.
        volatile char* bytes = m_data;
        for (qsizetype at = from; at < to; at += SmallestPage)
            bytes[at] = 0;
    }
}
