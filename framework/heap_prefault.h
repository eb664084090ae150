#pragma once

#include <cstddef>

// Grows the calling thread's heap by `bytes` at once, and faults those pages
// in on another thread (the caller starts it: PreloadThread does), so the
// allocations that follow on the caller find their pages present instead of
// each first touch of a page taking a fault there (in a virtual machine a few
// microseconds each). Grown at the start of main, it spares the main thread
// the faults of the first frame's heap, its window-sized backing store
// included.
//
// The heap is grown the allocator's own way: a block freed from pages of its
// own raises the size from which blocks get pages of their own to its size
// (and the size of free top the heap keeps to twice that), so the next block
// just below it is made at the heap's top, then freed into it. Each page is
// faulted in by an atomic write of a zero over its first byte while that is
// zero (one written otherwise is in already), so blocks the caller allocates
// and fills meanwhile keep what they hold, and the caller's own mappings wait
// for no lock of the faulting. glibc only; elsewhere nothing is done.
namespace HeapPrefault {

// The grown heap's whole pages; empty when nothing was grown.
struct Pages {
    char *begin = nullptr;
    char *end = nullptr;
    bool empty() const { return begin == end; }
};

// grow() on the thread whose heap it is, faultIn() on any thread.
Pages grow(std::size_t bytes);
void faultIn(Pages pages);

} // namespace HeapPrefault
