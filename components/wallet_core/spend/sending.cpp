/*
 * Keeps signed own-chain payments and staking steps as one encoded list under a single meta key,
 * so that changing one record means reading the list, editing it in memory and storing it whole. A
 * payment enters through record_sending, which also clears the mark on its hold, and leaves
 * through finish_sending, which records it as sent or gives its spend back. settle_unsent_holds
 * compares the marks that remain with this list and the history to find holds whose payment never
 * went out. The sends on their way and the failed ones come from a separate table, pending_sends,
 * and not from this list.
 */
#include "wallet_core/spend/sending.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "common/codec.h"
#include "wallet_core/db/wallet_internal.h"

namespace solvenby::wallet {
namespace {

constexpr std::string_view kMetaKey = "sending_payments";
// 1: payments only; 2: each record followed by its kind and that kind's
// fields.
constexpr std::uint8_t kFormat = 1;
constexpr std::uint8_t kFormatWithKinds = 2;
// The highest kind byte decode_one accepts. A kind added after HelperRecord must move this bound
// too, or encode_one would write a record that makes the whole list fail to decode.
constexpr std::uint8_t kLastKind = static_cast<std::uint8_t>(SendingKind::HelperRecord);
// A transaction above the spend builder's size is never stored; the
// scheduled send's address is a short text.
constexpr std::uint32_t kMaxTxBytes = kMaxSpendBytes;
constexpr std::uint32_t kMaxAddressBytes = 256;

// The field order here is the stored format and must match decode_one step for step. Without
// with_kind the kind and both keys are silently left out, so that form suits only a list made up
// of payments.
void encode_one(codec::Writer& out, const SendingPayment& p, bool with_kind) {
  codec::write_bytes(out, p.tx.encode());
  p.recipient.encode(out);
  codec::write_u64(out, p.amount);
  codec::write_u64(out, p.fee);
  codec::write_u64(out, p.change);
  codec::write_u64(out, p.spend_id);
  codec::write_flag(out, p.scheduled.has_value());
  if (p.scheduled) {
    codec::write_u64(out, p.scheduled->id);
    codec::write_bytes(out, ByteView(reinterpret_cast<const std::uint8_t*>(
                                         p.scheduled->address.data()),
                                     p.scheduled->address.size()));
    codec::write_u64(out, p.scheduled->amount);
    codec::write_u64(out, p.scheduled->created_at);
    codec::write_u64(out, p.scheduled->ready_at);
  }
  if (!with_kind) return;
  codec::write_u8(out, static_cast<std::uint8_t>(p.kind));
  codec::write_flag(out, p.new_stake_key.has_value());
  if (p.new_stake_key) codec::write_u32(out, *p.new_stake_key);
  codec::write_flag(out, p.helper_key.has_value());
  if (p.helper_key) codec::write_raw(out, ByteView(p.helper_key->data(), p.helper_key->size()));
}

// The transaction sits in its own length-prefixed bytes and is decoded by its own reader, so the
// outer reader is already at the recipient whatever the transaction contains. The first field that
// fails ends the decode.
Decoded<SendingPayment> decode_one(codec::Reader& r, bool with_kind) {
  SendingPayment p;
  const Bytes tx = SOLVENBY_TRY(codec::read_vec(r, kMaxTxBytes));
  p.tx = SOLVENBY_TRY(codec::decode_whole(tx, [](codec::Reader& t) {
    return Transaction::decode(t);
  }));
  p.recipient = SOLVENBY_TRY(Hash256::decode(r));
  p.amount = SOLVENBY_TRY(codec::read_u64(r));
  p.fee = SOLVENBY_TRY(codec::read_u64(r));
  p.change = SOLVENBY_TRY(codec::read_u64(r));
  p.spend_id = SOLVENBY_TRY(codec::read_u64(r));
  if (SOLVENBY_TRY(codec::read_flag(r, "scheduled flag"))) {
    safety::ScheduledSend s;
    s.id = SOLVENBY_TRY(codec::read_u64(r));
    const Bytes address = SOLVENBY_TRY(codec::read_vec(r, kMaxAddressBytes));
    s.address.assign(address.begin(), address.end());
    s.amount = SOLVENBY_TRY(codec::read_u64(r));
    s.created_at = SOLVENBY_TRY(codec::read_u64(r));
    s.ready_at = SOLVENBY_TRY(codec::read_u64(r));
    p.scheduled = std::move(s);
  }
  // A format 1 record ends here, and p keeps its defaults: kind Payment and no keys.
  if (!with_kind) return p;
  const std::uint8_t kind = SOLVENBY_TRY(codec::read_u8(r));
  if (kind > kLastKind) return fail(DecodeError::invalid("sending record kind"));
  p.kind = static_cast<SendingKind>(kind);
  if (SOLVENBY_TRY(codec::read_flag(r, "stake key flag")))
    p.new_stake_key = SOLVENBY_TRY(codec::read_u32(r));
  if (SOLVENBY_TRY(codec::read_flag(r, "helper key flag")))
    p.helper_key = SOLVENBY_TRY(codec::read_array<std::tuple_size_v<PublicKey>>(r));
  return p;
}

// An empty list is stored as no value at all, which sending_payments reads back as an empty list.
Result<void, WalletError> store(Wallet& w, const std::vector<SendingPayment>& list) {
  if (list.empty()) return w.meta().remove(kMetaKey);
  return w.meta().set(kMetaKey, encode_sending(list));
}

}  // namespace

// A failed lookup is returned as an error and not as "unknown". settle_unsent_holds stops on it,
// while finish_sending goes by the submit's result.
Result<bool, WalletError> sending_in_history(const Wallet& w, const Hash256& txid) {
  auto lookup = SOLVENBY_TRY(wallet_detail::parts(w).history_table.known_lookup());
  return lookup.known(txid);
}

Bytes encode_sending(const std::vector<SendingPayment>& list) {
  // The format belongs to the list, not to the record: three payments and one stake are written as
  // format 2 with kind fields on all four. Once the stake is dropped, the next store goes back to
  // format 1.
  const bool with_kinds = std::any_of(list.begin(), list.end(), [](const SendingPayment& p) {
    return p.kind != SendingKind::Payment;
  });
  codec::Writer out;
  codec::write_u8(out, with_kinds ? kFormatWithKinds : kFormat);
  codec::write_len(out, list.size());
  for (const SendingPayment& p : list) encode_one(out, p, with_kinds);
  return out.take();
}

Result<std::vector<SendingPayment>, WalletError> decode_sending(ByteView data) {
  auto list = codec::decode_whole(data, [](codec::Reader& r) -> Decoded<std::vector<SendingPayment>> {
    const std::uint8_t format = SOLVENBY_TRY(codec::read_u8(r));
    if (format != kFormat && format != kFormatWithKinds)
      return fail(DecodeError::invalid("sending payments format"));
    // The smallest format 1 record is 4 + 32 + 32 + 1 = 69 bytes. Format 2 adds the kind byte and
    // two flags, which makes 72.
    const bool with_kinds = format == kFormatWithKinds;
    // Each record is at least a transaction's length and the fixed fields.
    return codec::read_list<SendingPayment>(
        r, static_cast<std::uint32_t>(kMaxSending), 4 + 32 + 4 * 8 + 1 + (with_kinds ? 3 : 0),
        [&](codec::Reader& one) { return decode_one(one, with_kinds); });
  });
  if (!list) return fail(WalletError::damaged(list.error()));
  return std::move(*list);
}

Result<std::vector<SendingPayment>, WalletError> sending_payments(const Wallet& w) {
  const auto stored = SOLVENBY_TRY(w.meta().get(kMetaKey));
  if (!stored) return std::vector<SendingPayment>{};
  return decode_sending(*stored);
}

// Removes the value without decoding it, so it works where sending_payments fails. It touches no
// hold.
Result<void, WalletError> forget_sending(Wallet& w) { return w.meta().remove(kMetaKey); }

// The record is stored before the mark is dropped. In the other order, a stop in between would
// leave a hold with neither mark nor record, and settle_unsent_holds, which goes by marks, would
// pass it over. Once the record is stored the call succeeds, even if the mark stays.
Result<void, WalletError> record_sending(Wallet& w, const PreparedPayment& payment) {
  SOLVENBY_TRY(record_sending_entry(
      w, SendingPayment{payment.tx, payment.recipient, payment.amount, payment.fee,
                        payment.change, payment.spend_id, payment.scheduled,
                        SendingKind::Payment, std::nullopt, std::nullopt}));
  // The record now carries the hold: its mark has done its part. One that
  // can't be dropped is settled by this record at the next unlock.
  if (Result<safety::SafetyState, WalletError> s = w.safety().state();
      s && s->drop_hold_mark(payment.spend_id))
    (void)w.safety().save(*s);
  return {};
}

Result<UnsentHolds, WalletError> settle_unsent_holds(Wallet& w) {
  safety::SafetyState s = SOLVENBY_TRY(w.safety().state());
  if (s.hold_marks.empty()) return UnsentHolds{};
  const std::vector<SendingPayment> list = SOLVENBY_TRY(sending_payments(w));
  UnsentHolds out;
  // A copy, because the loop calls drop_hold_mark and release_hold on s, which may change the
  // marks being walked.
  const std::vector<safety::HoldMark> marks = s.hold_marks;
  for (const safety::HoldMark& m : marks) {
    // Staking steps are skipped because their spend_id is unused and could equal a hold's id by
    // accident.
    bool went = std::any_of(list.begin(), list.end(), [&](const SendingPayment& p) {
      return p.kind == SendingKind::Payment &&
             (p.spend_id == m.hold || (m.txid && p.tx.txid().bytes == *m.txid));
    });
    // Catches a payment that was recorded as sent and dropped from the list while its mark stayed
    // behind. A mark without a txid has nothing to look up, so with no matching record its hold is
    // given back.
    if (!went && m.txid) {
      Hash256 txid;
      txid.bytes = *m.txid;
      went = SOLVENBY_TRY(sending_in_history(w, txid));
    }
    if (went) {
      (void)s.drop_hold_mark(m.hold);
      continue;
    }
    // Must be worked out before release_hold, which is handed the scheduled send to put back;
    // afterwards it would look as if it had been listed all along.
    const bool listed =
        m.scheduled && std::any_of(s.scheduled.begin(), s.scheduled.end(),
                                   [&](const safety::ScheduledSend& e) { return e.id == m.scheduled->id; });
    s.release_hold(m.hold, m.scheduled);
    ++out.released;
    if (m.scheduled && !listed) out.rescheduled.push_back(*m.scheduled);
  }
  // One save for all marks. An error before or at this point leaves the stored state as it was,
  // and the next call starts again from the same marks.
  SOLVENBY_TRY(w.safety().save(s));
  return out;
}

// The same txid is erased before the count is checked, so recording a payment again works on a
// full list: 16 stored, 15 after the erase, 16 after the append. A seventeenth different one is
// refused and the stored list stays as it was.
Result<void, WalletError> record_sending_entry(Wallet& w, SendingPayment entry) {
  std::vector<SendingPayment> list = SOLVENBY_TRY(sending_payments(w));
  const Hash256 txid = entry.tx.txid();
  std::erase_if(list, [&](const SendingPayment& p) { return p.tx.txid() == txid; });
  if (list.size() >= kMaxSending)
    return fail(WalletError::with_text(WalletError::Kind::Network,
                                       "too many payments are still being sent"));
  list.push_back(std::move(entry));
  return store(w, list);
}

Result<void, WalletError> drop_sending(Wallet& w, const Hash256& txid) {
  std::vector<SendingPayment> list = SOLVENBY_TRY(sending_payments(w));
  // No match is a success and writes nothing.
  if (std::erase_if(list, [&](const SendingPayment& p) { return p.tx.txid() == txid; }) == 0)
    return {};
  return store(w, list);
}

Result<std::vector<PendingSendRow>, WalletError> sends_on_their_way(const Wallet& w) {
  return wallet_detail::parts(w).pending_sends.on_its_way();
}

Result<std::vector<FailedSend>, WalletError> take_failed_sends(Wallet& w) {
  return wallet_detail::parts(w).pending_sends.take_failed();
}

// Staking steps are included, since their coins are in use as well. An unreadable list is an
// error, so it can't pass for "no coins reserved".
Result<std::vector<OutPoint>, WalletError> sending_coins(const Wallet& w) {
  std::vector<OutPoint> out;
  for (const SendingPayment& p : SOLVENBY_TRY(sending_payments(w)))
    for (const TxInput& in : p.tx.inputs) out.push_back(in.prevout);
  return out;
}

WalletError network_refusal(const contract::Message& why) {
  if (!why.phrase()) return WalletError::network(why.english());
  return WalletError::worded(WalletError::Kind::Network, why.english(),
                             Phrase("refusals.networkUnreachable", {PhraseValue::of_phrase(*why.phrase())}));
}

Result<SentPayment, WalletError> finish_sending(Wallet& w, const Hash256& txid,
                                                Result<void, contract::Message> submitted,
                                                SpendLimits& limits,
                                                std::vector<UnrecordedPayment>& unrecorded) {
  std::vector<SendingPayment> list = SOLVENBY_TRY(sending_payments(w));
  // A staking step with this txid counts as not found, so its record stays in the list.
  auto it = std::find_if(list.begin(), list.end(), [&](const SendingPayment& p) {
    return p.tx.txid() == txid && p.kind == SendingKind::Payment;
  });
  // A block that brought the payment settles it, whatever the submit said.
  auto known = sending_in_history(w, txid);
  // A refused submit still counts as taken when the history holds the txid; if the lookup itself
  // failed, the refusal stands. When taken is false, submitted holds an error, which is what lets
  // the refusals below read it.
  const bool taken = submitted.has_value() || (known && *known);
  // Without a record the limits are left alone: another caller may already have settled the spend,
  // and a release here would give it back a second time.
  if (it == list.end()) {
    if (taken) return SentPayment{txid, std::nullopt};
    return fail(network_refusal(submitted.error()));
  }
  SendingPayment p = std::move(*it);
  // Erased only in memory; the stored list keeps the record until store runs.
  list.erase(it);
  if (!taken) {
    // Dropped before the spend is given back, so a failure in between can
    // never give it back twice; a record that cannot be dropped keeps its
    // spend and is tried again at the next open.
    if (store(w, list)) (void)limits.release(w, p.spend_id, p.scheduled);
    return fail(network_refusal(submitted.error()));
  }
  // Written before the record is dropped: a record left behind sends the
  // same bytes again at the next open, which counts it as sent and finds
  // its history row already there.
  SentPayment sent = record_taken(
      w, UnrecordedPayment{txid, std::move(p.tx), p.recipient, p.amount, p.fee, p.change},
      p.spend_id, limits, unrecorded);
  // A payment whose record could not be written keeps its sending record,
  // so a lock or a restart before the retry loses nothing: the next unlock
  // sends the same bytes again and records it then.
  if (!sent.warning) (void)store(w, list);
  return sent;
}

}  // namespace solvenby::wallet
