/*
 * Turns the swap book and its records into JSON and back, and does the small edits and queries the
 * swaps service needs on them. Reading goes from SwapBook::parse through a field table per record,
 * and each table names the JSON key, the member it fills and what may be missing. Writing goes
 * through each record's serialize, with SwapBook::serialize as the outer step that puts the
 * offer's key in last. Records also read from a plain array by position, so a table's order
 * carries meaning and later keys go at its end. Nothing here takes a lock, reads a clock or
 * touches a file: the caller holds the book and passes the time in.
 */
#include "app_core/swaps/swap_book.h"

#include <algorithm>
#include <array>

#include "app_core/json/choice.h"
#include "app_core/text/said.h"
#include "app_core/json/stored_phrase.h"
#include "btc/primitives/transaction.h"
#include "common/hex.h"
#include "common/secret.h"
#include "consensus/crypto/signatures.h"
#include "contract/message.h"

namespace solvenby::swaps {

namespace {

using json::Absent;
using json::field;

// A set of u32 read from an array in any order, repeats merged.
template <auto P>
constexpr json::Field<typename json::MemberOf<decltype(P)>::Class> number_set(
    std::string_view key) {
  using C = typename json::MemberOf<decltype(P)>::Class;
  // A book without the key leaves the set as it was, which is empty in a fresh book.
  return {key, Absent::Default, [](json::Reader& r, C& out) -> json::Status {
            std::vector<std::uint32_t> list;
            // Read into a list first: a bad number returns here, before the member is cleared. An
            // array such as [7,3,7] ends up as the set 3, 7, and is written back in that order.
            SOLVENBY_TRY(json::read_value(r, list));
            (out.*P).clear();
            (out.*P).insert(list.begin(), list.end());
            return {};
          }};
}

}  // namespace

// ---- PendingSpend ---------------------------------------------------------

json::Read<PendingSpend> PendingSpend::deserialize(json::Reader& r) {
  using R = PendingSpend;
  // `tx_hex` and `fee_rate` belong to coin spends only, so the object form may lack them, but in
  // the array form they still hold their places.
  static constexpr std::array<json::Field<R>, 5> kFields{{
      field<&R::claim>("claim"),
      field<&R::txid>("txid"),
      field<&R::sent_at>("sent_at"),
      field<&R::tx_hex>("tx_hex", Absent::Positional),
      field<&R::fee_rate>("fee_rate", Absent::Positional),
  }};
  return json::read_record(r, "PendingSpend", kFields);
}

void PendingSpend::serialize(json::Writer& w) const {
  w.begin_object()
      .field("claim", claim)
      .field("txid", txid)
      .field("sent_at", sent_at)
      .field("tx_hex", tx_hex)
      .field("fee_rate", fee_rate)
      .end_object();
}

// ---- SeenStatus --------------------------------------------------------------

json::Read<SeenStatus> SeenStatus::deserialize(json::Reader& r) {
  using R = SeenStatus;
  // The two lock flags stand last and may be missing, which reads as a lock not seen. `phrase`
  // keeps its place between `text` and `at`.
  static constexpr std::array<json::Field<R>, 5> kFields{{
      field<&R::text>("text"),
      field<&R::phrase>("phrase", Absent::Positional),
      field<&R::at>("at"),
      field<&R::own_locked>("own_locked", Absent::Default),
      field<&R::their_locked>("their_locked", Absent::Default),
  }};
  return json::read_record(r, "SeenStatus", kFields);
}

void SeenStatus::serialize(json::Writer& w) const {
  w.begin_object()
      .field("text", text)
      .field("phrase", phrase)
      .field("at", at)
      .field("own_locked", own_locked)
      .field("their_locked", their_locked)
      .end_object();
}

// ---- SwapTerms -------------------------------------------------------------

json::Read<SwapTerms> SwapTerms::deserialize(json::Reader& r) {
  using R = SwapTerms;
  // `get` may be left off the end of the array form, so it has to stay last; an absent `hash` in
  // the middle still takes up its place there as null.
  static constexpr std::array<json::Field<R>, 10> kFields{{
      field<&R::counter>("counter"),
      field<&R::maker>("maker"),
      field<&R::give>("give"),
      field<&R::give_amount>("give_amount"),
      field<&R::get_amount>("get_amount"),
      field<&R::their_key>("their_key"),
      field<&R::hash>("hash", Absent::Positional),
      field<&R::our_timeout>("our_timeout"),
      field<&R::their_timeout>("their_timeout"),
      field<&R::get>("get", Absent::Default),
  }};
  return json::read_record(r, "SwapTerms", kFields);
}

void SwapTerms::serialize(json::Writer& w) const {
  w.begin_object()
      .field("counter", counter)
      .field("maker", maker)
      .field("give", give)
      .field("give_amount", give_amount)
      .field("get_amount", get_amount)
      .field("their_key", their_key)
      .field("hash", hash)
      .field("our_timeout", our_timeout)
      .field("their_timeout", their_timeout)
      .field("get", get)
      .end_object();
}

// ---- SwapRecord -------------------------------------------------------------

Phrase problem_said(std::string_view name, std::vector<PhraseValue> values) {
  // problem_said("offerWithdrawn") gives the key "soon.selfSwap.problems.offerWithdrawn", the same
  // text the offer tick uses when a maker withdraws.
  return Phrase("soon.selfSwap.problems." + std::string(name), std::move(values));
}

// The stored text is not checked when the book is read, so each use decodes it and checks the
// point anew. Callers have to handle none, as one damaged key does not make the book unreadable.
std::optional<PublicKey> SwapRecord::their_pubkey() const {
  PublicKey key{};
  if (!hex::decode_into(their_key, key) || !signatures::is_valid_compressed_key(key)) return std::nullopt;
  return key;
}

// `told` is part of the written record, so "once" holds over a restart only when the book is saved
// after this returns true.
bool SwapRecord::tell_once(std::string_view key) {
  if (std::find(told.begin(), told.end(), key) != told.end()) return false;
  told.emplace_back(key);
  return true;
}

// Text and phrase are replaced together, even when the new message has no phrase; otherwise the
// page could show the phrase of an earlier problem beside the new English.
void SwapRecord::set_problem(const contract::Message& message) {
  std::optional<Phrase> said = message.phrase();
  if (said && said->key.empty()) said.reset();  // the empty phrase says nothing
  problem = message.english();
  problem_said = std::move(said);
}

void SwapRecord::clear_problem() {
  problem.reset();
  problem_said.reset();
}

// The English text decides whether there is a problem at all: a phrase left without it, as a
// stored book could hold, counts as none.
std::optional<Phrase> SwapRecord::problem_phrase() const {
  if (!problem) return std::nullopt;
  return problem_said;
}

std::optional<contract::Message> SwapRecord::problem_message() const {
  if (!problem) return std::nullopt;
  return app::worded_message(problem_said, *problem);
}

// The repeat check comes before the trimming, so noting the same spend again pushes nothing out.
// With 16 ids in the list, a 17th drops the first and the list stays at 16.
void SwapRecord::note_spend() {
  if (!spend) return;
  std::vector<std::string>& ids = spend->claim ? claim_txids : refund_txids;
  if (std::find(ids.begin(), ids.end(), spend->txid) != ids.end()) return;
  if (ids.size() >= kMaxSpendTxids) ids.erase(ids.begin());
  ids.push_back(spend->txid);
}

json::Read<SwapRecord> SwapRecord::deserialize(json::Reader& r) {
  using R = SwapRecord;
  // Of these 33 keys 31 are written; "problem_key" and "problem_values" are only read, for older
  // books. The member `problem_said` is stored under "problem_phrase".
  static constexpr std::array<json::Field<R>, 33> kFields{{
      field<&R::counter>("counter"),
      field<&R::maker>("maker"),
      field<&R::give>("give"),
      field<&R::give_amount>("give_amount"),
      field<&R::get_amount>("get_amount"),
      field<&R::their_key>("their_key"),
      field<&R::hash>("hash"),
      field<&R::our_timeout>("our_timeout"),
      field<&R::their_timeout>("their_timeout"),
      field<&R::slvb_from>("slvb_from"),
      field<&R::btc_from>("btc_from"),
      field<&R::coin>("coin", Absent::Default),
      field<&R::ltc_from>("ltc_from", Absent::Default),
      field<&R::taker_gives_up_at>("taker_gives_up_at"),
      field<&R::created>("created"),
      field<&R::our_lock_txid>("our_lock_txid", Absent::Positional),
      field<&R::spend>("spend", Absent::Positional),
      field<&R::outcome>("outcome", Absent::Positional),
      field<&R::restored>("restored"),
      field<&R::problem>("problem", Absent::Positional),
      field<&R::act_by>("act_by", Absent::Positional),
      field<&R::told>("told"),
      field<&R::our_lock_tx>("our_lock_tx", Absent::Default),
      field<&R::until_final>("until_final", Absent::Default),
      field<&R::their_lock_seen>("their_lock_seen", Absent::Default),
      field<&R::claim_txids>("claim_txids", Absent::Default),
      field<&R::refund_txids>("refund_txids", Absent::Default),
      field<&R::spend_paid>("spend_paid", Absent::Default),
      field<&R::fee_rate>("fee_rate", Absent::Default),
      field<&R::problem_key>("problem_key", Absent::Default),
      field<&R::problem_values>("problem_values", Absent::Default),
      field<&R::problem_said>("problem_phrase", Absent::Default),
      field<&R::seen>("seen", Absent::Default),
  }};
  json::Read<R> read = json::read_record(r, "SwapRecord", kFields);
  // A book from before the whole phrase: its key and text values, held
  // from here on as the one phrase (and written only as it).
  if (read && !read->problem_said && read->problem_key) {
    // The old form held plain strings only, so each value becomes a text value, in the same order.
    // A record that already has a whole phrase skips this and keeps it.
    std::vector<PhraseValue> values;
    for (const std::string& v : read->problem_values) values.push_back(PhraseValue::of_text(v));
    read->problem_said = Phrase(*read->problem_key, std::move(values));
  }
  // Emptied even when the whole phrase was used: the writer leaves these two out but equality
  // compares them, so a leftover would make the record differ from its own saved copy.
  if (read) {
    read->problem_key.reset();
    read->problem_values.clear();
  }
  return read;
}

// A new member needs a line here as well as in the field table above; with only one of the two it
// would be lost at the next save or load.
void SwapRecord::serialize(json::Writer& w) const {
  w.begin_object()
      .field("counter", counter)
      .field("maker", maker)
      .field("give", give)
      .field("give_amount", give_amount)
      .field("get_amount", get_amount)
      .field("their_key", their_key)
      .field("hash", hash)
      .field("our_timeout", our_timeout)
      .field("their_timeout", their_timeout)
      .field("slvb_from", slvb_from)
      .field("btc_from", btc_from)
      .field("coin", coin)
      .field("ltc_from", ltc_from)
      .field("taker_gives_up_at", taker_gives_up_at)
      .field("created", created)
      .field("our_lock_txid", our_lock_txid)
      .field("spend", spend)
      .field("outcome", outcome)
      .field("restored", restored)
      .field("problem", problem)
      .field("act_by", act_by)
      .field("told", told)
      .field("our_lock_tx", our_lock_tx)
      .field("until_final", until_final)
      .field("their_lock_seen", their_lock_seen)
      .field("claim_txids", claim_txids)
      .field("refund_txids", refund_txids)
      .field("spend_paid", spend_paid)
      .field("fee_rate", fee_rate)
      .field("problem_phrase", problem_said)
      .field("seen", seen)
      .end_object();
}

// `outcome` stays empty, so the record is open and is followed again. `act_by` is empty too:
// swaps_due_of counts the swap but lists no time for it yet.
SwapRecord restored_record(const FoundSwap& found, std::uint64_t now) {
  SwapRecord r;
  r.counter = found.counter;
  r.maker = found.maker;
  r.give = found.give;
  r.give_amount = found.give_amount;
  r.get_amount = found.get_amount;
  // The record keeps key and hash as hex text, while the found swap holds them as bytes.
  r.their_key = hex::encode(found.their_key);
  r.hash = hex::encode(found.hash.view());
  r.our_timeout = found.our_timeout;
  r.their_timeout = found.their_timeout;
  r.slvb_from = found.slvb_height;
  r.coin = found.coin;
  if (found.coin == Asset::ltc)
    r.ltc_from = found.coin_height;
  else
    r.btc_from = found.coin_height;
  r.taker_gives_up_at = 0;
  r.created = now;
  // With a lock id set, unlocked_open_counters leaves this swap out, so it does not count as still
  // waiting for its own lock.
  r.our_lock_txid = found.lock_txid;
  r.restored = true;
  return r;
}

// ---- SwapBook ---------------------------------------------------------------

namespace {

// The book's fields as the writer sees them (the offer with its key mark).
struct BookFields {
  // A reference, not a copy: this lives only for the one call that writes the book.
  const SwapBook& b;
  void serialize(json::Writer& w) const {
    w.begin_object()
        .field("records", b.records)
        .field("known", b.known)
        .field("btc_sends", b.btc_sends)
        .field("ltc_sends", b.ltc_sends)
        .field("offer", b.offer)
        .field("accepts", b.accepts)
        .field("retired_counters", b.retired_counters)
        .end_object();
  }
};

}  // namespace

// Copied member by member because the offer is duplicated through its own clone(). A member added
// to SwapBook has to be added here too, or snapshots would be saved without it.
SwapBook SwapBook::clone() const {
  SwapBook c;
  c.records = records;
  c.known = known;
  c.btc_sends = btc_sends;
  c.ltc_sends = ltc_sends;
  if (offer) c.offer = offer->clone();
  c.accepts = accepts;
  c.retired_counters = retired_counters;
  return c;
}

// Trims by however many are over, not just one, since reading a book does not cut its lists. A
// stored list of 205 grows to 206 here and loses its first 6.
void SwapBook::note_coin_send(Asset coin, BtcSendRecord send) {
  if (coin == Asset::slvb) return;
  auto& list = coin == Asset::btc ? btc_sends : ltc_sends;
  list.push_back(std::move(send));
  if (list.size() > kMaxCoinSends)
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - kMaxCoinSends));
}

