// TwinWallets: the Bitcoin and the Litecoin coin wallets of the app core,
// one slot each behind its own lock, with the rule that says whether a
// coin may be used at all, its settings file and the commands on it, the
// opening after an unlock, the sync loop's two stages, and the status,
// receiving and history views. Every operation is written once over the
// coin's profile (texts, files, confirmations).
//
// A CoinWallet is the open coin wallet: its descriptor wallet over the
// sealed "btc.db" or "ltc.db", its chain client and the sync bookkeeping.
//
// Thread-safety: any thread may call any operation. Lock order (the
// core's, core/app_core.h): the session's wallet lock, the point-of-sale
// book's lock, the Bitcoin slot, the Litecoin slot, then the swap-book
// view and the leaf locks; each is held only for what it guards and the
// wallet lock is let go before a coin slot is taken (a swap step holds it,
// both slots and then the swap book, in the order of swaps/swap_locks.h).
// No slot lock is held while a chain client is waited on: the sync stage
// takes what it needs, lets the slot go for the client's wait, and takes
// it again to apply. A coin wallet leaves its slot under the lock and is
// dropped (its client stopped and joined) after the lock is let go.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_core/coins/btc_ltc/coin_chain.h"
#include "app_core/coins/btc_ltc/coin_profile.h"
#include "app_core/coins/btc_ltc/coin_settings.h"
#include "app_core/coins/btc_ltc/fee_rate.h"
#include "app_core/coins/btc_ltc/swap_coin_access.h"
#include "app_core/coins/btc_ltc/swap_services.h"
#include "app_core/coins/coin_service.h"
#include "app_core/context/app_context.h"
#include "app_core/context/coin_slots.h"
#include "app_core/records/coin_send_record.h"
#include "app_core/session/wallet_session.h"
#include "app_core/text/rows.h"
#include "contract/phrase.h"
#include "btc/mempool/mempool.h"
#include "btc/wallet/btc_wallet.h"
#include "btc/watch/contract_watch.h"
#include "common/clock.h"
#include "common/hash256.h"
#include "common/mutex.h"
#include "common/result.h"
#include "common/secret.h"
#include "wallet_core/spend/btc_payments.h"
#include "wallet_core/spend/coin_history.h"
#include "wallet_core/vault/at_rest_db.h"
#include "wallet_core/vault/sealed_file.h"

namespace solvenby::app {

// What the coin wallets need of the swap book: the open swaps of a coin,
// the payments the wallet sent of it (their ids, or the whole records,
// oldest first), a payment noted as sent, the re-watch after an opening,
// and the speed-up of a swap's claim or refund. Until the book is built
// none is given: no swap is open, no payment is listed and a sent one is
// noted nowhere. The book's own lock comes after the coin slots.
class CoinSwapView {
 public:
  virtual ~CoinSwapView() = default;
  virtual std::size_t open_swaps(TwinCoin coin) = 0;
  virtual std::vector<Hash256> sends(TwinCoin coin) = 0;
  virtual void rewatch_open_swaps() = 0;
  virtual std::vector<swaps::BtcSendRecord> sent_records(TwinCoin) { return {}; }
  virtual void note_send(TwinCoin, swaps::BtcSendRecord) {}
  // A claim or refund of an open swap that `txid` is, sped up through the
  // book: the faster one's id, or why not; none when no open swap waits
  // on that transaction. Called with no lock held.
  virtual std::optional<MessageOr<std::string>> speed_up_swap(TwinCoin, const Hash256&) {
    return std::nullopt;
  }
};

class CoinWallet;

// What the coin wallets ask of the twin payments (twin_payments.h), which
// are built after them: a coin's prepared payments given back before its
// coin wallet is dropped by its rule, the payments no peer took whose
// give-back a lock (or the coin turned off) overtook undone in a coin
// wallet just opened, under the wallet lock and before it is installed (so
// nothing offers them again), and the sent payments whose record a lock
// interrupted recorded after an opening. Any may be left empty.
struct TwinPaymentHooks {
  std::function<void(TwinCoin)> cancel_send;
  std::function<void(TwinCoin)> retry_unrecorded;
  std::function<void(TwinCoin, Wallet&, CoinWallet&)> settle_refused;
};

// The notes of the pending payment: the look-alike address it was checked
// against and the fee guess's.
struct PendingNotes {
  std::optional<std::string> lookalike_of;
  std::optional<Phrase> fee_phrase{};  // the fee note, for the dialog to word
  bool operator==(const PendingNotes&) const = default;
};

// A round of mempool watching as the coin wallet keeps it.
struct MempoolRound {
  std::uint64_t sources = 0;
  std::uint64_t answered = 0;
  std::uint64_t time = 0;
  bool operator==(const MempoolRound&) const = default;
};
struct AnsweringCount {
  std::uint64_t count = 0;
  std::uint64_t time = 0;
  bool operator==(const AnsweringCount&) const = default;
};
// What a round found: (position in the asked list, spending transaction
// id) hits, and how many sources were asked and answered.
struct MempoolRoundResult {
  std::vector<std::pair<std::uint64_t, Hash256>> hits;
  std::uint64_t sources = 0;
  std::uint64_t answered = 0;
};
inline constexpr std::uint64_t kAnsweringCacheSeconds = 60;

// A swap pass's own lock transactions of each coin (index 0 Bitcoin, 1
// Litecoin): those it still finds safe to have mined, and those it no
// longer does.
struct SwapLockSets {
  std::array<std::set<Hash256>, 2> safe;
  std::array<std::set<Hash256>, 2> unsafe;
};

// The open coin wallet's record, as CoinWallet below keeps it to the coin
// service.
struct CoinWalletState {
  CoinWalletState(btc::BtcWallet w, std::shared_ptr<CoinChain> c, btc::ContractWatchSet watches)
      : wallet(std::move(w)), client(std::move(c)), contract_watches(std::move(watches)) {}

