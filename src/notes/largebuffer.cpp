#include "notes/largebuffer.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>

namespace
{
// Gives the advice for the pages of `page` bytes that lie wholly inside the buffer.
void adviseWholePages(void* data, qsizetype bytes, quintptr page, int advice)
{
    const quintptr first = (quintptr(data) + page - 1) & ~(page - 1);
    const quintptr last = (quintptr(data) + quintptr(bytes)) & ~(page - 1);
    if (bytes > 0 && last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, advice);
}
} // namespace
#endif

void adviseHugePages(void* data, qsizetype bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Huge pages are 2 MiB on x86-64 and on arm64 with 4 KiB pages.
    adviseWholePages(data, bytes, quintptr(2) << 20, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

void discardPages(void* data, qsizetype bytes)
{
#if defined(__linux__)
    adviseWholePages(data, bytes, quintptr(::sysconf(_SC_PAGESIZE)), MADV_DONTNEED);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}
