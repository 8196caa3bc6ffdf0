// One pass over the swap book: the step of swap_machine.h for every open
// record in book order and a look at every ended one whose spends are not
// final yet (let go once they are, open again when the chain took them
// back), the own coin locks sorted into those still safe to have mined and
// those no longer, and the housekeeping that keeps the latest 50 ended
// records. Every notice of the pass names the swap it is about. The caller saves the book when the pass says it
// changed. Not thread-safe: the caller holds the book's lock.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app_core/records/notices.h"
#include "app_core/swaps/swap_book.h"
#include "app_core/swaps/swap_machine.h"
#include "common/hash256.h"

namespace solvenby::swaps {

inline constexpr std::size_t kKeptEndedRecords = 50;

// Removes the oldest ended records past the latest `keep`; open records,
// and ended ones still followed to their final spends, always stay. The
// number removed.
std::size_t prune_finished(SwapBook& book, std::size_t keep = kKeptEndedRecords);

// The own lock transactions of one pass, by coin (0 Bitcoin, 1 Litecoin).
struct PassLockSets {
  std::array<std::set<Hash256>, 2> safe;
  std::array<std::set<Hash256>, 2> unsafe;
};

struct PassResult {
  std::vector<NewNotice> notices;
  std::vector<std::string> log;
  PassLockSets locks;
  std::size_t removed = 0;
  bool changed = false;  // a record changed or was removed: save the book
};

// What a pass needs for each record: its context and its legs (null: the
// record's legs can't be reached now, and it is left as it is).
struct PassHooks {
  std::function<StepContext(const SwapRecord&)> context;
  std::function<LegActions*(const SwapRecord&)> legs;
};

PassResult run_pass(SwapBook& book, const PassHooks& hooks);

}  // namespace solvenby::swaps