MessageOr<std::string> SwapBook::serialize() const {
  // The writer's buffer grows by copying, so the key must never pass
  // through it: the book is written with a one-byte mark where the key
  // goes, and the key's JSON string, escaped in a buffer sized once, is put
  // in place of the mark (a buffer that must grow for it is left before
  // the key is in it).
  auto marked = json::compact(BookFields{*this});
  if (!marked) return fail(std::move(marked).error().text);
  // Without an offer there is no mark to replace, so the text is already complete.
  if (!offer) return std::move(*marked);
  const std::size_t at = marked->find(kOfferKeyMark);
  if (at == std::string::npos) {
    wipe_text(*marked);
    return fail(std::string("the offer's key has no place in the book"));
  }
  // Room for the worst case: a key of 64 bytes reserves 64 * 6 + 2 = 386, the 2 being the quotes.
  // If this string had to grow while filling, a piece of the key would stay behind in the old
  // buffer.
  std::string key;
  key.reserve(offer->key.size() * 6 + 2);  // every byte escaped as \u00xx at most
  json::append_string(key, offer->key.text());
  // The mark's one byte goes and the key's string comes in: 1,000 bytes of text and a 66-byte
  // string need 1,065. Reserving comes before the replace, so any move happens while the text has
  // no key in it.
  marked->reserve(marked->size() - 1 + key.size());
  marked->replace(at, 1, key);
  wipe_text(key);
  return std::move(*marked);
}

