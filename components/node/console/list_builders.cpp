/*
 * Builds the lists and JSON rows that console methods answer with, from chain data and coins
 * handed in. For unspent coins, listunspent_json passes each coin to unspent_entry_json, which
 * works out its age with coin_age and hands that to coin_spendable, so one chain length governs
 * the whole list.
 */
#include "node/console/list_builders.h"

#include <fmt/format.h>

#include "common/hex.h"

namespace solvenby::rpc {

std::vector<BlockSummary> block_summaries(const ChainView& chain, std::uint64_t first,
                                          std::uint64_t last) {
  std::vector<BlockSummary> out;
  const std::uint64_t length = chain.active_ids().size();
  // Stops at the chain's end even when last lies beyond it: with 5 blocks, 3 to 10 gives heights 3
  // and 4.
  for (std::uint64_t h = first; h <= last && h < length; ++h) {
    const Hash256& id = chain.active_id_at(h);
    const IndexEntry* entry = chain.index_entry(id);
    if (entry != nullptr) out.push_back(BlockSummary{id, h, entry->header});
    if (h == UINT64_MAX) break;
  }
  return out;
}

// fmt prints a uint8_t as a number, not as a character, so bit 3 reads "bit 3".
std::vector<std::string> upgrade_warnings(std::span<const std::uint8_t> bits) {
  std::vector<std::string> out;
  out.reserve(bits.size());
  for (std::uint8_t bit : bits) {
    out.push_back(fmt::format(
        "upgrade required: most recent blocks signal upgrade bit {}, which this node does not know",
        bit));
  }
  return out;
}

std::vector<std::string> hex_words(std::span<const std::uint64_t> words) {
  std::vector<std::string> out;
  out.reserve(words.size());
  for (std::uint64_t w : words) out.push_back(fmt::format("0x{:016x}", w));
  return out;
}


// The comparison keeps the unsigned subtraction from wrapping. With 101 blocks, a coin at height
// 100 has age 1, and one at height 102 has age 0.
std::uint64_t coin_age(std::uint64_t blocks_in_chain, std::uint64_t coin_height) {
  return coin_height > blocks_in_chain ? 0 : blocks_in_chain - coin_height;
}

// The cases are positions in the output kind's variant: 0 is pay, 2 is unbonding, and stake falls
// to the default. Reordering the variant would change the answers without a compile error. An age
// equal to the limit is enough.
bool coin_spendable(const Coin& coin, std::uint64_t age, const NetworkParams& params) {
  switch (coin.output.kind.value.index()) {
    case 0: return !coin.coinbase || age >= params.coinbase_maturity;
    case 2: return age >= params.unlock_delay;
    default: return false;
  }
}

std::optional<Json> unspent_entry_json(const OutPoint& outpoint, const Coin& coin,
                                       std::uint64_t blocks_in_chain,
                                       const NetworkParams& params) {
  // Stake coins pass this check and are listed, though with spendable false.
  if (coin.output.kind.value.index() > 2) return std::nullopt;
  const std::uint64_t age = coin_age(blocks_in_chain, coin.height);
  Json o = Json::object();
  o["amount_units"] = coin.output.amount;
  o["coinbase"] = coin.coinbase;
  o["height"] = coin.height;
  o["kind"] = kind_name(coin.output.kind);
  o["spendable"] = coin_spendable(coin, age, params);
  o["txid"] = outpoint.txid.hex();
  o["vout"] = outpoint.index;
  return o;
}

Json listunspent_json(std::span<const std::pair<OutPoint, Coin>> coins,
                      std::uint64_t blocks_in_chain, const NetworkParams& params) {
  // Starting from an explicit array makes an empty result [] and not null.
  Json a = Json::array();
  for (const auto& [op, coin] : coins) {
    if (auto row = unspent_entry_json(op, coin, blocks_in_chain, params)) {
      a.push_back(std::move(*row));
    }
  }
  return a;
}

}  // namespace solvenby::rpc
