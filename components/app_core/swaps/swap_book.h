// The swap book: every swap this wallet takes part in (SwapRecord), the
// Bitcoin and Litecoin payments it sent, its own offer on the swap board
// and the accepts it sent (offer_records.h), and the swap numbers that were
// used or retired. The app core holds one book while a wallet is open; on
// disk it is only ever sealed (swap_files.h).
//
// JSON: compact, keys in the declared order, every key written (an absent
// value as null, sets as ascending arrays). Reading is strict (common/json_reader.h):
// a key given twice, a missing required key, a number past its width, a
// wrong kind, an Asset or outcome text outside its list or anything after
// the book make the whole book unreadable; unknown keys are dropped. Each
// record also reads from an array of its values in written order, a form
// never written. Plain values; the owner serialises access.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/swaps/offer_records.h"
#include "app_core/records/coin_send_record.h"
#include "app_core/records/swap_asset.h"
#include "common/hash256.h"
#include "common/json_reader.h"
#include "common/result.h"
#include "consensus/crypto/keys.h"
#include "contract/json_writer.h"
#include "contract/message.h"
#include "contract/phrase.h"

namespace solvenby::swaps {

// How an ended swap ended. A record without one is open.
enum class Outcome : std::uint8_t { swapped, refunded, nothing_locked, lost };
inline constexpr std::array<std::string_view, 4> kOutcomeNames{"swapped", "refunded", "nothing_locked", "lost"};
constexpr std::span<const std::string_view> choice_names(Outcome) {
  return kOutcomeNames;
}

// A claim or refund this wallet broadcast and still follows.
struct PendingSpend {
  bool claim = false;  // false: a refund
  std::string txid;
  std::uint64_t sent_at = 0;             // tip height of its chain when sent
  std::optional<std::string> tx_hex;     // coin spends only
  std::optional<std::uint64_t> fee_rate;  // coin spends: per 1,000 weight units

  static json::Read<PendingSpend> deserialize(json::Reader& r);
  void serialize(json::Writer& w) const;
  bool operator==(const PendingSpend&) const = default;
};

// The agreed terms of a swap as they reach a start: the amounts as the
// user's decimal text, the keys and the hash as hex text, each checked only
// when the swap starts (swap_start.h). `get` absent: Bitcoin when `give` is
// SLVB, SLVB when `give` is a coin. JSON reads it as an object or as an
// array of its values in this order, `hash` written as null when absent
// and only `get` left off the end.
struct SwapTerms {
  std::uint32_t counter = 0;
  bool maker = false;
  Asset give = Asset::slvb;
  std::string give_amount;
  std::string get_amount;
  std::string their_key;
  std::optional<std::string> hash;
  std::uint32_t our_timeout = 0;
  std::uint32_t their_timeout = 0;
  std::optional<Asset> get;

  static json::Read<SwapTerms> deserialize(json::Reader& r);
  void serialize(json::Writer& w) const;
  bool operator==(const SwapTerms&) const = default;
};

// Where an open swap stood at the last reading of its locks: the status
// words the swap page showed then, when (Unix seconds), and which locks
// it saw. Kept so that a start, before the locks are read again, says
// when they were last read and never shows a lock that was seen as not
// there.
struct SeenStatus {
  std::string text;
  std::optional<Phrase> phrase;  // none: one this release can't read
  std::uint64_t at = 0;
  // Whether that reading showed each lock on its chain.
  bool own_locked = false;
  bool their_locked = false;

