/*
 * Runs the light client of one Bitcoin or Litecoin wallet behind a common interface, and turns its
 * errors into messages. A start builds a client from the environment's settings and swaps it in
 * under the chain's lock; the other operations copy the shared pointer under that lock and then
 * wait on the client without it. Updates leave next_update as opaque records and come back through
 * apply, which needs no running client. The Litecoin chain also counts restores that kept failing
 * and refuses new starts for a growing pause. The helpers for the peer variable and the pause
 * serve both this code and its callers.
 */
#include "app_core/coins/btc_ltc/coin_chain.h"

#include <algorithm>
#include <utility>

#include "app_core/coins/btc_ltc/coin_chain_rules.h"
#include "app_core/coins/btc_ltc/sync_texts.h"
#include "btc_sync/bitcoin/btc_sync_client.h"
#include "btc_sync/litecoin/ltc_sync_source.h"
#include "contract/message.h"
#include "wallet_core/vault/sealed_file.h"
#include "common/unicode_props.h"

namespace solvenby::app {

namespace {

// Holds the Bitcoin client's record behind the opaque base. Having a type per coin is what lets
// apply detect an update from the other chain.
struct BtcPending final : PendingChainUpdate {
  BtcSyncUpdate update;
};
struct LtcPending final : PendingChainUpdate {
  LtcWalletUpdate update;
};

// P is the coin's pending kind and U its client's record. The caller gets only the base pointer,
// so the disagreement flag is set here, while the client that knows it is at hand.
template <class P, class U>
PendingUpdate pending(U update, bool disagree) {
  auto p = std::make_unique<P>();
  p->update = std::move(update);
  p->peers_disagree = disagree;
  return p;
}

// Litecoin's header window in a sealed file of the wallet folder.
class SealedSnapshotStore final : public LtcSnapshotStore {
 public:
  explicit SealedSnapshotStore(SealedFile file) : file_(std::move(file)) {}
  std::optional<Bytes> load() override {
    // An error and any state other than readable contents look the same to the source: no stored
    // window.
    auto state = at_rest::file_state(file_, true);
    if (!state || state->kind != FileState::Kind::Contents) return std::nullopt;
    return std::move(state->contents);
  }
  // The interface has no way to report a failure, so the result is dropped on purpose; the same
  // holds for set_aside.
  void save(ByteView bytes) override { (void)at_rest::write_sealed_guarded(file_, bytes); }
  void set_aside() override { (void)at_rest::set_aside_damaged(file_.path); }

