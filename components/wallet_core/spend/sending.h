// Own-chain payments recorded as sending: a signed payment is written to the
// wallet before it is handed to the network, and its outcome is recorded
// afterwards, so the submit itself can run with no wallet lock held and a
// submit cut short (the app killed in between) is made again, with the same
// bytes, when the wallet next opens.
//
// The records live in the wallet's stored values (meta "sending_payments"),
// beside the spend each one still holds against the limits; while a payment
// is sending its coins are kept out of new payments (sending_coins). The
// outcome of a submit goes through finish_sending, which records a payment
// the network took as record_sent_with_notes does and gives the spend of a
// refused one back. A stake, unstake, delegation or helper-record
// transaction is recorded as sending the same way (its kind says which; the
// stake layer records those, stake/stake_sending.h); it holds no spend. One
// thread at a time, like the Wallet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/hash256.h"
#include "common/result.h"
#include "consensus/crypto/keys.h"
#include "consensus/primitives/transaction.h"
#include "contract/message.h"
#include "wallet_core/db/pending_sends.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/safety/safety_records.h"
#include "wallet_core/spend/payments.h"
#include "wallet_core/spend/spend_building.h"

namespace solvenby {

// What a sending record holds: a payment, or a staking step recorded once
// the network took it as its own confirm records it.
enum class SendingKind : std::uint8_t {
  Payment = 0,
  Stake = 1,
  Unstake = 2,
  Delegation = 3,
  HelperRecord = 4,
};

// What recording either outcome of a sending payment needs. For a staking
// step: `amount` is what it stakes or unbonds, `recipient`, `spend_id` and
// `scheduled` are unused.
struct SendingPayment {
  Transaction tx;
  Hash256 recipient{};
  std::uint64_t amount = 0;  // paid to the recipient
  std::uint64_t fee = 0;
  std::uint64_t change = 0;
  std::uint64_t spend_id = 0;
  std::optional<safety::ScheduledSend> scheduled;
  SendingKind kind = SendingKind::Payment;
  std::optional<std::uint32_t> new_stake_key;  // a stake's new stake key index
  std::optional<PublicKey> helper_key;         // a delegation's helper (none: taken back)
  bool operator==(const SendingPayment&) const = default;
};

// At most this many payments are sending at once (one per confirm in
// flight); a record beyond it is refused rather than stored.
inline constexpr std::size_t kMaxSending = 16;

namespace wallet {

// The payments recorded as sending, oldest first. A stored value that does
// not decode is Damaged.
Result<std::vector<SendingPayment>, WalletError> sending_payments(const Wallet& w);

// Forgets every record (for a stored value that no longer decodes, which
// would otherwise stop every later payment).
Result<void, WalletError> forget_sending(Wallet& w);

// Records `payment` as sending (a txid already sending is replaced). Its
// spend stays held and loses its not-yet-sending mark (see
// settle_unsent_holds). Database on a failed write; Database "too many
// payments are being sent" at kMaxSending.
Result<void, WalletError> record_sending(Wallet& w, const PreparedPayment& payment);

// What settle_unsent_holds gave back: how many holds, and the scheduled
// sends among them put back on their schedule.
struct UnsentHolds {
  std::size_t released = 0;
  std::vector<safety::ScheduledSend> rescheduled;
};
// The holds of payments that were prepared but never recorded as sending
// (the program died in between: a lock gives them back itself), at the
// unlock before anything is sent: a hold whose payment is sending (by its
// spend or its id) or in the history only loses its mark, as it went or
// will go; any other is given back, with the scheduled send it came out of
// put back on its schedule, still ready. Nothing changes when the records
// can't be read.
Result<UnsentHolds, WalletError> settle_unsent_holds(Wallet& w);
// The same for a record built by its caller (a staking step).
Result<void, WalletError> record_sending_entry(Wallet& w, SendingPayment entry);
// Drops the record of `txid`, if there is one.
Result<void, WalletError> drop_sending(Wallet& w, const Hash256& txid);
// Whether the history already holds `txid` (a block brought it, or an
// outcome was recorded before its record was dropped).
Result<bool, WalletError> sending_in_history(const Wallet& w, const Hash256& txid);

// The own transactions the network took that the chain has not settled
// (payments and staking steps alike), with their signed bytes: handed to
// the network again at every unlock.
Result<std::vector<PendingSendRow>, WalletError> sends_on_their_way(const Wallet& w);
// The own transactions the chain refused since the last call (a confirmed
// transaction spent one of their coins; the unconfirmed pass gave their
// other coins and their spend back), each taken once for its notice.
Result<std::vector<FailedSend>, WalletError> take_failed_sends(Wallet& w);

// The coins the sending payments spend, for SendOptions::reserved.
Result<std::vector<OutPoint>, WalletError> sending_coins(const Wallet& w);

// The submit's outcome of the payment `txid`: taken (`submitted` holds
// nothing), it is recorded as sent (record_sent_with_notes's records and
// warning); refused, its spend is given back and the refusal is Network with
// the message's English unchanged, its phrase (when it has one) kept inside
// the network's. The sending record is dropped either way, except for
// a payment taken whose record could not be written: it stays sending
// until retry_unrecorded writes it, or the next unlock sends it again. A
// payment the history already holds (a block brought it) counts as sent
// whatever the submit said. A txid no longer sending (its outcome recorded
// by another caller), or a staking step's, records nothing and answers the
// outcome as it is.
Result<SentPayment, WalletError> finish_sending(Wallet& w, const Hash256& txid,
                                                Result<void, contract::Message> submitted,
                                                SpendLimits& limits,
                                                std::vector<UnrecordedPayment>& unrecorded);
// A refusal the network gave as `why`, as the wallet's Network error.
WalletError network_refusal(const contract::Message& why);

// The stored form of the records (exposed for the tests of bad input). A
// list of payments only keeps the first form, which earlier versions read;
// a list with a staking step takes the second, each record followed by its
// kind and that kind's fields.
Bytes encode_sending(const std::vector<SendingPayment>& list);
Result<std::vector<SendingPayment>, WalletError> decode_sending(ByteView data);

}  // namespace wallet
}  // namespace solvenby
