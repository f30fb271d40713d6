#include "base/largebuffer.h"

#include <sys/mman.h>
#include <unistd.h>

void populatePages(void* data, qsizetype bytes)
{
    // Every page that holds a byte of the buffer is mapped already, so the range can reach out
    // to whole pages; populating leaves what they hold as it is.
    const quintptr page = quintptr(::sysconf(_SC_PAGESIZE));
    const quintptr first = quintptr(data) & ~(page - 1);
    const quintptr last = (quintptr(data) + quintptr(bytes) + page - 1) & ~(page - 1);
    if (bytes > 0)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
}

void adviseHugePages(void* data, qsizetype bytes)
{
    // Whole huge pages (2 MiB on x86-64 and on arm64 with 4 KiB pages) inside the buffer.
    constexpr quintptr HugePage = quintptr(2) << 20;
    const quintptr first = (quintptr(data) + HugePage - 1) & ~(HugePage - 1);
    const quintptr last = (quintptr(data) + quintptr(bytes)) & ~(HugePage - 1);
    if (bytes > 0 && last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}
