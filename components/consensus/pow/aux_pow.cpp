/*
 * Parses, serializes and checks proofs that work done on a parent chain's header also covers an
 * SLVB header hash. The decoders and the checker share one coinbase parser, which copies nothing
 * and reports offsets into the bytes it was given. The check links its inputs in a fixed
 * direction: header hash to chain root, chain root to coinbase script, coinbase to the parent's
 * Merkle root, and parent header to a proof-of-work hash. Each step relies on bounds and offsets
 * settled by the ones before it, so their order matters.
 */
#include "consensus/pow/aux_pow.h"

#include <algorithm>
#include <cstring>

#include "common/hashes.h"
#include "pow_algos/scrypt_hash.h"

namespace solvenby {
namespace {

constexpr const char* kTruncated = "the parent coinbase is truncated";
constexpr const char* kNonCanonical = "a non-canonical length in the parent coinbase";
constexpr const char* kNoInputs =
    "the parent coinbase has no inputs (or is in segwit serialization)";

// The parse routines report a static text so that both the decoder
// (DecodeError::Invalid) and the checker (BlockError::BadAuxPow) can use it.
using Text = const char*;

// Reads a prefix byte, then 0, 2, 4 or 8 little-endian bytes. FD 00 01 gives 256; FD 10 00 would
// give 16, which fits in one byte, and is refused. With a single spelling for each number, a
// decoded proof re-encodes to the bytes it came from.
Result<std::uint64_t, Text> compact_size(codec::Reader& r) {
  ByteView b;
  if (!r.take(1, b)) return fail(kTruncated);
  std::uint8_t first = b[0];
  if (first < 0xFD) return first;
  std::size_t n = first == 0xFD ? 2 : first == 0xFE ? 4 : 8;
  if (!r.take(n, b)) return fail(kTruncated);
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t{b[i]} << (8 * i);
  std::uint64_t least = first == 0xFD ? 0xFD : first == 0xFE ? 0x10000 : 0x100000000ULL;
  if (v < least) return fail(kNonCanonical);
  return v;
}

// Skips a CompactSize-prefixed script, returning where it lay.
Result<std::pair<std::size_t, std::size_t>, Text> skip_script(codec::Reader& r) {
  std::uint64_t len = SOLVENBY_TRY(compact_size(r));
  // Taken after the length prefix, so the offset names the script's first byte.
  std::size_t at = r.position();
  ByteView s;
  // The length is compared as 64 bits before it is narrowed to size_t, so a huge value can't wrap
  // into a small one.
  if (len > r.remaining() || !r.take(static_cast<std::size_t>(len), s)) return fail(kTruncated);
  return std::pair{at, static_cast<std::size_t>(len)};
}

Result<void, Text> skip(codec::Reader& r, std::size_t n) {
  ByteView s;
  if (!r.take(n, s)) return fail(kTruncated);
  return {};
}

// Walks the transaction field by field without copying. The reader is built on `data`, so the
// offsets and the length count from its first byte.
Result<auxpow::ParentCoinbase, Text> parse_coinbase(ByteView data) {
  codec::Reader r(data);
  auxpow::ParentCoinbase out;
  SOLVENBY_TRY(skip(r, 4));  // version
  std::uint64_t inputs = SOLVENBY_TRY(compact_size(r));
  // A segwit serialization has a zero marker byte where the input count would be, so it shows up
  // here as a count of zero.
  if (inputs == 0) return fail(kNoInputs);
  // Each input takes at least 41 bytes, so the loop ends on truncation
  // long before a forged count could matter.
  for (std::uint64_t i = 0; i < inputs; ++i) {
    // The 36 bytes are the previous transaction's hash (32) and output index (4); the 4 bytes
    // after the script are the sequence number.
    SOLVENBY_TRY(skip(r, 36));
    auto [at, len] = SOLVENBY_TRY(skip_script(r));
    // Only the first input's script is recorded, and the commitment is looked for nowhere else.
    if (i == 0) {
      out.script_offset = at;
      out.script_length = len;
    }
    SOLVENBY_TRY(skip(r, 4));
  }
  std::uint64_t outputs = SOLVENBY_TRY(compact_size(r));
  // An output takes at least 9 bytes (8 of value, 1 of script length), so here too a forged count
  // ends in truncation.
  for (std::uint64_t i = 0; i < outputs; ++i) {
    SOLVENBY_TRY(skip(r, 8));
    SOLVENBY_TRY(skip_script(r));
  }
  SOLVENBY_TRY(skip(r, 4));  // lock time
  out.length = r.position();
  return out;
}

BlockError bad(const char* text) {
  return BlockError::bad_aux_pow(text);
}

Hash256 sha256d_pair(const Hash256& a, const Hash256& b) {
  std::array<std::uint8_t, 64> buf;
  std::memcpy(buf.data(), a.data(), 32);
  std::memcpy(buf.data() + 32, b.data(), 32);
  return hashes::sha256d(buf);
}

Decoded<std::vector<Hash256>> read_hashes(codec::Reader& r, std::uint64_t count) {
  // Dividing what remains, rather than multiplying the count, can't overflow, and it limits the
  // reservation to hashes that can be there: 100 bytes left allow at most 3.
  if (count > r.remaining() / 32) return fail(DecodeError::unexpected_end());
  std::vector<Hash256> out;
  out.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) out.push_back(SOLVENBY_TRY(Hash256::decode(r)));
  return out;
}

Decoded<std::vector<Hash256>> read_bitcoin_branch(codec::Reader& r, std::uint64_t max) {
  auto count = compact_size(r);
  if (!count) return fail(DecodeError::invalid(count.error()));
  // The cap comes before the read, so an oversized count is reported as too long even when the
  // bytes are missing as well.
  if (*count > max) return fail(DecodeError::too_long(*count, max));
  return read_hashes(r, *count);
}

void write_hashes(codec::Writer& w, const std::vector<Hash256>& v) {
  for (const Hash256& h : v) h.encode(w);
}

}  // namespace

