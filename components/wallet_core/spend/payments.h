// Prepared own-chain payments and their records: plain sends, combining
// small coins, moving the money left on ended inheritance plans, the
// confirm step that submits and records a payment, and the recording
// shared by every own-chain sender.
//
// Every preparation reserves a spend with the spending limits before it
// builds and gives it back when it fails afterwards. A payment the network
// accepted but that could not be recorded is still reported as sent, with
// its id and a warning; its spend stays reserved and the record is kept in
// the caller's list of unrecorded payments to be retried. One thread at a
// time, like the Wallet.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/hash256.h"
#include "common/result.h"
#include "node_api/node_api.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/spend/coin_selection.h"
#include "wallet_core/spend/spend_building.h"

namespace solvenby {

// The spending limits a payment is checked and counted against. The safety
// rules implement it; reserve() refuses with the Safety error.
class SpendLimits {
 public:
  virtual ~SpendLimits() = default;
  // Checks `amount` to `recipient` against the limits and records a spend;
  // its id. `established` forces the recipient to count as known (payments
  // to the wallet itself).
  virtual Result<std::uint64_t, WalletError> reserve(Wallet& w, std::uint64_t amount,
                                                     const Hash256& recipient,
                                                     bool established) = 0;
  // Gives a spend back (with the scheduled entry it carried out, if any).
  virtual Result<void, WalletError> release(
      Wallet& w, std::uint64_t spend_id, const std::optional<safety::ScheduledSend>& scheduled) = 0;
  // Notes that the spend's recipient has now been paid.
  virtual Result<void, WalletError> note_paid(Wallet& w, std::uint64_t spend_id) = 0;
  // Notes the id of the payment built under the spend, before it is handed
  // out; a failure refuses the payment (its spend is then given back).
  virtual Result<void, WalletError> note_built(Wallet& /*w*/, std::uint64_t /*spend_id*/,
                                               const Hash256& /*txid*/) {
    return {};
  }
};

// Hands a signed transaction to the network: nothing, or the refusal text.
using SubmitStep = std::function<Result<void, std::string>(const Transaction&)>;

// The submit step of a chain source: the source's refusal text passes
// through unchanged. The step keeps a reference: `source` must outlive it.
inline SubmitStep submit_through(NodeApi& source) {
  return [&source](const Transaction& tx) -> Result<void, std::string> {
    auto sent = source.submit_transaction(tx);
    if (!sent) return fail(std::move(sent).error());
    return {};
  };
}

// A sent payment whose record failed, kept for another try.
struct UnrecordedPayment {
  Hash256 txid{};
  Transaction tx;
  Hash256 recipient{};
  std::uint64_t amount = 0;  // paid to the recipient
  std::uint64_t fee = 0;
  std::uint64_t change = 0;
};

struct SentPayment {
  Hash256 txid{};
  std::optional<std::string> warning;  // set when the record is still to be written
};

inline constexpr std::string_view kNotRecordedWarning =
    "the payment was sent, but the wallet could not record it yet; it will try again";

namespace wallet {

Result<PreparedPayment, WalletError> prepare_send(Wallet& w, std::string_view address,
                                                  std::uint64_t amount, const SendOptions& options,
                                                  SpendLimits& limits);
Result<PreparedPayment, WalletError> prepare_combine(Wallet& w, SpendLimits& limits);
Result<PreparedPayment, WalletError> prepare_move_leftovers(Wallet& w, SpendLimits& limits);

// On an error gives the spend back (a failure of that is dropped) and
// returns the error unchanged.
Result<PreparedPayment, WalletError> finish_or_release(Result<PreparedPayment, WalletError> built,
                                                       Wallet& w, SpendLimits& limits,
                                                       std::uint64_t spend_id);

// Submits and records. A refused submit gives the spend back and is
// Network with its text; a record that fails after the submit leaves the
// payment in `unrecorded` and returns its id with a warning.
Result<SentPayment, WalletError> record_sent_with_notes(Wallet& w, PreparedPayment payment,
                                                        const SubmitStep& submit,
                                                        SpendLimits& limits,
                                                        std::vector<UnrecordedPayment>& unrecorded);
// The records of a payment the network took, the second half of
// record_sent_with_notes: its plan notes, its recipient noted as paid, then
// its history row and spent coins, left in `unrecorded` with the warning
// when they cannot be written. A txid the history already holds (a block
// brought it) keeps its row.
SentPayment record_taken(Wallet& w, UnrecordedPayment u, std::uint64_t spend_id,
                         SpendLimits& limits, std::vector<UnrecordedPayment>& unrecorded);
// The coins the unrecorded payments spend, for SendOptions::reserved.
std::vector<OutPoint> reserved_coins(const std::vector<UnrecordedPayment>& unrecorded);

// Writes the records still missing; those that fail again stay listed.
// Each one written drops the sending record it kept (finish_sending).
Result<void, WalletError> retry_unrecorded(Wallet& w, std::vector<UnrecordedPayment>& unrecorded);

// Marks addresses used and coins spent and writes the unconfirmed history
// row, in one transaction; then tops up the address gap.
Result<void, WalletError> record_sent(Wallet& w, const Hash256& txid, const Transaction& tx,
                                      std::uint64_t sent, std::uint64_t received,
                                      std::optional<std::uint64_t> fee,
                                      std::optional<Hash256> recipient,
                                      std::optional<std::string_view> label,
                                      std::optional<std::uint64_t> moved);

}  // namespace wallet
}  // namespace solvenby
