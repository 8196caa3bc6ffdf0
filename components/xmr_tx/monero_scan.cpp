/*
 * Recognises a wallet's outputs by undoing the sender's key derivation and looking the result up
 * in a table of spend keys, then decodes the amounts of the hits. Both scan overloads run
 * scan_any, which takes the transaction keys from extra_keys, turns each into a shared point with
 * derivation, and gets a scalar per output from derivation_scalar. Only for a hit does it call
 * read_base and open_amount. make creates the table and add_subaddress extends it, so a subaddress
 * has to be added before the scan that should find it.
 */
#include "xmr_tx/monero_scan.h"

#include <sodium.h>

#include <cstring>

#include "common/codec.h"
#include "common/keccak.h"
#include "consensus/pow/monero_proof.h"

namespace solvenby::xmr_tx {
namespace {

// Keccak-256 of a salt and a derivation with its output index, into `out`
// (at most 64 + 32 + 10 bytes of input, held in a Secret).
Key32 salted_hash(std::string_view salt, const Key32& d, std::uint64_t index) {
  // Ten bytes hold the longest varint of a 64-bit index, at seven bits per byte.
  Secret buf(salt.size() + 32 + 10);
  std::memcpy(buf.data(), salt.data(), salt.size());
  std::memcpy(buf.data() + salt.size(), d.data(), 32);
  std::size_t n = salt.size() + 32;
  // Seven bits per byte, low group first, with the top bit meaning that more follow: 300 becomes
  // AC 02. Testing at the end lets index 0 still write one byte.
  do {
    std::uint8_t b = index & 0x7f;
    index >>= 7;
    if (index != 0) b |= 0x80;
    buf.data()[n++] = b;
  } while (index != 0);
  // Only the n bytes written are hashed; including the unused tail would change the result.
  return keccak::keccak256(buf.view().first(n));
}

// A 32-byte scalar of a small amount.
Key32 scalar_of(std::uint64_t v) {
  Key32 s{};
  for (int i = 0; i < 8; ++i) s[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return s;
}

// The encrypted amounts and commitments of a RingCT base.
struct RctBase {
  // These views borrow the transaction's bytes, so they are valid only as long as those are.
  std::vector<ByteView> ecdh;  // 8 bytes (compact) or 64 bytes (mask, amount)
  std::vector<Key32> commitments;
};

std::optional<RctBase> read_base(ByteView base, RctType type, std::size_t outputs) {
  codec::Reader r(base);
  ByteView t;
  if (!r.take(1, t)) return std::nullopt;
  if (!monero::read_varint(r)) return std::nullopt;  // the fee
  const bool compact = static_cast<std::uint8_t>(type) >= static_cast<std::uint8_t>(RctType::Bulletproof2);
  const std::size_t each = compact ? 8 : 64;
  // This one check covers all the reads below, whose results are therefore not tested. Two outputs
  // in the compact form need 2 * (8 + 32) = 80 bytes.
  if (r.remaining() < outputs * (each + 32)) return std::nullopt;
  RctBase out;
  out.ecdh.reserve(outputs);
  for (std::size_t i = 0; i < outputs; ++i) {
    ByteView e;
    r.take(each, e);
    out.ecdh.push_back(e);
  }
  out.commitments.resize(outputs);
  for (std::size_t i = 0; i < outputs; ++i) {
    ByteView c;
    r.take(32, c);
    std::memcpy(out.commitments[i].data(), c.data(), 32);
  }
  return out;
}

// The amount of RingCT output with shared scalar s, checked against its
// commitment C = mask*G + amount*H; nothing when it does not open.
std::optional<std::uint64_t> open_amount(ByteView ecdh, const Key32& commitment, const Key32& s) {
  Key32 mask{};
  std::uint64_t amount = 0;
  if (ecdh.size() == 8) {
    std::array<std::uint8_t, 8> k = amount_pad(s);
    // The cast comes before the shift because the XOR yields an int, too narrow for shifts of up
    // to 56 bits.
    for (int i = 0; i < 8; ++i) amount |= static_cast<std::uint64_t>(ecdh[i] ^ k[i]) << (8 * i);
    sodium_memzero(k.data(), 8);
    mask = commitment_mask(s);
  } else {
    // The older form: mask and amount each offset by a hash of s.
    const Key32 s1 = hash_to_scalar(ByteView(s));
    const Key32 s2 = hash_to_scalar(ByteView(s1));
    Key32 enc_mask{}, enc_amount{}, a{};
    std::memcpy(enc_mask.data(), ecdh.data(), 32);
    std::memcpy(enc_amount.data(), ecdh.data() + 32, 32);
    crypto_core_ed25519_scalar_sub(mask.data(), enc_mask.data(), s1.data());
    crypto_core_ed25519_scalar_sub(a.data(), enc_amount.data(), s2.data());
    // An amount has to fit 64 bits, so a nonzero byte above the low eight means the decoding
    // failed.
    for (int i = 8; i < 32; ++i)
      if (a[i] != 0) return std::nullopt;
    for (int i = 0; i < 8; ++i) amount |= static_cast<std::uint64_t>(a[i]) << (8 * i);
  }
  Key32 mg{}, ah{}, sum{};
  const Key32 av = scalar_of(amount);
  bool ok = crypto_scalarmult_ed25519_base_noclamp(mg.data(), mask.data()) == 0;
  sodium_memzero(mask.data(), 32);
  if (!ok) return std::nullopt;
  // libsodium reports failure for a zero scalar, so 0*H is never computed and the commitment is
  // mask*G alone.
  if (amount == 0) {
    sum = mg;
  } else {
    if (crypto_scalarmult_ed25519_noclamp(ah.data(), av.data(), commitment_base().data()) != 0 ||
        crypto_core_ed25519_add(sum.data(), mg.data(), ah.data()) != 0)
      return std::nullopt;
  }
  // Decoding yields some number for any input; this match is what ties it to the amount committed
  // on chain.
  if (std::memcmp(sum.data(), commitment.data(), 32) != 0) return std::nullopt;
  return amount;
}

void put_u64(Bytes& b, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

Key32 commitment_mask(const Key32& s) {
  Secret in(15 + 32);
  // The 15 bytes leave out the literal's terminating zero, unlike the "SubAddr" prefix in
  // subaddress_secret.
  std::memcpy(in.data(), "commitment_mask", 15);
  std::memcpy(in.data() + 15, s.data(), 32);
  return hash_to_scalar(in.view());
}

std::array<std::uint8_t, 8> amount_pad(const Key32& s) {
  Secret in(6 + 32);
  std::memcpy(in.data(), "amount", 6);
  std::memcpy(in.data() + 6, s.data(), 32);
  Key32 k = keccak::keccak256(in.view());
  std::array<std::uint8_t, 8> out;
  std::memcpy(out.data(), k.data(), 8);
  sodium_memzero(k.data(), 32);
  return out;
}

// Malformed input is no error here: reading stops and the keys gathered so far are returned.
ExtraKeys extra_keys(ByteView extra) {
  ExtraKeys out;
  codec::Reader r(extra);
  while (!r.at_end()) {
    ByteView tag;
    r.take(1, tag);
    if (tag[0] == 0x01) {
      ByteView k;
      if (!r.take(32, k)) break;
      ++out.keys;
      if (!out.main) {
        Key32 key{};
        std::memcpy(key.data(), k.data(), 32);
        out.main = key;
      }
    } else if (tag[0] == 0x04) {
      auto n = monero::read_varint(r);
      // Bounding the count by the bytes left keeps a huge value from reaching resize and ensures
      // that the reads below succeed; 70 remaining bytes allow at most two keys.
      if (!n || *n > r.remaining() / 32) break;
      out.additional.resize(*n);
      out.keys += *n;
      for (auto& key : out.additional) {
        ByteView k;
        r.take(32, k);
        std::memcpy(key.data(), k.data(), 32);
      }
    } else if (tag[0] == 0x02) {
      // The payload is stepped over by its length so that keys placed after it are still found.
      auto n = monero::read_varint(r);
      ByteView skip;
      if (!n || !r.take(*n, skip)) break;
    } else if (tag[0] == 0x00) {
      // padding: zeros to the end
      continue;
    } else {
      break;  // a field this reader does not know: no further keys are trusted
    }
  }
  return out;
}

std::optional<Key32> derivation(const Secret& view, const Key32& tx_public) {
  Key32 p{};
  // The size test comes first because libsodium reads 32 bytes from the view key unconditionally.
  if (view.size() != 32 || crypto_scalarmult_ed25519_noclamp(p.data(), view.data(), tx_public.data()) != 0)
    return std::nullopt;
  // times 8: three doublings
  for (int i = 0; i < 3; ++i) {
    Key32 q{};
    if (crypto_core_ed25519_add(q.data(), p.data(), p.data()) != 0) return std::nullopt;
    p = q;
  }
  return p;
}

Key32 derivation_scalar(const Key32& d, std::uint64_t index) {
  Key32 h = salted_hash("", d, index);
  Key32 s = reduce32(h);
  sodium_memzero(h.data(), 32);
  return s;
}

// A single byte matches by chance about once in 256, so equality only admits an output to the full
// check and proves nothing by itself.
std::uint8_t view_tag(const Key32& d, std::uint64_t index) {
  return salted_hash("view_tag", d, index)[0];
}

const Key32& commitment_base() {
  // Monero's fixed second generator of amount commitments.
  static constexpr Key32 h = {0x8b, 0x65, 0x59, 0x70, 0x15, 0x37, 0x99, 0xaf, 0x2a, 0xea, 0xdc,
                              0x9f, 0xf1, 0xad, 0xd0, 0xea, 0x6c, 0x72, 0x51, 0xd5, 0x41, 0x54,
                              0xcf, 0xa9, 0x2c, 0x17, 0x3a, 0x0d, 0xd3, 0x9c, 0x1f, 0x94};
  return h;
}

std::optional<Key32> key_image(const Secret& x, const Key32& output_key) {
  if (x.size() != 32 || !is_canonical_scalar(x.view())) return std::nullopt;
  // Hp(P) already carries the factor 8, so it passes libsodium's test that the point is in the
  // prime-order subgroup.
  const Key32 hp = hash_to_point(ByteView(output_key));
  Key32 out{};
  if (crypto_scalarmult_ed25519_noclamp(out.data(), x.data(), hp.data()) != 0) return std::nullopt;
  return out;
}

// Leading key bytes serve as the hash, since encoded points are already well spread; the table
// still compares all 32 bytes for equality.
std::size_t OutputScanner::KeyHash::operator()(const Key32& k) const {
  std::size_t h;
  std::memcpy(&h, k.data(), sizeof h);
  return h;
}

std::optional<OutputScanner> OutputScanner::make(const Key32& spend_public, const Secret& view) {
  if (!is_canonical_scalar(view.view()) || !is_point(spend_public)) return std::nullopt;
  OutputScanner s;
  s.spend_public_ = spend_public;
  s.view_ = view.clone();
  // scan_any reads the pair (0, 0) as the primary address, whose outputs need no subaddress secret
  // added.
  s.table_.emplace(spend_public, SubaddressIndex{0, 0});
  return s;
}

bool OutputScanner::add_subaddress(std::uint32_t account, std::uint32_t index) {
  if (account == 0 && index == 0) return true;
  auto keys = subaddress_keys(view_, spend_public_, account, index);
  if (!keys) return false;
  // Adding a subaddress twice leaves the first entry in place and still returns true.
  table_.emplace(keys->spend_public, SubaddressIndex{account, index});
  return true;
}

// Tries each output first with the main transaction key, then with the additional key at the same
// position, and stops at the first hit, so an output is reported at most once. Amounts are opened
// for hits only, so a foreign output's bad amount goes unnoticed, while a bad one on a hit fails
// the whole transaction.
template <class Tx>
Result<std::vector<FoundOutput>, ScanFailure> OutputScanner::scan_any(
    const Tx& tx, const Hash32& tx_hash, std::optional<std::uint64_t> first_global) const {
  if (tx.version() == 0 || tx.version() > 2 ||
      static_cast<std::uint8_t>(tx.rct_type) > static_cast<std::uint8_t>(RctType::BulletproofPlus))
    return std::unexpected(ScanFailure::Unsupported);
  std::vector<FoundOutput> found;
  const auto& outs = tx.prefix.outputs;
  if (outs.empty()) return found;
  const ExtraKeys keys = extra_keys(tx.prefix.extra);
  std::optional<Key32> main_d;
  if (keys.main) main_d = derivation(view_, *keys.main);
  std::optional<RctBase> base;
  for (std::size_t i = 0; i < outs.size(); ++i) {
    std::optional<Key32> extra_d;
    if (i < keys.additional.size()) extra_d = derivation(view_, keys.additional[i]);
    for (int pass = 0; pass < 2; ++pass) {
      const std::optional<Key32>& d = pass == 0 ? main_d : extra_d;
      if (!d) continue;
      if (outs[i].view_tag && *outs[i].view_tag != view_tag(*d, i)) continue;
      Key32 s = derivation_scalar(*d, i);
      Key32 sg{}, spend{};
      // An output key that is no valid point is passed over like a foreign output, not reported as
      // Invalid.
      if (crypto_scalarmult_ed25519_base_noclamp(sg.data(), s.data()) != 0 ||
          crypto_core_ed25519_sub(spend.data(), outs[i].key.data(), sg.data()) != 0) {
        sodium_memzero(s.data(), 32);
        continue;
      }
      // One lookup tests the primary address and all watched subaddresses together, so the point
      // arithmetic per output does not grow with the table.
      auto hit = table_.find(spend);
      if (hit == table_.end()) {
        sodium_memzero(s.data(), 32);
        continue;
      }
      FoundOutput f;
      f.tx = tx_hash;
      f.index = i;
      f.global_index = first_global.value_or(0) + i;
      f.key = outs[i].key;
      f.lock = timelock_of(tx.prefix.unlock_time);
      if (tx.version() == 2 && tx.rct_type != RctType::Null) {
        // Parsed at the first hit and kept for later ones, so transactions without a hit skip this
        // work.
        if (!base) base = read_base(tx.base_bytes(), tx.rct_type, outs.size());
        if (!base) {
          sodium_memzero(s.data(), 32);
          return std::unexpected(ScanFailure::Invalid);
        }
        auto amount = open_amount(base->ecdh[i], base->commitments[i], s);
        if (!amount) {
          sodium_memzero(s.data(), 32);
          return std::unexpected(ScanFailure::Invalid);
        }
        f.amount = *amount;
      } else {
        f.amount = outs[i].amount;
      }
      f.key_offset = Secret(ByteView(s));
      // For a subaddress the spend secret is b + m, so the one-time secret is b + s + m; m is
      // derived again here because the table stores only the index pair.
      if (!(hit->second == SubaddressIndex{0, 0})) {
        f.subaddress = hit->second;
        const Secret m = subaddress_secret(view_, hit->second.account, hit->second.index);
        crypto_core_ed25519_scalar_add(f.key_offset.data(), s.data(), m.data());
      }
      sodium_memzero(s.data(), 32);
      // A pass gets this far only if its derivation exists, so the key it came from is present.
      const Key32& r = pass == 0 ? *keys.main : keys.additional[i];
      f.record.insert(f.record.end(), r.begin(), r.end());
      f.record.insert(f.record.end(), tx_hash.begin(), tx_hash.end());
      put_u64(f.record, f.index);
      put_u64(f.record, f.global_index);
      put_u64(f.record, f.amount);
      // Account fills the high half: account 1, index 2 gives 0x0000000100000002. The record comes
      // to 32 + 32 + 4 * 8 = 96 bytes.
      put_u64(f.record, (std::uint64_t{hit->second.account} << 32) | hit->second.index);
      found.push_back(std::move(f));
      break;
    }
  }
  return found;
}

Result<std::vector<FoundOutput>, ScanFailure> OutputScanner::scan(
    const Transaction& tx, const Hash32& tx_hash, std::optional<std::uint64_t> first_global) const {
  return scan_any(tx, tx_hash, first_global);
}

Result<std::vector<FoundOutput>, ScanFailure> OutputScanner::scan(
    const TxView& tx, const Hash32& tx_hash, std::optional<std::uint64_t> first_global) const {
  return scan_any(tx, tx_hash, first_global);
}

}  // namespace solvenby::xmr_tx