namespace auxpow {

Result<std::uint64_t, BlockError> read_compact_size(codec::Reader& r) {
  auto v = compact_size(r);
  if (!v) return fail(bad(v.error()));
  return *v;
}

// The thresholds mirror the minimums in compact_size: 252 is written as FC, 253 as FD FD 00, and
// 65536 as FE 00 00 01 00.
void write_compact_size(codec::Writer& w, std::uint64_t n) {
  if (n < 0xFD) {
    w.put_byte(static_cast<std::uint8_t>(n));
    return;
  }
  std::size_t bytes = n <= 0xFFFF ? 2 : n <= 0xFFFFFFFFULL ? 4 : 8;
  w.put_byte(bytes == 2 ? 0xFD : bytes == 4 ? 0xFE : 0xFF);
  for (std::size_t i = 0; i < bytes; ++i) w.put_byte(static_cast<std::uint8_t>(n >> (8 * i)));
}

Result<ParentCoinbase, BlockError> parse_parent_coinbase(ByteView data) {
  auto p = parse_coinbase(data);
  if (!p) return fail(bad(p.error()));
  return *p;
}

// Bit i of the index says whether the node is the right child at level i. With index 2 and two
// branch hashes, the leaf goes left first, then its parent goes right. An empty branch returns the
// leaf itself.
Hash256 chain_root(const Hash256& leaf, const std::vector<Hash256>& branch, std::uint32_t index) {
  Hash256 node = leaf;
  for (const Hash256& b : branch) {
    node = (index & 1) ? sha256d_pair(b, node) : sha256d_pair(node, b);
    index >>= 1;
  }
  return node;
}

// The arithmetic wraps modulo 2^32 by the rules for unsigned integers, and the slot depends on
// that. With nonce 0, chain id 0x534C and two levels, the low two bits go 1, 1, 2, so the slot is
// 2. No levels give mask 0 and slot 0.
std::uint32_t expected_slot(std::uint32_t nonce, std::uint32_t chain_id, std::size_t branch_len) {
  std::uint32_t rand = nonce * 1103515245u + 12345u;
  rand += chain_id;
  rand = rand * 1103515245u + 12345u;
  // Shifting a 32-bit value by 32 or more is undefined, so such lengths return before the mask is
  // built.
  if (branch_len >= 32) return rand;
  return rand & ((std::uint32_t{1} << branch_len) - 1);
}

}  // namespace auxpow

// decode_codec reads the fields in this same order, and encoded_size adds up the same layout; a
// change to one needs the others changed too.
void AuxPow::encode(codec::Writer& w) const {
  codec::write_bytes(w, coinbase);
  parent_hash.encode(w);
  codec::write_len(w, coinbase_branch.size());
  write_hashes(w, coinbase_branch);
  codec::write_u32(w, coinbase_index);
  codec::write_len(w, chain_branch.size());
  write_hashes(w, chain_branch);
  codec::write_u32(w, chain_index);
  codec::write_raw(w, parent_header);
}

