/*
 * Watches swap contracts on chain by their output script, one ContractWatch per script, each with
 * its own transaction graph and chain of checkpoints. ContractWatchSet::watch seeds a watch with
 * the genesis and start blocks. Later updates are routed to it by descriptor id, while unconfirmed
 * transactions go to every watch. The queries store no results: they walk the graph's canonical
 * transactions against the current chain on each call, so a reorganisation shows in the next
 * answer.
 */
#include "btc/watch/contract_watch.h"

#include <algorithm>

#include "common/hashes.h"

namespace solvenby::btc {

std::string ContractWatchError::message() const {
  switch (kind) {
    case Kind::WrongNetwork:
      return "this contract is for another Bitcoin network";
    case Kind::SetFull:
      return "at most " + std::to_string(ContractWatchSet::kMaxWatches) +
             " swap contracts can be watched at once";
    case Kind::NotBuilt:
      return "the contract could not be watched";
    case Kind::StartRefused:
      return "the start block is not on this network's chain";
    case Kind::UpdateRefused:
      return "the update does not connect to the watched contract's chain";
  }
  // Reached only if kind holds a value outside the enumerators; it keeps every path returning a
  // text.
  return "the contract could not be watched";
}

// The id hashes the member script_, since the parameter has been moved from by then; script_ must
// therefore stay declared before descriptor_id_.
ContractWatch::ContractWatch(Htlc contract, Bytes script, Hash256 genesis)
    : contract_(std::move(contract)),
      script_(std::move(script)),
      descriptor_id_(hashes::sha256(script_)),
      chain_(std::map<std::uint32_t, Hash256>{{0, genesis}}) {}

// An input names only an outpoint, so a spend is recognised only once the graph holds the
// transaction that created that output.
bool ContractWatch::spends_contract(const Transaction& tx) const {
  for (const TxIn& in : tx.inputs) {
    const TxOut* prev = graph_.txout(in.prevout);
    if (prev != nullptr && prev->script == script_) return true;
  }
  return false;
}

bool ContractWatch::relevant(const Transaction& tx) const {
  for (const TxOut& out : tx.outputs)
    if (out.script == script_) return true;
  return spends_contract(tx);
}

std::vector<ContractSpend> ContractWatch::contract_spends() const {
  std::vector<ContractSpend> out;
  for (const CanonicalTx& c : graph_.canonical(chain_))
    if (relevant(*c.tx) && spends_contract(*c.tx))
      out.push_back(ContractSpend{c.position.confirmed, c.position.height, c.tx.shared()});
  // Two unconfirmed spends compare as equal, so the stable sort keeps their canonical order:
  // confirmed at 120, unconfirmed u1, confirmed at 118, unconfirmed u2 become 118, 120, u1, u2.
  std::stable_sort(out.begin(), out.end(), [](const ContractSpend& a, const ContractSpend& b) {
    if (a.confirmed != b.confirmed) return a.confirmed;
    return a.confirmed && a.height < b.height;
  });
  return out;
}

std::optional<Secret> ContractWatch::find_revealed_secret() const {
  for (const ContractSpend& s : contract_spends())
    if (auto secret = contract_.find_secret(s.tx->inputs)) return secret;
  return std::nullopt;
}

// An empty optional means that no canonical transaction pays the script; an error means that some
// did but none matched.
Result<std::optional<FoundFunding>, HtlcError> ContractWatch::find_funding(
    std::uint64_t agreed) const {
  // Canonical order already puts the confirmed first, by height, then the
  // unconfirmed in the order seen: the first of each kind is the best.
  std::optional<FoundFunding> success;
  std::optional<HtlcError> failure;
  for (const CanonicalTx& c : graph_.canonical(chain_)) {
    if (success) break;
    const bool pays = std::any_of(c.tx->outputs.begin(), c.tx->outputs.end(),
                                  [&](const TxOut& o) { return o.script == script_; });
    if (!pays) continue;
    // A mismatch does not end the search, as anyone can pay the script; the first error is kept
    // and returned only if no later transaction matches.
    auto matched = contract_.match_funding(*c.tx, agreed);
    if (matched)
      success = FoundFunding{std::move(*matched), c.position.confirmed, c.position.height};
    else if (!failure)
      failure = matched.error();
  }
  if (success) return success;
  if (failure) return fail(*failure);
  return std::optional<FoundFunding>{};
}

bool ContractWatch::apply(const ChainUpdate& update) {
  // Planning comes before any insertion, so a refused update leaves both graph and chain as they
  // were.
  auto [changes, failed_at] = chain_.plan(update.checkpoints);
  (void)failed_at;
  if (!changes) return false;
  WalletChangeSet part;
  for (const Transaction& tx : update.txs) part.txs.emplace(tx.txid(), tx);
  part.anchors = update.anchors;
  part.last_seen = update.seen_at;
  graph_.insert(std::move(part));
  chain_.apply(*changes);
  return true;
}

void ContractWatch::add_unconfirmed(const Transaction& tx, std::uint64_t seen_at) {
  WalletChangeSet part;
  const Hash256 txid = tx.txid();
  part.txs.emplace(txid, tx);
  part.last_seen[txid] = seen_at;
  graph_.insert(std::move(part));
}

Result<void, ContractWatchError> ContractWatchSet::watch(
    const Htlc& contract, const std::map<std::uint32_t, Hash256>& start) {
  using Kind = ContractWatchError::Kind;
  Bytes key = contract.script_pubkey();
  if (contract.network() != network_) return fail(ContractWatchError{Kind::WrongNetwork});
  // Checked before the limit, so watching a contract again succeeds even in a full set; the
  // existing watch stays and the new start is ignored.
  if (watches_.contains(key)) return {};
  if (watches_.size() >= kMaxWatches) return fail(ContractWatchError{Kind::SetFull});
  // A witness output with a 32-byte program takes 1 version byte, 1 length byte and 32 bytes of
  // program: 34.
  if (contract.descriptor_text().empty() || key.size() != 34)
    return fail(ContractWatchError{Kind::NotBuilt});
  // Built outside the set and moved in only after the start blocks connect, so a refused start
  // leaves no entry behind.
  ContractWatch w(contract, key, genesis_);
  ChainUpdate first;
  first.checkpoints = start;
  if (start.empty() || !w.apply(first)) return fail(ContractWatchError{Kind::StartRefused});
  watches_.emplace(std::move(key), std::move(w));
  return {};
}

bool ContractWatchSet::unwatch(const Htlc& contract) {
  return watches_.erase(contract.script_pubkey()) > 0;
}

const ContractWatch* ContractWatchSet::find(const Htlc& contract) const {
  auto it = watches_.find(contract.script_pubkey());
  return it == watches_.end() ? nullptr : &it->second;
}

Result<void, ContractWatchError> ContractWatchSet::apply_update(const Hash256& descriptor_id,
                                                                const ChainUpdate& update) {
  for (auto& [key, w] : watches_) {
    if (w.descriptor_id() != descriptor_id) continue;
    if (!w.apply(update)) return fail(ContractWatchError{ContractWatchError::Kind::UpdateRefused});
    return {};
  }
  // An id that matches no watch counts as success, so an update arriving after unwatch is not an
  // error.
  return {};
}

void ContractWatchSet::add_unconfirmed(const Transaction& tx, std::uint64_t seen_at) {
  for (auto& [key, w] : watches_) w.add_unconfirmed(tx, seen_at);
}

std::map<std::uint32_t, Hash256> checkpoints_through(const LocalChain& chain,
                                                     std::uint32_t height) {
  std::map<std::uint32_t, Hash256> out;
  // Stopping early relies on ascending heights. With checkpoints 0, 100 and 130, height 120 yields
  // 0 and 100; no entry is made for 120 itself.
  for (const auto& [h, hash] : chain.checkpoints()) {
    if (h > height) break;
    out.emplace(h, hash);
  }
  return out;
}

}  // namespace solvenby::btc
