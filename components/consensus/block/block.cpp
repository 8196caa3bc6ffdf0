/*
 * Writes and reads the block, its summary and its stake changes, measures a block, and derives the
 * stake changes from its transactions. Each encoder and its decoder go through the fields in the
 * same order, so the two must change together. Lists go out as a count followed by the elements,
 * and the first failed read ends a decode. For stake changes, each transaction gives a share, and
 * merging joins the shares and sorts the outpoints.
 */
#include "consensus/block/block.h"

#include <algorithm>

#include "common/hashes.h"

namespace solvenby {
namespace {

// Reservation estimates for the body lists: never below an element's least
// encoded size, never below its in-memory size, so that the room reserved for
// a declared count stays within what the remaining input could hold.
template <class T>
constexpr std::size_t reserve_unit(std::size_t min_encoded) {
  // A larger unit means a smaller reservation. With a unit of 192 and 1,920 bytes left, at most 10
  // elements can follow, whatever count was declared.
  return std::max(min_encoded, sizeof(T));
}

constexpr std::size_t kMinTxBytes = 16;            // version, two empty counts, lock time
// size_without_transactions adds the same 8 bytes per entry, so a change to the entry's fixed part
// affects both.
constexpr std::size_t kMinExtensionBytes = 8;      // type, length
constexpr std::size_t kMinAttestationBytes = 192;  // index, data, empty bits, signature
constexpr std::size_t kMinEvidenceBytes = 380;     // two empty indexed votes, empty proofs

Decoded<std::vector<OutPoint>> read_outpoints(codec::Reader& r) {
  // 36 is a 32-byte txid and a 4-byte index. The cap applies to each call, so the unstaked and
  // staked lists may each reach it.
  return codec::read_list<OutPoint>(r, block_limits::kMaxStakeChanges, reserve_unit<OutPoint>(36),
                                    OutPoint::decode);
}

// The cap is a parameter because the callers differ: 27,000 for record txids, 32 for a body
// branch.
Decoded<std::vector<Hash256>> read_hashes(codec::Reader& r, std::uint32_t max) {
  return codec::read_list<Hash256>(r, max, 32, Hash256::decode);
}

void write_outpoints(codec::Writer& w, const std::vector<OutPoint>& ops) {
  codec::write_len(w, ops.size());
  // Elements go out in the order held. A share from tx_stake_changes is unsorted and gets its
  // outpoint order only in merge_stake_changes.
  for (const OutPoint& op : ops) op.encode(w);
}

void write_hashes(codec::Writer& w, const std::vector<Hash256>& hs) {
  codec::write_len(w, hs.size());
  for (const Hash256& h : hs) h.encode(w);
}

}  // namespace

// ---- StakeChanges ----

void StakeChanges::encode(codec::Writer& w) const {
  write_outpoints(w, unstaked);
  write_outpoints(w, staked);
  write_hashes(w, record_txids);
}

Bytes StakeChanges::encode() const {
  // The exact length: three 4-byte counts, 36 per outpoint, 32 per txid. One unstaked, two staked
  // and one txid give 12 + 108 + 32 = 152.
  return codec::encode_to_bytes(
      *this, 12 + 36 * (unstaked.size() + staked.size()) + 32 * record_txids.size());
}

Decoded<StakeChanges> StakeChanges::decode(codec::Reader& r) {
  StakeChanges c;
  c.unstaked = SOLVENBY_TRY(read_outpoints(r));
  c.staked = SOLVENBY_TRY(read_outpoints(r));
  c.record_txids = SOLVENBY_TRY(read_hashes(r, block_limits::kMaxStakeChanges));
  return c;
}

// ---- BlockSummary ----

void BlockSummary::encode(codec::Writer& w) const {
  stake_changes.encode(w);
  // The flag tells the reader whether the next 32 bytes are the extensions hash or already the
  // attestations hash.
  codec::write_flag(w, extensions_hash.has_value());
  if (extensions_hash) extensions_hash->encode(w);
  attestations_hash.encode(w);
  evidence_hash.encode(w);
  write_hashes(w, body_branch);
  codec::write_u32(w, leaf_count);
}

Bytes BlockSummary::encode() const {
  return codec::encode_to_bytes(*this);
}

Decoded<BlockSummary> BlockSummary::decode(codec::Reader& r) {
  BlockSummary s;
  s.stake_changes = SOLVENBY_TRY(StakeChanges::decode(r));
  if (SOLVENBY_TRY(codec::read_flag(r, "flag")))
    s.extensions_hash = SOLVENBY_TRY(Hash256::decode(r));
  s.attestations_hash = SOLVENBY_TRY(Hash256::decode(r));
  s.evidence_hash = SOLVENBY_TRY(Hash256::decode(r));
  s.body_branch = SOLVENBY_TRY(read_hashes(r, block_limits::kMaxBodyBranch));
  s.leaf_count = SOLVENBY_TRY(codec::read_u32(r));
  return s;
}

// ---- Block ----

void Block::encode(codec::Writer& w) const {
  header.encode(w);
  proof.encode(w);
  // The count is written even for an empty list, which is why the size calculation can charge all
  // five counts unconditionally.
  codec::write_len(w, transactions.size());
  for (const Transaction& tx : transactions) tx.encode(w);
  codec::write_len(w, votes.size());
  for (const Vote& v : votes) v.encode(w);
  codec::write_len(w, extensions.size());
  for (const ExtensionEntry& e : extensions) e.encode(w);
  codec::write_len(w, attestations.size());
  for (const Attestation& a : attestations) a.encode(w);
  codec::write_len(w, evidence.size());
  for (const Evidence& e : evidence) e.encode(w);
}

Bytes Block::encode() const {
  // size() leaves the proof out, so its length is added back here. Measuring already encodes the
  // attestations and evidence once, so this call encodes them twice.
  return codec::encode_to_bytes(*this, size() + proof.encoded_size());
}

Decoded<Block> Block::decode(codec::Reader& r) {
  Block b;
  b.header = SOLVENBY_TRY(BlockHeader::decode(r));
  b.proof = SOLVENBY_TRY(PowProof::decode(r));
  b.transactions = SOLVENBY_TRY(
      codec::read_list<Transaction>(r, block_limits::kMaxTransactions,
                                    reserve_unit<Transaction>(kMinTxBytes), Transaction::decode));
  b.votes = SOLVENBY_TRY(codec::read_list<Vote>(
      r, block_limits::kMaxVotes, reserve_unit<Vote>(Vote::kEncodedSize), Vote::decode));
  // ExtensionEntry::decode also takes a data cap, so a lambda adapts it to the one-argument form
  // the other lists use.
  b.extensions = SOLVENBY_TRY(codec::read_list<ExtensionEntry>(
      r, block_limits::kMaxExtensions, reserve_unit<ExtensionEntry>(kMinExtensionBytes),
      [](codec::Reader& rr) {
        return ExtensionEntry::decode(rr, block_limits::kMaxExtensionData);
      }));
  b.attestations = SOLVENBY_TRY(codec::read_list<Attestation>(
      r, block_limits::kMaxAttestations, reserve_unit<Attestation>(kMinAttestationBytes),
      Attestation::decode));
  b.evidence = SOLVENBY_TRY(codec::read_list<Evidence>(
      r, block_limits::kMaxEvidence, reserve_unit<Evidence>(kMinEvidenceBytes), Evidence::decode));
  return b;
}

std::uint64_t Block::size() const {
  std::uint64_t n = size_without_transactions();
  for (const Transaction& tx : transactions) n += tx.encoded_size();
  return n;
}

std::uint64_t Block::size_without_transactions() const {
  // Header and the five counts, then each list's encoded length. The finality
  // lists are small (at most 68 records) and have no length helper, so they
  // are measured by encoding them.
  std::uint64_t n = BlockHeader::kSize + 5 * 4;
  // A 217-byte header and the counts make 237 for empty lists. Two 137-byte votes add 274 and an
  // extension with 10 data bytes adds 18, giving 529.
  n += votes.size() * Vote::kEncodedSize;
  for (const ExtensionEntry& e : extensions) n += 8 + e.data.size();
  codec::Writer w;
  for (const Attestation& a : attestations) a.encode(w);
  for (const Evidence& e : evidence) e.encode(w);
  return n + w.size();
}

StakeChanges tx_stake_changes(const Transaction& tx) {
  StakeChanges c;
  // A coinbase returns before anything is looked at, so even a stake output in it would not be
  // listed.
  if (tx.is_coinbase()) return c;
  std::optional<Hash256> txid;
  // Computes the txid on first use and at most once, so a transaction with neither records nor
  // stake outputs is never hashed for it. The reference points into this call's local, and the
  // lists take copies.
  auto get_txid = [&]() -> const Hash256& {
    if (!txid) txid = tx.txid();
    return *txid;
  };
  if (tx.carries_records()) c.record_txids.push_back(get_txid());
  // Every input of an unbonding transaction is listed, with no check here of what it spends.
  if (tx.creates_unbonding()) {
    for (const TxInput& in : tx.inputs) c.unstaked.push_back(in.prevout);
  }
  for (std::size_t i = 0; i < tx.outputs.size(); ++i) {
    if (tx.outputs[i].kind.is<OutputKind::Stake>()) {
      // The index counts all outputs, not just stakes: stakes at positions 0 and 2 are recorded as
      // 0 and 2.
      c.staked.push_back(OutPoint{get_txid(), static_cast<std::uint32_t>(i)});
    }
  }
  return c;
}

StakeChanges merge_stake_changes(std::span<const StakeChanges> shares) {
  StakeChanges c;
  for (const StakeChanges& s : shares) {
    c.unstaked.insert(c.unstaked.end(), s.unstaked.begin(), s.unstaked.end());
    c.staked.insert(c.staked.end(), s.staked.begin(), s.staked.end());
    c.record_txids.insert(c.record_txids.end(), s.record_txids.begin(), s.record_txids.end());
  }
  // Only the outpoint lists are sorted. The record txids keep the order of the shares, so callers
  // must pass those in block order even if they were computed out of order. Duplicates are kept.
  sort::sort_outpoints(c.unstaked);
  sort::sort_outpoints(c.staked);
  return c;
}

StakeChanges Block::stake_changes() const {
  // Derived afresh on each call and not cached, so a caller that needs the result repeatedly
  // should keep it.
  std::vector<StakeChanges> shares;
  shares.reserve(transactions.size());
  for (const Transaction& tx : transactions) shares.push_back(tx_stake_changes(tx));
  return merge_stake_changes(shares);
}

namespace sort {
void sort_outpoints(std::vector<OutPoint>& outpoints) {
  // OutPoint orders by the txid's bytes as unsigned values, then the index.
  std::sort(outpoints.begin(), outpoints.end());
}
}  // namespace sort

}  // namespace solvenby
