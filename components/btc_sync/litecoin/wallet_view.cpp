/*
 * Gathers from blocks what concerns a wallet and its watched contracts, and works out the height a
 * scan starts after. Each followed item keeps a fixed start and a live state that reset() rebuilds
 * from it. Outputs are matched against derived scripts and inputs against outputs found so far, so
 * a block that funds must be applied before the block that spends. The chain view is kept apart
 * from the matching: record_block() changes it and apply_block() does not. update() copies both
 * out and clears neither.
 */
#include "btc_sync/litecoin/wallet_view.h"

#include <algorithm>

namespace solvenby {

namespace {

constexpr std::uint32_t kMostIndices = 0x80000000u;  // unhardened indices

}  // namespace

// The arguments go into the keys, the lookahead and start_, and reset() then builds the live state
// from them, so it has to run last.
LtcFollowed LtcFollowed::of_keys(const Hash256& id, const btc::DescriptorKeys& external,
                                 const btc::DescriptorKeys& internal,
                                 std::optional<std::uint32_t> last_external,
                                 std::optional<std::uint32_t> last_internal,
                                 std::uint32_t lookahead, const btc::LocalChain& chain) {
  LtcFollowed f;
  f.id_ = id;
  f.keys_[0] = external;
  f.keys_[1] = internal;
  f.lookahead_ = lookahead;
  f.start_.active[0] = last_external;
  f.start_.active[1] = last_internal;
  f.start_.view = chain.checkpoints();
  f.reset();
  return f;
}

LtcFollowed LtcFollowed::of_wallet(const btc::BtcWallet& wallet, std::uint32_t lookahead) {
  const btc::KeychainIndex& index = wallet.keychain_index();
  using btc::Keychain;
  LtcFollowed f = of_keys(index.keys(Keychain::External).id(), index.keys(Keychain::External),
                          index.keys(Keychain::Internal), index.last_revealed(Keychain::External),
                          index.last_revealed(Keychain::Internal), lookahead,
                          wallet.local_chain());
  // Outputs the wallet already holds: a block spending them is its own.
  for (const auto& tx : wallet.graph().all())
    for (std::uint32_t v = 0; v < tx->outputs.size(); ++v)
      if (f.scripts_.contains(tx->outputs[v].script))
        f.owned_.insert(btc::OutPoint{tx->txid(), v});
  return f;
}

LtcFollowed LtcFollowed::of_watch(const Hash256& descriptor_id, const Bytes& script,
                                  const btc::LocalChain& chain) {
  LtcFollowed f;
  f.id_ = descriptor_id;
  f.lookahead_ = 0;
  f.start_.view = chain.checkpoints();
  f.start_.watch_script = script;
  f.reset();
  return f;
}

// count is a number of indices, not the last index: 26 derives 0 through 25. derived_ only grows
// between resets, so a smaller count does nothing and no index is derived twice. A watched
// contract has no keys and returns at once.
void LtcFollowed::derive_to(std::uint8_t k, std::uint32_t count) {
  if (!keys_[k]) return;
  count = std::min(count, kMostIndices);
  while (derived_[k] < count) {
    // An index that yields no script is passed over but still counted, which keeps the loop
    // moving.
    if (auto s = keys_[k]->script_at(derived_[k])) scripts_.emplace(*s, std::pair{k, derived_[k]});
    ++derived_[k];
  }
}

void LtcFollowed::widen(std::uint8_t k) {
  // With index 5 active and a lookahead of 20, next is 6 and indices 0 through 25 are derived;
  // with none active, 0 through 19. The sum is taken in 64 bits so that a huge lookahead is capped
  // and does not wrap to a small count.
  const std::uint64_t next = active_[k] ? std::uint64_t{*active_[k]} + 1 : 0;
  derive_to(k, static_cast<std::uint32_t>(std::min<std::uint64_t>(next + lookahead_, 0xffffffffu)));
}

void LtcFollowed::reset() {
  for (int k = 0; k < 2; ++k) {
    active_[k] = start_.active[k];
    derived_[k] = 0;
  }
  scripts_.clear();
  if (start_.watch_script)
    scripts_.emplace(*start_.watch_script, std::pair<std::uint8_t, std::uint32_t>{0, 0});
  owned_.clear();
  txs_.clear();
  anchors_.clear();
  last_active_.clear();
  view_ = start_.view;
  // Widening comes last because it reads active_ and derived_ and adds to scripts_, which are all
  // set back above.
  for (std::uint8_t k = 0; k < 2; ++k) widen(k);
}

std::vector<Bytes> LtcFollowed::scripts() const {
  std::vector<Bytes> out;
  out.reserve(scripts_.size());
  for (const auto& [s, where] : scripts_) out.push_back(s);
  return out;
}

void LtcFollowed::apply_block(const BtcBlock& block, std::uint32_t height) {
  const Hash256 hash = block.hash();
  for (std::size_t i = 0; i < block.txs.size() && i < block.txids.size(); ++i) {
    const btc::Transaction& tx = block.txs[i];
    bool mine = false;
    // owned_ already holds the outputs of earlier transactions in this block, so a spend within
    // the same block is found too.
    for (const btc::TxIn& in : tx.inputs) mine = mine || owned_.contains(in.prevout);
    for (std::uint32_t v = 0; v < tx.outputs.size(); ++v) {
      auto it = scripts_.find(tx.outputs[v].script);
      if (it == scripts_.end()) continue;
      mine = true;
      owned_.insert(btc::OutPoint{block.txids[i], v});
      const auto [k, index] = it->second;
      // Only a higher index moves the keychain on. With 5 active, a payment to index 3 is kept but
      // widens nothing, while one to index 8 extends the scripts to 8 plus the lookahead, and
      // outputs read after it are matched against the wider set.
      if (keys_[k] && (!active_[k] || index > *active_[k])) {
        active_[k] = index;
        last_active_[k] = index;
        widen(k);
      }
    }
    if (!mine) continue;
    // A transaction applied in two different blocks is stored once but gets an anchor for each.
    txs_.emplace(block.txids[i], tx);
    anchors_.insert(btc::Anchor{height, hash, block.header.time, block.txids[i]});
  }
}

void LtcFollowed::record_block(const BlockIdEntry& id) {
  auto it = view_.find(id.height);
  // With 100, 101 and 102 in the view, a different hash at 101 drops 101 and 102 and keeps 100.
  // The same hash, or a height not yet in the view, removes nothing.
  if (it != view_.end() && it->second != id.hash) view_.erase(it, view_.end());
  view_[id.height] = id.hash;
}

// Reads the start and not the live view, so recorded blocks never move it.
BlockIdEntry LtcFollowed::starting_tip() const {
  if (start_.view.empty()) return {};
  const auto& [h, hash] = *start_.view.rbegin();
  return {h, hash};
}

btc::ChainUpdate LtcFollowed::update() const {
  btc::ChainUpdate u;
  u.checkpoints = view_;
  for (const auto& [txid, tx] : txs_) u.txs.push_back(tx);
  u.anchors = anchors_;
  u.last_active = last_active_;
  return u;
}

std::vector<Bytes> LtcWalletViewSet::collect_scripts() const {
  std::vector<Bytes> out = wallet_.scripts();
  for (const LtcFollowed& w : watches_) {
    auto more = w.scripts();
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

void LtcWalletViewSet::apply_block(const BtcBlock& block, std::uint32_t height) {
  wallet_.apply_block(block, height);
  for (LtcFollowed& w : watches_) w.apply_block(block, height);
}

void LtcWalletViewSet::record_block(const BlockIdEntry& id) {
  wallet_.record_block(id);
  for (LtcFollowed& w : watches_) w.record_block(id);
}

void LtcWalletViewSet::reset() {
  wallet_.reset();
  for (LtcFollowed& w : watches_) w.reset();
}

LtcWalletUpdate LtcWalletViewSet::make_update() const {
  LtcWalletUpdate u;
  u.wallet = wallet_.update();
  for (const LtcFollowed& w : watches_) u.contracts.emplace_back(w.id(), w.update());
  return u;
}

namespace ltc_source {

namespace {

std::vector<BlockIdEntry> newest_first(const std::map<std::uint32_t, Hash256>& view) {
  std::vector<BlockIdEntry> out;
  out.reserve(view.size());
  for (auto it = view.rbegin(); it != view.rend(); ++it) out.push_back({it->first, it->second});
  return out;
}

}  // namespace

Result<std::uint32_t, BtcSyncError> start_height(const HeaderChain& chain,
                                                 const LtcStartPoint& start,
                                                 LtcWalletViewSet& views) {
  const std::uint32_t b = chain.first_height();
  const auto too_early = [] {
    return BtcSyncError::of(BtcSyncError::Kind::LitecoinBirthdayTooEarly);
  };
  // The views as they were built, before the chain's first block joins them.
  const std::vector<BlockIdEntry> wallet_view = newest_first(views.wallet().chain_view());
  std::vector<std::vector<BlockIdEntry>> watch_views;
  for (const LtcFollowed& w : views.watches()) watch_views.push_back(newest_first(w.chain_view()));
  const BlockIdEntry wallet_tip = views.wallet().starting_tip();
  // This changes the live views even when a failure is returned below. The copies above stay as
  // they were, so agreement is judged on the blocks the views brought with them.
  views.record_block(BlockIdEntry{b, chain.checkpoint().header.hash()});

  std::uint32_t h = 0;
  switch (start.kind) {
    case LtcStartPoint::Kind::FromWallet:
      // Below the first held height there are no headers to continue from, so the start is
      // refused.
      if (wallet_tip.height < b) return fail(too_early());
      h = agreeing_height(chain, wallet_view, b);
      break;
    case LtcStartPoint::Kind::Rescan:
      h = b;
      break;
    case LtcStartPoint::Kind::FromBlock: {
      const HeaderEntry* e = chain.entry_at(start.height);
      if (e == nullptr || e->hash != start.hash) return fail(too_early());
      h = start.height;
      break;
    }
    case LtcStartPoint::Kind::New:
      h = chain.tip_height();
      break;
  }
  // The lowest height wins, for every kind of start: if the wallet could begin at 500 and a watch
  // agrees only up to 300, the scan starts after 300.
  for (const auto& view : watch_views) h = std::min(h, agreeing_height(chain, view, b));
  return h;
}

}  // namespace ltc_source
}  // namespace solvenby
