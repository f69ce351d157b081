/*
 * Advises huge pages for the whole 2 MB pages inside a large block, never for an address outside
 * it.
 */
#include "core/HugePages.h"

#include <cstdint>
#include <sys/mman.h>

void HugePages::advise(void* data, std::size_t bytes) {
    constexpr std::uintptr_t hugePage = std::uintptr_t(2) << 20;
    if (!data || bytes < worthFrom) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // The start is rounded up, the end down: 5 MB from 0x300000 gives 0x400000 to 0x800000.
    // Advising nothing is right when no whole page fits.
    const std::uintptr_t first = (begin + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t last = (begin + bytes) & ~(hugePage - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}
