// What a Litecoin source gathers for the wallet and its watched contracts,
// and how it hands it over:
//
// - LtcFollowed: one followed wallet (the user's, with its two keychains)
//   or watched contract (its one script): the scripts matched (through the
//   last revealed index plus the lookahead, widening as payments reveal
//   more), the transactions found in fetched blocks with their anchors, and
//   a chain view of block ids that starts as the wallet's local chain and
//   takes every found block. Nothing is cleared by an update: each carries
//   all that was gathered since the view was built or last reset.
// - LtcWalletViewSet: the user's wallet and its watches together, the
//   LtcWalletViews a restore resets and feeds; builds LtcWalletUpdate.
// - start_height: the height a forward pass scans after.
// Runs on the source's thread alone.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "btc/chain_data/update.h"
#include "btc/wallet/btc_wallet.h"
#include "btc/watch/contract_watch.h"
#include "btc_sync/bitcoin/btc_sync_client.h"
#include "btc_sync/headers/header_chain.h"
#include "btc_sync/litecoin/ltc_start.h"
#include "btc_sync/litecoin/scan_state.h"
#include "btc_sync/p2p/block.h"

namespace solvenby {

class LtcFollowed {
 public:
  // The user's wallet, matched `lookahead` past its last revealed indices.
  static LtcFollowed of_wallet(const btc::BtcWallet& wallet, std::uint32_t lookahead);
  // A watched contract.
  static LtcFollowed of_watch(const Hash256& descriptor_id, const Bytes& script,
                              const btc::LocalChain& chain);
  // A wallet from its keys and revealed indices (tests, and of_wallet).
  static LtcFollowed of_keys(const Hash256& id, const btc::DescriptorKeys& external,
                             const btc::DescriptorKeys& internal,
                             std::optional<std::uint32_t> last_external,
                             std::optional<std::uint32_t> last_internal, std::uint32_t lookahead,
                             const btc::LocalChain& chain);

  const Hash256& id() const { return id_; }
  // Every script matched now.
  std::vector<Bytes> scripts() const;
  // Adds the block's transactions paying to a matched script or spending an
  // output found before, anchored at the block.
  void apply_block(const BtcBlock& block, std::uint32_t height);
  // Inserts a block id into the chain view; another block at that height
  // replaces it and every block above.
  void record_block(const BlockIdEntry& id);
  // Back to what it was built with.
  void reset();
  // Everything gathered, over the chain view.
  btc::ChainUpdate update() const;

  const std::map<std::uint32_t, Hash256>& chain_view() const { return view_; }
  // The starting tip (height and hash).
  BlockIdEntry starting_tip() const;

 private:
  struct Start {
    std::optional<std::uint32_t> active[2];
    std::map<std::uint32_t, Hash256> view;
    std::optional<Bytes> watch_script;  // a watched contract's one script
  };
  void derive_to(std::uint8_t k, std::uint32_t count);
  void widen(std::uint8_t k);

  Hash256 id_;
  std::optional<btc::DescriptorKeys> keys_[2];
  std::uint32_t lookahead_ = btc::kLookahead;
  Start start_;
  // From here on: what reset() sets back.
  std::optional<std::uint32_t> active_[2];
  std::uint32_t derived_[2] = {0, 0};
  std::map<Bytes, std::pair<std::uint8_t, std::uint32_t>> scripts_;
  std::set<btc::OutPoint> owned_;
  std::map<Hash256, btc::Transaction> txs_;
  std::set<btc::Anchor> anchors_;
  std::map<std::uint8_t, std::uint32_t> last_active_;
  std::map<std::uint32_t, Hash256> view_;
};

// The answer to one NextUpdate.
struct LtcWalletUpdate {
  btc::ChainUpdate wallet;
  std::vector<std::pair<Hash256, btc::ChainUpdate>> contracts;  // in the watches' order
};

class LtcWalletViewSet final : public LtcWalletViews {
 public:
  LtcWalletViewSet(LtcFollowed wallet, std::vector<LtcFollowed> watches)
      : wallet_(std::move(wallet)), watches_(std::move(watches)) {}

  // The wallet's scripts, then every watch's.
  std::vector<Bytes> collect_scripts() const;
  void apply_block(const BtcBlock& block, std::uint32_t height);
  void record_block(const BlockIdEntry& id) override;
  void reset() override;
  LtcWalletUpdate make_update() const;

  const LtcFollowed& wallet() const { return wallet_; }
  const std::vector<LtcFollowed>& watches() const { return watches_; }

 private:
  LtcFollowed wallet_;
  std::vector<LtcFollowed> watches_;
};

namespace ltc_source {

// The height a forward pass scans after, by the start: the header tip for a
// new wallet, the chain's first height for a rescan, a given block the chain
// must hold with its hash, or where the wallet's chain view meets the header
// chain; lowered to where each watch meets it. The chain's first block is
// recorded first. LitecoinBirthdayTooEarly when the wallet needs blocks the
// chain does not hold.
Result<std::uint32_t, BtcSyncError> start_height(const HeaderChain& chain,
                                                 const LtcStartPoint& start,
                                                 LtcWalletViewSet& views);

}  // namespace ltc_source
}  // namespace solvenby
