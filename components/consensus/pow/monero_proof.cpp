/*
 * Parses Monero's miner transaction and its extra field, rebuilds Monero's hash trees, and uses
 * both to check that a Monero block commits to a given header hash. The check climbs from the
 * header hash through the aux tree to the root in the merge-mining tag, then from the miner
 * transaction holding that tag to the block's transaction tree root. It ends with the blob to be
 * hashed for proof of work and compares no hash with a target itself. The parsers accept one
 * spelling of each varint and refuse field types they don't know.
 */
#include "consensus/pow/monero_proof.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/hashes.h"
#include "common/keccak.h"

namespace solvenby {
namespace {

BlockError bad(const char* text) {
  return BlockError::bad_monero_proof(text);
}

constexpr const char* kTruncated = "truncated";

Result<ByteView, BlockError> take(codec::Reader& r, std::uint64_t n) {
  ByteView v;
  // The length is compared as 64 bits before the cast, so a huge value can't wrap into a small
  // one. The result is a view of the input, not a copy.
  if (n > r.remaining() || !r.take(static_cast<std::size_t>(n), v)) return fail(bad(kTruncated));
  return v;
}

Result<std::uint8_t, BlockError> byte(codec::Reader& r) {
  ByteView v = SOLVENBY_TRY(take(r, 1));
  return v[0];
}

Decoded<std::vector<Hash256>> read_hashes(codec::Reader& r, std::uint32_t max) {
  std::uint32_t n = SOLVENBY_TRY(codec::read_count(r, max));
  // The reservation waits until the bytes for n hashes are known to be there, so a short input
  // can't cause a large allocation.
  if (n > r.remaining() / 32) return fail(DecodeError::unexpected_end());
  std::vector<Hash256> out;
  out.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) out.push_back(SOLVENBY_TRY(Hash256::decode(r)));
  return out;
}

void write_hashes(codec::Writer& w, const std::vector<Hash256>& v) {
  codec::write_len(w, v.size());
  for (const Hash256& h : v) h.encode(w);
}

// The width, in bits, of the aux-count field of a tag for `aux_count` chains.
std::uint32_t tag_bits(std::uint32_t aux_count) {
  // The field stores the count less one, so 2 chains need 1 bit, 3 or 4 need 2, and 5 need 3. A
  // single chain still takes 1 bit.
  return aux_count <= 1 ? 1 : static_cast<std::uint32_t>(std::bit_width(aux_count - 1));
}

// The shape of Monero's tree over n >= 2 leaves: c is the largest power of
// two not above n; the first e = 2c - n leaves skip the first level.
struct Shape {
  std::uint64_t c;
  std::uint64_t e;
};
Shape shape(std::uint64_t n) {
  // For n = 5, c is 4 and e is 3: leaves 0 to 2 pass through, leaves 3 and 4 are paired, and four
  // nodes remain. When n is a power of two, e equals n and no leaf is paired early.
  std::uint64_t c = std::uint64_t{1} << (std::bit_width(n) - 1);
  return {c, 2 * c - n};
}

}  // namespace