json::Read<SwapBook> SwapBook::deserialize(json::Reader& r) {
  using R = SwapBook;
  // `offer` and `accepts` may be missing, so a book without them reads as one with no offer and no
  // accepts. Only `records` must be there.
  static constexpr std::array<json::Field<R>, 7> kFields{{
      field<&R::records>("records"),
      number_set<&R::known>("known"),
      field<&R::btc_sends>("btc_sends", Absent::Default),
      field<&R::ltc_sends>("ltc_sends", Absent::Default),
      field<&R::offer>("offer", Absent::Default),
      field<&R::accepts>("accepts", Absent::Default),
      number_set<&R::retired_counters>("retired_counters"),
  }};
  return json::read_record(r, "SwapBook", kFields);
}

json::Read<SwapBook> SwapBook::parse(std::string_view text) {
  return json::read_whole(text, [](json::Reader& r) { return SwapBook::deserialize(r); });
}

// ---- SwapsDue and selections ------------------------------------------------

json::Read<SwapsDue> SwapsDue::deserialize(json::Reader& r) {
  using R = SwapsDue;
  static constexpr std::array<json::Field<R>, 2> kFields{{
      field<&R::open>("open"),
      field<&R::act_by>("act_by"),
  }};
  return json::read_record(r, "SwapsDue", kFields);
}