 private:
  SealedFile file_;
};

// RecoverFrom is handled first because it carries a height and a hash. The other kinds are cast by
// number, so New, Sync and Recover must keep the same values in both enums; renumbering one side
// would silently start the client from the wrong place.
SyncStart sync_start_of(CoinStart s) {
  if (s.kind == CoinStart::Kind::RecoverFrom) return SyncStart::recover_from(s.height, s.hash);
  return SyncStart::of(static_cast<SyncStart::Kind>(s.kind));
}

using Kind = BtcSyncError::Kind;

// The one built-in signet peer (the test network's Bitcoin).
constexpr std::string_view kSignetPeer = "178.128.221.177:38333";

// An example address for the refusal texts below, one port per coin; nothing here connects to it.
std::string_view local_peer(TwinCoin coin) {
  return coin == TwinCoin::bitcoin ? "127.0.0.1:18444" : "127.0.0.1:19444";
}

contract::Message peer_refusal(TwinCoin coin) {
  return contract::Message::of("refusals.coinPeerSetting",
                               {profile_of(coin).peer_variable, local_peer(coin)});
}

contract::Message no_regtest_peer(TwinCoin coin) {
  const CoinProfile& p = profile_of(coin);
  return contract::Message::of("refusals.coinRegtestNeedsPeer",
                               {p.name, p.peer_variable, local_peer(coin)});
}

contract::Message client_not_running(TwinCoin coin) {
  return contract::Message::of("refusals.coinClientNotRunning",
                               {profile_of(coin).name});
}

contract::Message fee_estimate_slow(TwinCoin coin) {
  return contract::Message::of("refusals.coinFeeEstimateSlow",
                               {profile_of(coin).name});
}

contract::Message not_handed_text(TwinCoin coin) {
  return contract::Message::of("refusals.notHandedToPeer",
                               {profile_of(coin).name});
}

// The client's answer as an outcome: handed out but unanswered is kept,
// reaching no peer at all is the refusal.
template <class TextOf>
MessageOr<BroadcastOutcome> broadcast_outcome(TwinCoin coin, const Result<void, BtcSyncError>& sent,
                                              TextOf text_of) {
  if (sent) return BroadcastOutcome::taken;
  switch (sent.error().kind) {
    case BtcSyncError::Kind::BroadcastUnanswered:
      return BroadcastOutcome::kept;
    case BtcSyncError::Kind::BroadcastFailed:
      return fail(not_handed_text(coin));
    default:
      return fail(contract::Message(text_of(sent.error())));
  }
}

// How many peers the client asks for when no peer is set by hand: 3 on mainnet, 2 on the test
// networks. Both start methods lower it to 1 for a peer set by hand.
std::uint8_t required_default(Network network) { return network == Network::mainnet ? 3 : 2; }

LtcStartPoint ltc_start_of(CoinStart s) {
  switch (s.kind) {
    case CoinStart::Kind::New:
      return LtcStartPoint::of(LtcStartPoint::Kind::New);
    case CoinStart::Kind::Sync:
      return LtcStartPoint::of(LtcStartPoint::Kind::FromWallet);
    case CoinStart::Kind::Recover:
      return LtcStartPoint::of(LtcStartPoint::Kind::Rescan);
    case CoinStart::Kind::RecoverFrom:
      return LtcStartPoint::from_block(s.height, s.hash);
  }
  // Reached only by a value outside the enum; it falls back to a full rescan.
  return LtcStartPoint::of(LtcStartPoint::Kind::Rescan);
}

// The Bitcoin side. A client is current from the swap in start until take_client or a later start
// removes it; calls that already copied the pointer keep it alive past that point.
class BtcChain final : public CoinChain {
 public:
  explicit BtcChain(CoinChainEnv env) : env_(std::move(env)) {}
  ~BtcChain() override { retire(take_client()); }

  TwinCoin coin() const override { return TwinCoin::bitcoin; }

  MessageOr<bool> start(const btc::BtcWallet& wallet,
                                  const btc::ContractWatchSet& watches, CoinStart point) override {
    // The old client goes before the settings are checked, so a refusal further down doesn't bring
    // it back: calls then answer that no client is running until a later start succeeds.
    retire(take_client());
    {
      MutexLock lock(mu_);
      // Built once and kept across restarts, so the sources handed out earlier stay the ones in
      // use.
      if (sources_.empty())
        sources_ = node_rpc_clients(TwinCoin::bitcoin, env_.network, env_.mempool);
    }
    BtcSyncConfig config;
    config.start = sync_start_of(point);
    config.required_peers = required_default(env_.network);
    auto peer = peer_setting(TwinCoin::bitcoin, env_.getenv);
    if (!peer) return fail(std::move(peer).error());
    // A peer set by hand replaces every other one, and a single peer could never meet a demand for
    // 2 or 3, hence the 1.
    if (*peer) {
      config.peers = {**peer};
      config.only_these_peers = true;
      config.required_peers = 1;
    } else if (env_.network == Network::testnet) {
      if (auto a = SocketAddress::parse(kSignetPeer)) config.peers = {*a};
    } else if (env_.network == Network::regtest) {
      return fail(no_regtest_peer(TwinCoin::bitcoin));
    }
    BtcSyncEnv client_env;
    client_env.clock = env_.clock;
    client_env.wall = env_.wall;
    client_env.idle_poll = env_.idle_poll;
    // Contracts are watched only when the client goes on from the wallet's own chain and there is
    // something to watch. A new wallet or a restore gets the plain client, and the false returned
    // tells the caller so.
    const bool watching = point.kind == CoinStart::Kind::Sync && !watches.empty();
    auto built = watching ? btc_sync::build_watching_client(wallet, watches, config, client_env)
                          : btc_sync::build_client(wallet, config, client_env);
    if (!built) return fail(built.error().message());
    auto client = std::make_shared<BtcSyncClient>(std::move(*built));
    client->start();
    std::shared_ptr<BtcSyncClient> replaced;
    {
      MutexLock lock(mu_);
      // Another start may have put its client in since the one above was taken out. The exchange
      // hands that one back, and it is retired after the lock is released, because stopping a
      // client can block. The old progress figure goes with it.
      replaced = std::exchange(client_, std::move(client));
      progress_.reset();
    }
    retire(std::move(replaced));
    return watching;
  }

