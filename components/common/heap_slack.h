// keep_heap_slack: how much freed memory the allocator keeps for reuse
// instead of handing it back to the system, for the whole program.
//
// A block's checks allocate and free a few megabytes at a time on every
// thread of the worker pool. With the allocator's default, only 128 KiB of
// free memory is kept at the top of each heap: the rest goes back to the
// system as a block's check ends, and the next block touches those pages
// afresh, one page fault per 4 KiB, taken by all the pool's threads at once
// under the process's memory lock. On 15 threads that cost more than
// hashing a 1 MB block. Keeping kHeapSlack at the top of each heap instead
// lets block after block reuse the same pages; each heap holds at most that
// much free memory beyond what it uses.
//
// Call it once, early, from whatever starts a full node (and from the
// benchmarks, which measure as the node runs); later calls change nothing.
// Where the C library has no such setting it does nothing.
#pragma once

#include <cstddef>

namespace solvenby {

inline constexpr std::size_t kHeapSlack = std::size_t{16} << 20;

void keep_heap_slack();

}  // namespace solvenby
