/*
 * Builds and checks one proof that up to 16 amounts each fit in 64 bits. Both directions first let
 * setup derive y, z and the weights from the commitments and the point a, then feed the transcript
 * in the same order: l and r per round, then a1 and b. The prover halves its secret vectors and
 * the generators until one element is left, while the verifier halves the generators alone and
 * corrects a running point with l and r. A hashing order changed on one side makes the challenges
 * differ and the check fail.
 */
#include "xmr_tx/bulletproof_plus.h"

#include <sodium.h>

#include <cstring>
#include <string_view>

#include "common/keccak.h"
#include "xmr_tx/group.h"
#include "xmr_tx/monero_scan.h"

namespace solvenby::xmr_tx {
namespace {

using namespace group;

constexpr std::size_t kBits = 64;
constexpr std::size_t kMaxMN = kBits * kMaxProofAmounts;

void append(Bytes& b, const Key32& k) { b.insert(b.end(), k.begin(), k.end()); }

// The index goes in as a varint, seven bits at a time, low bits first, with the top bit set on all
// but the last byte: 300 becomes 0xAC 0x02. Indices here run from 0 to 2047, so that is one or two
// bytes.
Key32 exponent(std::uint64_t idx) {
  Bytes b;
  append(b, commitment_base());
  constexpr std::string_view salt = "bulletproof_plus";
  b.insert(b.end(), salt.begin(), salt.end());
  while (idx >= 0x80) {
    b.push_back(static_cast<std::uint8_t>(idx | 0x80));
    idx >>= 7;
  }
  b.push_back(static_cast<std::uint8_t>(idx));
  return hash_to_point(keccak::keccak256(b));
}

struct Generators {
  std::vector<Key32> g, h;
};
// Built on first use; the language runs the initializer once even when several threads arrive
// together. It covers the largest proof, 64 * 16 = 1024 pairs, and smaller proofs use a prefix of
// both tables.
const Generators& generators() {
  static const Generators gens = [] {
    Generators x;
    x.g.resize(kMaxMN);
    x.h.resize(kMaxMN);
    for (std::size_t i = 0; i < kMaxMN; ++i) {
      x.h[i] = exponent(2 * i);
      x.g[i] = exponent(2 * i + 1);
    }
    return x;
  }();
  return gens;
}

const Key32& initial_transcript() {
  static const Key32 t = [] {
    constexpr std::string_view domain = "bulletproof_plus_transcript";
    const Key32 k = keccak::keccak256(
        ByteView(reinterpret_cast<const std::uint8_t*>(domain.data()), domain.size()));
    return hash_to_point(k);
  }();
  return t;
}

Key32 transcript_update(const Key32& t, std::initializer_list<const Key32*> parts) {
  Bytes b;
  append(b, t);
  for (const Key32* p : parts) append(b, *p);
  return hash_to_scalar(b);
}

Key32 hash_keys(const std::vector<Key32>& keys) {
  Bytes b;
  for (const Key32& k : keys) append(b, k);
  return hash_to_scalar(b);
}

// sum a[i] b[i] y^(i+1)
Key32 weighted_inner(std::span<const Key32> a, std::span<const Key32> b, const Key32& y) {
  // The power starts at y, not at 1: a = {2, 3}, b = {4, 5} and y = 10 give 8 * 10 + 15 * 100 =
  // 1580. b needs at least as many entries as a.
  Key32 acc{}, yp = y;
  for (std::size_t i = 0; i < a.size(); ++i) {
    acc = sc_add(acc, sc_mul(sc_mul(a[i], b[i]), yp));
    yp = sc_mul(yp, y);
  }
  return acc;
}

struct Setup {
  std::size_t m = 0, mn = 0, rounds = 0;
  Key32 y{}, z{}, transcript{};
  std::vector<Key32> d;        // z^(2(j+1)) 2^i
  std::vector<Key32> y_pow;    // y^0 .. y^(MN+1)
};

bool setup(Setup& s, const std::vector<Key32>& v, const Key32& a) {
  // Three commitments pad to m = 4, which gives mn = 256 and 8 rounds. Both callers cap the count
  // at 16 beforehand, since a larger mn would run past the generator tables.
  s.m = 1;
  while (s.m < v.size()) s.m *= 2;
  s.mn = s.m * kBits;
  s.rounds = 0;
  for (std::size_t k = s.mn; k > 1; k /= 2) ++s.rounds;
  const Key32 hv = hash_keys(v);
  s.transcript = transcript_update(initial_transcript(), {&hv});
  // y depends on the commitments and on a, z on y alone, and z then becomes the transcript the
  // rounds continue from. A zero y is refused because it is inverted later.
  s.y = transcript_update(s.transcript, {&a});
  if (sc_is_zero(s.y)) return false;
  s.z = hash_to_scalar(ByteView(s.y));
  if (sc_is_zero(s.z)) return false;
  s.transcript = s.z;
  const Key32 z2 = sc_mul(s.z, s.z);
  s.d.resize(s.mn);
  for (std::size_t j = 0; j < s.m; ++j)
    for (std::size_t i = 0; i < kBits; ++i) {
      const std::size_t k = j * kBits + i;
      // A block starts at z^2 times the start of the block before it and doubles from there: d[0]
      // = z^2, d[1] = 2 z^2, d[64] = z^4, d[65] = 2 z^4. Padding blocks are filled too.
      if (i == 0) s.d[k] = j == 0 ? z2 : sc_mul(s.d[k - kBits], z2);
      else s.d[k] = sc_add(s.d[k - 1], s.d[k - 1]);
    }
  s.y_pow.resize(s.mn + 2);
  s.y_pow[0] = sc_one();
  for (std::size_t i = 1; i < s.y_pow.size(); ++i) s.y_pow[i] = sc_mul(s.y_pow[i - 1], s.y);
  return true;
}

// Folds a generator vector in place: p[i] = x p[i] + w p[n' + i].
void fold(Ops& ops, std::vector<Key32>& p, const Key32& x, const Key32& w) {
  const std::size_t h = p.size() / 2;
  for (std::size_t i = 0; i < h; ++i) p[i] = ops.add(ops.mul(x, p[i]), ops.mul(w, p[h + i]));
  p.resize(h);
}

void wipe(std::vector<Key32>& v) {
  for (Key32& k : v) sodium_memzero(k.data(), 32);
}

}  // namespace

Result<BulletproofPlus, std::string> bulletproof_plus_prove(const std::vector<std::uint64_t>& amounts,
                                                            const Secret& masks,
                                                            const RandomSource& rng) {
  if (amounts.empty() || amounts.size() > kMaxProofAmounts)
    return fail(std::string("a range proof takes 1 to 16 amounts"));
  if (masks.size() != 32 * amounts.size()) return fail(std::string("one mask is needed per amount"));
  for (std::size_t j = 0; j < amounts.size(); ++j)
    if (!is_canonical_scalar(masks.view().subspan(32 * j, 32)))
      return fail(std::string("a commitment mask is not a scalar"));
  const Generators& gens = generators();
  Ops ops;
  auto gamma = [&](std::size_t j) {
    Key32 k;
    std::memcpy(k.data(), masks.data() + 32 * j, 32);
    return k;
  };
  auto draw = [&](Key32& out) {
    auto s = random_scalar(rng);
    if (!s) return false;
    out = *s;
    return true;
  };
  const std::string rng_failed = "the random source failed";

  BulletproofPlus proof;
  for (std::size_t j = 0; j < amounts.size(); ++j) {
    Key32 g8 = sc_mul(gamma(j), inv_eight());
    proof.v.push_back(ops.add(ops.mul_base(g8), ops.mul(sc_mul(sc_of(amounts[j]), inv_eight()), commitment_base())));
    sodium_memzero(g8.data(), 32);
  }
  std::size_t m = 1;
  while (m < amounts.size()) m *= 2;
  const std::size_t mn = m * kBits;
  // The bit vectors and their folded forms are secret: declared before the
  // wiper below, so they outlive it.
  std::vector<Key32> al(mn), ar(mn), ap(mn), bp(mn);
  const Key32 minus_one = sc_neg(sc_one());
  // ar is al - 1 in every position, so one of the two is zero at each bit. Amount 5 gives al = 1,
  // 0, 1, 0, ... and ar = 0, -1, 0, -1, .... Blocks past the last amount count as amount 0, with
  // al 0 and ar -1 throughout.
  for (std::size_t j = 0; j < m; ++j)
    for (std::size_t i = 0; i < kBits; ++i) {
      const bool bit = j < amounts.size() && ((amounts[j] >> i) & 1);
      al[j * kBits + i] = bit ? sc_one() : sc_zero();
      ar[j * kBits + i] = bit ? sc_zero() : minus_one;
    }
  // The destructor clears the vectors and scalars on every return, early failures included. It
  // points at the vectors themselves, so they may be resized, but it reaches just the elements
  // they still hold at that moment.
  struct Secrets {
    std::vector<Key32>* vs[4];
    Key32 alpha{}, alpha1{}, r{}, s{}, d{}, eta{}, dl{}, dr{};
    ~Secrets() {
      for (auto* v : vs)
        if (v) wipe(*v);
      for (Key32* k : {&alpha, &alpha1, &r, &s, &d, &eta, &dl, &dr}) sodium_memzero(k->data(), 32);
    }
  } sec{{&al, &ar, &ap, &bp}};

  if (!draw(sec.alpha)) return fail(rng_failed);
  {
    Key32 acc = ops.add(ops.multi(std::span(al), std::span(gens.g).first(mn)),
                        ops.multi(std::span(ar), std::span(gens.h).first(mn)));
    acc = ops.add(acc, ops.mul_base(sec.alpha));
    proof.a = ops.mul(inv_eight(), acc);
  }
  Setup st;
  if (!setup(st, proof.v, proof.a)) return fail(std::string("a transcript challenge was zero"));

  // a_L - z, a_R + z + d y^(MN - i)
  for (std::size_t i = 0; i < mn; ++i) {
    ap[i] = sc_sub(al[i], st.z);
    bp[i] = sc_add(sc_add(ar[i], st.z), sc_mul(st.d[i], st.y_pow[mn - i]));
  }
  // Tracks the blinding of the point the rounds work on: alpha plus each mask times z^(2(j+1))
  // y^(MN+1), the weights the verifier puts on 8 V[j]. Padding amounts have no commitment and add
  // nothing.
  sec.alpha1 = sec.alpha;
  {
    Key32 zp = sc_one();
    const Key32 z2 = sc_mul(st.z, st.z);
    for (std::size_t j = 0; j < amounts.size(); ++j) {
      zp = sc_mul(zp, z2);
      Key32 gj = gamma(j);
      sec.alpha1 = sc_muladd(sc_mul(st.y_pow[mn + 1], zp), gj, sec.alpha1);
      sodium_memzero(gj.data(), 32);
    }
  }

  std::vector<Key32> gp(gens.g.begin(), gens.g.begin() + static_cast<std::ptrdiff_t>(mn));
  std::vector<Key32> hp(gens.h.begin(), gens.h.begin() + static_cast<std::ptrdiff_t>(mn));
  const Key32 y_inv = sc_inv(st.y);
  std::vector<Key32> y_inv_pow(mn + 1);
  y_inv_pow[0] = sc_one();
  for (std::size_t i = 1; i <= mn; ++i) y_inv_pow[i] = sc_mul(y_inv_pow[i - 1], y_inv);

  std::size_t n = mn;
  // One amount takes n through 32, 16, 8, 4, 2, 1, so it yields six pairs of l and r.
  while (n > 1) {
    n /= 2;
    const std::span<const Key32> a_lo(ap.data(), n), a_hi(ap.data() + n, n);
    const std::span<const Key32> b_lo(bp.data(), n), b_hi(bp.data() + n, n);
    // The cross terms need the unfolded halves, and the spans look straight into ap and bp, so
    // they must be used before the folding below.
    const Key32 cl = weighted_inner(a_lo, b_hi, st.y);
    std::vector<Key32> a_hi_y(n);
    for (std::size_t i = 0; i < n; ++i) a_hi_y[i] = sc_mul(a_hi[i], st.y_pow[n]);
    const Key32 cr = weighted_inner(a_hi_y, b_lo, st.y);
    if (!draw(sec.dl) || !draw(sec.dr)) return fail(rng_failed);
    // L = (a_lo y^-n' . G_hi + b_hi . H_lo + cL H + dL G) / 8, R alike.
    Key32 l = ops.mul_base(sec.dl), r = ops.mul_base(sec.dr);
    l = ops.add(l, ops.mul(cl, commitment_base()));
    r = ops.add(r, ops.mul(cr, commitment_base()));
    for (std::size_t i = 0; i < n; ++i) {
      l = ops.add(l, ops.add(ops.mul(sc_mul(a_lo[i], y_inv_pow[n]), gp[n + i]), ops.mul(b_hi[i], hp[i])));
      r = ops.add(r, ops.add(ops.mul(a_hi_y[i], gp[i]), ops.mul(b_lo[i], hp[n + i])));
    }
    wipe(a_hi_y);
    proof.l.push_back(ops.mul(inv_eight(), l));
    proof.r.push_back(ops.mul(inv_eight(), r));
    const Key32 e = transcript_update(st.transcript, {&proof.l.back(), &proof.r.back()});
    if (sc_is_zero(e)) return fail(std::string("a transcript challenge was zero"));
    st.transcript = e;
    const Key32 e_inv = sc_inv(e);
    // The generators fold with the inverse factors of the vectors: a_lo gets e and G_lo gets 1/e,
    // a_hi gets y^n/e and G_hi gets e/y^n, so matching halves keep their products. The mixed
    // halves end up with e^2 and e^-2, which l and r account for.
    fold(ops, gp, e_inv, sc_mul(y_inv_pow[n], e));
    fold(ops, hp, e, e_inv);
    const Key32 ta = sc_mul(e_inv, st.y_pow[n]);
    for (std::size_t i = 0; i < n; ++i) {
      ap[i] = sc_add(sc_mul(ap[i], e), sc_mul(ap[n + i], ta));
      bp[i] = sc_add(sc_mul(bp[i], e_inv), sc_mul(bp[n + i], e));
    }
    // The resize below drops these elements without clearing them, and the wiper would no longer
    // reach them.
    for (std::size_t i = n; i < 2 * n; ++i) {
      sodium_memzero(ap[i].data(), 32);
      sodium_memzero(bp[i].data(), 32);
    }
    ap.resize(n);
    bp.resize(n);
    // The verifier adds l times e^2 and r times e^-2, so their blindings enter with the same
    // factors.
    sec.alpha1 = sc_muladd(sec.dl, sc_mul(e, e), sec.alpha1);
    sec.alpha1 = sc_muladd(sec.dr, sc_mul(e_inv, e_inv), sec.alpha1);
  }

  // One element is left in each vector. Fresh nonces hide what the responses reveal: r and s cover
  // ap[0] and bp[0], d and eta cover the accumulated blinding.
  if (!draw(sec.r) || !draw(sec.s) || !draw(sec.d) || !draw(sec.eta)) return fail(rng_failed);
  {
    const Key32 hcoef = sc_add(sc_mul(sc_mul(sec.r, st.y), bp[0]), sc_mul(sc_mul(sec.s, st.y), ap[0]));
    Key32 a1 = ops.add(ops.mul(sec.r, gp[0]), ops.mul(sec.s, hp[0]));
    a1 = ops.add(a1, ops.add(ops.mul_base(sec.d), ops.mul(hcoef, commitment_base())));
    proof.a1 = ops.mul(inv_eight(), a1);
    const Key32 bcoef = sc_mul(sc_mul(sec.r, st.y), sec.s);
    proof.b = ops.mul(inv_eight(), ops.add(ops.mul(bcoef, commitment_base()), ops.mul_base(sec.eta)));
  }
  const Key32 e = transcript_update(st.transcript, {&proof.a1, &proof.b});
  if (sc_is_zero(e)) return fail(std::string("a transcript challenge was zero"));
  proof.r1 = sc_muladd(ap[0], e, sec.r);
  proof.s1 = sc_muladd(bp[0], e, sec.s);
  proof.d1 = sc_muladd(sec.alpha1, sc_mul(e, e), sc_muladd(sec.d, e, sec.eta));
  if (!ops.ok()) return fail(std::string("a range proof step failed"));
  return proof;
}

bool bulletproof_plus_verify(const BulletproofPlus& proof) {
  if (proof.v.empty() || proof.v.size() > kMaxProofAmounts) return false;
  // Adding l to a response leaves the same number modulo l, so a single encoding of it is
  // accepted.
  for (const Key32* k : {&proof.r1, &proof.s1, &proof.d1})
    if (!is_canonical_scalar(*k)) return false;
  Setup st;
  if (!setup(st, proof.v, proof.a)) return false;
  // The round loop indexes both vectors up to rounds, so this must come first: 6 entries for one
  // amount, 10 for sixteen.
  if (proof.l.size() != st.rounds || proof.r.size() != st.rounds) return false;
  const Generators& gens = generators();
  Ops ops;
  const Key32 eight = sc_of(8);
  const std::size_t mn = st.mn;
  // P = 8A - z.Gi + (z + d y^(MN-i)).Hi + k(y,z) H + sum z^(2(j+1)) y^(MN+1) 8V[j]
  Key32 p = ops.mul(eight, proof.a);
  Key32 sum_d{}, sum_y{};
  for (std::size_t i = 0; i < mn; ++i) {
    p = ops.sub(p, ops.mul(st.z, gens.g[i]));
    p = ops.add(p, ops.mul(sc_add(st.z, sc_mul(st.d[i], st.y_pow[mn - i])), gens.h[i]));
    sum_d = sc_add(sum_d, st.d[i]);
    sum_y = sc_add(sum_y, st.y_pow[i + 1]);
  }
  const Key32 z2 = sc_mul(st.z, st.z);
  // The H part left over from shifting al by -z and ar by z: (z - z^2) times y^1 + ... + y^MN,
  // less z y^(MN+1) times the sum of d.
  const Key32 k = sc_sub(sc_mul(sc_sub(st.z, z2), sum_y), sc_mul(sc_mul(st.z, st.y_pow[mn + 1]), sum_d));
  p = ops.add(p, ops.mul(k, commitment_base()));
  Key32 zp = sc_one();
  for (const Key32& v : proof.v) {
    zp = sc_mul(zp, z2);
    p = ops.add(p, ops.mul(sc_mul(sc_mul(zp, st.y_pow[mn + 1]), eight), v));
  }
  std::vector<Key32> gp(gens.g.begin(), gens.g.begin() + static_cast<std::ptrdiff_t>(mn));
  std::vector<Key32> hp(gens.h.begin(), gens.h.begin() + static_cast<std::ptrdiff_t>(mn));
  const Key32 y_inv = sc_inv(st.y);
  std::size_t n = mn;
  for (std::size_t round = 0; round < st.rounds; ++round) {
    n /= 2;
    const Key32 e = transcript_update(st.transcript, {&proof.l[round], &proof.r[round]});
    if (sc_is_zero(e)) return false;
    st.transcript = e;
    const Key32 e_inv = sc_inv(e);
    Key32 y_inv_n = sc_one();
    for (std::size_t i = 0; i < n; ++i) y_inv_n = sc_mul(y_inv_n, y_inv);
    fold(ops, gp, e_inv, sc_mul(y_inv_n, e));
    fold(ops, hp, e, e_inv);
    p = ops.add(p, ops.add(ops.mul(sc_mul(sc_mul(e, e), eight), proof.l[round]),
                           ops.mul(sc_mul(sc_mul(e_inv, e_inv), eight), proof.r[round])));
  }
  const Key32 e = transcript_update(st.transcript, {&proof.a1, &proof.b});
  // e^2 P + e 8A1 + 8B == r1 e G' + s1 e H' + r1 y s1 H + d1 G
  Key32 left = ops.add(ops.mul(sc_mul(e, e), p),
                       ops.add(ops.mul(sc_mul(e, eight), proof.a1), ops.mul(eight, proof.b)));
  // mn is a power of two, so after the last round gp and hp hold one point each.
  Key32 right = ops.add(ops.mul(sc_mul(proof.r1, e), gp[0]), ops.mul(sc_mul(proof.s1, e), hp[0]));
  right = ops.add(right, ops.add(ops.mul(sc_mul(sc_mul(proof.r1, st.y), proof.s1), commitment_base()),
                                 ops.mul_base(proof.d1)));
  return ops.ok() && left == right;
}

}  // namespace solvenby::xmr_tx
