// The list builders the console's methods walk the node's collections
// with. Each makes one pass in its input's order and gives a new list;
// nothing is sorted or de-duplicated. The caller holds the lock that guards
// the collection (the chain lock for the active chain and block index).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chain/chain_view.h"
#include "common/bytes.h"
#include "common/hash256.h"
#include "consensus/base/network_params.h"
#include "consensus/block/block.h"
#include "consensus/primitives/transaction.h"
#include "node/console/reply.h"
#include "node/pools/vote_duties.h"

namespace solvenby::rpc {

// A summary range is a list of active-chain blocks (rpc::BlockSummary).
// Heights `first` to `last` inclusive, upwards: each height within the
// active chain whose id the block index holds. first > last gives none.
std::vector<BlockSummary> block_summaries(const ChainView& chain, std::uint64_t first,
                                          std::uint64_t last);

// "upgrade required: most recent blocks signal upgrade bit {}, which this
// node does not know", one per bit in order.
std::vector<std::string> upgrade_warnings(std::span<const std::uint8_t> bits);

// "0x" and 16 lower-case hex digits per word, in order.
std::vector<std::string> hex_words(std::span<const std::uint64_t> words);

// A coin's age: blocks_in_chain minus its height, 0 for a coin above that.
std::uint64_t coin_age(std::uint64_t blocks_in_chain, std::uint64_t coin_height);
// Whether a pay or unbonding coin may be spent at that age; stake coins
// never. Data and extension coins are not counted anywhere.
bool coin_spendable(const Coin& coin, std::uint64_t age, const NetworkParams& params);

// The listunspent row of one coin of class pay, stake or unbonding; none
// for data and extension coins.
std::optional<Json> unspent_entry_json(const OutPoint& outpoint, const Coin& coin,
                                       std::uint64_t blocks_in_chain,
                                       const NetworkParams& params);
// The rows of every coin unspent_entry_json takes, in the given order.
Json listunspent_json(std::span<const std::pair<OutPoint, Coin>> coins,
                      std::uint64_t blocks_in_chain, const NetworkParams& params);

}  // namespace solvenby::rpc
