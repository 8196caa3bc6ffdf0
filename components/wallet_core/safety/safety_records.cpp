/*
 * Turns JSON into the safety records, with one table of fields per record that json::read_record()
 * follows. The order of a table is also the layout of the array form, so moving an entry changes
 * what stored arrays mean. An entry without a mark is required, Absent::Default lets it be missing
 * in both forms, and Absent::Positional lets only the object form leave it out. Records nest:
 * SafetyState reads the coin records and UsdBucket, which reads the dollar and Ethereum ones, so
 * one bad inner record fails the whole state. The two read_text() functions are the entry points
 * for complete texts.
 */
#include "wallet_core/safety/safety_records.h"

namespace solvenby::safety {

using json::Absent;
using json::field;
using json::Field;
using json::Read;
using json::Reader;

// {"daily_limit":5} fails, while {"daily_limit":5,"large_send":null} reads. An early state, with
// "large_send_threshold" in its place, therefore fails here too, since that key is skipped as
// unknown.
Read<SafetySettings> SafetySettings::deserialize(Reader& r) {
  static constexpr std::array<Field<SafetySettings>, 2> kFields{{
      field<&SafetySettings::daily_limit>("daily_limit"),
      field<&SafetySettings::large_send>("large_send"),
  }};
  return json::read_record(r, "SafetySettings", kFields);
}

// The nested settings follow the SafetySettings rule, so a waiting change that removes a limit
// must say so with null, not by leaving the key out.
Read<PendingChange> PendingChange::deserialize(Reader& r) {
  static constexpr std::array<Field<PendingChange>, 2> kFields{{
      field<&PendingChange::settings>("settings"),
      field<&PendingChange::effective_at>("effective_at"),
  }};
  return json::read_record(r, "PendingChange", kFields);
}

// `ready_at` is not compared with `created_at`; a send whose times are reversed still reads.
Read<ScheduledSend> ScheduledSend::deserialize(Reader& r) {
  static constexpr std::array<Field<ScheduledSend>, 5> kFields{{
      field<&ScheduledSend::id>("id"),
      field<&ScheduledSend::address>("address"),
      field<&ScheduledSend::amount>("amount"),
      field<&ScheduledSend::created_at>("created_at"),
      field<&ScheduledSend::ready_at>("ready_at"),
  }};
  return json::read_record(r, "ScheduledSend", kFields);
}

// A record without `known` reads as false, a payment to a recipient not known. In the array form
// four values are enough.
Read<Spend> Spend::deserialize(Reader& r) {
  static constexpr std::array<Field<Spend>, 5> kFields{{
      field<&Spend::id>("id"),
      field<&Spend::time>("time"),
      field<&Spend::amount>("amount"),
      field<&Spend::to>("to"),
      field<&Spend::known>("known", Absent::Default),
  }};
  return json::read_record(r, "Spend", kFields);
}

// Serves both the coin list and the dollar bucket's list of paid recipients, so a change to this
// table alters the two together.
Read<Paid> Paid::deserialize(Reader& r) {
  static constexpr std::array<Field<Paid>, 2> kFields{{
      field<&Paid::to>("to"),
      field<&Paid::time>("time"),
  }};
  return json::read_record(r, "Paid", kFields);
}

// `asset` is taken as any text; a name other than the three the record is meant for is not refused
// here.
Read<HeldSent> HeldSent::deserialize(Reader& r) {
  static constexpr std::array<Field<HeldSent>, 3> kFields{{
      field<&HeldSent::asset>("asset"),
      field<&HeldSent::txid>("txid"),
      field<&HeldSent::counted_from>("counted_from"),
  }};
  return json::read_record(r, "HeldSent", kFields);
}

// Only the hold's id is required: [12] reads as a mark on hold 12 with no scheduled send and no
// transaction built yet.
Read<HoldMark> HoldMark::deserialize(Reader& r) {
  static constexpr std::array<Field<HoldMark>, 3> kFields{{
      field<&HoldMark::hold>("hold"),
      field<&HoldMark::scheduled>("scheduled", Absent::Default),
      field<&HoldMark::txid>("txid", Absent::Default),
  }};
  return json::read_record(r, "HoldMark", kFields);
}

Read<SignedTx> SignedTx::deserialize(Reader& r) {
  static constexpr std::array<Field<SignedTx>, 2> kFields{{
      field<&SignedTx::asset>("asset"),
      field<&SignedTx::txid>("txid"),
  }};
  return json::read_record(r, "SignedTx", kFields);
}

// Both values are plain numbers, so order alone tells them apart in an array: [100,90] is target
// 100 and source 90.
Read<FinalityMark> FinalityMark::deserialize(Reader& r) {
  static constexpr std::array<Field<FinalityMark>, 2> kFields{{
      field<&FinalityMark::target>("target"),
      field<&FinalityMark::source>("source"),
  }};
  return json::read_record(r, "FinalityMark", kFields);
}

Read<PendingXmrNode> PendingXmrNode::deserialize(Reader& r) {
  static constexpr std::array<Field<PendingXmrNode>, 2> kFields{{
      field<&PendingXmrNode::url>("url"),
      field<&PendingXmrNode::effective_at>("effective_at"),
  }};
  return json::read_record(r, "PendingXmrNode", kFields);
}

// `success` is required, so a record that lacks it fails instead of passing for a failed
// transaction through the field's initial false.
Read<EthMined> EthMined::deserialize(Reader& r) {
  static constexpr std::array<Field<EthMined>, 4> kFields{{
      field<&EthMined::hash>("hash"),
      field<&EthMined::block>("block"),
      field<&EthMined::fee>("fee"),
      field<&EthMined::success>("success"),
  }};
  return json::read_record(r, "EthMined", kFields);
}

// `cancel` has no default either: a version that does not say whether it cancels the payment is
// refused.
Read<EthSentVersion> EthSentVersion::deserialize(Reader& r) {
  static constexpr std::array<Field<EthSentVersion>, 3> kFields{{
      field<&EthSentVersion::hash>("hash"),
      field<&EthSentVersion::cancel>("cancel"),
      field<&EthSentVersion::max_fee>("max_fee"),
  }};
  return json::read_record(r, "EthSentVersion", kFields);
}

// The first six are required, but `versions` may be an empty list and `mined` may name a hash that
// is in none of them. Code that looks up the mined version has to allow for that.
Read<EthSent> EthSent::deserialize(Reader& r) {
  static constexpr std::array<Field<EthSent>, 10> kFields{{
      field<&EthSent::nonce>("nonce"),
      field<&EthSent::asset>("asset"),
      field<&EthSent::recipient>("recipient"),
      field<&EthSent::amount>("amount"),
      field<&EthSent::signed_at>("signed_at"),
      field<&EthSent::versions>("versions"),
      field<&EthSent::mined>("mined", Absent::Default),
      field<&EthSent::dropped>("dropped", Absent::Default),
      field<&EthSent::taken_over>("taken_over", Absent::Default),
      field<&EthSent::found>("found", Absent::Default),
  }};
  return json::read_record(r, "EthSent", kFields);
}

// Only the first five are required. A missing `gas_limit`, `tip` or `amount` reads as 0, so later
// code cannot tell a record without these keys from one that stored zero.
Read<EthPending> EthPending::deserialize(Reader& r) {
  static constexpr std::array<Field<EthPending>, 15> kFields{{
      field<&EthPending::nonce>("nonce"),
      field<&EthPending::hash>("hash"),
      field<&EthPending::eth_out>("eth_out"),
      field<&EthPending::usdc_out>("usdc_out"),
      field<&EthPending::raw>("raw"),
      field<&EthPending::signed_at>("signed_at", Absent::Default),
      field<&EthPending::asset>("asset", Absent::Default),
      field<&EthPending::recipient>("recipient", Absent::Default),
      field<&EthPending::amount>("amount", Absent::Default),
      field<&EthPending::gas_limit>("gas_limit", Absent::Default),
      field<&EthPending::max_fee_per_gas>("max_fee_per_gas", Absent::Default),
      field<&EthPending::tip>("tip", Absent::Default),
      field<&EthPending::cancelled>("cancelled", Absent::Default),
      field<&EthPending::replaced>("replaced", Absent::Default),
      field<&EthPending::unnoted>("unnoted", Absent::Default),
  }};
  return json::read_record(r, "EthPending", kFields);
}

// Unlike the coin settings, {} is accepted here and means no limits at all. A bucket holding
// "settings":{} thus has no dollar limits, whereas a bucket without the "settings" key keeps the
// defaults of $1,000 and $200.
Read<UsdSettings> UsdSettings::deserialize(Reader& r) {
  static constexpr std::array<Field<UsdSettings>, 2> kFields{{
      field<&UsdSettings::daily_limit>("daily_limit", Absent::Positional),
      field<&UsdSettings::large_send>("large_send", Absent::Positional),
  }};
  return json::read_record(r, "UsdSettings", kFields);
}

// {"settings":{},"effective_at":5} is a valid record: a waiting change that removes both dollar
// limits.
Read<UsdPendingChange> UsdPendingChange::deserialize(Reader& r) {
  static constexpr std::array<Field<UsdPendingChange>, 2> kFields{{
      field<&UsdPendingChange::settings>("settings"),
      field<&UsdPendingChange::effective_at>("effective_at"),
  }};
  return json::read_record(r, "UsdPendingChange", kFields);
}

// Differs from Spend only in the third key, `value` for `amount`. As objects the two cannot be
// mixed up, but their array forms look the same and either reader would accept the other's.
Read<UsdSpend> UsdSpend::deserialize(Reader& r) {
  static constexpr std::array<Field<UsdSpend>, 5> kFields{{
      field<&UsdSpend::id>("id"),
      field<&UsdSpend::time>("time"),
      field<&UsdSpend::value>("value"),
      field<&UsdSpend::to>("to"),
      field<&UsdSpend::known>("known", Absent::Default),
  }};
  return json::read_record(r, "UsdSpend", kFields);
}

// `amount_units` and `value` are neighbours of the same type, the coin amount and its dollar
// value; swapped in an array, they would still read without an error.
Read<UsdScheduledSend> UsdScheduledSend::deserialize(Reader& r) {
  static constexpr std::array<Field<UsdScheduledSend>, 7> kFields{{
      field<&UsdScheduledSend::id>("id"),
      field<&UsdScheduledSend::asset>("asset"),
      field<&UsdScheduledSend::address>("address"),
      field<&UsdScheduledSend::amount_units>("amount_units"),
      field<&UsdScheduledSend::value>("value"),
      field<&UsdScheduledSend::created_at>("created_at"),
      field<&UsdScheduledSend::ready_at>("ready_at"),
  }};
  return json::read_record(r, "UsdScheduledSend", kFields);
}

// `day` is a count of days, not a time: 1,700,000,000 seconds belong to day 19,675. A value in
// seconds would be accepted unchanged.
Read<DayHigh> DayHigh::deserialize(Reader& r) {
  static constexpr std::array<Field<DayHigh>, 2> kFields{{
      field<&DayHigh::day>("day"),
      field<&DayHigh::per_coin>("per_coin"),
  }};
  return json::read_record(r, "DayHigh", kFields);
}

// The list of highs is taken as it stands, neither sorted nor cut to eight; that order and length
// come from record_day_high().
Read<PriceMark> PriceMark::deserialize(Reader& r) {
  static constexpr std::array<Field<PriceMark>, 7> kFields{{
      field<&PriceMark::asset>("asset"),
      field<&PriceMark::per_coin>("per_coin"),
      field<&PriceMark::time>("time"),
      field<&PriceMark::seen_wall>("seen_wall", Absent::Default),
      field<&PriceMark::highs>("highs", Absent::Default),
      field<&PriceMark::disputed>("disputed", Absent::Default),
      field<&PriceMark::first_seen>("first_seen", Absent::Default),
  }};
  return json::read_record(r, "PriceMark", kFields);
}

// The signed transactions are stored under "signed", a C++ keyword that cannot name the member. As
// every key here has a default, writing "signed_txs" instead would be skipped as unknown and leave
// the list empty without an error.
Read<UsdBucket> UsdBucket::deserialize(Reader& r) {
  static constexpr std::array<Field<UsdBucket>, 11> kFields{{
      field<&UsdBucket::settings>("settings", Absent::Default),
      field<&UsdBucket::pending>("pending", Absent::Default),
      field<&UsdBucket::spends>("spends", Absent::Default),
      field<&UsdBucket::paid>("paid", Absent::Default),
      field<&UsdBucket::scheduled>("scheduled", Absent::Default),
      field<&UsdBucket::latest>("latest", Absent::Default),
      field<&UsdBucket::feed_off>("feed_off", Absent::Default),
      field<&UsdBucket::feed_off_at>("feed_off_at", Absent::Default),
      field<&UsdBucket::signed_txs>("signed", Absent::Default),
      field<&UsdBucket::eth_pending>("eth_pending", Absent::Default),
      field<&UsdBucket::eth_sent>("eth_sent", Absent::Default),
  }};
  return json::read_record(r, "UsdBucket", kFields);
}

// The first eight entries are the part an array must have: seven values fail, eight read with the
// rest at their defaults. An entry added at the end with Absent::Default keeps stored states
// readable; a required one would turn them away. Renaming a key that has a default loses its
// stored value silently, and for `generation` that means 0.
Read<SafetyState> SafetyState::deserialize(Reader& r) {
  static constexpr std::array<Field<SafetyState>, 26> kFields{{
      field<&SafetyState::settings>("settings"),
      field<&SafetyState::pending>("pending", Absent::Positional),
      field<&SafetyState::spends>("spends"),
      field<&SafetyState::paid>("paid"),
      field<&SafetyState::scheduled>("scheduled"),
      field<&SafetyState::next_id>("next_id"),
      field<&SafetyState::chain_time>("chain_time"),
      field<&SafetyState::paused_until>("paused_until", Absent::Positional),
      field<&SafetyState::pause_from_sync>("pause_from_sync", Absent::Default),
      field<&SafetyState::family>("family", Absent::Default),
      field<&SafetyState::chat_generation>("chat_generation", Absent::Default),
      field<&SafetyState::ended_plans>("ended_plans", Absent::Default),
      field<&SafetyState::claims>("claims", Absent::Default),
      field<&SafetyState::generation>("generation", Absent::Default),
      field<&SafetyState::finality_mark>("finality_mark", Absent::Default),
      field<&SafetyState::usd>("usd", Absent::Default),
      field<&SafetyState::swap_next>("swap_next", Absent::Default),
      field<&SafetyState::swap_locked>("swap_locked", Absent::Default),
      field<&SafetyState::swap_handed_out>("swap_handed_out", Absent::Default),
      field<&SafetyState::swap_unlocked>("swap_unlocked", Absent::Default),
      field<&SafetyState::pinned_on>("pinned_on", Absent::Default),
      field<&SafetyState::folder>("folder", Absent::Default),
      field<&SafetyState::xmr_own_node>("xmr_own_node", Absent::Default),
      field<&SafetyState::xmr_own_node_pending>("xmr_own_node_pending", Absent::Default),
      field<&SafetyState::held_sent>("held_sent", Absent::Default),
      field<&SafetyState::hold_marks>("hold_marks", Absent::Default),
  }};
  return json::read_record(r, "SafetyState", kFields);
}

// Text left over after the state is a failure, not ignored. Any failure here sends the file's
// read_state() on to the early layout before it reports damage.
Read<SafetyState> SafetyState::read_text(std::string_view text) {
  return json::read_whole(text, [](Reader& r) { return SafetyState::deserialize(r); });
}

// This is the envelope, a different type from the handle solvenby::SafetyFile that opens it. The
// version number, the hex digits and their lengths are not checked here; read_state() does that
// before it decrypts.
Read<SafetyFile> SafetyFile::deserialize(Reader& r) {
  static constexpr std::array<Field<SafetyFile>, 3> kFields{{
      field<&SafetyFile::version>("version"),
      field<&SafetyFile::nonce>("nonce"),
      field<&SafetyFile::ciphertext>("ciphertext"),
  }};
  return json::read_record(r, "SafetyFile", kFields);
}

Read<SafetyFile> SafetyFile::read_text(std::string_view text) {
  return json::read_whole(text, [](Reader& r) { return SafetyFile::deserialize(r); });
}

}  // namespace solvenby::safety
