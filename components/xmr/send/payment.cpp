/*
 * Plans a payment from the scanned state and passes it on for signing. prepare_payment gets a fee
 * quote, build_payment picks the inputs and finds a ring for each, and sign_plan uses up the
 * result. Rings and try counters are written into the state's outputs as the work goes on and stay
 * there when a later step fails, so the state matters after an error too. A given-up payment may
 * still reach the chain, so a new payment spends one of its inputs, which lets only one of the two
 * confirm.
 */
#include "xmr/send/payment.h"

#include <algorithm>
#include <cstring>

#include "common/checked_math.h"
#include "common/codec.h"
#include "common/ed25519_field.h"
#include "consensus/pow/monero_proof.h"
#include "monero_daemon_rpc/client/decoy_selection.h"
#include "xmr_tx/group.h"
#include "xmr_tx/monero_build.h"
#include "xmr_tx/monero_crypto.h"
#include "xmr_tx/monero_scan.h"

namespace solvenby::xmr::send {
namespace {

// build_payment relies on this before it takes next - 1, which would wrap at 0.
bool scanned(const ScanState& s) { return s.next > 0 && s.next > s.start; }

bool carries(const Owned& o, const Hash32& id) {
  return std::find(o.given_up.begin(), o.given_up.end(), id) != o.given_up.end();
}

// Lowest byte first, the order in which read_stored_ring puts the amount together again.
void put_u64(Bytes& b, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC
// 0x02.
void put_varint(Bytes& b, std::uint64_t v) {
  while (v >= 0x80) {
    b.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  b.push_back(static_cast<std::uint8_t>(v));
}

// The one-time key a wallet record names: Hs(8aR || i) G plus the spend
// key of the record's subaddress (the primary one for 0/0).
std::optional<xmr_tx::Key32> record_key(const XmrViewPair& view, const WalletOutput& w, const xmr_tx::Key32& s) {
  xmr_tx::Key32 spend = view.spend_public;
  if (w.major != 0 || w.minor != 0) {
    auto sub = xmr_tx::subaddress_keys(view.view, view.spend_public, w.major, w.minor);
    if (!sub) return std::nullopt;
    spend = sub->spend_public;
  }
  xmr_tx::group::Ops ops;
  const xmr_tx::Key32 key = ops.add(ops.mul_base(s), spend);
  if (!ops.ok()) return std::nullopt;
  return key;
}

}  // namespace

bool is_spendable_now(const ScanState& state, const Owned& o) {
  // An output without its wallet record can't be used, since build_payment derives the commitment
  // mask from that record.
  if (!scanned(state) || o.spent || o.pending || o.wallet_output.empty()) return false;
  if (state.next < checked::sat_add(o.height, o.miner ? 60 : 10)) return false;
  switch (o.lock.kind) {
    case UnlockTime::Kind::None: return true;
    case UnlockTime::Kind::Block: return state.next >= o.lock.value;
    // Outputs locked until a time are never picked here, even once balances() counts them as
    // spendable.
    case UnlockTime::Kind::Time: return false;
  }
  return false;
}

std::vector<std::size_t> spendable_indexes(const ScanState& state, std::size_t first, std::size_t last) {
  std::vector<std::size_t> out;
  // last is exclusive and may lie past the end of the list.
  for (std::size_t i = first; i < std::min(last, state.outputs.size()); ++i)
    if (is_spendable_now(state, state.outputs[i])) out.push_back(i);
  return out;
}

// leave_out holds positions in state.outputs, not amounts, so two outputs of equal amount stay
// distinct.
std::vector<std::uint64_t> spendable_amounts(const ScanState& state, const std::vector<std::size_t>& leave_out) {
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i < state.outputs.size(); ++i)
    if (is_spendable_now(state, state.outputs[i]) &&
        std::find(leave_out.begin(), leave_out.end(), i) == leave_out.end())
      out.push_back(state.outputs[i].amount);
  return out;
}

std::vector<Hash32> given_up_payments(const ScanState& state) {
  std::vector<Hash32> ids;
  for (const Owned& o : state.outputs)
    for (const Hash32& id : o.given_up)
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  // One spent or pending carrier is enough to drop a payment from the list, because one of its
  // inputs is then already taken.
  std::erase_if(ids, [&](const Hash32& id) {
    return std::any_of(state.outputs.begin(), state.outputs.end(),
                       [&](const Owned& o) { return carries(o, id) && (o.spent || o.pending); });
  });
  return ids;
}

Result<std::vector<std::size_t>, XmrSendError> required_inputs(const ScanState& state) {
  std::vector<std::size_t> req;
  for (const Hash32& id : given_up_payments(state)) {
    // One output can carry the marks of several payments. If the output chosen for the first also
    // carries the second's mark, the second needs no input of its own.
    if (std::any_of(req.begin(), req.end(), [&](std::size_t i) { return carries(state.outputs[i], id); })) continue;
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < state.outputs.size(); ++i) {
      const Owned& o = state.outputs[i];
      if (!carries(o, id) || !is_spendable_now(state, o)) continue;
      // The largest carrier adds most towards the amount; on a tie the earlier output stays.
      if (!best || o.amount > state.outputs[*best].amount) best = i;
    }
    // Without a spendable carrier the old payment and a new one could both confirm, so planning
    // stops here.
    if (!best) return fail(XmrSendError::of(XmrSendError::Kind::GivenUpUnspendable));
    req.push_back(*best);
  }
  if (req.size() > kMaxInputs) return fail(XmrSendError::of(XmrSendError::Kind::TooManyInputs));
  return req;
}

std::uint64_t fee_margin(const XmrFeeQuote& quote, std::size_t inputs) {
  unsigned __int128 weight = 3000 + static_cast<unsigned __int128>(1500) * inputs;
  const std::uint64_t mask = quote.fee_mask == 0 ? 1 : quote.fee_mask;
  // Rounded up to a multiple of the mask, in 128 bits because weight times rate can exceed 64. Two
  // inputs weigh 6,000; at rate 1 and mask 10,000 the fee is 10,000 and the margin 20,000, unless
  // kMaxFeeMargin is lower.
  const unsigned __int128 fee = (weight * quote.fee_per_weight + mask - 1) / mask * mask;
  const unsigned __int128 twice = 2 * fee;
  return twice >= kMaxFeeMargin ? kMaxFeeMargin : static_cast<std::uint64_t>(twice);
}

std::uint64_t amount_needed(std::uint64_t amount, const XmrFeeQuote& quote, std::size_t inputs) {
  return checked::sat_add(amount, fee_margin(quote, inputs));
}

// The field order is a storage format shared with read_stored_ring: key, amount, wallet output,
// count, offsets, real position, then key and commitment of each member. No length precedes the
// wallet output; the reader takes it as exactly 96 bytes.
Bytes write_stored_ring(const Owned& o, const OutputWithDecoys& ring) {
  Bytes b(o.key.begin(), o.key.end());
  put_u64(b, o.amount);
  b.insert(b.end(), ring.wallet_output.begin(), ring.wallet_output.end());
  put_varint(b, ring.offsets.size());
  for (std::uint64_t off : ring.offsets) put_varint(b, off);
  b.push_back(ring.real);
  for (const xmr_tx::RingMember& m : ring.ring) {
    b.insert(b.end(), m.key.begin(), m.key.end());
    b.insert(b.end(), m.commitment.begin(), m.commitment.end());
  }
  return b;
}

Result<StoredRing, std::string> read_stored_ring(ByteView record) {
  constexpr std::size_t kHead = 32 + 8 + 96;
  if (record.size() < kHead) return fail(std::string("truncated"));
  StoredRing s;
  std::memcpy(s.key.data(), record.data(), 32);
  for (int i = 0; i < 8; ++i) s.amount |= std::uint64_t{record[32 + i]} << (8 * i);
  s.ring.wallet_output.assign(record.begin() + 40, record.begin() + kHead);
  codec::Reader r(record.subspan(kHead));
  auto n = monero::read_varint(r);
  if (!n) return fail(std::string("truncated"));
  // Checked before the loops, so a damaged count can't drive them; the real position is a single
  // byte as well.
  if (*n > 255) return fail(std::string("invalid Decoys"));
  for (std::uint64_t k = 0; k < *n; ++k) {
    auto off = monero::read_varint(r);
    if (!off) return fail(std::string("truncated"));
    s.ring.offsets.push_back(*off);
  }
  ByteView one;
  if (!r.take(1, one)) return fail(std::string("truncated"));
  s.ring.real = one[0];
  for (std::uint64_t k = 0; k < *n; ++k) {
    ByteView key, commitment;
    if (!r.take(32, key) || !r.take(32, commitment)) return fail(std::string("truncated"));
    xmr_tx::RingMember m;
    std::memcpy(m.key.data(), key.data(), 32);
    std::memcpy(m.commitment.data(), commitment.data(), 32);
    // Both values must decode to curve points, so a damaged record fails here and not during
    // signing.
    if (!ed25519_field::decompress(m.key)) return fail(std::string("Decoys had invalid key in ring"));
    if (!ed25519_field::decompress(m.commitment)) return fail(std::string("Decoys had invalid commitment in ring"));
    s.ring.ring.push_back(m);
  }
  // Leftover bytes are refused too, and the member at the real position must carry the key from
  // the record's head.
  if (!r.at_end() || s.ring.offsets.empty() || s.ring.real >= s.ring.offsets.size() ||
      s.ring.ring[s.ring.real].key != s.key)
    return fail(std::string("invalid Decoys"));
  // Offsets after the first are distances from the member before, so a 0 would name the same
  // output twice. The first is an absolute number and may be 0.
  for (std::size_t k = 1; k < s.ring.offsets.size(); ++k)
    if (s.ring.offsets[k] == 0) return fail(std::string("invalid Decoys"));
  return s;
}

Result<XmrPaymentPlan, XmrSendError> build_payment(ScanState& state, const MoneroNodeSet& nodes,
                                                   const XmrViewPair& view, std::uint64_t amount,
                                                   const XmrFeeQuote& quote, const RandomSource& rng,
                                                   RunJoined run) {
  if (amount == 0) return fail(XmrSendError::of(XmrSendError::Kind::ZeroAmount));
  if (!scanned(state)) return fail(XmrSendError::nodes("not scanned yet"));
  const std::uint64_t last = state.next - 1;
  std::vector<std::size_t> candidates = spendable_indexes(state, 0, state.outputs.size());
  // Largest first keeps the number of inputs low; equal amounts keep their order in the state.
  std::stable_sort(candidates.begin(), candidates.end(), [&](std::size_t a, std::size_t b) {
    return state.outputs[a].amount > state.outputs[b].amount;
  });
  std::uint64_t spendable_total = 0;
  for (std::size_t i : candidates) spendable_total = checked::sat_add(spendable_total, state.outputs[i].amount);
  auto required = required_inputs(state);
  if (!required) return fail(required.error());
  XmrPaymentPlan plan;
  // Inputs that given-up payments call for go in first, whether or not the amount needs them.
  plan.input_indexes = *required;
  for (std::size_t i : plan.input_indexes) plan.input_total = checked::sat_add(plan.input_total, state.outputs[i].amount);
  std::size_t next_candidate = 0;
  // Each added input also raises the sum needed, so the target is worked out again on every round.
  // The loop ends when the target is met, the candidates run out or kMaxInputs is reached.
  while (plan.input_indexes.size() <= kMaxInputs - 1) {
    if (!plan.input_indexes.empty() &&
        plan.input_total >= amount_needed(amount, quote, plan.input_indexes.size()))
      break;
    while (next_candidate < candidates.size() &&
           std::find(plan.input_indexes.begin(), plan.input_indexes.end(), candidates[next_candidate]) !=
               plan.input_indexes.end())
      ++next_candidate;
    if (next_candidate == candidates.size()) break;
    const std::size_t pick = candidates[next_candidate++];
    plan.input_indexes.push_back(pick);
    plan.input_total = checked::sat_add(plan.input_total, state.outputs[pick].amount);
  }
  const std::uint64_t needed = amount_needed(amount, quote, std::max<std::size_t>(plan.input_indexes.size(), 1));
  if (plan.input_total < needed) {
    // The coins would suffice, but not within the input limit; otherwise the balance itself is too
    // small.
    if (spendable_total >= needed) return fail(XmrSendError::of(XmrSendError::Kind::TooManyInputs));
    return fail(XmrSendError::not_enough(needed, spendable_total));
  }
  auto pair = choose_decoy_nodes(nodes);
  if (!pair) return fail(pair.error());
  {
    auto ha = pair->a->height();
    std::optional<Result<std::uint64_t, XmrNodeError>> hb;
    if (pair->b) hb = pair->b->height();
    // A failed height request skips this check instead of failing the payment. With two operators
    // the lower height counts, so one that reports too high a chain can't block payments alone.
    if (ha && (!hb || *hb)) {
      const std::uint64_t node_height = hb ? std::min(*ha, **hb) : *ha;
      // With 1,000 as the last scanned height, a node height of 1,010 passes and 1,011 gives
      // Behind.
      if (checked::sat_add(last, 10) < node_height) return fail(XmrSendError::of(XmrSendError::Kind::Behind));
    }
  }
  for (std::size_t idx : plan.input_indexes) {
    Owned& o = state.outputs[idx];
    // A stored ring is used again as it is: two different rings around one output would narrow
    // down the real member to what they have in common.
    if (o.ring) {
      auto stored = read_stored_ring(*o.ring);
      if (!stored || stored->key != o.key || stored->amount != o.amount)
        return fail(XmrSendError::of(XmrSendError::Kind::RecordMismatch));
      plan.inputs.push_back(std::move(stored->ring));
      continue;
    }
    // An earlier try asked the nodes for outputs but left no ring. Asking again would show them a
    // second set around the same real output, so this needs a decision outside this function.
    if (o.ring_tries > 0) return fail(XmrSendError::of(XmrSendError::Kind::RingRetryNeeded));
    auto w = read_wallet_output(o.wallet_output);
    if (!w || w->global_index != o.global_index || w->amount != o.amount)
      return fail(XmrSendError::of(XmrSendError::Kind::RecordMismatch));
    auto d = xmr_tx::derivation(view.view, w->tx_public);
    if (!d) return fail(XmrSendError::of(XmrSendError::Kind::RecordMismatch));
    xmr_tx::Key32 s = xmr_tx::derivation_scalar(*d, w->index);
    // The record must give the output's own one-time key, or the nodes
    // would be asked for a ring around an output the wallet can't open.
    if (record_key(view, *w, s) != o.key) {
      // The scalar and the derivation come from the private view key, so they are wiped on this
      // path as well as after the mask is made.
      std::fill(s.begin(), s.end(), 0);
      std::fill(d->begin(), d->end(), 0);
      return fail(XmrSendError::of(XmrSendError::Kind::RecordMismatch));
    }
    const Secret mask(ByteView(xmr_tx::commitment_mask(s)));
    std::fill(s.begin(), s.end(), 0);
    std::fill(d->begin(), d->end(), 0);
    // Raised before the nodes are asked, so a failure after the outputs request leaves the count
    // above 0 and the next call stops at RingRetryNeeded.
    if (o.ring_tries < 255) ++o.ring_tries;
    XmrDecoySource source(pair->a, pair->b, last, run);
    source.attempt() = true;
    const monero_daemon_rpc::RealOutput real{o.global_index, o.key, &mask, o.amount};
    auto ring = monero_daemon_rpc::select_decoys(rng, source, last, kPaymentRing, real);
    if (!ring) {
      // A flag still set means that no outputs were requested, so the nodes learned nothing about
      // this output and the try is taken back.
      if (source.attempt().load() && o.ring_tries > 0) --o.ring_tries;
      return fail(send_error_of_decoys(ring.error()));
    }
    OutputWithDecoys with{o.wallet_output, ring->offsets, ring->real, ring->members};
    // Stored at once, so if a later input fails, the next build finds this ring and doesn't ask
    // again.
    o.ring = write_stored_ring(o, with);
    o.ring_tip = last;
    o.ring_tries = 0;
    plan.inputs.push_back(std::move(with));
  }
  return plan;
}

Result<XmrPaymentPlan, XmrSendError> prepare_payment(ScanState& state, const MoneroNodeSet& nodes,
                                                     const XmrViewPair& view, std::uint64_t amount,
                                                     monero_daemon_rpc::FeePriority priority,
                                                     const RandomSource& rng) {
  auto quote = query_nodes(nodes, priority);
  if (!quote) return fail(quote.error());
  auto plan = build_payment(state, nodes, view, amount, *quote, rng);
  if (!plan) return fail(plan.error());
  // build_payment doesn't fill in the amount and fee fields; sign_plan compares the one and signs
  // with the others.
  plan->amount = amount;
  plan->fee_per_weight = quote->fee_per_weight;
  plan->fee_mask = quote->fee_mask;
  plan->fee_capped = quote->fee_capped;
  return plan;
}

Result<SignedXmrPayment, XmrSendError> sign_plan(const MoneroKeys& keys, XmrPaymentPlan&& plan,
                                                 const XmrAddress& destination, std::uint64_t amount,
                                                 const RandomSource& rng) {
  // Moved out before the check, so a plan refused for its amount is used up too.
  const XmrPaymentPlan p = std::move(plan);
  // The inputs were chosen to cover this amount and its fee margin, so they can't be assumed to
  // cover another.
  if (amount != p.amount) return fail(XmrSendError::build("planned for another amount"));
  return sign_payment(keys, p.inputs, destination, amount, p.fee_per_weight, p.fee_mask, rng);
}

}  // namespace solvenby::xmr::send
