// The finality mark kept in the safety state.
#include "wallet_core/stake/finality_mark.h"

#include <algorithm>

namespace solvenby {

// Keeps the finality mark as one field of the wallet's safety state, and raises it through any
// FinalityMarkStore by loading, merging and saving.
Result<std::optional<FinalityMark>, WalletError> SafetyStateMark::load() {
  const auto state = SOLVENBY_TRY(w_.safety().state());
  return state.finality_mark;
}

Result<void, WalletError> SafetyStateMark::save(const FinalityMark& mark) {
  // Loaded first because save() writes the whole state; the other fields must survive.
  auto state = SOLVENBY_TRY(w_.safety().state());
  state.finality_mark = mark;
  return w_.safety().save(state);
}

namespace wallet {

Result<void, WalletError> raise_finality_mark(FinalityMarkStore& marks, std::uint64_t target,
                                              std::uint64_t source) {
  const auto old = SOLVENBY_TRY(marks.load());
  FinalityMark next{target, source};
  // Old (10, 8) raised with (12, 5) becomes (12, 8).
  if (old) next = FinalityMark{std::max(old->target, target), std::max(old->source, source)};
  if (old && *old == next) return {};
  return marks.save(next);
}

}  // namespace wallet
}  // namespace solvenby
