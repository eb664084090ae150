#pragma once

// Keeping a long history's memory from staying resident after it is freed.
//
// Blocks of 4 MiB and more (a long series; a window-sized image stays below)
// get pages of their own, handed back the moment they are freed. The
// allocator otherwise raises that size to the largest such block freed so
// far, so once one history has gone the next is made inside the heap, where
// its free space stays resident. Process-wide; calling it again changes nothing.
void mapLargeBlocksApart();

// Hands the heap memory freed so far back to the system. The allocator keeps
// freed blocks for reuse, so a process that has just let go of a long history
// would otherwise stay at its peak until the next one reuses them. Costs a
// walk over the heap: call it after such a release, not per item.
void releaseFreedHeap();
