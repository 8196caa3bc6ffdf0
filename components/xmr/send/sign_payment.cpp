/*
 * Rebuilds the one-time secret and commitment mask of each input from the wallet's keys and the
 * output's record, then hands them with the rings to the transaction builder. The records are
 * parsed at fixed offsets, and every input must pass before anything is built. Secrets pass
 * through plain arrays on the way, so each normal pass of the loop ends by wiping them.
 */
#include "xmr/send/sign_payment.h"

#include <sodium.h>

#include <cstring>

#include "xmr_tx/group.h"
#include "xmr_tx/monero_build.h"
#include "xmr_tx/monero_scan.h"

namespace solvenby::xmr::send {
namespace {

// Reads little-endian, so the bytes 01 02 followed by six zeros give 513. The caller must make
// sure that eight bytes exist at the offset.
std::uint64_t u64_at(ByteView b, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= std::uint64_t{b[at + i]} << (8 * i);
  return v;
}

}  // namespace

std::optional<WalletOutput> read_wallet_output(ByteView record) {
  // This exact size (96) is what makes the fixed offsets below valid without further checks.
  if (record.size() != 32 + 32 + 4 * 8) return std::nullopt;
  WalletOutput w;
  std::memcpy(w.tx_public.data(), record.data(), 32);
  std::memcpy(w.tx.data(), record.data() + 32, 32);
  w.index = u64_at(record, 64);
  w.global_index = u64_at(record, 72);
  w.amount = u64_at(record, 80);
  // One number holds both subaddress indexes, major in the high half: 0x0000000100000002 gives
  // major 1, minor 2.
  const std::uint64_t sub = u64_at(record, 88);
  w.major = static_cast<std::uint32_t>(sub >> 32);
  w.minor = static_cast<std::uint32_t>(sub);
  return w;
}

Result<SignedXmrPayment, XmrSendError> sign_payment(const MoneroKeys& keys,
                                                    const std::vector<OutputWithDecoys>& inputs,
                                                    const XmrAddress& destination, std::uint64_t amount,
                                                    std::uint64_t fee_per_weight, std::uint64_t fee_mask,
                                                    const RandomSource& rng) {
  using xmr_tx::Key32;
  if (amount == 0) return fail(XmrSendError::of(XmrSendError::Kind::ZeroAmount));
  auto pair = view_pair_from_keys(keys);
  // The length is tested before the scalar check, and the 32-byte copy of the spend key in the
  // loop relies on it.
  if (!pair || keys.spend.size() != 32 || !xmr_tx::is_canonical_scalar(keys.spend.view()))
    return fail(XmrSendError::of(XmrSendError::Kind::RecordMismatch));
  xmr_tx::PaymentRequest req;
  for (const OutputWithDecoys& in : inputs) {
    auto w = read_wallet_output(in.wallet_output);
    // The real place is an index into the ring, so an empty ring is refused as well.
    if (!w || in.real >= in.ring.size()) return fail(XmrSendError::of(XmrSendError::Kind::RecordMismatch));
    auto d = xmr_tx::derivation(pair->view, w->tx_public);
    if (!d) return fail(XmrSendError::of(XmrSendError::Kind::RecordMismatch));
    Key32 s = xmr_tx::derivation_scalar(*d, w->index);
    Key32 b{};
    std::memcpy(b.data(), keys.spend.data(), 32);
    Key32 x = xmr_tx::group::sc_add(b, s);
    // Index (0, 0) is the primary address, whose outputs need no subaddress term; adding one would
    // give the wrong key.
    if (w->major != 0 || w->minor != 0) {
      const Secret m = xmr_tx::subaddress_secret(pair->view, w->major, w->minor);
      Key32 mk{};
      std::memcpy(mk.data(), m.data(), 32);
      x = xmr_tx::group::sc_add(x, mk);
      // Unlike the Secret it was copied from, this array doesn't wipe itself.
      sodium_memzero(mk.data(), 32);
    }
    xmr_tx::SpendInput si;
    si.offsets = in.offsets;
    si.ring = in.ring;
    si.real = in.real;
    si.secret = Secret(ByteView(x));
    // Derived from the same scalar as the key, so it has to come before the wipe below.
    Key32 mask = xmr_tx::commitment_mask(s);
    si.mask = Secret(ByteView(mask));
    si.amount = w->amount;
    // The request already has its own Secret copies of the key and mask; the working arrays,
    // including the shared derivation, are cleared.
    for (Key32* k : {&s, &b, &x, &mask, &*d}) sodium_memzero(k->data(), 32);
    req.inputs.push_back(std::move(si));
  }
  req.payee.spend_public = destination.spend_public;
  req.payee.view_public = destination.view_public;
  // For a featured address the lowest flag bit decides: flags 1 and 3 count as a subaddress, 2 and
  // 4 don't.
  req.payee.subaddress = destination.kind == XmrAddressKind::Subaddress ||
                         (destination.kind == XmrAddressKind::Featured && (destination.featured_flags & 1));
  req.payee.payment_id = destination.payment_id;
  req.amount = amount;
  req.change_spend_public = pair->spend_public;
  // Points into the local pair, which must therefore outlive the build call.
  req.change_view = &pair->view;
  req.fee_per_weight = fee_per_weight;
  req.fee_mask = fee_mask;
  auto built = xmr_tx::build_payment(req, rng);
  // One cause is told apart by the builder's exact wording; if that wording changes, the case
  // falls through to Build.
  if (!built) {
    if (built.error().kind == xmr_tx::BuildFailure::Kind::NotCovered)
      return fail(XmrSendError::of(XmrSendError::Kind::NotCovered));
    // A one-time key that does not open its ring member: the wallet's
    // record is not the output it names.
    if (built.error().text == "an input's one-time key does not open its output")
      return fail(XmrSendError::of(XmrSendError::Kind::RecordMismatch));
    return fail(XmrSendError::build(built.error().text));
  }
  // The fee is read from the built transaction, so the ceiling is checked last and a costlier one
  // is dropped unreturned. A fee of exactly 10,000,000,000 piconero passes.
  if (built->fee > kMaxPaymentFee) return fail(XmrSendError::fee_too_high(built->fee));
  SignedXmrPayment out;
  out.transaction = std::move(built->blob);
  out.key_images = std::move(built->key_images);
  out.tx_id = built->hash;
  out.fee = built->fee;
  return out;
}

}  // namespace solvenby::xmr::send