  MessageOr<PendingUpdate> next_update(std::chrono::nanoseconds budget) override {
    std::shared_ptr<BtcSyncClient> client = current();
    if (!client) return fail(client_not_running(TwinCoin::bitcoin));
    auto got = client->next_update(budget);
    // Read after the wait and before taking the lock. The figure is stored even when the wait
    // failed, so a status shows how far the client got.
    const auto state = client->last_state();
    {
      MutexLock lock(mu_);
      // A client replaced meanwhile speaks for nothing the chain follows now.
      if (client_ != client) return PendingUpdate{};
      if (state)
        progress_ = std::pair<std::uint32_t, std::uint32_t>{state->height, state->thousandths};
    }
    if (!got) return fail(got.error().message());
    // A null update is no error: the budget ran out with nothing to hand over.
    if (!*got) return PendingUpdate{};
    return pending<BtcPending>(std::move(**got), client->filter_conflict());
  }

  MessageOr<std::uint8_t> apply(btc::BtcWallet& wallet, btc::ContractWatchSet& watches,
                                          const PendingChainUpdate& update) override {
    // A null cast means the update came from the other coin's chain; it is refused before the
    // wallet or the watches are touched.
    const auto* u = dynamic_cast<const BtcPending*>(&update);
    if (u == nullptr) return fail(BtcSyncError::of(Kind::OtherCoin).message());
    if (auto applied = BtcSyncClient::apply(wallet, watches, u->update); !applied)
      return fail(applied.error().message());
    return static_cast<std::uint8_t>(update.peers_disagree ? 1 : 0);
  }

  MessageOr<BroadcastOutcome> broadcast(const btc::Transaction& tx) override {
    std::shared_ptr<BtcSyncClient> client = current();
    if (!client) return fail(client_not_running(TwinCoin::bitcoin));
    auto sent = client->broadcast_and_wait(tx, kBroadcastLimit);
    return broadcast_outcome(TwinCoin::bitcoin, sent, [](const BtcSyncError& e) { return e.message(); });
  }

  void broadcast_later(const btc::Transaction& tx) override {
    if (std::shared_ptr<BtcSyncClient> client = current()) client->broadcast(tx);
  }

  void set_snapshot_file(std::optional<SealedFile>) override {}

  MessageOr<std::pair<std::uint64_t, std::uint32_t>> fee_estimate() override {
    std::shared_ptr<BtcSyncClient> client = current();
    if (!client) return fail(client_not_running(TwinCoin::bitcoin));
    auto e = client->estimate_fee();
    // Whatever kept the client from giving an estimate is told as a slow one; the cause isn't
    // passed on.
    if (!e) return fail(fee_estimate_slow(TwinCoin::bitcoin));
    return std::pair{e->rate, e->blocks};
  }

  std::vector<std::shared_ptr<btc::MempoolSource>> mempool_sources() override {
    MutexLock lock(mu_);
    return sources_;
  }

  std::optional<std::pair<std::uint32_t, std::uint32_t>> sync_progress() override {
    MutexLock lock(mu_);
    return progress_;
  }
  std::optional<std::pair<std::uint32_t, std::uint32_t>> restore_progress() override {
    return std::nullopt;
  }
  bool clock_looks_wrong() override { return false; }

 private:
  std::shared_ptr<BtcSyncClient> current() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return client_;
  }
  // Empties the slot and the progress in one step under the lock, so no later call can pick up the
  // client being retired. The caller retires it once the lock is free.
  std::shared_ptr<BtcSyncClient> take_client() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    progress_.reset();
    return std::exchange(client_, nullptr);
  }
  // A client the chain no longer uses: its loop is asked to stop after the
  // commands queued before, and the client is stopped and joined here,
  // unless a request still runs on it: that request is answered first, and
  // its end lets the client go.
  static void retire(std::shared_ptr<BtcSyncClient> client) {
    if (!client) return;
    client->shutdown();
    client.reset();
  }

