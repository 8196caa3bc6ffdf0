// StakingPart: the staking steps of an open wallet: a prepared delegation
// or helper record awaiting confirmation, the helper file kept when its
// save failed, and the finality signer's state of this session.
#pragma once

#include <cstdint>
#include <optional>

#include "app_core/session/wallet_part.h"
#include "app_core/staking/helper_records.h"
#include "wallet_core/stake/stake_records.h"

namespace solvenby {

// A signed stake delegation (or taking back) awaiting confirmation.
struct PreparedDelegationSlot {
  PreparedDelegation delegation;
};
// A signed helper record awaiting confirmation.
struct PreparedHelperSlot {
  app::PendingHelperRecord record;
};

}  // namespace solvenby

namespace solvenby::app {

struct StakingPart final : WalletPart {
  static constexpr WalletPartSlot kSlot = WalletPartSlot::staking;

  std::optional<PreparedDelegationSlot> prepared_delegation;
  std::optional<PreparedHelperSlot> prepared_helper_record;
  // The helper file that goes with a prepared helper self-stake; kept,
  // marked sent, when its save failed after the stake went out.
  std::optional<HeldHelperFile> held_helper_file;

  // Set by the finality-signing pass once it wrote its signer state to the
  // wallet; cleared by the finality switch so that the next pass writes it
  // afresh.
  bool finality_signer_marked = false;
  // This computer registered itself as the wallet's finality signer since
  // the wallet was opened (the first signing pass sets it; a conflict seen
  // during the long check clears it).
  bool registered = false;
  // The random delay drawn for one duty epoch, in blocks.
  struct SigningOffset {
    std::uint64_t epoch = 0;
    std::uint64_t offset = 0;
  };
  std::optional<SigningOffset> signing_offset;
};

}  // namespace solvenby::app
