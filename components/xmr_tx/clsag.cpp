/*
 * Signs for one member of a ring without showing which, and checks such signatures. Each member's
 * challenge is the hash of the L and R computed at the member before it, so the challenges form a
 * circle. The signer enters it just after the real member and closes it there with the secrets;
 * the verifier enters at index 0 with c1 and must come back to c1. Both build their hash input
 * with aggregation and round_prefix, which keeps the byte order identical.
 */
#include "xmr_tx/clsag.h"

#include <sodium.h>

#include <cstring>

#include "common/keccak.h"
#include "xmr_tx/group.h"

namespace solvenby::xmr_tx {
namespace {

using namespace group;

// Pads the text with zero bytes to 32. A longer text would overrun the key; the ones used here
// have 11 characters.
Key32 tag(const char* text) {
  Key32 t{};
  std::memcpy(t.data(), text, std::strlen(text));
  return t;
}

struct Challenges {
  Key32 mu_p{}, mu_c{};
};

void append(Bytes& b, const Key32& k) { b.insert(b.end(), k.begin(), k.end()); }

// The ring's part of every hash: P[0..n), C[0..n).
Bytes ring_bytes(const Key32& domain, const std::vector<RingMember>& ring) {
  Bytes b;
  b.reserve(32 * (2 * ring.size() + 5));
  append(b, domain);
  for (const RingMember& m : ring) append(b, m.key);
  for (const RingMember& m : ring) append(b, m.commitment);
  return b;
}

// Two hashes over the same data, told apart by the tag alone, weight the key part and the
// commitment part so that one response covers both. d8 is the point as the signature stores it,
// already divided by 8, on both sides.
Challenges aggregation(const std::vector<RingMember>& ring, const Key32& image, const Key32& d8,
                       const Key32& pseudo_out) {
  Challenges c;
  for (int k = 0; k < 2; ++k) {
    Bytes b = ring_bytes(tag(k == 0 ? "CLSAG_agg_0" : "CLSAG_agg_1"), ring);
    append(b, image);
    append(b, d8);
    append(b, pseudo_out);
    (k == 0 ? c.mu_p : c.mu_c) = hash_to_scalar(b);
  }
  return c;
}

// The round hash's fixed front; L and R are appended per round.
Bytes round_prefix(const std::vector<RingMember>& ring, const Key32& pseudo_out, const Key32& message) {
  Bytes b = ring_bytes(tag("CLSAG_round"), ring);
  append(b, pseudo_out);
  append(b, message);
  return b;
}

Key32 round_hash(const Bytes& prefix, const Key32& l, const Key32& r) {
  Bytes b = prefix;
  append(b, l);
  append(b, r);
  return hash_to_scalar(b);
}

// An empty ring with an empty s passes the size comparison in clsag_verify, so it is turned away
// here.
bool usable_ring(const std::vector<RingMember>& ring) {
  if (ring.empty()) return false;
  for (const RingMember& m : ring)
    if (!is_point(m.key) || !is_point(m.commitment)) return false;
  return true;
}

}  // namespace

Result<Clsag, std::string> clsag_sign(const Key32& message, const std::vector<RingMember>& ring,
                                      const Key32& pseudo_out, std::size_t real,
                                      const Secret& secret, const Secret& mask_diff,
                                      const RandomSource& rng) {
  const std::size_t n = ring.size();
  if (real >= n) return fail(std::string("the real output is not in the ring"));
  if (!usable_ring(ring) || !is_point(pseudo_out))
    return fail(std::string("a ring member is not a valid point"));
  if (secret.size() != 32 || mask_diff.size() != 32 || !is_canonical_scalar(secret.view()) ||
      !is_canonical_scalar(mask_diff.view()))
    return fail(std::string("a signing secret is not a scalar"));
  // Every secret working copy, wiped on every path (declared before the
  // wiper, so it outlives it).
  Key32 p{}, z{}, a{}, w{};
  struct Wipe {
    std::vector<Key32*> keys;
    ~Wipe() {
      for (Key32* k : keys) sodium_memzero(k->data(), 32);
    }
  } wipe{{&p, &z, &a, &w}};
  std::memcpy(p.data(), secret.data(), 32);
  std::memcpy(z.data(), mask_diff.data(), 32);

  Ops ops;
  // Both secrets are tested before any signing, because the closing response works out only if p G
  // is the real key and z G is the real commitment minus pseudo_out. The latter needs equal
  // amounts in the two commitments.
  if (ops.mul_base(p) != ring[real].key)
    return fail(std::string("the spend secret does not open the real output"));
  if (ops.mul_base(z) != ops.sub(ring[real].commitment, pseudo_out))
    return fail(std::string("the commitment mask does not open the real output"));

  std::vector<Key32> hp(n), c_diff(n);
  for (std::size_t i = 0; i < n; ++i) {
    hp[i] = hash_to_point(ring[i].key);
    c_diff[i] = ops.sub(ring[i].commitment, pseudo_out);
  }
  const Key32 image = ops.mul(p, hp[real]);
  const Key32 d_full = ops.mul(z, hp[real]);
  Clsag sig;
  // The hashes take this divided form, while the L and R equations use the full point, which the
  // verifier regains by multiplying by 8.
  sig.d = ops.mul(inv_eight(), d_full);
  const Challenges mu = aggregation(ring, image, sig.d, pseudo_out);
  const Bytes prefix = round_prefix(ring, pseudo_out, message);

  auto drawn = random_scalar(rng);
  if (!drawn) return fail(std::string("the random source failed"));
  a = *drawn;
  sodium_memzero(drawn->data(), 32);
  Key32 c = round_hash(prefix, ops.mul_base(a), ops.mul(a, hp[real]));
  sig.s.assign(n, Key32{});
  // With n = 4 and real = 2 the walk visits 3, 0, 1 and stops at 2, storing c1 as it wraps to 0.
  // With n = 1 it is already back at real: c1 is set here and the loop is skipped.
  std::size_t i = (real + 1) % n;
  if (i == 0) sig.c1 = c;
  while (i != real) {
    auto s = random_scalar(rng);
    if (!s) return fail(std::string("the random source failed"));
    sig.s[i] = *s;
    const Key32 cp = sc_mul(c, mu.mu_p), cc = sc_mul(c, mu.mu_c);
    const Key32 l = ops.add(ops.mul_base(sig.s[i]), ops.add(ops.mul(cp, ring[i].key), ops.mul(cc, c_diff[i])));
    const Key32 r = ops.add(ops.mul(sig.s[i], hp[i]), ops.add(ops.mul(cp, image), ops.mul(cc, d_full)));
    c = round_hash(prefix, l, r);
    i = (i + 1) % n;
    if (i == 0) sig.c1 = c;
  }
  // s[l] = a - c (mu_P p + mu_C z)
  w = sc_add(sc_mul(mu.mu_p, p), sc_mul(mu.mu_c, z));
  // c is now the real member's challenge. This s cancels the key and commitment terms, so the
  // verifier's L and R come out as a G and a Hp, the very values that opened the chain.
  sig.s[real] = sc_sub(a, sc_mul(c, w));
  if (!ops.ok()) return fail(std::string("a ring member is not a valid point"));
  return sig;
}

bool clsag_verify(const Key32& message, const std::vector<RingMember>& ring,
                  const Key32& pseudo_out, const Key32& key_image, const Clsag& sig) {
  const std::size_t n = ring.size();
  if (sig.s.size() != n || !usable_ring(ring) || !is_point(pseudo_out) || !is_point(key_image) ||
      !is_point(sig.d) || is_identity(key_image))
    return false;
  if (!is_canonical_scalar(sig.c1))
    return false;
  for (const Key32& s : sig.s)
    if (!is_canonical_scalar(s)) return false;
  Ops ops;
  const Key32 d_full = ops.mul(sc_of(8), sig.d);
  const Challenges mu = aggregation(ring, key_image, sig.d, pseudo_out);
  const Bytes prefix = round_prefix(ring, pseudo_out, message);
  Key32 c = sig.c1;
  for (std::size_t i = 0; i < n; ++i) {
    const Key32 cp = sc_mul(c, mu.mu_p), cc = sc_mul(c, mu.mu_c);
    const Key32 hp = hash_to_point(ring[i].key);
    const Key32 c_diff = ops.sub(ring[i].commitment, pseudo_out);
    const Key32 l = ops.add(ops.mul_base(sig.s[i]), ops.add(ops.mul(cp, ring[i].key), ops.mul(cc, c_diff)));
    const Key32 r = ops.add(ops.mul(sig.s[i], hp), ops.add(ops.mul(cp, key_image), ops.mul(cc, d_full)));
    c = round_hash(prefix, l, r);
  }
  // Any altered input changes a hash along the way, so the last challenge no longer meets c1.
  return ops.ok() && c == sig.c1;
}

}  // namespace solvenby::xmr_tx