  // Never changed after construction, so it is read without the lock.
  const CoinChainEnv env_;
  Mutex mu_;
  // Null before the first start, after a start that was refused, and while one is under way.
  std::shared_ptr<BtcSyncClient> client_ GUARDED_BY(mu_);
  std::vector<std::shared_ptr<btc::MempoolSource>> sources_ GUARDED_BY(mu_);
  std::optional<std::pair<std::uint32_t, std::uint32_t>> progress_ GUARDED_BY(mu_);
};

// The Litecoin side, built like the Bitcoin one, with the header window's store, the restore pause
// and the clock warning added.
class LtcChain final : public CoinChain {
 public:
  explicit LtcChain(CoinChainEnv env) : env_(std::move(env)) {}
  ~LtcChain() override { retire(take_source()); }

  TwinCoin coin() const override { return TwinCoin::litecoin; }

  MessageOr<bool> start(const btc::BtcWallet& wallet,
                                  const btc::ContractWatchSet& watches, CoinStart point) override {
    // Only asks whether the variable is set, not whether it parses: a peer set by hand lifts the
    // restore pause, and a bad value is refused further down by peer_setting.
    const bool peer_set = env_.getenv(std::string(profile_of(TwinCoin::litecoin).peer_variable).c_str())
                              .has_value();
    LtcSourceSettings settings;
    {
      MutexLock lock(mu_);
      // Checked before the running source is taken out, so a start refused for the pause leaves
      // that source working. The remaining time is cut to whole seconds: 90.7 s left is passed on
      // as 90, which the text rounds up to 2 minutes.
      if (!peer_set && paused_until_) {
        const auto now = env_.clock->now();
        if (now < *paused_until_) {
          const auto left =
              std::chrono::duration_cast<std::chrono::seconds>(*paused_until_ - now).count();
          return fail(restore_paused_text(static_cast<std::uint64_t>(left)));
        }
      }
      if (sources_.empty())
        sources_ = node_rpc_clients(TwinCoin::litecoin, env_.network, env_.mempool);
      // The source shares ownership of the store, so a later set_snapshot_file changes only the
      // starts that follow.
      settings.snapshot_store = snapshot_store_;
    }
    retire(take_source());
    settings.start = ltc_start_of(point);
    settings.agreeing_peers = required_default(env_.network);
    auto peer = peer_setting(TwinCoin::litecoin, env_.getenv);
    if (!peer) return fail(std::move(peer).error());
    if (*peer) {
      settings.peers = {**peer};
      settings.only_these_peers = true;
      settings.agreeing_peers = 1;
    } else if (env_.network == Network::regtest) {
      return fail(no_regtest_peer(TwinCoin::litecoin));
    }
    LtcSourceEnv source_env;
    source_env.clock = env_.clock;
    source_env.wall = env_.wall;
    source_env.idle_wait = env_.idle_poll;
    // Without a rules holder the source keeps its default chain rules.
    if (env_.ltc_rules) source_env.chain_rules = env_.ltc_rules->rules;
    const bool watching = point.kind == CoinStart::Kind::Sync && !watches.empty();
    auto made = LtcSyncSource::make(wallet, watching ? &watches : nullptr, std::move(settings),
                                    source_env);
    if (!made) return fail(ltc::sync_error_text(made.error()));
    auto source = std::make_shared<LtcSyncSource>(std::move(*made));
    source->start();
    std::shared_ptr<LtcSyncSource> replaced;
    {
      MutexLock lock(mu_);
      // As on the Bitcoin side, a source put in by a concurrent start is taken out here and
      // retired without the lock. The restore figure and clock warning belonged to the old source
      // and are cleared.
      replaced = std::exchange(source_, std::move(source));
      restore_.reset();
      clock_wrong_ = false;
    }
    retire(std::move(replaced));
    return watching;
  }