  static json::Read<SeenStatus> deserialize(json::Reader& r);
  void serialize(json::Writer& w) const;
  bool operator==(const SeenStatus&) const = default;
};

// Whether a record's locks were read since the book was loaded: held in
// memory only, never written, and not part of a record's equality.
struct ReadSinceLoad {
  bool read = false;
  bool operator==(const ReadSinceLoad&) const { return true; }
};

inline constexpr std::size_t kMaxSpendTxids = 16;

// A swap problem this wallet words itself, as the page's text
// "soon.selfSwap.problems.<name>" with its values.
Phrase problem_said(std::string_view name, std::vector<PhraseValue> values = {});

// One swap. A lock's deadline counts SLVB blocks from the lock on SLVB, and
// is an absolute height on Bitcoin or Litecoin.
struct SwapRecord {
  std::uint32_t counter = 0;
  bool maker = false;
  Asset give = Asset::slvb;
  std::uint64_t give_amount = 0;
  std::uint64_t get_amount = 0;
  std::string their_key;  // 66 hex digits, not checked on reading
  std::string hash;       // 64 hex digits, not checked on reading
  std::uint32_t our_timeout = 0;
  std::uint32_t their_timeout = 0;
  std::uint64_t slvb_from = 0;
  std::uint32_t btc_from = 0;
  Asset coin = Asset::btc;
  std::uint32_t ltc_from = 0;
  std::uint64_t taker_gives_up_at = 0;
  std::uint64_t created = 0;
  std::optional<std::string> our_lock_txid;
  std::optional<PendingSpend> spend;
  std::optional<Outcome> outcome;
  bool restored = false;
  std::optional<std::string> problem;
  std::optional<std::uint64_t> act_by;
  std::vector<std::string> told;
  // A coin lock this wallet signed, as raw hex, kept from before its first
  // broadcast so that a stop before the network had it offers the same
  // bytes again; written last, so a book from before it still reads.
  std::optional<std::string> our_lock_tx;
  // An ended swap whose claim or refund is not final yet: its locks are
  // still followed, and a spend the chain takes back opens it again.
  // Written last; a book from before it reads false.
  bool until_final = false;
  // The other side's lock was seen on its chain as agreed at some pass, so an ended
  // swap still tells that they locked after their lock was spent. Written
  // last; a book from before it reads false.
  bool their_lock_seen = false;
  // Every claim and refund this wallet sent for the swap, re-priced ones
  // too (at most kMaxSpendTxids each, the latest kept), so its payments
  // can be named after they settled. Written last; a book from before
  // them reads none.
  std::vector<std::string> claim_txids;
  std::vector<std::string> refund_txids;
  // What the latest claim or refund this wallet built pays it: the locked
  // amount less that spend's network fee. None before one is built (and in
  // a book from before it); written last.
  std::optional<std::uint64_t> spend_paid;
  // The coin fee rate (per 1,000 weight units) of the network fees the
  // user approved at the start: the own coin lock, claim and refund pay
  // it, also after a restart that lost the coin wallet's fee estimate.
  // None when the start gave no figures (and in a book from before it);
  // written last.
  std::optional<std::uint64_t> fee_rate;
  // The problem's phrase: where this wallet words the problem itself, or
  // the phrase of the refusal it passes on; none for a reason that came
  // without one, which the page shows as `problem`. Set and cleared with
  // the problem, and written once, whole, as "problem_phrase".
  std::optional<Phrase> problem_said;
  // Only read: a book from before the whole phrase held the problem's key
  // and text values here, read as `problem_said` and empty after reading.
  std::optional<std::string> problem_key;
  std::vector<std::string> problem_values;
  // The last reading of an open swap's locks; written last, a book from
  // before it reads none.
  std::optional<SeenStatus> seen;
  // Not written: a record read from the book starts unread.
  ReadSinceLoad read_since_load;

  bool open() const { return !outcome.has_value(); }
  // The problem as the message came: its English (the log's, and an older
  // reader's) and its phrase where it has one.
  void set_problem(const contract::Message& problem);
  void clear_problem();
  // The problem's phrase; none without a problem or for one that came
  // without a phrase.
  std::optional<Phrase> problem_phrase() const;
  // The problem as it was set (as read back: its English with its phrase
  // where one was kept); none without a problem.
  std::optional<contract::Message> problem_message() const;
  // The other side's key when `their_key` is 66 hex digits of a compressed
  // secp256k1 point; none for a damaged record.
  std::optional<PublicKey> their_pubkey() const;
  // Appends `key` to `told` unless it is there: true when it was added, so
  // each notice is given once per record.
  bool tell_once(std::string_view key);
  // Adds the pending spend's id to `claim_txids` or `refund_txids` unless
  // it is there (none: nothing).
  void note_spend();

