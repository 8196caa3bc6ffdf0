// The watched swap contracts of a wallet: ContractWatchSet maps each
// contract's output script to a ContractWatch, a small watch-only chain
// data of its own (transaction graph and local chain over the contract's one
// script) that a light client feeds with updates named by the watch's
// descriptor id, the SHA-256 of that script. At most 256 watches; contracts
// of another network are refused. The watches live in memory only.
//
// The queries of a watch (spends of the contract, the secret a claim
// reveals, the funding of an agreed amount) read its canonical view and
// change nothing.
//
// Not thread-safe: the owner (the app core, under the lock it holds for
// the wallet) uses a set from one thread at a time. Shared transaction
// handles stay valid after the set changes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "btc/chain_data/local_chain.h"
#include "btc/chain_data/tx_graph.h"
#include "btc/chain_data/update.h"
#include "btc/contract/htlc.h"
#include "common/hash256.h"
#include "common/result.h"
#include "common/secret.h"

namespace solvenby::btc {

struct ContractWatchError {
  enum class Kind : std::uint32_t {
    WrongNetwork = 0,
    SetFull = 1,
    NotBuilt = 2,
    StartRefused = 3,
    UpdateRefused = 4,
  };
  Kind kind = Kind::NotBuilt;

  std::string message() const;
  bool operator==(const ContractWatchError&) const = default;
};

// A spend of the contract's output as the watch sees it.
struct ContractSpend {
  bool confirmed = false;
  std::uint32_t height = 0;  // confirmed
  std::shared_ptr<const Transaction> tx;
};

// The funding a watch found, with where it stands.
struct FoundFunding {
  HtlcFunding funding;
  bool confirmed = false;
  std::uint32_t height = 0;  // confirmed
  bool operator==(const FoundFunding&) const = default;
};

class ContractWatch {
 public:
  const Htlc& contract() const { return contract_; }
  const Hash256& descriptor_id() const { return descriptor_id_; }
  const Bytes& script() const { return script_; }
  const LocalChain& local_chain() const { return chain_; }
  const TxGraph& graph() const { return graph_; }

  // Canonical transactions relevant to the watch with an input spending an
  // output that pays the contract: confirmed ones by height, lowest first,
  // then unconfirmed ones in canonical order.
  std::vector<ContractSpend> contract_spends() const;
  // The first secret those spends reveal, in that order.
  std::optional<Secret> find_revealed_secret() const;
  // The best funding of exactly `agreed` (confirmed before unconfirmed, the
  // lower height, else the one seen first); without one the best refusal of
  // the funding match; none when nothing pays the contract.
  Result<std::optional<FoundFunding>, HtlcError> find_funding(std::uint64_t agreed) const;

 private:
  friend class ContractWatchSet;
  ContractWatch(Htlc contract, Bytes script, Hash256 genesis);

  // Pays the contract or spends an output the graph knows to pay it.
  bool relevant(const Transaction& tx) const;
  bool spends_contract(const Transaction& tx) const;
  // Applies an update whose checkpoints connect; false and nothing changed
  // when they do not.
  bool apply(const ChainUpdate& update);
  void add_unconfirmed(const Transaction& tx, std::uint64_t seen_at);

  Htlc contract_;
  Bytes script_;  // the P2WSH output script
  Hash256 descriptor_id_;
  LocalChain chain_;
  TxGraph graph_;
};

class ContractWatchSet {
 public:
  static constexpr std::size_t kMaxWatches = 256;

  ContractWatchSet(BtcNetwork network, const Hash256& genesis)
      : network_(network), genesis_(genesis) {}

  BtcNetwork network() const { return network_; }
  const Hash256& genesis() const { return genesis_; }
  std::size_t size() const { return watches_.size(); }
  bool empty() const { return watches_.empty(); }

  // Watches the contract from `start`: the wallet's checkpoints from its
  // genesis block up to the block the contract is followed from. A watched
  // contract stays as it is. Refusals leave the set unchanged.
  Result<void, ContractWatchError> watch(const Htlc& contract,
                                         const std::map<std::uint32_t, Hash256>& start);
  bool unwatch(const Htlc& contract);
  const ContractWatch* find(const Htlc& contract) const;

  // The update of the watch with this descriptor id; dropped when no watch
  // has it. UpdateRefused, the watch unchanged, when it does not connect.
  Result<void, ContractWatchError> apply_update(const Hash256& descriptor_id,
                                                const ChainUpdate& update);
  // Records the transaction as unconfirmed, last seen at `seen_at`, in
  // every watch.
  void add_unconfirmed(const Transaction& tx, std::uint64_t seen_at);

  // The watches in key order (output scripts compared as bytes).
  const std::map<Bytes, ContractWatch>& watches() const { return watches_; }

 private:
  BtcNetwork network_;
  Hash256 genesis_;
  std::map<Bytes, ContractWatch> watches_;
};

// The checkpoints of a local chain from the bottom up to `height`: the
// start a watch is given.
std::map<std::uint32_t, Hash256> checkpoints_through(const LocalChain& chain,
                                                     std::uint32_t height);

}  // namespace solvenby::btc