  MessageOr<PendingUpdate> next_update(std::chrono::nanoseconds budget) override {
    std::shared_ptr<LtcSyncSource> source = current();
    if (!source) return fail(client_not_running(TwinCoin::litecoin));
    auto got = source->next_update(budget);
    const auto restore = source->progress();
    const bool wrong = source->clock_looks_wrong();
    // Declared after the local source pointer, so it is released before that pointer goes. If this
    // call held the last reference to a replaced source, the source is then stopped without the
    // lock held.
    MutexLock lock(mu_);
    // A source replaced meanwhile speaks for nothing the chain follows now.
    if (source_ != source) return PendingUpdate{};
    // Stored before the error check, so both figures are current after a failed step too.
    restore_ = restore;
    clock_wrong_ = wrong;
    if (!got) {
      // Only this kind of failure starts a pause. The count is read before it grows: the first
      // failure gives 60 s, the second 300 s, the third and later ones 1800 s. Stopping at the
      // maximum keeps the count from wrapping to 0, which would bring back the short pause.
      if (got.error().kind == Kind::LitecoinRestoreKeptFailing) {
        paused_until_ = env_.clock->now() + restore_pause_after(bad_history_);
        if (bad_history_ != UINT32_MAX) ++bad_history_;
      }
      return fail(ltc::sync_error_text(got.error()));
    }
    if (!*got) return PendingUpdate{};
    // Only an update that really arrived ends the pause and the run of failures; an empty step
    // proves nothing and returns above.
    paused_until_.reset();
    bad_history_ = 0;
    return pending<LtcPending>(std::move(**got), source->peers_disagree());
  }

  MessageOr<std::uint8_t> apply(btc::BtcWallet& wallet, btc::ContractWatchSet& watches,
                                          const PendingChainUpdate& update) override {
    const auto* u = dynamic_cast<const LtcPending*>(&update);
    if (u == nullptr) return fail(ltc::sync_error_text(BtcSyncError::of(Kind::OtherCoin)));
    if (auto applied = LtcSyncSource::apply(wallet, &watches, u->update); !applied)
      return fail(ltc::sync_error_text(applied.error()));
    return static_cast<std::uint8_t>(update.peers_disagree ? 1 : 0);
  }

  MessageOr<BroadcastOutcome> broadcast(const btc::Transaction& tx) override {
    std::shared_ptr<LtcSyncSource> source = current();
    if (!source) return fail(client_not_running(TwinCoin::litecoin));
    auto sent = source->broadcast(tx, kBroadcastLimit);
    return broadcast_outcome(TwinCoin::litecoin, sent,
                             [](const BtcSyncError& e) { return ltc::sync_error_text(e); });
  }

  void broadcast_later(const btc::Transaction& tx) override {
    if (std::shared_ptr<LtcSyncSource> source = current()) source->send_command(tx);
  }

  void set_snapshot_file(std::optional<SealedFile> file) override {
    MutexLock lock(mu_);
    snapshot_store_ = file ? std::make_shared<SealedSnapshotStore>(std::move(*file)) : nullptr;
  }

  MessageOr<std::pair<std::uint64_t, std::uint32_t>> fee_estimate() override {
    std::shared_ptr<LtcSyncSource> source = current();
    if (!source) return fail(client_not_running(TwinCoin::litecoin));
    // One deadline covers both requests below. If the samples take 45 of the 60 seconds, the fee
    // floor gets the remaining 15; left never goes below zero.
    const auto deadline = env_.clock->now() + kFeeEstimateLimit;
    const auto left = [&] {
      return std::max(std::chrono::nanoseconds(0),
                      std::chrono::nanoseconds(deadline - env_.clock->now()));
    };
    auto samples = source->fee_samples(6, left());
    // A stop at or past the deadline is reported as a slow estimate. Any other error, or a stop
    // before the deadline, keeps its own text.
    if (!samples)
      return fail(samples.error().kind == Kind::Stopped && env_.clock->now() >= deadline
                      ? fee_estimate_slow(TwinCoin::litecoin)
                      : contract::Message(ltc::sync_error_text(samples.error())));
    auto floor = source->peer_fee_floor(left());
    if (!floor)
      return fail(env_.clock->now() >= deadline ? fee_estimate_slow(TwinCoin::litecoin)
                                                : contract::Message(ltc::sync_error_text(floor.error())));
    // The number of blocks the rate rests on: 4 samples give 4, and the figure never exceeds the 6
    // asked for. A peer that named no floor is passed on as absent, with 0 as a filler.
    const std::uint32_t used = static_cast<std::uint32_t>(std::min<std::size_t>(samples->size(), 6));
    return std::pair{btc_sync::suggest_fee_rate(*samples, floor->has_value(), floor->value_or(0)),
                     used};
  }

