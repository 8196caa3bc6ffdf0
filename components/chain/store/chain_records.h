// The records of the chain store, format 26: the block index entry, the
// named values of the "meta" family and their codecs, the keys of the
// "serve" family and the "v" record written for genesis.
//
// All integers are little-endian except the 64-byte chain work and the page
// numbers of "d"/"s" serve keys, which are big-endian. Every decoder returns
// the first DecodeError; the `*_exact` forms and the meta decoders refuse
// bytes left over ("trailing bytes after value"). Pure functions, safe from
// any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/bytes.h"
#include "common/codec.h"
#include "common/hash256.h"
#include "common/uint256.h"
#include "consensus/base/pow_algo.h"
#include "consensus/block/block.h"

namespace solvenby {

inline constexpr std::uint32_t kStoreFormat = 26;
// The previous layout, whose blocks can be re-imported.
inline constexpr std::uint32_t kOldStoreFormat = 25;

namespace meta_key {
inline constexpr std::string_view kFormat = "format";
inline constexpr std::string_view kTip = "tip";
inline constexpr std::string_view kTotals = "totals";
inline constexpr std::string_view kFundTotals = "fund-totals";
inline constexpr std::string_view kFfgFinal = "ffg-final";
inline constexpr std::string_view kFfgConflict = "ffg-conflict";
Bytes name(std::string_view n);
Bytes ffg(const Hash256& id);        // "ffg:" + id
Bytes snapshot(const Hash256& id);   // "snapshot:" + id
Bytes stakeroot(const Hash256& id);  // "stakeroot:" + id
}  // namespace meta_key

// The keys of the records kept per block id (the "blocks", "index",
// "proofs", "seeds" and "undo" families, and the "tip" value): the id's 32
// bytes; and of a coin in "utxo": the outpoint's 36-byte encoding.
namespace record_key {
Bytes id(const Hash256& block_id);
Bytes coin(const OutPoint& op);
}  // namespace record_key

namespace serve_key {
Bytes counts(const Hash256& id);  // "n" + id
Bytes votes(const Hash256& id);   // "v" + id
// kind ('d' transaction pages, 's' state pages) + id + big-endian page.
Bytes page(std::uint8_t kind, const Hash256& id, std::uint32_t page);
}  // namespace serve_key

// The block index entry of one block.
struct IndexEntry {
  static constexpr std::size_t kMinSize = 360;  // no optional ids
  static constexpr std::size_t kMaxSize = 520;  // all five present

  BlockHeader header;
  std::uint64_t height = 0;
  U512 chain_work;  // total work from genesis through this block
  bool invalid = false;
  std::array<std::optional<Hash256>, kPowAlgoCount> lane_last{};  // by PowAlgo
  bool has_proof = false;
  std::optional<Hash256> seed_last;
  Hash256 proof_hash{};
  Hash256 work_hash{};

  // The entry of a network's genesis block.
  static IndexEntry genesis(const Block& genesis_block);

  void encode(codec::Writer& w) const;
  Bytes to_bytes() const;
  // Errors beyond short input: Invalid "a back-pointer flag" (a lane
  // presence byte other than 0/1), "a proof flag" (has_proof above 1),
  // "a merged-seed back-pointer flag". Any non-zero invalid byte is true.
  static Decoded<IndexEntry> decode(codec::Reader& r);
  static Decoded<IndexEntry> decode_exact(ByteView data);

  bool operator==(const IndexEntry&) const = default;
};

// A 32-byte value that must fill `data` exactly ("tip", "index" keys).
Decoded<Hash256> decode_hash_exact(ByteView data);

// Money issued and held in the staking reserve, meta "totals".
struct ChainTotals {
  std::uint64_t issued = 0;
  std::uint64_t reserve = 0;
  bool operator==(const ChainTotals&) const = default;
};

// Coins held by the dev-fund lock, the liquidity-pool lock and by stakes.
struct FundTotals {
  std::uint64_t dev_fund = 0;
  std::uint64_t liquidity_pool = 0;
  std::uint64_t staked = 0;

  // The 56-byte "fund-totals" value: the tip they were counted for, then
  // the three totals.
  Bytes encode(const Hash256& tip) const;
  bool operator==(const FundTotals&) const = default;
};

// A branch whose final checkpoint conflicts with this node's own.
struct FinalityConflict {
  static constexpr std::size_t kSize = 121;

  std::uint64_t our_epoch = 0;
  Hash256 our_checkpoint{};
  std::uint64_t their_epoch = 0;
  Hash256 their_checkpoint{};
  Hash256 branch_tip{};
  std::uint64_t fork_height = 0;
  bool validated = false;  // read as set for any non-zero byte

  void encode(codec::Writer& w) const;
  static Decoded<FinalityConflict> decode(codec::Reader& r);
  bool operator==(const FinalityConflict&) const = default;
};

// The "v" serve record: the block's votes, its light-client summary and
// whether the block cancels its parent.
struct ServeVotes {
  std::vector<Vote> votes;  // at most 5
  BlockSummary summary;
  bool cancels_parent = false;

  void encode(codec::Writer& w) const;
  Bytes to_bytes() const;
  static Decoded<ServeVotes> decode_exact(ByteView data);
  bool operator==(const ServeVotes&) const = default;
};

namespace meta {
Bytes encode_u32(std::uint32_t v);
Bytes encode_u64(std::uint64_t v);
Decoded<std::uint64_t> decode_u64(ByteView data);  // exactly 8 bytes
Bytes encode_totals(const ChainTotals& t);
Decoded<ChainTotals> decode_totals(ByteView data);  // exactly 16 bytes
// The 24 bytes after the tip id of a "fund-totals" value, exactly.
Decoded<FundTotals> decode_fund_totals(ByteView after_tip);
Bytes encode_ffg_conflict(const FinalityConflict& c);
Decoded<FinalityConflict> decode_ffg_conflict(ByteView data);  // exactly 121 bytes
}  // namespace meta

}  // namespace solvenby
