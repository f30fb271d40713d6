#include "alloccounter.h"

#include <atomic>
#include <cstdlib>

// glibc's own entry points, which the replacements below forward to.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
}

namespace
{

std::atomic<bool> counting = false;
std::size_t threshold = 0;
AllocationCount count;

void note(std::size_t size)
{
    if (!counting.load(std::memory_order_relaxed))
        return;
    ++count.calls;
    if (size >= threshold) {
        if (count.large < static_cast<int>(count.largeSizes.size()))
            count.largeSizes[count.large] = size;
        ++count.large;
    }
}

} // namespace

extern "C" void* malloc(std::size_t size) noexcept
{
    note(size);
    return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t number, std::size_t size) noexcept
{
    note(number * size);
    return __libc_calloc(number, size);
}

extern "C" void* realloc(void* pointer, std::size_t size) noexcept
{
    note(size);
    return __libc_realloc(pointer, size);
}

void startCountingAllocations(std::size_t largeThreshold)
{
    count = {};
    threshold = largeThreshold;
    counting = true;
}

AllocationCount stopCountingAllocations()
{
    counting = false;
    return count;
}
