/*
 * Turns a payment request into a signed transaction, and recomputes the signed message of one that
 * was read back. The steps of a build depend on each other in order: the fee needs only sizes, the
 * change needs the fee, the range proof needs the change, and the ring signatures need the hash of
 * everything before them. The same writers produce the trial bytes that set the fee and the final
 * bytes, so both have one layout. message_of serves both building and reading, which keeps the two
 * messages equal.
 */
#include "xmr_tx/monero_build.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "common/keccak.h"
#include "xmr_tx/bulletproof_plus.h"
#include "xmr_tx/group.h"
#include "xmr_tx/monero_scan.h"

namespace solvenby::xmr_tx {
namespace {

using namespace group;

// Seven bits at a time, lowest first, with the top bit set on all bytes but the last: 300 becomes
// 0xAC 0x02.
void varint(Bytes& b, std::uint64_t v) {
  while (v >= 0x80) {
    b.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  b.push_back(static_cast<std::uint8_t>(v));
}
void key(Bytes& b, const Key32& k) { b.insert(b.end(), k.begin(), k.end()); }

// Reads 32 bytes without looking at the size, so the caller must have checked it; build_payment
// does so for each input before the first call.
Key32 key_of(const Secret& s) {
  Key32 k{};
  std::memcpy(k.data(), s.data(), 32);
  return k;
}

// Wipes the listed working copies when the build ends, on every path.
struct Wiper {
  // Raw pointers, so the keys must neither move nor die before this object does.
  std::vector<Key32*> keys;
  ~Wiper() {
    for (Key32* k : keys) sodium_memzero(k->data(), 32);
  }
};

// Filled in two stages: the key, tag, mask and pad before the fee is known, the amount after it.
struct OutputPlan {
  Key32 key{};
  std::uint8_t view_tag = 0;
  Key32 mask{};
  std::array<std::uint8_t, 8> pad{};
  std::uint64_t amount = 0;
};

// The parts of a transaction as written: prefix, RingCT base, proofs.
struct Parts {
  Bytes prefix, base, prunable;
};

Bytes write_prefix(const std::vector<const SpendInput*>& ins, const std::vector<Key32>& images,
                   const OutputPlan (&outs)[2], const Bytes& extra) {
  Bytes p;
  varint(p, 2);
  varint(p, 0);
  varint(p, ins.size());
  // The amount 0 marks a RingCT input, whose value is hidden. images[k] must belong to ins[k], so
  // both lists come in the same sorted order.
  for (std::size_t k = 0; k < ins.size(); ++k) {
    p.push_back(0x02);
    varint(p, 0);
    varint(p, ins[k]->offsets.size());
    for (std::uint64_t o : ins[k]->offsets) varint(p, o);
    key(p, images[k]);
  }
  varint(p, 2);
  for (const OutputPlan& o : outs) {
    varint(p, 0);
    p.push_back(0x03);
    key(p, o.key);
    p.push_back(o.view_tag);
  }
  varint(p, extra.size());
  p.insert(p.end(), extra.begin(), extra.end());
  return p;
}

Bytes write_base(std::uint64_t fee, const OutputPlan (&outs)[2], const Key32 (&commitments)[2]) {
  Bytes b;
  b.push_back(static_cast<std::uint8_t>(RctType::BulletproofPlus));
  varint(b, fee);
  // Each amount takes eight bytes whatever its value, low byte first, so the length of the base
  // varies only with the fee's varint.
  for (const OutputPlan& o : outs)
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(o.pad[i] ^ (o.amount >> (8 * i))));
  for (const Key32& c : commitments) key(b, c);
  return b;
}

// The proof's keys as the signing message hashes them.
Bytes proof_keys(const BulletproofPlus& p) {
  Bytes b;
  // The same keys in the same order as write_prunable puts them, but without the counts;
  // signing_message relies on this when it copies them out of the written bytes.
  for (const Key32* k : {&p.a, &p.a1, &p.b, &p.r1, &p.s1, &p.d1}) key(b, *k);
  for (const Key32& k : p.l) key(b, k);
  for (const Key32& k : p.r) key(b, k);
  return b;
}

Bytes write_prunable(const BulletproofPlus& p, const std::vector<Clsag>& sigs,
                     const std::vector<Key32>& pseudo) {
  Bytes b;
  varint(b, 1);
  for (const Key32* k : {&p.a, &p.a1, &p.b, &p.r1, &p.s1, &p.d1}) key(b, *k);
  varint(b, p.l.size());
  for (const Key32& k : p.l) key(b, k);
  varint(b, p.r.size());
  for (const Key32& k : p.r) key(b, k);
  // The responses carry no count, since a reader knows their number from the ring size in the
  // prefix.
  for (const Clsag& s : sigs) {
    for (const Key32& k : s.s) key(b, k);
    key(b, s.c1);
    key(b, s.d);
  }
  for (const Key32& k : pseudo) key(b, k);
  return b;
}

Hash32 message_of(ByteView prefix, ByteView base, ByteView proof_key_bytes) {
  Bytes all;
  const Hash32 a = keccak::keccak256(prefix), b = keccak::keccak256(base), c = keccak::keccak256(proof_key_bytes);
  key(all, a);
  key(all, b);
  key(all, c);
  return keccak::keccak256(all);
}

BuildFailure invalid(std::string text) { return {BuildFailure::Kind::Invalid, std::move(text)}; }

}  // namespace

std::optional<std::uint64_t> fee_for_weight(std::uint64_t weight, std::uint64_t fee_per_weight,
                                            std::uint64_t fee_mask) {
  if (fee_mask == 0) return std::nullopt;
  // Both the product and the rounding term fit in 128 bits, even for the largest arguments.
  const unsigned __int128 raw = static_cast<unsigned __int128>(weight) * fee_per_weight;
  // With weight 1,500, rate 23 and mask 10,000, the raw fee 34,500 becomes 40,000; an exact
  // multiple stays as it is.
  const unsigned __int128 rounded = (raw + fee_mask - 1) / fee_mask * fee_mask;
  if (rounded > UINT64_MAX) return std::nullopt;
  return static_cast<std::uint64_t>(rounded);
}

// The checks on the request and its inputs come before the first random draw, so a malformed
// request fails without using the source.
Result<BuiltPayment, BuildFailure> build_payment(const PaymentRequest& req, const RandomSource& rng) {
  const std::string rng_failed = "the random source failed";
  if (req.inputs.empty() || req.inputs.size() > kMaxInputs)
    return fail(invalid("a payment spends 1 to 16 outputs"));
  if (req.amount == 0) return fail(invalid("the amount is zero"));
  if (req.change_view == nullptr || req.change_view->size() != 32 || !is_canonical_scalar(req.change_view->view()))
    return fail(invalid("the wallet's view key is not a scalar"));
  if (req.fee_per_weight == 0 || req.fee_mask == 0) return fail(invalid("no fee rate"));
  if (!is_point(req.payee.spend_public) || !is_point(req.payee.view_public) ||
      !is_point(req.change_spend_public))
    return fail(invalid("an address key is not a point"));

  Ops ops;
  std::uint64_t total = 0;
  std::vector<Key32> images(req.inputs.size());
  for (std::size_t k = 0; k < req.inputs.size(); ++k) {
    const SpendInput& in = req.inputs[k];
    if (in.ring.empty() || in.ring.size() != in.offsets.size() || in.real >= in.ring.size())
      return fail(invalid("an input's ring is malformed"));
    if (in.secret.size() != 32 || in.mask.size() != 32 || !is_canonical_scalar(in.secret.view()) ||
        !is_canonical_scalar(in.mask.view()))
      return fail(invalid("an input's secret is not a scalar"));
    if (__builtin_add_overflow(total, in.amount, &total)) return fail(invalid("the inputs' sum overflows"));
    Key32 x = key_of(in.secret);
    // Ties the secret to the ring member it claims to open, before any key image is made from it.
    const bool opens = ops.mul_base(x) == in.ring[in.real].key;
    sodium_memzero(x.data(), 32);
    if (!opens) return fail(invalid("an input's one-time key does not open its output"));
    auto image = key_image(in.secret, in.ring[in.real].key);
    if (!image) return fail(invalid("an input's key image cannot be made"));
    images[k] = *image;
  }
  // Inputs in descending order of their key images.
  std::vector<std::size_t> order(req.inputs.size());
  // Indices are sorted rather than the images, so that images keeps the request's order for the
  // result.
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::memcmp(images[a].data(), images[b].data(), 32) > 0;
  });
  // Sorting puts equal images side by side, so comparing neighbours finds every duplicate.
  for (std::size_t k = 1; k < order.size(); ++k)
    if (images[order[k]] == images[order[k - 1]]) return fail(invalid("two inputs spend the same output"));
  std::vector<const SpendInput*> ins;
  std::vector<Key32> sorted_images;
  for (std::size_t k : order) {
    ins.push_back(&req.inputs[k]);
    sorted_images.push_back(images[k]);
  }

  // Every secret working copy is declared before the wiper, so it outlives
  // it, and wiped on every path.
  Key32 r{}, payee_d{}, change_d{}, left{};
  OutputPlan outs[2];
  Key32 shared[2];
  std::vector<Key32> pseudo_masks(ins.size());
  Wiper wipe{{&r, &payee_d, &change_d, &left, &shared[0], &shared[1], &outs[0].mask, &outs[1].mask}};
  // The wiper points into the vector's elements, so pseudo_masks must not be resized from here on.
  for (Key32& k : pseudo_masks) wipe.keys.push_back(&k);
  {
    auto drawn = random_scalar(rng);
    if (!drawn) return fail(invalid(rng_failed));
    r = *drawn;
    sodium_memzero(drawn->data(), 32);
  }
  const Key32 tx_public = req.payee.subaddress ? ops.mul(r, req.payee.spend_public) : ops.mul_base(r);
  // The payee reaches the same point as 8 times its view secret times R. That holds for a
  // subaddress too, because there both R and the view key are multiples of the spend key.
  payee_d = ops.mul(sc_of(8), ops.mul(r, req.payee.view_public));
  {
    // Made from the view secret and R, not from r and the wallet's view key: with a subaddress
    // payee R is not r*G, and the two would differ.
    auto d = derivation(*req.change_view, tx_public);
    if (!ops.ok() || !d) return fail(invalid("the transaction key cannot be made"));
    change_d = *d;
    sodium_memzero(d->data(), 32);
  }

  Key32 order_bit{};
  if (!rng.fill(std::span<std::uint8_t>(order_bit.data(), 1))) return fail(invalid(rng_failed));
  // One random bit picks the payee's place. It must be settled before the loop, because the output
  // index is hashed into each output's secrets.
  const std::size_t payee_at = order_bit[0] & 1;
  for (std::size_t i = 0; i < 2; ++i) {
    const bool payee = i == payee_at;
    const Key32& d = payee ? payee_d : change_d;
    shared[i] = derivation_scalar(d, i);
    outs[i].key = ops.add(ops.mul_base(shared[i]), payee ? req.payee.spend_public : req.change_spend_public);
    outs[i].view_tag = view_tag(d, i);
    outs[i].mask = commitment_mask(shared[i]);
    outs[i].pad = amount_pad(shared[i]);
  }

  Bytes extra;
  extra.push_back(0x01);
  key(extra, tx_public);
  {
    Bytes in;
    key(in, payee_d);
    in.push_back(0x8d);
    Key32 h = keccak::keccak256(in);
    sodium_memzero(in.data(), in.size());
    // A missing id is encrypted as zeros, so the field has the same length and form with or
    // without one.
    const std::array<std::uint8_t, 8> pid = req.payee.payment_id.value_or(std::array<std::uint8_t, 8>{});
    // The length 9 covers the marker byte and the eight id bytes that follow.
    extra.insert(extra.end(), {0x02, 0x09, 0x01});
    for (int i = 0; i < 8; ++i) extra.push_back(static_cast<std::uint8_t>(pid[i] ^ h[i]));
    sodium_memzero(h.data(), 32);
  }

  // The fee: write the transaction with proofs of the right size until its
  // size settles.
  std::uint64_t fee = 0, weight = 0;
  {
    BulletproofPlus shape;
    // Two outputs of 64 bits make 128 = 2^7 values, and the proof halves them each round, hence
    // seven L and seven R.
    shape.l.resize(7);
    shape.r.resize(7);
    std::vector<Clsag> sigs;
    for (const SpendInput* in : ins) sigs.push_back({std::vector<Key32>(in->ring.size()), {}, {}});
    const std::vector<Key32> pseudo(ins.size());
    const Key32 commitments[2]{};
    const Bytes prefix = write_prefix(ins, sorted_images, outs, extra);
    // Everything outside the base has a size that does not depend on the fee, so it is measured
    // once.
    const std::size_t rest = write_prunable(shape, sigs, pseudo).size() + prefix.size();
    bool settled = false;
    // The fee is part of the bytes it pays for. It starts at 0, one byte long; a first result of
    // 40,000 takes three, so the weight grows by 2 and the fee is computed again. The loop ends
    // when a fee repeats, and weight then belongs to exactly that fee.
    for (int round = 0; round < 8 && !settled; ++round) {
      weight = rest + write_base(fee, outs, commitments).size();
      auto f = fee_for_weight(weight, req.fee_per_weight, req.fee_mask);
      if (!f) return fail(invalid("the fee overflows"));
      settled = *f == fee;
      fee = *f;
    }
    if (!settled) return fail(invalid("the fee does not settle"));
  }
  // The first test keeps the unsigned subtraction from wrapping. An exact match is accepted and
  // gives a change output of amount 0.
  if (total < req.amount || total - req.amount < fee)
    return fail(BuildFailure{BuildFailure::Kind::NotCovered, "the inputs do not cover the amount and the fee"});
  const std::uint64_t change = total - req.amount - fee;
  outs[payee_at].amount = req.amount;
  outs[1 - payee_at].amount = change;

  Secret masks(64);
  // The masks must stand in the order of the amounts handed to the prover, which is the order of
  // the outputs.
  std::memcpy(masks.data(), outs[0].mask.data(), 32);
  std::memcpy(masks.data() + 32, outs[1].mask.data(), 32);
  auto proof = bulletproof_plus_prove({outs[0].amount, outs[1].amount}, masks, rng);
  if (!proof) return fail(invalid(proof.error()));
  Key32 commitments[2];
  // The proof holds its commitments divided by 8, while the base carries the full points.
  for (std::size_t i = 0; i < 2; ++i) commitments[i] = ops.mul(sc_of(8), proof->v[i]);

  // Pseudo-outputs: random masks, the last making the sums meet.
  std::vector<Key32> pseudo(ins.size());
  // With output masks 5 and 9 and three inputs drawing 4 and 3, the last gets 7, so both sides
  // total 14. The G parts then cancel, and the pseudo-outputs exceed the outputs by fee*H alone. A
  // single input draws nothing and takes the whole sum.
  left = sc_add(outs[0].mask, outs[1].mask);
  for (std::size_t k = 0; k < ins.size(); ++k) {
    if (k + 1 < ins.size()) {
      auto a = random_scalar(rng);
      if (!a) return fail(invalid(rng_failed));
      pseudo_masks[k] = *a;
      left = sc_sub(left, *a);
    } else {
      pseudo_masks[k] = left;
    }
    pseudo[k] = ops.add(ops.mul_base(pseudo_masks[k]), ops.mul(sc_of(ins[k]->amount), commitment_base()));
  }
  if (!ops.ok()) return fail(invalid("a commitment cannot be made"));

  Parts parts;
  parts.prefix = write_prefix(ins, sorted_images, outs, extra);
  parts.base = write_base(fee, outs, commitments);
  // Covers the prefix, the base and the proof's keys, so none of them may change once signing
  // starts.
  const Hash32 message = message_of(parts.prefix, parts.base, proof_keys(*proof));
  std::vector<Clsag> sigs;
  for (std::size_t k = 0; k < ins.size(); ++k) {
    // The ring's commitment and the pseudo-output hide the same amount, so their difference has no
    // H part and is z*G, which clsag_sign requires.
    Key32 z = sc_sub(key_of(ins[k]->mask), pseudo_masks[k]);
    Secret zs{ByteView(z)};
    sodium_memzero(z.data(), 32);
    auto sig = clsag_sign(message, ins[k]->ring, pseudo[k], ins[k]->real, ins[k]->secret, zs, rng);
    if (!sig) return fail(invalid(sig.error()));
    sigs.push_back(std::move(*sig));
  }
  parts.prunable = write_prunable(*proof, sigs, pseudo);

  BuiltPayment out;
  out.blob = parts.prefix;
  out.blob.insert(out.blob.end(), parts.base.begin(), parts.base.end());
  out.blob.insert(out.blob.end(), parts.prunable.begin(), parts.prunable.end());
  // The fee was set from trial proofs; a real proof or signature of another length would make it
  // wrong, so the build is refused.
  if (out.blob.size() != weight) return fail(invalid("the transaction's size differs from its fee's"));
  {
    // Unlike the signed message, the third hash covers the whole prunable part, signatures and
    // pseudo-outputs included, so it can be taken only after signing.
    Bytes h;
    key(h, keccak::keccak256(parts.prefix));
    key(h, keccak::keccak256(parts.base));
    key(h, keccak::keccak256(parts.prunable));
    out.hash = keccak::keccak256(h);
  }
  out.key_images = images;
  out.fee = fee;
  out.change = change;
  out.weight = weight;
  return out;
}

