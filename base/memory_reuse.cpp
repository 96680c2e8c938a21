#include "base/memory_reuse.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

namespace qtc {

void keepFreedMemoryForReuse() {
    // Refused values leave the library's own: only speed depends on them.
    static_cast<void>(::mallopt(M_MMAP_THRESHOLD, 32 << 20));
    static_cast<void>(::mallopt(M_TRIM_THRESHOLD, 64 << 20));
}

void preferHugePages(const void* at, std::size_t bytes) {
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(at);
    const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kHuge - 1);
    if (first >= last) return;
    // The start is reached from `at` by pointer arithmetic, not made from the integer.
    char* const start = static_cast<char*>(const_cast<void*>(at)) + (first - begin);
    static_cast<void>(::madvise(start, last - first, MADV_HUGEPAGE));
}

}  // namespace qtc
