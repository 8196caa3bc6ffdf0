#include "light/derive/derive.h"

namespace solvenby::derive {

DerivationOutcome derive_branch(const NetworkParams&, const PeriodState&,
                                std::span<const WindowBlock>, const StakeTxsByHeight&,
                                const StakeList&, std::uint64_t, const Hash256&, const Hash256&,
                                const ChainView&) {
  return LightError::corrupt("period derivation is not built yet");
}

}  // namespace solvenby::derive
