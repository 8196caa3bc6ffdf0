// SyncPart: what the own-chain block sync keeps of an open wallet between
// its passes.
#pragma once

#include "app_core/session/wallet_part.h"
#include "wallet_core/sync/wallet_sync.h"

namespace solvenby::app {

struct SyncPart final : WalletPart {
  static constexpr WalletPartSlot kSlot = WalletPartSlot::sync;

  SyncState sync_state;
};

}  // namespace solvenby::app