  btc::BtcWallet wallet;
  std::shared_ptr<CoinChain> client;
  std::uint8_t sync_state = 2;  // 0 synced, 1 peers disagree, 2 starting
  std::optional<contract::Message> sync_error;
  std::optional<std::uint64_t> peers_disagreed_at;
  bool first_sync = false;
  std::optional<Clock::TimePoint> first_sync_until;
  std::optional<std::pair<std::uint32_t, Hash256>> birthday;
  std::optional<SealedFile> birthday_file;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> sync_progress;
  std::optional<std::pair<Clock::TimePoint, std::uint32_t>> ready_reference;
  std::optional<CoinStart> client_start;
  bool restart_client = true;
  bool client_watching = false;
  std::optional<std::uint32_t> error_height;
  // The unconfirmed transactions the sync step's re-announce leaves out,
  // as the last swap pass chose them (rebroadcast_set); none until a pass
  // has chosen, and then every transaction that pays or spends a watched
  // contract is left out.
  std::optional<std::set<Hash256>> rebroadcast_ids;
  std::optional<std::uint64_t> last_rebroadcast_at;
  // The own payments a send is handing to the peers right now: the sync
  // step's re-announce leaves them out until the send knows its answer, so
  // a payment the peers then refuse (and the user is told was not sent)
  // was never handed out behind the send's back.
  std::set<Hash256> being_sent;
  btc::ContractWatchSet contract_watches;
  std::vector<btc::Transaction> unwritten_sends;
  // The fee-estimate cache of the coin's sends.
  FeeEstimateCache fee_cache;
  // The one prepared payment waiting for its confirm, with its notes, and
  // a replacement waiting for its approval; each holds a place under the
  // dollar limits until it is sent or released.
  std::optional<PreparedCoinPayment> pending_payment;
  PendingNotes pending_notes;
  std::optional<PreparedCoinPayment> pending_speed_up;
  // A node asked about a replacement said the coin's network takes none
  // (txn-mempool-conflict): speed-ups are no longer offered while the coin
  // wallet is open.
  bool replacements_refused = false;
  // Which opening made it: a sync stage that let the slot go applies its
  // update only to the same coin wallet.
  std::uint64_t generation = 0;

  // ---- What the swap machinery keeps here (swap_services.cpp) ----
  // For a watched contract, by the 32-byte key the swap machinery gives
  // its watch entry: the spend of its funding a mempool source reported.
  std::map<Hash256, Hash256> mempool_spends;
  // The last mempool round: sources asked, sources that answered, when.
  std::optional<MempoolRound> last_mempool_round;
  // The last count of answering sources, and when it was taken.
  std::optional<AnsweringCount> answering_cache;

