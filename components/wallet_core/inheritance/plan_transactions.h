// The owner's three plan transactions, each moving all of the wallet's
// spendable SLVB coins (at most 500) in one go: a start moves them to a new
// plan's lock with the sealed start note, a refresh moves them to the lock
// of the plan that is on again (restarting every coin's wait), an end moves
// them to a fresh change address with the end note.
//
// Each returns the signed PreparedPayment for the user to confirm; nothing
// is written to the database until it is sent and recorded. The fee alone
// counts against the spending limits (the money stays in the wallet); a
// failure after the limits were reserved gives the reservation back.
// Refusals are WalletError values with their sentences (Kind::Inheritance
// unless a shared kind exists). One thread at a time, like the Wallet.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/hash256.h"
#include "common/result.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/keys/note_sealing.h"
#include "wallet_core/spend/payments.h"

namespace solvenby::inheritance {

inline constexpr std::uint64_t kPlanFeeRate = 2;
// The payment output and, with a note, its 79-byte data output.
inline constexpr std::uint64_t kNoteOutputBytes = 124;

Result<PreparedPayment, WalletError> prepare_plan(Wallet& w, std::string_view heir_code_text,
                                                  std::uint32_t wait_blocks, SpendLimits& limits);
Result<PreparedPayment, WalletError> prepare_plan_refresh(Wallet& w, SpendLimits& limits);
Result<PreparedPayment, WalletError> prepare_end_plan(Wallet& w, SpendLimits& limits);

// Moves every spendable coin (forced coins of dropped payments first) to
// `destination`, with the sealed `note` as a data output when given.
Result<PreparedPayment, WalletError> build_plan_transaction(Wallet& w, const Hash256& destination,
                                                            const std::optional<PlanNote>& note,
                                                            SpendLimits& limits);

}  // namespace solvenby::inheritance
