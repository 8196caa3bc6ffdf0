// StakingPart: the staking steps of an open wallet: a prepared delegation
// or helper record awaiting confirmation, the helper file kept when its
// save failed, and the finality signer's state of this session.
#pragma once

#include <cstdint>
#include <optional>

#include "app_core/session/wallet_part.h"
#include "app_core/settings/helper_file.h"
#include "common/hash256.h"
#include "wallet_core/stake/stake_records.h"

namespace solvenby::app {

// The helper file to write once the self-stake `txid` is sent; `sent` once
// it was, while the file still waits to be saved.
struct HeldHelperFile {
  Hash256 txid{};
  HelperFile file;
  bool sent = false;
};

// A signed helper record awaiting confirmation, with its terms.
struct PendingHelperRecord {
  PreparedHelperRecord prepared;
  std::optional<HelperRecordTerms> terms;
};

}  // namespace solvenby::app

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

  // This computer registered itself as the wallet's finality signer since
  // the wallet was opened (the first signing pass sets it; a conflict seen
  // during the long check and the finality switch clear it, so the next
  // pass starts a new watch).
  bool registered = false;
  // The random delay drawn for one duty epoch, in blocks.
  struct SigningOffset {
    std::uint64_t epoch = 0;
    std::uint64_t offset = 0;
  };
  std::optional<SigningOffset> signing_offset;
};

}  // namespace solvenby::app