  std::vector<std::shared_ptr<btc::MempoolSource>> mempool_sources() override {
    MutexLock lock(mu_);
    return sources_;
  }

  std::optional<std::pair<std::uint32_t, std::uint32_t>> sync_progress() override {
    return std::nullopt;
  }
  std::optional<std::pair<std::uint32_t, std::uint32_t>> restore_progress() override {
    MutexLock lock(mu_);
    return restore_;
  }
  bool clock_looks_wrong() override {
    MutexLock lock(mu_);
    return clock_wrong_;
  }
  bool reconnecting() override {
    std::shared_ptr<LtcSyncSource> source = current();
    // A chain without a source isn't reconnecting, so the answer is then no.
    return source && !source->peers_connected();
  }

 private:
  std::shared_ptr<LtcSyncSource> current() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return source_;
  }
  std::shared_ptr<LtcSyncSource> take_source() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    restore_.reset();
    clock_wrong_ = false;
    return std::exchange(source_, nullptr);
  }
  // A source the chain no longer uses: stopped and joined here, unless a
  // request still runs on it: that request is answered first, and its end
  // lets the source go (its header window is written whole either way).
  static void retire(std::shared_ptr<LtcSyncSource> source) { source.reset(); }

  const CoinChainEnv env_;
  Mutex mu_;
  std::shared_ptr<LtcSyncSource> source_ GUARDED_BY(mu_);
  std::vector<std::shared_ptr<btc::MempoolSource>> sources_ GUARDED_BY(mu_);
  std::shared_ptr<LtcSnapshotStore> snapshot_store_ GUARDED_BY(mu_);
  std::optional<Clock::TimePoint> paused_until_ GUARDED_BY(mu_);
  // Failed restores in a row; it survives restarts of the source, so the pauses keep growing until
  // an update arrives.
  std::uint32_t bad_history_ GUARDED_BY(mu_) = 0;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> restore_ GUARDED_BY(mu_);
  bool clock_wrong_ GUARDED_BY(mu_) = false;
};

}  // namespace

MessageOr<std::optional<SocketAddress>> peer_setting(
    TwinCoin coin, const std::function<std::optional<std::string>(const char*)>& getenv) {
  // getenv takes a C string; the temporary string lives until the call returns. A variable that is
  // set but blank is not the same as unset: it goes to the parser.
  const auto value = getenv(std::string(profile_of(coin).peer_variable).c_str());
  if (!value) return std::optional<SocketAddress>{};
  auto parsed = SocketAddress::parse(unicode::trim_white_space(*value));
  if (!parsed) return fail(peer_refusal(coin));
  return std::optional<SocketAddress>(*parsed);
}

contract::Message restore_paused_text(std::uint64_t left_seconds) {
  // Rounds up to whole minutes, with at least one: 61 s gives 2 minutes, 60 s gives 1, and 0 s
  // also gives 1. The message takes the span in seconds, hence the multiplication back.
  const std::uint64_t minutes = std::max<std::uint64_t>(1, (left_seconds + 59) / 60);
  return contract::Message::of(
      "refusals.ltcRestorePaused",
      {contract::span_part(minutes * 60)});
}

std::chrono::seconds restore_pause_after(std::uint32_t failures) {
  constexpr std::chrono::seconds kPauses[] = {std::chrono::seconds(60), std::chrono::seconds(300),
                                              std::chrono::seconds(1800)};
  // The cap at 2 keeps the index inside the table, so every count from 2 up gives 1800 s.
  return kPauses[std::min<std::uint32_t>(failures, 2)];
}

std::unique_ptr<CoinChain> make_btc_chain(CoinChainEnv env) {
  return std::make_unique<BtcChain>(std::move(env));
}

std::unique_ptr<CoinChain> make_ltc_chain(CoinChainEnv env) {
  return std::make_unique<LtcChain>(std::move(env));
}

}  // namespace solvenby::app