std::size_t AuxPow::encoded_size() const {
  // Each 4 is a length, a count or an index. With an empty coinbase and empty branches the sum is
  // 132.
  return 4 + coinbase.size() + 32 + 4 + 32 * coinbase_branch.size() + 4 + 4 +
         32 * chain_branch.size() + 4 + auxpow::kParentHeaderBytes;
}

Decoded<void> AuxPow::check_size(const AuxPow& p) {
  // The separate caps alone would allow 132 + 100,000 + 62 * 32 = 102,116 bytes, so the total
  // needs its own limit.
  std::size_t len = p.encoded_size() + 1;
  if (len > auxpow::kMaxProofBytes) return fail(DecodeError::too_long(len, auxpow::kMaxProofBytes));
  return {};
}

Decoded<AuxPow> AuxPow::decode_codec(codec::Reader& r) {
  AuxPow p;
  p.coinbase = SOLVENBY_TRY(codec::read_vec(r, auxpow::kMaxCoinbaseBytes));
  p.parent_hash = SOLVENBY_TRY(Hash256::decode(r));
  std::uint32_t n = SOLVENBY_TRY(codec::read_count(r, auxpow::kMaxCoinbaseBranch));
  p.coinbase_branch = SOLVENBY_TRY(read_hashes(r, n));
  p.coinbase_index = SOLVENBY_TRY(codec::read_u32(r));
  n = SOLVENBY_TRY(codec::read_count(r, auxpow::kMaxChainBranch));
  p.chain_branch = SOLVENBY_TRY(read_hashes(r, n));
  p.chain_index = SOLVENBY_TRY(codec::read_u32(r));
  p.parent_header = SOLVENBY_TRY(codec::read_array<80>(r));
  SOLVENBY_TRY(check_size(p));
  return p;
}

Decoded<AuxPow> AuxPow::decode(codec::Reader& r) {
  std::size_t start = r.position();
  ByteView rest = r.rest();
  // This form has no length before the coinbase, so the transaction is parsed to find its end. The
  // parse runs on its own reader; `r` moves only when the bytes are taken below.
  auto cb = parse_coinbase(rest);
  if (!cb) return fail(DecodeError::invalid(cb.error()));
  if (cb->length > auxpow::kMaxCoinbaseBytes) {
    return fail(DecodeError::too_long(cb->length, auxpow::kMaxCoinbaseBytes));
  }
  AuxPow p;
  ByteView cb_bytes = SOLVENBY_TRY(codec::read_bytes(r, cb->length));
  p.coinbase.assign(cb_bytes.begin(), cb_bytes.end());
  p.parent_hash = SOLVENBY_TRY(Hash256::decode(r));
  p.coinbase_branch = SOLVENBY_TRY(read_bitcoin_branch(r, auxpow::kMaxCoinbaseBranch));
  p.coinbase_index = SOLVENBY_TRY(codec::read_u32(r));
  p.chain_branch = SOLVENBY_TRY(read_bitcoin_branch(r, auxpow::kMaxChainBranch));
  p.chain_index = SOLVENBY_TRY(codec::read_u32(r));
  p.parent_header = SOLVENBY_TRY(codec::read_array<80>(r));
  std::size_t consumed = r.position() - start;
  if (consumed > auxpow::kMaxProofBytes) {
    return fail(DecodeError::too_long(consumed, auxpow::kMaxProofBytes));
  }
  // The codec form is 10 bytes longer than what was consumed: a 4-byte coinbase length, and two
  // 4-byte counts in place of single bytes. A proof can therefore pass the test above and still
  // fail here.
  SOLVENBY_TRY(check_size(p));
  return p;
}

void AuxPow::encode_bitcoin(codec::Writer& w) const {
  w.put(coinbase);
  parent_hash.encode(w);
  auxpow::write_compact_size(w, coinbase_branch.size());
  write_hashes(w, coinbase_branch);
  codec::write_u32(w, coinbase_index);
  auxpow::write_compact_size(w, chain_branch.size());
  write_hashes(w, chain_branch);
  codec::write_u32(w, chain_index);
  codec::write_raw(w, parent_header);
}

