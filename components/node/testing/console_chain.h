// A node on a real regtest chain for the console tests: blocks made by
// chain_testing::AcceptChain (coinbases paying the funds and a finder key,
// signed spends once coinbases mature) and added through block acceptance,
// the node built over that chain, an empty pool and finality pools, and the
// console's bundle of references over them.
//
// The base chain is built once per test program and copied into each
// fixture's own folder.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "chain/chain_state.h"
#include "chain/testing/accept_chain.h"
#include "chain/testing/state_access.h"
#include "chain/testing/temp_dir.h"
#include "consensus/rules/genesis.h"
#include "node/console/console_node.h"
#include "node/net/node.h"

namespace solvenby::node_testing {

class ConsoleChain {
 public:
  // Enough blocks that the first coinbases have matured and been spent.
  static constexpr std::size_t kBaseBlocks = 130;

  static const NetworkParams& params() { return NetworkParams::of(Network::regtest); }

  ConsoleChain() {
    std::filesystem::copy(base().folder, dir_ / "chain", std::filesystem::copy_options::recursive);
    auto chain = ChainState::create(dir_ / "chain", params(), hooks());
    if (!chain) throw std::runtime_error("open: " + chain.error().message());
    std::array<std::uint8_t, 32> secret{};
    secret[0] = 7;
    auto n = Node::create(std::move(*chain), StaticKeypair::from_secret(secret), NodeOptions{});
    if (!n) throw std::runtime_error("node: " + n.error().message());
    node = std::move(*n);
    pools = std::make_unique<FinalityPools>(params(), genesis::block(params()).id());
    console = std::make_unique<ConsoleNode>(*node, pool, *pools);
    console->wall = &clock;
  }
  ~ConsoleChain() {
    if (node) node->stop();
  }

  // The base chain's blocks by height (genesis first) and their maker, to
  // extend the chain or build side branches.
  static const std::vector<Block>& blocks() { return base().blocks; }
  static chain_testing::AcceptChain& maker() { return base().maker; }
  // The stake-root record stored for the period starting at height h.
  static StakeRootRecord period_record(std::uint64_t h) {
    StakeRootRecord r;
    r.voting_total = h;
    r.voting_count = static_cast<std::uint32_t>(h / 10);
    r.rest_count = 1;
    r.rest_root.bytes[0] = static_cast<std::uint8_t>(h);
    r.registry.minted_total = h * 1000;
    return r;
  }
  static const chain_testing::FinderKey& finder() {
    static const chain_testing::FinderKey key;
    return key;
  }

  Result<AddOutcome, ChainError> add(const Block& b) {
    return node->with_chain([&](ChainState& cs) {
      cs.chain_lock().assert_held();  // run by with_chain under the lock
      return cs.add_block(b, chain_testing::kLateNow);
    });
  }

  chain_testing::TempDir dir_;
  ManualClock clock{1'700'000'000};
  std::shared_ptr<Node> node;
  LockedMempool pool;
  std::unique_ptr<FinalityPools> pools;
  std::unique_ptr<ConsoleNode> console;

 private:
  // The finality step, and the empty voting snapshot each voter period
  // starts with: these chains hold no stakes.
  static TipMoveHooks hooks() {
    TipMoveHooks h;
    h.stake_step = [](const ChainState& s, StakeStepInput& in) -> Result<StakeOutcome, ChainError> {
      StakeOutcome out = SOLVENBY_TRY(s.finality_stake_step(in));
      const std::uint64_t L = s.params().snapshot_interval;
      if (L != 0 && in.height % L == 0) out.new_snapshot = std::make_shared<const StakeList>();
      return out;
    };
    return h;
  }

  struct Base {
    chain_testing::TempDir dir;
    std::filesystem::path folder = dir / "chain";
    chain_testing::AcceptChain maker{params()};
    std::vector<Block> blocks;
  };

  static Base& base() {
    static Base b;
    static std::once_flag once;
    std::call_once(once, [] {
      auto cs = ChainState::create(b.folder, params(), hooks());
      if (!cs) throw std::runtime_error("base: " + cs.error().message());
      b.blocks.push_back(genesis::block(params()));
      cs->chain_lock().assert_held();  // the set-up owns the state
      for (std::size_t i = 0; i < kBaseBlocks; ++i) {
        Block next = b.maker.next(b.blocks.back().id());
        auto r = cs->add_block(next, chain_testing::kLateNow);
        if (!r) throw std::runtime_error("base block: " + r.error().message());
        b.blocks.push_back(std::move(next));
      }
      // The blocks carry no stake roots, so no period stores a record; give
      // each period start one that names its height.
      StoreBatch batch;
      for (std::size_t h = 10; h < b.blocks.size(); h += 10) {
        const auto bytes = period_record(h).encode();
        batch.put(ColumnFamily::Meta, meta_key::stakeroot(b.blocks[h].id()),
                  Bytes(bytes.begin(), bytes.end()));
      }
      if (!chain_testing::ChainStateAccess::store(*cs).write(std::move(batch)))
        throw std::runtime_error("base: stake roots");
    });
    return b;
  }
};

}  // namespace solvenby::node_testing
