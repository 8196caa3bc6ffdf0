// Blocks and payments for the app core's benchmarks over a regtest node:
// a block of the node's own template, ground but not yet handed back, and a
// signed payment from a matured coinbase of the chain tests' finder key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "chain/testing/move_chain.h"
#include "common/result.h"
#include "consensus/pow/pow_check.h"
#include "node/net/node.h"

namespace solvenby::bench_app {

// One block of the node's template paying `payout`, ground, not submitted.
inline Result<Block, std::string> sealed_block(Node& node, const Hash256& payout) {
  auto b = node.work().block_template(payout, 0);
  if (!b) return fail("template: " + b.error().message());
  if (!pow::grind_nonce(b->header, node.params(), 100'000'000)) return fail(std::string("no nonce"));
  return std::move(*b);
}

// The finder's coinbase of block `height` paid to `to` in `outputs` coins
// of `amount` each (the rest, less `fee`, back to the finder), signed.
inline Result<Transaction, std::string> pay_from_coinbase(Node& node,
                                                          const chain_testing::FinderKey& finder,
                                                          std::uint64_t height, const Hash256& to,
                                                          std::uint64_t amount, std::uint64_t fee,
                                                          std::uint32_t outputs = 1) {
  auto found = node.with_chain([&](ChainState& c) -> std::optional<std::pair<OutPoint, Coin>> {
    auto block = c.read_block(c.active_id_at(height));
    if (!block || !*block) return std::nullopt;
    const Transaction& cb = (*block)->transactions.front();
    for (std::uint32_t i = 0; i < cb.outputs.size(); ++i) {
      if (cb.outputs[i].lock != finder.lock()) continue;
      auto coin = c.read_coin(OutPoint{cb.txid(), i});
      if (coin && *coin) return std::pair{OutPoint{cb.txid(), i}, **coin};
    }
    return std::nullopt;
  });
  if (!found) return fail(std::string("no finder coin"));
  const std::uint64_t paid = amount * outputs + fee;
  if (found->second.output.amount <= paid) return fail(std::string("the coin is too small"));
  Transaction tx;
  tx.inputs.push_back(TxInput{found->first, {}});
  for (std::uint32_t i = 0; i < outputs; ++i)
    tx.outputs.push_back(TxOutput{amount, to, OutputKind::Payment{}});
  tx.outputs.push_back(
      TxOutput{found->second.output.amount - paid, finder.lock(), OutputKind::Payment{}});
  const Hash256 txid = tx.txid();
  tx.inputs[0].witness =
      finder.witness(Transaction::sighash_v1(node.params().magic, txid, 0, found->second.output));
  return tx;
}

}  // namespace solvenby::bench_app