void SwapsDue::serialize(json::Writer& w) const {
  w.begin_object().field("open", open).field("act_by", act_by).end_object();
}

// `act_by` can be shorter than `open`: three open swaps of which one has a deadline give open 3
// and a single time, so the times can't be matched to records by position.
SwapsDue swaps_due_of(std::span<const SwapRecord> records) {
  SwapsDue due;
  for (const SwapRecord& r : records) {
    if (!r.open()) continue;
    ++due.open;
    if (r.act_by) due.act_by.push_back(*r.act_by);
  }
  return due;
}

// The offer tick forgets any accept whose counter is not in this list, so a swap leaves it as soon
// as its lock id is recorded or it ends.
std::vector<std::uint32_t> unlocked_open_counters(std::span<const SwapRecord> records) {
  std::vector<std::uint32_t> out;
  for (const SwapRecord& r : records)
    if (r.open() && !r.our_lock_txid) out.push_back(r.counter);
  return out;
}

// With `from` 3 and six records of which only the one at index 4 ended, the result is 1. A `from`
// at or past the end gives an empty list.
std::vector<std::size_t> finished_indices(std::span<const SwapRecord> records, std::size_t from) {
  std::vector<std::size_t> out;
  for (std::size_t i = from; i < records.size(); ++i)
    if (!records[i].open()) out.push_back(i - from);
  return out;
}

// Unreadable ids leave no gap, so the result can be shorter than `sends` and its positions need
// not match.
std::vector<Hash256> parse_txids(std::span<const BtcSendRecord> sends) {
  std::vector<Hash256> out;
  for (const BtcSendRecord& s : sends) {
    if (auto id = btc::parse_display_hex(s.txid)) out.push_back(*id);
  }
  return out;
}

}  // namespace solvenby::swaps
