// WalletChangeSet: the record the wallet store reads and writes, and the
// wallet's staged changes between writes. Every part may be empty. merge()
// folds a later change set into this one the way staged changes add up:
// descriptors and network once set stay, locks and blocks take the later
// entry, transactions, floating outputs, anchors and derived scripts are
// unions, a first-seen time only moves earlier, last-seen and last-evicted
// times and last revealed indices only later.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "btc/primitives/transaction.h"
#include "common/hash256.h"

namespace solvenby::btc {

struct Anchor {
  std::uint32_t height = 0;
  Hash256 block_hash;  // computed order
  std::uint64_t confirmation_time = 0;
  Hash256 txid;  // computed order

  auto operator<=>(const Anchor&) const = default;
  bool operator==(const Anchor&) const = default;
};

struct WalletChangeSet {
  std::optional<std::string> descriptor;
  std::optional<std::string> change_descriptor;
  std::optional<std::string> network;
  std::map<OutPoint, bool> locked_outpoints;               // true: locked
  std::map<std::uint32_t, std::optional<Hash256>> blocks;  // none: removed
  std::map<Hash256, Transaction> txs;                      // by txid
  std::map<OutPoint, TxOut> txouts;
  std::set<Anchor> anchors;
  std::map<Hash256, std::uint64_t> first_seen;
  std::map<Hash256, std::uint64_t> last_seen;
  std::map<Hash256, std::uint64_t> last_evicted;
  std::map<Hash256, std::uint32_t> last_revealed;  // by descriptor id
  std::map<Hash256, std::map<std::uint32_t, Bytes>> derived_scripts;

  bool empty() const;
  void merge(const WalletChangeSet& later);
  bool operator==(const WalletChangeSet&) const = default;
};

}  // namespace solvenby::btc
