#pragma once
// How the program asks the C library to handle large blocks of memory.

#include <cstddef>
#include <vector>

namespace qtc {

// Large blocks freed (the sort's slots and windows, the payroll list's parts) stay with the
// program for the next ones, up to 32 MiB a block and 64 MiB at the top of the heap, instead of
// going back to the system and coming again as fresh pages, each costing a page fault. Called
// once at start-up, before any thread.
void keepFreedMemoryForReuse();

// Asks for huge pages under the 2 MiB-aligned part of [at, at + bytes), before it is first
// touched: a large array then takes one page fault per 2 MiB instead of one per 4 KiB, and
// page faults are costly on virtual machines. A hint only: the memory's contents and use are
// the same either way.
void preferHugePages(const void* at, std::size_t bytes);

// Asks for the cache line at `at` ahead of its reading. Written so that the optimiser keeps
// it: a prefetch on its own, with nothing depending on it, may be taken for dead code.
inline void prefetchLine(const void* at) {
#if defined(__x86_64__)
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(at)));
#else
    __builtin_prefetch(at);
#endif
}

// Room for `count` elements in `v`, asked for in huge pages where it is large and new: the
// arrays of a list over a hundred thousand employees would otherwise take a page fault for
// every 4 KiB they fill.
template <typename T>
void reserveInHugePages(std::vector<T>& v, std::size_t count) {
    if (count <= v.capacity()) return;
    v.reserve(count);
    preferHugePages(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(T));
}

}  // namespace qtc
