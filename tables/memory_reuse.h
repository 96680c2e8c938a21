#pragma once
// How the program asks the C library to handle large blocks of memory.

namespace qtc {

// Large blocks freed (the sort's slots and windows, the payroll list's parts) stay with the
// program for the next ones, up to 32 MiB a block and 64 MiB at the top of the heap, instead of
// going back to the system and coming again as fresh pages, each costing a page fault. Called
// once at start-up, before any thread.
void keepFreedMemoryForReuse();

}  // namespace qtc
