// PlanNoteStore: the inheritance plan notes found in the wallet's own
// transactions (the "plan_notes" table: the sealed note, the transaction
// that carried it and its height, NULL while unconfirmed). The plans are
// read from them (inheritance::read_plans, db/plan_reader.h).
//
// Internal to wallet_core (the sync, spend and inheritance code reach it
// through wallet_internal.h). Each operation is one statement and joins the
// caller's transaction. Errors: Database for a failed statement or a
// column of the wrong type. Not thread-safe: used through its Wallet, one
// thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/bytes.h"
#include "common/hash256.h"
#include "common/result.h"
#include "wallet_core/db/wallet_error.h"

namespace solvenby {

namespace wallet_detail {
struct WalletParts;
}

// A stored note as stored, with its height (nothing while unconfirmed).
struct PlanNoteRow {
  Bytes note;
  std::optional<std::int64_t> height;
};

class PlanNoteStore {
 public:
  explicit PlanNoteStore(wallet_detail::WalletParts& parts) : p_(parts) {}
  PlanNoteStore(const PlanNoteStore&) = delete;
  PlanNoteStore& operator=(const PlanNoteStore&) = delete;

  // Records `note` confirmed in `txid` at `height` (a known note moves to
  // that transaction and height).
  Result<void, WalletError> record_confirmed(ByteView note, const Hash256& txid,
                                             std::int64_t height);
  // Records `note` sent, unconfirmed, in `txid` (a known note stays).
  Result<void, WalletError> record_sent(ByteView note, const Hash256& txid);
  // A block undone at `height` (`whole_tail`: every block from it up): its
  // notes become unconfirmed.
  Result<void, WalletError> undo_blocks(std::int64_t height, bool whole_tail);
  // Forgets the notes of `txid` while it is unconfirmed.
  Result<void, WalletError> forget_unconfirmed(const Hash256& txid);
  // Every note: confirmed ones first by height, then unconfirmed ones,
  // each by note.
  Result<std::vector<PlanNoteRow>, WalletError> by_height() const;
  // Every note as stored, in the table's order.
  Result<std::vector<Bytes>, WalletError> notes() const;

 private:
  wallet_detail::WalletParts& p_;
};

}  // namespace solvenby