Result<Hash256, BlockError> AuxPow::check(const AuxPow& p, const Hash256& header_hash,
                                          std::uint32_t chain_id, std::uint8_t lane,
                                          const U256& target) {
  if (p.coinbase_index != 0) return fail(bad("the parent coinbase isn't at index 0"));
  // The fields are public, so a proof may arrive without having passed a decoder; the branch caps
  // are tested again here.
  if (p.coinbase_branch.size() > auxpow::kMaxCoinbaseBranch) {
    return fail(bad("the coinbase branch is too long"));
  }
  auto cb = auxpow::parse_parent_coinbase(p.coinbase);
  if (!cb) return fail(std::move(cb).error());
  // The hash below covers all of `coinbase`, so it is a transaction id only if the transaction
  // fills those bytes exactly.
  if (cb->length != p.coinbase.size()) return fail(bad("bytes after the parent coinbase"));

  // The coinbase is leaf 0, so it is the left node at every level.
  Hash256 node = hashes::sha256d(p.coinbase);
  for (const Hash256& b : p.coinbase_branch) node = sha256d_pair(node, b);
  // In the parent header the Merkle root follows the version (4 bytes) and the previous block's
  // hash (32), hence offset 36.
  if (!std::equal(node.bytes.begin(), node.bytes.end(), p.parent_header.begin() + 36)) {
    return fail(bad("the coinbase isn't in the parent header's Merkle tree"));
  }

  std::size_t depth = p.chain_branch.size();
  if (depth > auxpow::kMaxChainBranch) return fail(bad("the chain branch is too long"));
  // The cap on depth, tested first, keeps this 64-bit shift defined. Depth 3 allows indexes 0 to
  // 7; depth 0 allows only 0.
  if (p.chain_index >= (std::uint64_t{1} << depth)) {
    return fail(bad("the chain index is outside the chain tree"));
  }
  Hash256 root = auxpow::chain_root(header_hash, p.chain_branch, p.chain_index);
  std::reverse(root.bytes.begin(), root.bytes.end());

  ByteView script = ByteView(p.coinbase).subspan(cb->script_offset, cb->script_length);
  auto found = std::search(script.begin(), script.end(), root.bytes.begin(), root.bytes.end());
  if (found == script.end()) return fail(bad("the chain root isn't in the parent coinbase"));
  std::size_t root_at = static_cast<std::size_t>(found - script.begin());

  std::size_t markers = 0;
  std::size_t marker_at = 0;
  // The whole script is scanned, so marker bytes that turn up inside the root or after it count as
  // well. Writing the bound as i + 4 avoids underflow for scripts under 4 bytes.
  for (std::size_t i = 0; i + 4 <= script.size(); ++i) {
    if (std::equal(auxpow::kMergedMiningMarker.begin(), auxpow::kMergedMiningMarker.end(),
                   script.begin() + static_cast<std::ptrdiff_t>(i))) {
      if (markers++ == 0) marker_at = i;
    }
  }
  if (markers == 0) return fail(bad("the parent coinbase has no merged-mining marker"));
  if (markers > 1) return fail(bad("the merged-mining marker occurs more than once"));
  if (marker_at + 4 != root_at)
    return fail(bad("the marker isn't immediately before the chain root"));

  // The root was found inside the script, so the subtraction can't go below zero. With the marker
  // at 10, the root is at 14, the tree size at 46 and the nonce at 50. Further bytes may follow.
  if (script.size() - (root_at + 32) < 8) {
    return fail(bad("the tree size and nonce are missing after the chain root"));
  }
  codec::Reader tail(script.subspan(root_at + 32, 8));
  // The reader holds exactly 8 bytes, enough for both reads, so the results are dereferenced
  // untested.
  std::uint32_t tree_size = *codec::read_u32(tail);
  std::uint32_t nonce = *codec::read_u32(tail);
  if (tree_size != (std::uint64_t{1} << depth)) {
    return fail(bad("the tree size doesn't match the chain branch"));
  }
  // The tree size fixes the depth, and the nonce then fixes the slot, so one parent coinbase can't
  // vouch for two different blocks of the same chain.
  if (p.chain_index != auxpow::expected_slot(nonce, chain_id, depth)) {
    return fail(bad("the block isn't in SLVB's slot of the chain tree"));
  }

  Hash256 pow;
  if (lane == 0) {
    pow = hashes::sha256d(p.parent_header);
  } else if (lane == 1) {
    // The shared scrypt engine has no failure to map: its parameters are
    // fixed, and it stops the program rather than give a wrong hash.
    pow = pow_algos::scrypt_hash(p.parent_header);
  } else {
    return fail(bad("merged mining is for SHA-256d and Scrypt only"));
  }
  // A hash equal to the target passes.
  if (U256::from_le_bytes(pow.bytes) > target) return fail(BlockError::insufficient_work());
  return pow;
}

}  // namespace solvenby
