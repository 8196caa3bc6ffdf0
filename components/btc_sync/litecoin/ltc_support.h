// Small routines the Litecoin source calls on plain values and on the data of
// the header chain, the snapshot reader and the wallet: peer group keys, the
// block hashes and header times of a height range, one record of a counted
// snapshot list, the working copies of watched contracts and the wallet's
// checkpoints in a height window, and the fee rate a block paid and the
// floor the peers announced. None keeps state; all run on the caller's
// thread and lock nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_set>
#include <variant>
#include <vector>

#include "btc/chain_data/local_chain.h"
#include "btc/watch/contract_watch.h"
#include "btc_sync/filters/filter_sync.h"
#include "btc_sync/headers/header_chain.h"
#include "btc_sync/litecoin/snapshot.h"
#include "btc_sync/p2p/block.h"
#include "common/bytes.h"
#include "common/codec.h"
#include "common/hash256.h"
#include "common/result.h"
#include "common/socket_address.h"

namespace solvenby {

// The key peers are grouped under: an IPv4 /16, an IPv6 /32, or (with only
// the listed peers in use) the whole socket address. Keys of different forms
// never compare equal.
struct LtcPeerGroup {
  using V4 = std::array<std::uint8_t, 2>;
  using V6 = std::array<std::uint8_t, 4>;
  std::variant<V4, V6, SocketAddress> key;

  bool operator==(const LtcPeerGroup&) const = default;
};

struct LtcPeerGroupHasher {
  std::size_t operator()(const LtcPeerGroup& g) const;
};

using LtcPeerGroupSet = std::unordered_set<LtcPeerGroup, LtcPeerGroupHasher>;

// The Litecoin source's working copy of one watched contract: its output
// script and descriptor id, the tip of its local chain, and an empty
// transaction graph the source fills as blocks match.
struct LtcContractWatch {
  Bytes script;
  Hash256 descriptor_id;
  BlockIdEntry tip;
  btc::TxGraph graph;
};

namespace ltc_source {

// The group key of one address: the whole address when `only_listed`, else
// the IPv4 /16 (of the embedded address for an IPv4-mapped IPv6 address) or
// the IPv6 /32.
LtcPeerGroup peer_group(const SocketAddress& address, bool only_listed);
// Inserts the key of every address, in list order.
void insert_peer_groups(std::span<const SocketAddress> addresses, bool only_listed,
                        LtcPeerGroupSet& set);

// The block hashes of [first, last], lowest first; MissingHeaders with the
// first height the chain does not hold (nothing else returned). Empty when
// first is above last.
Result<std::vector<Hash256>, MissingHeaders> block_hashes(const HeaderChain& chain,
                                                          std::uint32_t first, std::uint32_t last);

// The header time at height H with `batch` (the entries accepted so far in a
// batch continuing the chain after `tip_height`) counted in: a batch entry
// above the tip, a stored entry from the chain's first height up to the tip,
// below it the checkpoint's window start time at its retarget anchor, one of
// its ten earlier times, else 0.
std::uint32_t time_at(const HeaderChain& chain, std::span<const HeaderEntry> batch,
                      std::uint32_t tip_height, std::uint32_t height);
// time_at(d - k) for k from k0 to k1 in order; empty when k0 is above k1.
// The caller asks only for heights it holds (k1 at most d).
std::vector<std::uint32_t> previous_times(const HeaderChain& chain,
                                          std::span<const HeaderEntry> batch,
                                          std::uint32_t tip_height, std::uint32_t d,
                                          std::uint32_t k0, std::uint32_t k1);

// The wallet-sync snapshot's checkpoints for a scan: every checkpoint of
// the local chain with from < height <= to, highest first, none marked found.
std::vector<KnownBlock> checkpoints_from(const btc::LocalChain& chain, std::uint32_t from,
                                         std::uint32_t to);

// One working copy per watch, in the set's key order.
std::vector<LtcContractWatch> watch_items(const btc::ContractWatchSet& set);

// The subsidy of a block at `height`: 50 LTC halved every 840,000 blocks
// (every 150 on regtest), nothing from the 64th halving on.
std::uint64_t block_subsidy(LtcNetwork network, std::uint32_t height);
// The block's weight in weight units (its header and transaction count
// counted as base bytes).
std::uint64_t block_weight(const BtcBlock& block);
// The fees the coinbase took beyond the subsidy, in litoshi per 1,000
// weight units, rounded down (a weight of 0 counts as 1; the product
// saturates). None for a block without transactions or whose coinbase
// outputs add up past 2^64 - 1.
std::optional<std::uint64_t> fee_sample(const BtcBlock& block, std::uint32_t height,
                                        LtcNetwork network);
// The smallest fee floor the peers announced (litoshi per 1,000 bytes, a
// negative one taken as 0) as litoshi per 1,000 weight units; none when no
// peer announced one.
std::optional<std::uint64_t> fee_floor(std::span<const std::optional<std::int64_t>> announced);

}  // namespace ltc_source

namespace ltc_store {

inline constexpr std::size_t kListRecordSize = 36;

// One record of a counted list: a little-endian u32 and 32 bytes as they
// stand. Damaged, the cursor not moved, when fewer than 36 bytes remain.
Result<BlockIdEntry, SnapshotError> read_list_record(codec::Reader& r);

}  // namespace ltc_store
}  // namespace solvenby