  // The cached count of answering sources while it is under 60 seconds old
  // (a time ahead of `now` counts as age 0); none when it must be probed
  // again (the caller probes with the slot let go, then notes the count).
  std::optional<std::uint64_t> answering_sources(std::uint64_t now) const;
  void note_answering(std::uint64_t count, std::uint64_t now);
  // Records a round of mempool watching over `entries`, the contract keys
  // the swap machinery asked about in that order: each hit whose position
  // lies in the list sets (replacing) that key's spend; the round's figures
  // and the answering count are kept either way.
  void note_mempool_round(const std::vector<Hash256>& entries, const MempoolRoundResult& round,
                          std::uint64_t now);
  std::optional<Hash256> mempool_spend_of(const Hash256& contract_key) const;
  // The secrets that claims waiting in the mempools revealed, by the hash
  // lock they open: what a taker claims with before the claim is mined.
  // Dropped (and wiped) with the coin wallet.
  std::map<Hash256, Secret> mempool_secrets;
  // Keeps a round's secrets under `hashes` (the hash lock of each watch
  // asked, in order; a found index past them is dropped) and its figures.
  void note_mempool_secrets(const std::vector<Hash256>& hashes, btc::MempoolWatchReport& report,
                            std::uint64_t now);
  const Secret* mempool_secret(const Hash256& hash) const;
  // Watches a swap contract from the wallet's checkpoint at or below
  // `start_height`; one already watched is left as it is. A new watch
  // restarts the client so that it follows it; a refusal is its text.
  MessageOr<void> watch_contract(const btc::Htlc& contract, std::uint32_t start_height);
  // The fee rate of a swap's own claim or refund, from an answer of
  // fee_cache (the last good estimate ever seen is the cache's): a fresh
  // estimate or a guess as it is, else the fallback of swap_fee_rate
  // (swap_services.h).
  std::uint64_t swap_fee_rate(const CachedFee& answer) const;
  // What that rate rests on.
  SwapFeeFacts swap_fee_facts(const CachedFee& answer) const;
  // The same from what the cache knows at `now`, the client never asked:
  // for a caller holding the slot, which no client wait may.
  std::uint64_t swap_fee_rate(std::uint64_t now) const;
  // Whether `tx` pays a watched contract, or spends an output paying one
  // that the wallet or the contract's watch knows.
  bool touches_watched_contract(const btc::Transaction& tx) const;
  // The ids of the wallet's transactions, confirmed or not, that pay or
  // spend a watched contract (a confirmed one may come back unconfirmed).
  std::set<Hash256> contract_txids() const;
  // What re-announcing leaves out for `coin`, by the pass's sets: its
  // unsafe lock transactions and every transaction of a watched contract
  // that is not among its safe ones. Never a reason to offer one again: a
  // lock no longer safe that is mined late can let the other side claim it
  // and still refund its own.
  std::set<Hash256> rebroadcast_set(const SwapLockSets& sets, TwinCoin coin) const;
};

class CoinWallet;
// Takes the pending replacement of the slot when its id is `txid`
// (twin_payments.cpp).
std::optional<PreparedCoinPayment> take_pending_speed_up(CoinWallet& cw, const Hash256& txid);
// Whether speed-ups of the coin wallet's payments are offered: never after
// a node said the network takes no replacement; for Litecoin, whose nodes
// take none unless they are set to, only with a node of the user's to ask
// first.
bool speed_up_offered(TwinCoin coin, const CoinWallet& cw);

// The payments of the coin whose speed-up a node refused because the
// network takes no replacement (txn-mempool-conflict), as the wallet keeps
// them: such a payment is offered no speed-up again, also after a restart
// or an unlock. At most kRefusedSpeedUpsKept, the newest last; a record
// that can't be read counts as none.
inline constexpr std::size_t kRefusedSpeedUpsKept = 100;
std::vector<Hash256> refused_speed_ups(Wallet& w, TwinCoin coin);
// Adds a payment to that record (once); the oldest goes past the cap.
Result<void, WalletError> note_refused_speed_up(Wallet& w, TwinCoin coin, const Hash256& txid);

// The open coin wallet as its slot holds it. Its record is the coin
// service's own: TwinWallets, TwinCoinService and TwinPayments reach it
// whole; the swap machinery and the point-of-sale book only through the
// accesses of swap_coin_access.h, and the tests through their probe.
class CoinWallet : private CoinWalletState {
 public:
  using CoinWalletState::CoinWalletState;