  static json::Read<SwapRecord> deserialize(json::Reader& r);
  void serialize(json::Writer& w) const;
  bool operator==(const SwapRecord&) const = default;
};

struct SwapBook {
  static constexpr std::size_t kMaxCoinSends = 200;

  std::vector<SwapRecord> records;  // oldest first
  std::set<std::uint32_t> known;
  std::vector<BtcSendRecord> btc_sends;  // oldest first, the latest 200
  std::vector<BtcSendRecord> ltc_sends;
  std::optional<OfferRecord> offer;
  std::vector<AcceptRecord> accepts;
  std::set<std::uint32_t> retired_counters;

  // A deep copy (the offer key included), to save a snapshot while the
  // book stays locked.
  SwapBook clone() const;

  // Appends a payment of `coin` (Bitcoin or Litecoin; anything else is
  // dropped), keeping the latest 200.
  void note_coin_send(Asset coin, BtcSendRecord send);

  // The compact JSON, in a buffer the caller wipes (it holds the offer key);
  // the writer's failure otherwise.
  MessageOr<std::string> serialize() const;
  static json::Read<SwapBook> deserialize(json::Reader& r);
  // One whole text: the book, then only white space.
  static json::Read<SwapBook> parse(std::string_view text);

  bool operator==(const SwapBook&) const = default;
};

// What a swap found on chain but missing from the book is rebuilt from:
// its terms as the recovery note gives them and the own lock.
struct FoundSwap {
  std::uint32_t counter = 0;
  bool maker = false;
  Hash256 hash{};
  PublicKey their_key{};
  std::uint32_t our_timeout = 0;
  std::uint32_t their_timeout = 0;
  std::uint64_t get_amount = 0;
  std::string lock_txid;  // the own lock that carried the note
  Asset give = Asset::slvb;
  std::uint64_t give_amount = 0;
  Asset coin = Asset::btc;
  std::uint32_t coin_height = 0;  // the coin's tip now
  std::uint64_t slvb_height = 0;  // the SLVB tip now
};

// The record of a swap rebuilt from the chain at `now`: restored, its lock
// sent, the coin's height under the coin's own key (the other 0), no
// give-up height and nothing told yet.
SwapRecord restored_record(const FoundSwap& found, std::uint64_t now);

// The plain summary of the open swaps ("swaps-due.json").
struct SwapsDue {
  std::uint64_t open = 0;
  std::vector<std::uint64_t> act_by;  // of the open records that have one, in order

  static json::Read<SwapsDue> deserialize(json::Reader& r);
  void serialize(json::Writer& w) const;
  bool operator==(const SwapsDue&) const = default;
};

// The open records and their act-by times, in record order.
SwapsDue swaps_due_of(std::span<const SwapRecord> records);

// The counters of the open records whose own lock was not sent, in order.
std::vector<std::uint32_t> unlocked_open_counters(std::span<const SwapRecord> records);

// The positions, counted from `from`, of the records after it that ended.
std::vector<std::size_t> finished_indices(std::span<const SwapRecord> records, std::size_t from);

// The ids of `sends` that read as transaction ids (64 hex digits in the
// coin's reversed display order), in order; the others are skipped.
std::vector<Hash256> parse_txids(std::span<const BtcSendRecord> sends);

}  // namespace solvenby::swaps

namespace solvenby {

// The open wallet's swap book as the swaps service holds it, and whether
// the last load found "swaps.sealed" unreadable (so the next save first
// moves it aside).
struct SwapBookSlot {
  swaps::SwapBook book;
  bool set_aside_first = false;
};

}  // namespace solvenby
