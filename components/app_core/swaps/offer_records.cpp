/*
 * Turns the wallet's own offer and its sent accepts into the book's JSON and back, and keeps the
 * offer's problem fields in step with each other. A stored offer comes in through deserialize,
 * which also gives an older fee refusal its kind, and goes out through serialize with a mark where
 * the key belongs. In between, the setters write English, kind, values and phrase together, and
 * fee_refusal goes by the kind. A new offer field has to be added to clone, operator==, the field
 * table and serialize alike.
 */
#include "app_core/swaps/offer_records.h"

#include "app_core/json/choice.h"
#include "app_core/json/stored_phrase.h"
#include "common/hex.h"

namespace solvenby::swaps {

namespace {

using json::Absent;
using json::field;

// The plain text is wiped whether or not the read succeeded, while out.key changes only on
// success. The hex isn't checked here; seed() does that.
json::Status read_key(json::Reader& r, OfferRecord& out) {
  // Room for a sound key up front, so unescaping never moves it and leaves
  // a copy behind in freed memory.
  std::string text;
  text.reserve(128);
  auto read = json::read_value(r, text);
  if (read) out.key = Secret::from_text(text);
  wipe_text(text);
  return read;
}

}  // namespace

// Declaring the moves deletes the implicit copy, so the fields are copied by hand; one left out
// would silently keep its default in the copy.
OfferRecord OfferRecord::clone() const {
  OfferRecord o;
  o.counter = counter;
  o.key = key.clone();
  o.maker_gives_slvb = maker_gives_slvb;
  o.coin = coin;
  o.slvb_amount = slvb_amount;
  o.coin_amount = coin_amount;
  o.maker_window = maker_window;
  o.taker_window = taker_window;
  o.expires = expires;
  o.created = created;
  o.fee = fee;
  o.fee_txid = fee_txid;
  o.fee_height = fee_height;
  o.offer_time = offer_time;
  o.id = id;
  o.state = state;
  o.problem = problem;
  o.problem_key = problem_key;
  o.problem_values = problem_values;
  o.problem_said = problem_said;
  return o;
}

std::optional<Secret> OfferRecord::seed() const {
  Secret out(32);
  // 64 digits fill exactly the 32 bytes of `out`, and they are decoded straight into the Secret,
  // with no plain buffer in between.
  if (key.size() != 64 || !hex::decode_into(key.text(), out.span())) return std::nullopt;
  return out;
}

bool OfferRecord::up(std::uint64_t now) const {
  // The second of expiry already counts as over: with expires at 1000 the offer is up at 999 but
  // not at 1000.
  return (state == OfferState::paying || state == OfferState::posted) && now < expires;
}

void OfferRecord::set_problem(const contract::Message& message) {
  std::optional<Phrase> said = message.phrase();
  if (said && said->key.empty()) said.reset();  // the empty phrase says nothing
  problem = message.english();
  // With no kind set, fee_refusal() returns none, so an earlier fee refusal doesn't outlive the
  // problem replacing it.
  problem_key.reset();
  problem_values.clear();
  problem_said = std::move(said);
}

void OfferRecord::clear_problem() {
  problem.reset();
  problem_key.reset();
  problem_values.clear();
  problem_said.reset();
}

void OfferRecord::set_fee_refused(const contract::Message& why) {
  // For the reason "too low", problem becomes kFeeRefusedStart followed by "too low", and
  // problem_values holds "too low" alone, which is what fee_refusal() hands back.
  problem = std::string(kFeeRefusedStart) + why.english();
  problem_key = std::string(kFeeRefusedKind);
  problem_values = {why.english()};
  problem_said = why.phrase();
  if (problem_said && problem_said->key.empty()) problem_said.reset();  // the empty phrase says nothing
}

std::optional<std::string> OfferRecord::fee_refusal() const {
  if (!problem || problem_key != kFeeRefusedKind) return std::nullopt;
  // A refusal without a stored value gives an empty string rather than none, so the caller still
  // learns that the fee was refused.
  return problem_values.empty() ? std::string() : problem_values.front();
}

bool OfferRecord::operator==(const OfferRecord& o) const {
  return counter == o.counter && key.equals(o.key.view()) &&
         maker_gives_slvb == o.maker_gives_slvb && coin == o.coin &&
         slvb_amount == o.slvb_amount && coin_amount == o.coin_amount &&
         maker_window == o.maker_window && taker_window == o.taker_window &&
         expires == o.expires && created == o.created && fee == o.fee &&
         fee_txid == o.fee_txid && fee_height == o.fee_height && offer_time == o.offer_time &&
         id == o.id && state == o.state && problem == o.problem && problem_key == o.problem_key &&
         problem_values == o.problem_values && problem_said == o.problem_said;
}

json::Read<OfferRecord> OfferRecord::deserialize(json::Reader& r) {
  using R = OfferRecord;
  // Names and order match serialize(); note that problem_said is stored as "problem_phrase".
  static constexpr std::array<json::Field<R>, 20> kFields{{
      field<&R::counter>("counter"),
      {"key", Absent::Required, read_key},
      field<&R::maker_gives_slvb>("maker_gives_slvb"),
      field<&R::coin>("coin"),
      field<&R::slvb_amount>("slvb_amount"),
      field<&R::coin_amount>("coin_amount"),
      field<&R::maker_window>("maker_window"),
      field<&R::taker_window>("taker_window"),
      field<&R::expires>("expires"),
      field<&R::created>("created"),
      field<&R::fee>("fee"),
      field<&R::fee_txid>("fee_txid"),
      field<&R::fee_height>("fee_height", Absent::Positional),
      field<&R::offer_time>("offer_time", Absent::Positional),
      field<&R::id>("id", Absent::Positional),
      field<&R::state>("state"),
      field<&R::problem>("problem", Absent::Positional),
      field<&R::problem_key>("problem_key", Absent::Default),
      field<&R::problem_values>("problem_values", Absent::Default),
      field<&R::problem_said>("problem_phrase", Absent::Default),
  }};
  json::Read<R> read = json::read_record(r, "OfferRecord", kFields);
  // A book from before the problem's kind: its one problem this wallet
  // named itself is known by the English it was written in.
  if (read && !read->problem_key && read->problem && read->problem->starts_with(kFeeRefusedStart)) {
    // Only the kind and the reason are filled in; problem keeps its full text. If nothing follows
    // the start, the one value is an empty string.
    read->problem_key = std::string(kFeeRefusedKind);
    read->problem_values = {read->problem->substr(kFeeRefusedStart.size())};
  }
  return read;
}

void OfferRecord::serialize(json::Writer& w) const {
  w.begin_object().field("counter", counter);
  // Written raw, without quotes, so the output isn't valid JSON until the mark has been replaced
  // by the key's string.
  w.key("key").raw(kOfferKeyMark);
  w.field("maker_gives_slvb", maker_gives_slvb)
      .field("coin", coin)
      .field("slvb_amount", slvb_amount)
      .field("coin_amount", coin_amount)
      .field("maker_window", maker_window)
      .field("taker_window", taker_window)
      .field("expires", expires)
      .field("created", created)
      .field("fee", fee)
      .field("fee_txid", fee_txid)
      .field("fee_height", fee_height)
      .field("offer_time", offer_time)
      .field("id", id)
      .field("state", state)
      .field("problem", problem)
      .field("problem_key", problem_key)
      .field("problem_values", problem_values)
      .field("problem_phrase", problem_said)
      .end_object();
}

std::optional<OfferWindows> offer_windows(bool maker_gives_slvb, Asset coin) {
  constexpr std::uint64_t kMakerSeconds = 24 * 3'600;
  constexpr std::uint64_t kTakerSeconds = 11 * 3'600;
  // With SLVB as the coin, both sides would lock on the same chain.
  if (coin == Asset::slvb) return std::nullopt;
  const Asset maker_chain = maker_gives_slvb ? Asset::slvb : coin;
  const Asset taker_chain = maker_gives_slvb ? coin : Asset::slvb;
  // Each span is divided by its own chain's block time and rounded down. At 600 seconds a block, a
  // maker's 86,400 seconds give 144 blocks and a taker's 39,600 give 66.
  return OfferWindows{static_cast<std::uint32_t>(kMakerSeconds / block_seconds(maker_chain)),
                      static_cast<std::uint32_t>(kTakerSeconds / block_seconds(taker_chain))};
}

json::Read<AcceptRecord> AcceptRecord::deserialize(json::Reader& r) {
  using R = AcceptRecord;
  static constexpr std::array<json::Field<R>, 4> kFields{{
      field<&R::offer>("offer"),
      field<&R::accept>("accept"),
      field<&R::counter>("counter"),
      field<&R::at>("at"),
  }};
  return json::read_record(r, "AcceptRecord", kFields);
}

void AcceptRecord::serialize(json::Writer& w) const {
  w.begin_object()
      .field("offer", offer)
      .field("accept", accept)
      .field("counter", counter)
      .field("at", at)
      .end_object();
}

}  // namespace solvenby::swaps