 private:
  friend class TwinWallets;
  friend class TwinCoinService;
  friend class TwinPayments;
  friend class SwapCoinAccess;
  friend class CoinAddressAccess;
  friend struct app_core_testing::CoinWalletProbe;
  friend std::optional<PreparedCoinPayment> take_pending_speed_up(CoinWallet& cw,
                                                                  const Hash256& txid);
  friend bool speed_up_offered(TwinCoin coin, const CoinWallet& cw);
};

struct BlockOf {
  std::uint32_t block = 0;
  std::uint32_t of = 0;
  bool operator==(const BlockOf&) const = default;
};

struct CoinChainStatus {
  std::string network;
  std::optional<std::string> price_usd;
  bool price_fresh = false;
  bool available = false;
  bool enabled = false;
  std::string spendable = "0";
  std::string not_spendable_yet = "0";
  std::string incoming = "0";
  std::string change = "0";
  std::string maturing = "0";
  std::string confirming = "0";
  std::string confirming_words;
  std::optional<Phrase> confirming_phrase;  // none when nothing is confirming
  std::uint32_t confirmations_needed = 0;
  std::uint32_t tip_height = 0;
  std::optional<BlockOf> restoring;
  bool running = false;
  std::string sync = "off";
  std::string sync_words;  // for the logs; the page shows sync_phrase
  Phrase sync_phrase;
  bool operator==(const CoinChainStatus&) const = default;
};

struct BtcGettingReady {
  std::uint32_t checked = 0;
  std::uint32_t of_about = 0;
  std::uint32_t secs_left = 0;
  bool operator==(const BtcGettingReady&) const = default;
};

struct CoinHistoryItem {
  std::string txid;
  std::string sent;
  std::string received;
  std::optional<std::string> fee;
  std::uint64_t confirmations = 0;
  std::optional<std::uint64_t> time;
  bool can_speed_up = false;
  bool confirming = false;
  bool operator==(const CoinHistoryItem&) const = default;
};

// The sync stage's budget.
inline constexpr auto kCoinSyncBudget = std::chrono::milliseconds(1'500);
inline constexpr std::uint64_t kFirstSyncSeconds = 600;

class TwinWallets;

// One twin coin as a coin service: Bitcoin or Litecoin over the twin
// wallets, with the coin's latest price (its lock is taken alone).
class TwinCoinService final : public CoinService {
 public:
  TwinCoinService(TwinWallets& twins, TwinCoin coin, WalletSession& session, bool main_network)
      : CoinService(session, main_network), twins_(twins), coin_(coin) {}

  const Profile& profile() const override;
  void open(std::optional<Clock::TimePoint> created) override;
  void close() override;
  bool is_open() const override;
  MessageOr<ReceiveAddress> receive() override;
  std::optional<CoinPrice> price() const override EXCLUDES(price_mu_);
  void set_price(CoinPrice price) override EXCLUDES(price_mu_);

 private:
  bool switched_on() const override;

  TwinWallets& twins_;
  const TwinCoin coin_;
  mutable Mutex price_mu_;
  std::optional<CoinPrice> price_ GUARDED_BY(price_mu_);
};

class TwinWallets {
 public:
  using ClientMaker = std::function<Result<std::unique_ptr<CoinChain>, std::string>()>;

  TwinWallets(AppContext& context, WalletSession& session, TwinPaymentHooks payments);
  TwinWallets(const TwinWallets&) = delete;
  TwinWallets& operator=(const TwinWallets&) = delete;
  ~TwinWallets();

  // ---- The two coins, availability and settings ----
  // Bitcoin's or Litecoin's coin service.
  TwinCoinService& service(TwinCoin coin) { return services_[static_cast<std::size_t>(coin)]; }
  const TwinCoinService& service(TwinCoin coin) const { return services_[static_cast<std::size_t>(coin)]; }
  // The coin's availability rule (coin_service.h): its own setting is the
  // settings file, or a swap of the coin open.
  MessageOr<void> available(TwinCoin coin) const { return service(coin).availability(); }
  BtcSettings btc_settings() const;
  LtcSettings ltc_settings() const;
  // Saves them, then opens or drops the coin wallet by the rule. Turning a
  // coin off that was on needs the wallet's password.
  MessageOr<BtcSettings> set_btc_settings(BtcSettings settings,
                                                    std::optional<std::string_view> password)
      EXCLUDES(btc_mu_, ltc_mu_);
  MessageOr<LtcSettings> set_ltc_settings(LtcSettings settings,
                                                    std::optional<std::string_view> password)
      EXCLUDES(btc_mu_, ltc_mu_);

  // ---- Opening, syncing, closing ----
  // Opens the coin wallet of the unlocked wallet, unless the rule refuses,
  // one is open or no wallet is; a failure is one activity-log line.
  // `created`: the instant the wallet was made in this run, if it was.
  void open(TwinCoin coin, std::optional<Clock::TimePoint> created = std::nullopt)
      EXCLUDES(btc_mu_, ltc_mu_, venpay_mu_);
  // The sync loop's stage: one bounded sync step of the open coin wallet.
  void sync(TwinCoin coin) EXCLUDES(btc_mu_, ltc_mu_);
  // Drops both coin wallets (the wallet was locked): both leave their
  // slots before either is dropped.
  void close() EXCLUDES(btc_mu_, ltc_mu_);
  // Drops the one coin wallet.
  void close(TwinCoin coin) EXCLUDES(btc_mu_, ltc_mu_);
  bool is_open(TwinCoin coin) const EXCLUDES(btc_mu_, ltc_mu_);

  // ---- Views ----
  CoinChainStatus status(TwinCoin coin, std::optional<CoinPrice> price) EXCLUDES(btc_mu_, ltc_mu_);
  std::optional<BtcGettingReady> btc_getting_ready() EXCLUDES(btc_mu_);
  MessageOr<ReceiveAddress> receive(TwinCoin coin) EXCLUDES(btc_mu_, ltc_mu_);
  MessageOr<std::vector<CoinHistoryItem>> history(TwinCoin coin, std::uint32_t limit)
      EXCLUDES(btc_mu_, ltc_mu_);

  // ---- Wiring ----
  void set_client_maker(TwinCoin coin, ClientMaker maker) EXCLUDES(maker_mu_);
  void set_swap_view(std::shared_ptr<CoinSwapView> view) EXCLUDES(view_mu_);
  // The swap book's view, or null while none is given.
  std::shared_ptr<CoinSwapView> swap_view() const EXCLUDES(view_mu_);
  // Runs f(SwapCoinAccess*) under the coin's slot lock (null while none
  // is open): the swap machinery's reach into a coin wallet. A swap step
  // that needs both slots takes them through SwapLocks.
  template <class F>
  auto with_swap_coin(TwinCoin coin, F&& f) EXCLUDES(btc_mu_, ltc_mu_);
  // Runs f(CoinAddressAccess*) under the coin's slot lock (null while none
  // is open): the point-of-sale book's reach into a coin wallet.
  template <class F>
  auto with_coin_addresses(TwinCoin coin, F&& f) EXCLUDES(btc_mu_, ltc_mu_);
  // Runs f(std::span<const CoinHistory* const>) with the histories of the
  // open Bitcoin and Litecoin wallets (whose sends count under the dollar
  // limit), under both slot locks in their order.
  template <class F>
  auto with_coin_histories(F&& f) EXCLUDES(btc_mu_, ltc_mu_);

 private:
  friend class TwinCoinService;
  friend class TwinPayments;
  friend class VenPay;
  friend struct app_core_testing::CoinWalletProbe;
  // The point-of-sale book's lock (VenPay's), between the wallet lock and
  // the coin slots: held from a load of "venpay.json" to its save.
  Mutex venpay_mu_ ACQUIRED_AFTER(WalletSession::wallet_mu_);
  // Runs f(CoinWallet*) under the coin's slot lock (null while none is
  // open): the coin wallet whole, for the coin's own services and the
  // tests' probe; every other caller has a narrow access above.
  template <class F>
  auto with_coin_wallet(TwinCoin coin, F&& f) EXCLUDES(btc_mu_, ltc_mu_);
  // Runs f(std::unique_ptr<CoinWallet>&) under the coin's slot lock.
  template <class F>
  auto with_slot(TwinCoin coin, F&& f) EXCLUDES(btc_mu_, ltc_mu_);
  // Runs f(CoinWallet* btc, CoinWallet* ltc) under both slot locks in
  // their order (each null while that coin wallet is closed): the one place
  // the coin service takes both.
  template <class F>
  auto with_both_coin_wallets(F&& f) EXCLUDES(btc_mu_, ltc_mu_);
  std::size_t open_swaps(TwinCoin coin) const EXCLUDES(view_mu_);
  std::vector<Hash256> sent_ids(TwinCoin coin) const EXCLUDES(view_mu_);
  MessageOr<void> check_turning_off(TwinCoin coin, std::optional<std::string_view> password);
  void apply_rule_after_save(TwinCoin coin) EXCLUDES(btc_mu_, ltc_mu_);
  // The opening's `attempt` (from 0): a session count moved by no lock
  // lets it start again, at most twice.
  void open(TwinCoin coin, std::optional<Clock::TimePoint> created, int attempt)
      EXCLUDES(btc_mu_, ltc_mu_, venpay_mu_);
  Result<std::unique_ptr<CoinWallet>, std::string> build(TwinCoin coin, Wallet& wallet);
  void step_after_update(CoinWallet& cw, MessageOr<PendingUpdate> got);
  // Offers the coin wallet's own unconfirmed payments to the peers again
  // when the last offer is a minute old (or none was made since the start).
  void offer_again(CoinWallet& cw, std::uint64_t now);
  std::unique_ptr<CoinWallet> take(TwinCoin coin) EXCLUDES(btc_mu_, ltc_mu_);

  AppContext& context_;
  WalletSession& session_;
  const TwinPaymentHooks payments_;
  mutable Mutex btc_mu_ ACQUIRED_AFTER(venpay_mu_);
  std::unique_ptr<CoinWallet> btc_ GUARDED_BY(btc_mu_);
  mutable Mutex ltc_mu_ ACQUIRED_AFTER(btc_mu_);
  std::unique_ptr<CoinWallet> ltc_ GUARDED_BY(ltc_mu_);
  mutable Mutex maker_mu_ ACQUIRED_AFTER(ltc_mu_);
  ClientMaker makers_[2] GUARDED_BY(maker_mu_);
  mutable Mutex view_mu_ ACQUIRED_AFTER(ltc_mu_);
  std::shared_ptr<CoinSwapView> view_ GUARDED_BY(view_mu_);
  std::atomic<std::uint64_t> generation_{0};
  std::array<TwinCoinService, 2> services_;
};

template <class F>
auto TwinWallets::with_slot(TwinCoin coin, F&& f) {
  if (coin == TwinCoin::bitcoin) {
    MutexLock lock(btc_mu_);
    return f(btc_);
  }
  MutexLock lock(ltc_mu_);
  return f(ltc_);
}

template <class F>
auto TwinWallets::with_coin_wallet(TwinCoin coin, F&& f) {
  if (coin == TwinCoin::bitcoin) {
    MutexLock lock(btc_mu_);
    return f(btc_.get());
  }
  MutexLock lock(ltc_mu_);
  return f(ltc_.get());
}

template <class F>
auto TwinWallets::with_swap_coin(TwinCoin coin, F&& f) {
  return with_coin_wallet(coin, [&](CoinWallet* cw) -> decltype(auto) {
    if (cw == nullptr) return f(static_cast<SwapCoinAccess*>(nullptr));
    SwapCoinAccess access(*cw);
    return f(&access);
  });
}

template <class F>
auto TwinWallets::with_coin_addresses(TwinCoin coin, F&& f) {
  return with_coin_wallet(coin, [&](CoinWallet* cw) -> decltype(auto) {
    if (cw == nullptr) return f(static_cast<CoinAddressAccess*>(nullptr));
    CoinAddressAccess access(*cw);
    return f(&access);
  });
}

template <class F>
auto TwinWallets::with_both_coin_wallets(F&& f) {
  return with_coin_wallet(TwinCoin::bitcoin, [&](CoinWallet* btc) -> decltype(auto) {
    return with_coin_wallet(TwinCoin::litecoin,
                            [&](CoinWallet* ltc) -> decltype(auto) { return f(btc, ltc); });
  });
}

template <class F>
auto TwinWallets::with_coin_histories(F&& f) {
  return with_both_coin_wallets([&](CoinWallet* btc, CoinWallet* ltc) {
    std::optional<BtcWalletHistory> b, l;
    std::vector<const CoinHistory*> wallets;
    if (btc) wallets.push_back(&b.emplace(btc->wallet));
    if (ltc) wallets.push_back(&l.emplace(ltc->wallet));
    return f(std::span<const CoinHistory* const>(wallets));
  });
}

// Opening the coin's store: sealed with the wallet's at-rest key (a plain
// one sealed in place unless the history is already sealed); a plain
// store that should not be, or a damaged one, is set aside with its
// companions (".plain-<time>" or ".damaged-<time>") and a fresh one made.
namespace coin_store {
Result<btc::BtcWallet, std::string> open(const std::filesystem::path& path, const AtRestKey& key,
                                         bool history_sealed, const btc::BtcAccountKeys& keys);
// Moves a store aside as "<name>.<label>-<unix time>" with its "-wal" and
// "-journal" renamed beside the moved copy (so it stays whole) and its
// "-shm" removed; the moved path, or the system's error text.
Result<std::filesystem::path, std::string> set_aside(const std::filesystem::path& path,
                                                     std::string_view label);
}  // namespace coin_store

}  // namespace solvenby::app
