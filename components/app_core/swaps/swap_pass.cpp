#include "app_core/swaps/swap_pass.h"

#include <cstddef>
#include <iterator>

namespace solvenby::swaps {

std::size_t prune_finished(SwapBook& book, std::size_t keep) {
  const std::vector<std::size_t> ended = finished_indices(book.records, 0);
  if (ended.size() <= keep) return 0;
  std::size_t drop = ended.size() - keep;
  // Oldest first; one still followed to its final spends stays.
  std::vector<std::size_t> gone;
  for (std::size_t i : ended) {
    if (gone.size() == drop) break;
    if (!book.records[i].until_final) gone.push_back(i);
  }
  drop = gone.size();
  // Back to front, so the positions still to go stay where they were.
  for (std::size_t i = drop; i-- > 0;)
    book.records.erase(book.records.begin() + static_cast<std::ptrdiff_t>(gone[i]));
  return drop;
}

namespace {

void take(PassResult& out, const SwapRecord& record, StepResult step) {
  // Several swaps may speak in one pass: each notice names its own.
  for (NewNotice& n : step.notices) out.notices.push_back(named_notice(record, std::move(n)));
  std::move(step.log.begin(), step.log.end(), std::back_inserter(out.log));
  if (step.held && record.give != Asset::slvb) {
    const std::size_t coin = record.give == Asset::ltc ? 1 : 0;
    (step.held->second ? out.locks.safe : out.locks.unsafe)[coin].insert(step.held->first);
  }
  out.changed = out.changed || step.changed;
}

}  // namespace

PassResult run_pass(SwapBook& book, const PassHooks& hooks) {
  PassResult out;
  for (SwapRecord& record : book.records) {
    // Ended swaps are followed while their spends may still be taken back.
    if (!record.open() && !record.until_final) continue;
    LegActions* legs = hooks.legs ? hooks.legs(record) : nullptr;
    if (legs == nullptr) continue;
    const StepContext ctx = hooks.context(record);
    if (record.open()) take(out, record, step_record(record, ctx, *legs));
    // Just ended, or ended before: final already, or taken back.
    if (!record.open()) take(out, record, follow_ended(record, ctx, *legs));
    // A swap ended for good needs its locks followed no longer.
    if (!record.open() && !record.until_final) legs->forget_watches(record);
  }
  out.removed = prune_finished(book);
  out.changed = out.changed || out.removed > 0;
  return out;
}

}  // namespace solvenby::swaps
