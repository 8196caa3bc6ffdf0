// Linked into every benchmark program: the process runs with the heap
// settings a full node sets as it starts, so that what a benchmark
// measures of the node's code is what the node gets.
#include "common/heap_slack.h"

namespace {

const bool kHeapSlackKept = (solvenby::keep_heap_slack(), true);

}  // namespace
