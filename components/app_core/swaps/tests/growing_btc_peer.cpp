/*
 * Serves a regtest Bitcoin chain that tests can extend while clients stay connected. Transactions
 * clients send land in a shared `seen` record; mining moves the new ones into the next block, then
 * publishes a fresh chain snapshot for the peer's connections to read. Two mutexes split the
 * state: one covers what was received, the other the blocks, height and snapshot.
 */
#include "app_core/swaps/tests/growing_btc_peer.h"

#include <set>
#include <utility>

#include "btc_sync/testing/scripted_peer.h"
#include "common/mutex.h"

namespace solvenby::swaps_testing {

namespace {

using btc_sync_test::ScriptConn;
using btc_sync_test::ScriptedPeer;
using btc_sync_test::ServedChain;

// The Bitcoin chain the peer serves: a block mined takes every transaction
// the peer was handed and hasn't put in a block yet.
class GrowingChain {
 public:
  explicit GrowingChain(std::map<std::uint32_t, std::vector<btc::Transaction>> txs, std::uint32_t height)
      : txs_(std::move(txs)), height_(height) {
    rebuild();
  }
  std::shared_ptr<const ServedChain> current() EXCLUDES(mu_) {
    MutexLock g(mu_);
    return chain_;
  }
  std::uint32_t height() EXCLUDES(mu_) {
    MutexLock g(mu_);
    return height_;
  }
  // With the tip at 100, `mine(3)` puts the fresh transactions in block 101 and moves the tip to
  // 103. The two mutexes are taken one after the other, never nested, so no lock order arises
  // between them.
  void mine(std::uint32_t n) EXCLUDES(mu_, seen.mutex) {
    std::vector<btc::Transaction> fresh;
    {
      MutexLock g(seen.mutex);
      // `received` isn't cleared here, so `included_` is what keeps a transaction from being taken
      // twice. One that loses to a later version below is marked too, and isn't tried again.
      for (const btc::Transaction& tx : seen.received)
        if (included_.insert(tx.txid()).second) fresh.push_back(tx);
    }
    MutexLock g(mu_);
    if (!fresh.empty()) {
      // A later version spending the same inputs replaces an earlier one
      // still waiting: only the last of each spent outpoint goes in.
      std::map<btc::OutPoint, std::size_t> last;
      for (std::size_t i = 0; i < fresh.size(); ++i)
        for (const btc::TxIn& in : fresh[i].inputs) last[in.prevout] = i;
      std::vector<btc::Transaction>& block = txs_[height_ + 1];
      for (std::size_t i = 0; i < fresh.size(); ++i) {
        bool latest = true;
        // A transaction must be the last spender of all its inputs: if the first spends X and Y
        // and the second only Y, `last[Y]` is 1 and the first is left out whole.
        for (const btc::TxIn& in : fresh[i].inputs) latest = latest && last[in.prevout] == i;
        if (latest && !spent_in_chain(fresh[i])) block.push_back(fresh[i]);
      }
    }
    height_ += n;
    rebuild();
  }
  bool in_chain(const Hash256& txid) EXCLUDES(mu_) {
    MutexLock g(mu_);
    for (const auto& [h, list] : txs_)
      for (const btc::Transaction& tx : list)
        if (tx.txid() == txid) return true;
    return false;
  }
  bool handed(const Hash256& txid) EXCLUDES(seen.mutex) {
    MutexLock g(seen.mutex);
    for (const btc::Transaction& tx : seen.received)
      if (tx.txid() == txid) return true;
    return false;
  }

  btc_sync_test::Seen seen;

 private:
  bool spent_in_chain(const btc::Transaction& tx) REQUIRES(mu_) {
    for (const auto& [h, list] : txs_)
      for (const btc::Transaction& other : list)
        for (const btc::TxIn& a : other.inputs)
          for (const btc::TxIn& b : tx.inputs)
            if (a.prevout == b.prevout) return true;
    return false;
  }
  // Builds a new snapshot instead of changing the old one, so a reader still holding that keeps a
  // consistent chain. Needed after any change to `txs_` or `height_`.
  void rebuild() REQUIRES(mu_) { chain_ = std::make_shared<const ServedChain>(height_, ServedChain::Coin::Bitcoin, txs_); }

  Mutex mu_;
  std::map<std::uint32_t, std::vector<btc::Transaction>> txs_ GUARDED_BY(mu_);
  std::uint32_t height_ GUARDED_BY(mu_) = 0;
  std::shared_ptr<const ServedChain> chain_ GUARDED_BY(mu_);
  std::set<Hash256> included_;  // under seen.mutex
};

}  // namespace

struct GrowingBtcPeer::Impl {
  explicit Impl(std::map<std::uint32_t, std::vector<btc::Transaction>> txs, std::uint32_t height)
      : chain(std::move(txs), height),
        peer(
            [this](ScriptConn& c) {
              if (!c.handshake()) return;
              // Passing a getter, not a snapshot, lets an open connection see blocks mined later.
              btc_sync_test::serve_messages(c, [this] { return chain.current(); }, btc_sync_test::Lies{},
                                            &chain.seen);
            },
            btc_sync_test::kBitcoinRegtestMagic) {}
  GrowingChain chain;
  ScriptedPeer peer;  // after the chain: stopped first
};

GrowingBtcPeer::GrowingBtcPeer(std::map<std::uint32_t, std::vector<btc::Transaction>> txs, std::uint32_t height)
    : impl_(std::make_unique<Impl>(std::move(txs), height)) {}
// Defined here because `unique_ptr` needs the complete `Impl` to delete it.
GrowingBtcPeer::~GrowingBtcPeer() = default;

std::string GrowingBtcPeer::address() const { return impl_->peer.address().to_string(); }
std::uint32_t GrowingBtcPeer::height() const { return impl_->chain.height(); }
void GrowingBtcPeer::mine(std::uint32_t n) { impl_->chain.mine(n); }
bool GrowingBtcPeer::handed(const Hash256& txid) const { return impl_->chain.handed(txid); }

}  // namespace solvenby::swaps_testing
