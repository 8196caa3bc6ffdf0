#include "app_core/swaps/swap_pass.h"

#include <cstddef>
#include <iterator>

namespace solvenby::swaps {

std::size_t prune_finished(SwapBook& book, std::size_t keep) {
  const std::vector<std::size_t> ended = finished_indices(book.records, 0);
  if (ended.size() <= keep) return 0;
  const std::size_t drop = ended.size() - keep;
  // Back to front, so the positions still to go stay where they were.
  for (std::size_t i = drop; i-- > 0;)
    book.records.erase(book.records.begin() + static_cast<std::ptrdiff_t>(ended[i]));
  return drop;
}

PassResult run_pass(SwapBook& book, const PassHooks& hooks) {
  PassResult out;
  for (SwapRecord& record : book.records) {
    if (!record.open()) continue;
    LegActions* legs = hooks.legs ? hooks.legs(record) : nullptr;
    if (legs == nullptr) continue;
    StepResult step = step_record(record, hooks.context(record), *legs);
    std::move(step.notices.begin(), step.notices.end(), std::back_inserter(out.notices));
    std::move(step.log.begin(), step.log.end(), std::back_inserter(out.log));
    if (step.held && record.give != Asset::slvb) {
      const std::size_t coin = record.give == Asset::ltc ? 1 : 0;
      (step.held->second ? out.locks.safe : out.locks.unsafe)[coin].insert(step.held->first);
    }
    out.changed = out.changed || step.changed;
    // An ended swap needs its locks followed no longer.
    if (!record.open()) legs->forget_watches(record);
  }
  out.removed = prune_finished(book);
  out.changed = out.changed || out.removed > 0;
  return out;
}

}  // namespace solvenby::swaps