namespace monero {

Hash256 keccak256(ByteView data) {
  return Hash256{keccak::keccak256(data)};
}

Hash256 keccak256_pair(const Hash256& a, const Hash256& b) {
  std::array<std::uint8_t, 64> buf;
  std::memcpy(buf.data(), a.data(), 32);
  std::memcpy(buf.data() + 32, b.data(), 32);
  return keccak256(buf);
}

// The magic is laid out low byte first by shifts, so the id is the same on any host byte order.
Hash256 chain_id(std::uint32_t magic) {
  std::array<std::uint8_t, 4> m{
      static_cast<std::uint8_t>(magic), static_cast<std::uint8_t>(magic >> 8),
      static_cast<std::uint8_t>(magic >> 16), static_cast<std::uint8_t>(magic >> 24)};
  return hashes::tagged_hash("SLVB/monero-chain/v1", m);
}

// Each byte gives seven bits, lowest first, and its high bit says that another follows: AC 02 is
// 0x2C + (2 << 7) = 300.
Result<std::uint64_t, BlockError> read_varint(codec::Reader& r) {
  std::uint64_t v = 0;
  for (int i = 0; i < 10; ++i) {
    std::uint8_t b = SOLVENBY_TRY(byte(r));
    // A final zero byte adds nothing: 80 00 would be a second spelling of 0.
    if (i > 0 && b == 0) return fail(bad("a non-minimal varint"));
    // Nine bytes fill 63 bits, so the tenth has room for one. The test also refuses a tenth byte
    // with its continuation bit set.
    if (i == 9 && b > 1) return fail(bad("a varint over 64 bits"));
    v |= std::uint64_t{b & 0x7Fu} << (7 * i);
    if (!(b & 0x80)) return v;
  }
  // Unreachable: a tenth byte is at most 1 and so ends the number.
  return fail(bad("a varint over 64 bits"));
}

void write_varint(codec::Writer& w, std::uint64_t v) {
  while (v >= 0x80) {
    // The cast keeps the low eight bits, so 300 | 0x80 = 0x1AC is written as AC, and the remaining
    // 2 ends the number.
    w.put_byte(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  w.put_byte(static_cast<std::uint8_t>(v));
}

// Accepts only the shape of a version 2 miner transaction, with one generating input. Bytes may
// follow it, and callers compare `length` with the input's size. `extra` is a view of `data`,
// which must outlive the result.
Result<MinerTx, BlockError> parse_miner_tx(ByteView data) {
  codec::Reader r(data);
  MinerTx tx;
  if (SOLVENBY_TRY(read_varint(r)) != 2)
    return fail(bad("a miner transaction version other than 2"));
  tx.unlock_time = SOLVENBY_TRY(read_varint(r));
  if (SOLVENBY_TRY(read_varint(r)) != 1) {
    return fail(bad("a miner transaction without exactly one input"));
  }
  if (SOLVENBY_TRY(byte(r)) != 0xFF) {
    return fail(bad("a miner transaction's input isn't a generating input"));
  }
  tx.height = SOLVENBY_TRY(read_varint(r));
  tx.output_count = SOLVENBY_TRY(read_varint(r));
  // Every output takes at least two bytes, so a forged count ends in
  // "truncated" within the input's length.
  for (std::uint64_t i = 0; i < tx.output_count; ++i) {
    SOLVENBY_TRY(read_varint(r));  // amount
    std::uint8_t type = SOLVENBY_TRY(byte(r));
    if (type == 2) {
      SOLVENBY_TRY(take(r, 32));
    } else if (type == 3) {
      SOLVENBY_TRY(take(r, 33));  // key and view tag
    } else {
      return fail(bad("an output type not in the format table"));
    }
  }
  std::uint64_t extra_len = SOLVENBY_TRY(read_varint(r));
  tx.extra = SOLVENBY_TRY(take(r, extra_len));
  // The prefix ends before the RingCT type byte, because miner_tx_hash hashes the two separately.
  tx.prefix_len = r.position();
  if (SOLVENBY_TRY(byte(r)) != 0)
    return fail(bad("a miner transaction with a RingCT type other than 0"));
  tx.length = r.position();
  return tx;
}

// Walks the fields in order to the end of the input, even after the tag is found, so a bad field
// behind it still fails the parse. Success means exactly one merge-mining tag.
Result<MergeMiningTag, BlockError> parse_tx_extra(ByteView extra) {
  codec::Reader r(extra);
  std::optional<MergeMiningTag> found;
  while (!r.at_end()) {
    std::uint8_t tag = SOLVENBY_TRY(byte(r));
    switch (tag) {
      case 0x00: {
        ByteView rest = r.rest();
        // The tag byte is itself a zero, so padding is at most 255 zeros in all: this one and up
        // to 254 more. Taking the rest then ends the loop.
        if (rest.size() >= 255 || std::any_of(rest.begin(), rest.end(), [](auto b) { return b; })) {
          return fail(bad("tx_extra padding that isn't zeros to the end"));
        }
        SOLVENBY_TRY(take(r, rest.size()));
        break;
      }
      case 0x01:
        SOLVENBY_TRY(take(r, 32));
        break;
      case 0x02: {
        std::uint64_t len = SOLVENBY_TRY(read_varint(r));
        if (len > 255) return fail(bad("a tx_extra nonce over 255 bytes"));
        SOLVENBY_TRY(take(r, len));
        break;
      }
      case 0xDE: {
        std::uint64_t len = SOLVENBY_TRY(read_varint(r));
        SOLVENBY_TRY(take(r, len));
        break;
      }
      case 0x03: {
        // With two tags it would be unclear which root the miner committed to.
        if (found) return fail(bad("two merge-mining tags"));
        std::uint64_t len = SOLVENBY_TRY(read_varint(r));
        // A reader limited to the declared length keeps the root from being read out of the next
        // field, and at_end below catches a length that is too long.
        codec::Reader body(SOLVENBY_TRY(take(r, len)));
        std::uint64_t v = SOLVENBY_TRY(read_varint(body));
        ByteView root = SOLVENBY_TRY(take(body, 32));
        if (!body.at_end())
          return fail(bad("a merge-mining tag's size doesn't match its contents"));
        // The low 3 bits hold k - 1, the next k bits the count less one, and the rest the nonce.
        // For v = 177: k = 2, the count is (22 & 3) + 1 = 3, and the nonce is 177 >> 5 = 5.
        std::uint32_t k = static_cast<std::uint32_t>(v & 7) + 1;
        MergeMiningTag t;
        t.aux_count = static_cast<std::uint32_t>((v >> 3) & ((std::uint64_t{1} << k) - 1)) + 1;
        t.nonce = static_cast<std::uint32_t>(v >> (3 + k));
        // A count of 2 fits in one bit, so the same count written with k = 2 is refused.
        if (k != tag_bits(t.aux_count)) {
          return fail(bad("a merge-mining tag's tree size isn't minimally encoded"));
        }
        t.aux_root = Hash256::from(root);
        found = t;
        break;
      }
      case 0x04: {
        std::uint64_t count = SOLVENBY_TRY(read_varint(r));
        // Dividing first means that count * 32 can't overflow below.
        if (count > r.remaining() / 32) return fail(bad(kTruncated));
        SOLVENBY_TRY(take(r, count * 32));
        break;
      }
      default:
        // The length of an unknown field can't be known, so there is no way to step over it.
        return fail(bad("a tx_extra field not in the format table"));
    }
  }
  if (!found) return fail(bad("no merge-mining tag"));
  return *found;
}

// The inverse of the 0x03 case in parse_tx_extra. The count must be from 1 to 256: it is stored
// less one, and three bits for k - 1 allow a width of at most 8.
Bytes encode_merge_mining_tag(const MergeMiningTag& tag) {
  std::uint32_t k = tag_bits(tag.aux_count);
  std::uint64_t v =
      (std::uint64_t{tag.nonce} << (3 + k)) | (std::uint64_t{tag.aux_count - 1} << 3) | (k - 1);
  codec::Writer body;
  write_varint(body, v);
  body.put(tag.aux_root.view());
  codec::Writer w;
  w.put_byte(0x03);
  write_varint(w, body.size());
  w.put(body.view());
  return w.take();
}

// Hashes the chain id, the nonce (low byte first) and a fixed last byte, then reduces the digest's
// first four bytes modulo the count. The result is therefore below aux_count, or 0 when there are
// fewer than two chains.
std::uint32_t aux_slot(const Hash256& chain_id, std::uint32_t nonce, std::uint32_t aux_count) {
  if (aux_count < 2) return 0;
  std::array<std::uint8_t, 37> buf;
  std::memcpy(buf.data(), chain_id.data(), 32);
  for (int i = 0; i < 4; ++i) buf[32 + i] = static_cast<std::uint8_t>(nonce >> (8 * i));
  buf[36] = 0x6D;
  Hash256 h = hashes::sha256(buf);
  std::uint32_t v = std::uint32_t{h.bytes[0]} | std::uint32_t{h.bytes[1]} << 8 |
                    std::uint32_t{h.bytes[2]} << 16 | std::uint32_t{h.bytes[3]} << 24;
  return v % aux_count;
}

std::optional<Hash256> tree_branch_root(const Hash256& leaf, std::uint64_t index, std::uint64_t n,
                                        const std::vector<Hash256>& branch) {
  // The index test also refuses n = 0, since no index is below it.
  if (index >= n || n > (std::uint64_t{1} << 32)) return std::nullopt;
  if (n == 1) {
    if (!branch.empty()) return std::nullopt;
    return leaf;
  }
  auto [c, e] = shape(n);
  // The branch length follows from the leaf's place. With n = 5, leaf 0 needs 2 hashes and leaf 4
  // needs 3. Demanding the exact number keeps an inner node from being passed off as a leaf by a
  // shorter branch.
  std::size_t need = static_cast<std::size_t>(std::countr_zero(c)) + (index >= e ? 1 : 0);
  if (branch.size() != need) return std::nullopt;
  std::size_t next = 0;
  Hash256 node = leaf;
  // Pairs here are counted from e, which may be odd, so left and right come from index - e. For n
  // = 5, leaf 4 is the right half of its pair and goes on as node 3 of 4.
  if (index >= e) {
    const Hash256& b = branch[next++];
    node = ((index - e) & 1) ? keccak256_pair(b, node) : keccak256_pair(node, b);
    index = e + (index - e) / 2;
  }
  for (; next < branch.size(); ++next) {
    const Hash256& b = branch[next];
    node = (index & 1) ? keccak256_pair(b, node) : keccak256_pair(node, b);
    index >>= 1;
  }
  return node;
}

namespace {
// The c nodes after the first level, and the levels above them.
std::vector<Hash256> first_level(const std::vector<Hash256>& leaves, const Shape& s) {
  // The first e leaves are copied as they are and the others hashed in pairs, which leaves c
  // nodes. As c is a power of two, `up` can halve the list down to one node without a leftover.
  std::vector<Hash256> nodes(leaves.begin(), leaves.begin() + static_cast<std::ptrdiff_t>(s.e));
  for (std::uint64_t i = s.e; i + 1 < leaves.size(); i += 2) {
    nodes.push_back(keccak256_pair(leaves[i], leaves[i + 1]));
  }
  return nodes;
}
std::vector<Hash256> up(const std::vector<Hash256>& nodes) {
  std::vector<Hash256> out;
  for (std::size_t i = 0; i + 1 < nodes.size(); i += 2)
    out.push_back(keccak256_pair(nodes[i], nodes[i + 1]));
  return out;
}
}  // namespace

// Builds the branch that tree_branch_root expects, from the bottom up. The result is empty for a
// lone leaf, which is a valid branch, and also for an index out of range, so callers must check
// the index themselves.
std::vector<Hash256> tree_branch(const std::vector<Hash256>& leaves, std::uint64_t index) {
  std::vector<Hash256> branch;
  if (index >= leaves.size() || leaves.size() < 2) return branch;
  Shape s = shape(leaves.size());
  if (index >= s.e) {
    // The sibling is found relative to e: with five leaves, leaf 3 pairs with 4, whereas flipping
    // the bit of 3 itself would give 2.
    branch.push_back(leaves[s.e + ((index - s.e) ^ 1)]);
    index = s.e + (index - s.e) / 2;
  }
  std::vector<Hash256> nodes = first_level(leaves, s);
  while (nodes.size() > 1) {
    // The sibling is taken before the list is replaced by the level above.
    branch.push_back(nodes[index ^ 1]);
    nodes = up(nodes);
    index >>= 1;
  }
  return branch;
}

// Needs at least one leaf. A single leaf is its own root, unhashed.
Hash256 tree_hash(const std::vector<Hash256>& leaves) {
  if (leaves.size() == 1) return leaves[0];
  std::vector<Hash256> nodes = first_level(leaves, shape(leaves.size()));
  while (nodes.size() > 1) nodes = up(nodes);
  return nodes[0];
}

// The id is a hash over three hashes: the prefix, the RingCT base (here the single type byte 0),
// and a third part left as zeros. The buffer's `{}` supplies those last 32 bytes, which nothing
// else writes. `parsed` must come from this same `tx`, since its prefix_len is used to cut it.
Hash256 miner_tx_hash(ByteView tx, const MinerTx& parsed) {
  std::array<std::uint8_t, 96> buf{};
  Hash256 prefix = keccak256(tx.first(parsed.prefix_len));
  static const std::uint8_t zero = 0;
  Hash256 base = keccak256(ByteView(&zero, 1));
  std::memcpy(buf.data(), prefix.data(), 32);
  std::memcpy(buf.data() + 32, base.data(), 32);
  return keccak256(buf);
}

Result<Hash256, BlockError> tx_tree_root(const Hash256& miner_tx_hash, std::uint64_t tx_count,
                                         const std::vector<Hash256>& branch) {
  if (tx_count == 0 || tx_count > kMaxTxCount) return fail(bad("a transaction count out of range"));
  // The miner transaction is leaf 0 and is included in tx_count, so a block with no other
  // transactions has count 1 and an empty branch.
  auto root = tree_branch_root(miner_tx_hash, 0, tx_count, branch);
  if (!root) return fail(bad("a transaction branch the wrong length for the count"));
  return *root;
}

Bytes hashing_blob(ByteView header_blob, const Hash256& tree_root, std::uint64_t tx_count) {
  // 10 bytes is the longest varint that write_varint produces for 64 bits.
  codec::Writer w(header_blob.size() + 32 + 10);
  w.put(header_blob);
  w.put(tree_root.view());
  write_varint(w, tx_count);
  return w.take();
}

}  // namespace monero

void MoneroProof::encode(codec::Writer& w) const {
  codec::write_bytes(w, header_blob);
  codec::write_bytes(w, miner_tx);
  codec::write_u64(w, tx_count);
  write_hashes(w, tx_branch);
  codec::write_u32(w, aux_slot);
  codec::write_u32(w, aux_count);
  write_hashes(w, aux_branch);
}

std::size_t MoneroProof::encoded_len(const MoneroProof& p) {
  // The terms follow the order of encode, each 4 or 8 being a fixed-width integer. The final 1 is
  // a byte that encode doesn't write but that counts towards the size cap.
  return 4 + p.header_blob.size() + 4 + p.miner_tx.size() + 8 + 4 + 32 * p.tx_branch.size() + 4 +
         4 + 4 + 32 * p.aux_branch.size() + 1;
}

Decoded<MoneroProof> MoneroProof::decode(codec::Reader& r) {
  MoneroProof p;
  p.header_blob = SOLVENBY_TRY(codec::read_vec(r, monero::kMaxHeaderBlob));
  p.miner_tx = SOLVENBY_TRY(codec::read_vec(r, monero::kMaxMinerTx));
  p.tx_count = SOLVENBY_TRY(codec::read_u64(r));
  p.tx_branch = SOLVENBY_TRY(read_hashes(r, monero::kMaxBranch));
  p.aux_slot = SOLVENBY_TRY(codec::read_u32(r));
  p.aux_count = SOLVENBY_TRY(codec::read_u32(r));
  p.aux_branch = SOLVENBY_TRY(read_hashes(r, monero::kMaxBranch));
  // Each part has its own cap as it is read, but the sum is limited only here.
  std::size_t len = encoded_len(p);
  if (len > monero::kMaxProofBytes) return fail(DecodeError::too_long(len, monero::kMaxProofBytes));
  return p;
}

Result<Bytes, BlockError> MoneroProof::check(const MoneroProof& p, const Hash256& header_hash,
                                             const Hash256& chain_id) {
  if (encoded_len(p) > monero::kMaxProofBytes) return fail(bad("the proof is over 101,000 bytes"));
  if (p.header_blob.size() > monero::kMaxHeaderBlob || p.miner_tx.size() > monero::kMaxMinerTx ||
      p.tx_branch.size() > monero::kMaxBranch || p.aux_branch.size() > monero::kMaxBranch) {
    return fail(bad("a part of the proof is over its cap"));
  }
  monero::MinerTx tx = SOLVENBY_TRY(monero::parse_miner_tx(p.miner_tx));
  // Bytes past the transaction would be left out of miner_tx_hash, so one proof could be written
  // in many ways.
  if (tx.length != p.miner_tx.size()) return fail(bad("bytes after the miner transaction"));
  monero::MergeMiningTag tag = SOLVENBY_TRY(monero::parse_tx_extra(tx.extra));
  // The tag's count is covered by the miner transaction's hash and the proof's own field isn't, so
  // the two must agree before p.aux_count is used.
  if (tag.aux_count != p.aux_count) return fail(bad("the aux count isn't the tag's"));
  if (monero::aux_slot(chain_id, tag.nonce, tag.aux_count) != p.aux_slot) {
    return fail(bad("the block isn't in SLVB's slot of the aux tree"));
  }
  // A missing root means that the slot or the branch length doesn't suit the count; a wrong hash
  // shows up only in the comparison below.
  auto root = monero::tree_branch_root(header_hash, p.aux_slot, p.aux_count, p.aux_branch);
  if (!root) return fail(bad("an aux branch the wrong length for its slot"));
  if (*root != tag.aux_root) return fail(bad("the tag doesn't commit to this block"));
  // The tag was read from this transaction, so hashing it into the tree ties the aux root to the
  // blob returned.
  Hash256 leaf = monero::miner_tx_hash(p.miner_tx, tx);
  Hash256 tree = SOLVENBY_TRY(monero::tx_tree_root(leaf, p.tx_count, p.tx_branch));
  return monero::hashing_blob(p.header_blob, tree, p.tx_count);
}

}  // namespace solvenby