std::optional<Hash32> signing_message(const Transaction& tx) {
  if (tx.version() != 2 || tx.rct_type != RctType::BulletproofPlus || tx.pruned) return std::nullopt;
  const ByteView p = tx.prunable_bytes();
  // One proof: a count of 1, six keys, then L and R with their counts.
  if (p.size() < 1 + 6 * 32 + 2 || p[0] != 1) return std::nullopt;
  // The counts of L and R are left out of the copied keys, to match proof_keys.
  Bytes keys(p.begin() + 1, p.begin() + 1 + 6 * 32);
  std::size_t at = 1 + 6 * 32;
  for (int v = 0; v < 2; ++v) {
    // Only a one-byte count is accepted, so n is at most 127.
    if (at >= p.size() || p[at] >= 0x80) return std::nullopt;
    const std::size_t n = p[at++];
    // Subtracting at, which never passes the size here, avoids an overflow that adding to it might
    // cause. The signatures after R are not read.
    if (p.size() - at < 32 * n) return std::nullopt;
    keys.insert(keys.end(), p.begin() + static_cast<std::ptrdiff_t>(at), p.begin() + static_cast<std::ptrdiff_t>(at + 32 * n));
    at += 32 * n;
  }
  return message_of(tx.prefix_bytes(), tx.base_bytes(), keys);
}

}  // namespace solvenby::xmr_tx
