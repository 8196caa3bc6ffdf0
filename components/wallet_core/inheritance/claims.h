// The heir's side of an inheritance plan: adding a claim code (rebuilding
// the plan's lock, scanning the chain from shortly before the plan was made
// for its coins, recording them and remembering the code in the safety
// state), and claiming the coins whose wait is over.
//
// Adding runs in three steps so the chain scan can run without the wallet
// lock: add_claim_record (under the lock), scan_blocks/extend_to (against
// the node, without it), add_claim (under the lock again), which checks
// that neither the wallet nor the chain moved underneath the scan before it
// records anything. A failure before the code is remembered leaves the
// wallet as it was. One thread at a time, like the Wallet.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/hash256.h"
#include "common/result.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/keys/inheritance_code.h"
#include "wallet_core/spend/payments.h"
#include "wallet_core/sync/claim_search.h"
#include "node_api/node_api.h"

namespace solvenby::inheritance {

// One claim being added: its code's fields and the chain scan for its lock
// (the scan's target is the wallet's synced tip when it was made).
struct ClaimScan {
  ClaimCode claim;
  ClaimSearch search;

  // Reads the blocks still to scan, up to the target.
  Result<void, WalletError> scan_blocks(NodeApi& node);
  void extend_to(std::uint64_t height);
};

// The claim's lock; refuses a claim already added and one of this wallet's
// own plans.
Result<Hash256, WalletError> claim_lock(Wallet& w, const ClaimCode& claim);

Result<ClaimScan, WalletError> add_claim_record(Wallet& w, std::string_view code_text);
Result<void, WalletError> add_claim(Wallet& w, ClaimScan& scan, NodeApi& node);

// In one database transaction: the scan's coins, their spends and history
// rows (label 'inheritance'), and the claim address marked used.
Result<void, WalletError> record_claim_coins(Wallet& w, const ClaimScan& scan);
// Appends the claim's code to the safety state's claims and saves it.
Result<void, WalletError> remember_claim_code(Wallet& w, const ClaimCode& claim);

// Moves every coin of claim `index` whose wait is over (forced coins of
// dropped payments first) to the heir's plan if one is on, else to a fresh
// change address.
Result<PreparedPayment, WalletError> prepare_claim(Wallet& w, std::uint64_t index,
                                                   SpendLimits& limits);

// True while the meta flag 'claims_lost' is set.
Result<bool, WalletError> claims_lost(const Wallet& w);
// The stored amount of a wallet coin (below 0 reads as 0); none without one.
Result<std::optional<std::uint64_t>, WalletError> coin_amount(const Wallet& w, const Hash256& txid,
                                                              std::uint32_t vout);

}  // namespace solvenby::inheritance
