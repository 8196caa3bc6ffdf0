/*
 * Runs the Bitcoin and Litecoin wallets kept beside the app's main wallet, one slot for each coin.
 * Opening copies the keys out under the session, builds the chain client and the store outside it,
 * and installs the result only if the session has not moved on. A sync step waits for the client
 * with the slot let go, then applies the update only if the same coin wallet, told by its
 * generation, still fills the slot. Closing empties the slot first and destroys the wallet
 * afterwards. Status, receiving and history read through the same slots.
 */
#include "app_core/coins/btc_ltc/twin_wallets.h"

#include <algorithm>
#include <limits>
#include <system_error>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "app_core/coins/btc_ltc/coin_status.h"
#include "app_core/coins/btc_ltc/litecoin_wording.h"
#include "app_core/coins/venpay/sales_file.h"
#include "app_core/settings/preferences.h"
#include "app_core/text/error_text.h"
#include "app_core/text/qr.h"
#include "app_core/text/said.h"
#include "btc/primitives/bip32.h"
#include "btc/primitives/transaction.h"
#include "common/amount.h"
#include "common/files.h"
#include "common/hex.h"
#include "common/json_reader.h"
#include "common/secret.h"
#include "common/unicode_props.h"
#include "contract/json_writer.h"
#include "wallet_core/spend/btc_payments.h"

namespace solvenby::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBirthdayFile = "btc-birthday.sealed";
constexpr std::string_view kLtcHeadersFile = "ltc-headers.sealed";
// A disagreement noted at second 1,000 is reported by status up to second 87,399 and gone at
// 87,400.
constexpr std::uint64_t kDisagreeShownSeconds = 86'400;
// The bound is inclusive: a price 3,600 seconds old still counts as fresh, one of 3,601 does not.
constexpr std::uint64_t kPriceFreshSeconds = 3'600;
// How often the wallet's own unconfirmed payments are offered to the
// peers again: a peer that dropped one (restarted, or its mempool full)
// has it back within a minute, as at a start; one that holds it drops the
// copy.
constexpr std::uint64_t kRebroadcastSeconds = 60;

const CoinProfile& P(TwinCoin coin) { return profile_of(coin); }

// Only the first {} is replaced. A pattern without one comes back unchanged and the value is
// dropped.
std::string fill(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

std::string coin_text(TwinCoin coin, std::string text) {
  return coin == TwinCoin::litecoin ? ltc::litecoin_wording(text) : text;
}

// Names the account a birthday record belongs to. open compares it with the record's account
// field, so a record written for other keys is not taken for this wallet's.
std::string fingerprint_text(const btc::BtcWallet& w) {
  const auto fp = btc::fingerprint_of(w.keys().account.key);
  return hex::encode(ByteView(fp.data(), fp.size()));
}

// The birthday file's record.
struct BirthdayRecord {
  std::string account;
  std::uint32_t height = 0;
  std::string hash;
  static json::Read<BirthdayRecord> deserialize(json::Reader& r) {
    static constexpr std::array<json::Field<BirthdayRecord>, 3> kFields{
        json::field<&BirthdayRecord::account>("account"),
        json::field<&BirthdayRecord::height>("height"),
        json::field<&BirthdayRecord::hash>("hash"),
    };
    return json::read_record(r, "Birthday", kFields);
  }
  void serialize(json::Writer& w) const {
    w.begin_object().field("account", account).field("height", height).field("hash", hash).end_object();
  }
};

// Looks through the wallet error to the keystore error it wraps. An error that wraps something
// else is not a wrong password, and check_turning_off then reports it in its own words.
bool is_wrong_password(const WalletError& e) {
  const auto* k = std::get_if<KeystoreError>(&e.wrapped);
  return k != nullptr && k->kind == KeystoreError::Kind::WrongPassword;
}

}  // namespace

// ---- coin_store ----

Result<fs::path, std::string> coin_store::set_aside(const fs::path& path, std::string_view label) {
  // The main file goes first: if it can't be moved, the function fails before touching the files
  // beside it.
  auto moved = files::set_aside(path, label);
  if (!moved) return fail(moved.error().text);
  std::error_code ec;
  // SQLite finds these files by the database's name. Renamed along with it, they keep their
  // unmerged pages with the old database; left behind, they would be picked up by the new database
  // made at the same path. A failed rename here is ignored.
  for (const char* side : {"-wal", "-journal"}) {
    const fs::path companion = path.string() + side;
    if (fs::exists(companion, ec)) fs::rename(companion, moved->string() + side, ec);
  }
  // The shared-memory file is only an index that SQLite rebuilds from the write-ahead log, so it
  // is removed, not kept.
  fs::remove(path.string() + "-shm", ec);
  return *moved;
}

// Opens the coin's database, putting one that is unencrypted or damaged out of the way and trying
// once more on the vacated path. Nothing is deleted from the old database file, which stays beside
// the new one under its label.
Result<btc::BtcWallet, std::string> coin_store::open(const fs::path& path, const AtRestKey& key,
                                                     bool history_sealed,
                                                     const btc::BtcAccountKeys& keys) {
  auto db = at_rest::seal_database(key, path, history_sealed);
  if (!db) {
    const auto kind = db.error().kind;
    std::string_view label;
    if (kind == AtRestError::Kind::NotEncrypted) label = "plain";
    if (kind == AtRestError::Kind::Damaged || kind == AtRestError::Kind::DamagedCantEncrypt)
      label = "damaged";
    // An empty label means a failure that setting the file aside is not meant for, so the database
    // is left where it is and the error is returned.
    if (label.empty()) return fail(db.error().message());
    if (auto moved = set_aside(path, label); !moved) return fail(std::move(moved).error());
    db = at_rest::seal_database(key, path, history_sealed);
    if (!db) return fail(db.error().message());
  }
  auto wallet = btc::BtcWallet::open_with_store(db->release(), keys);
  if (!wallet) return fail(wallet.error().text());
  return std::move(*wallet);
}

// ---- TwinWallets ----

TwinWallets::TwinWallets(AppContext& context, WalletSession& session, TwinPaymentHooks payments)
    : context_(context),
      session_(session),
      payments_(std::move(payments)),
      services_{{TwinCoinService(*this, TwinCoin::bitcoin, session, context.on_main_network()),
                 TwinCoinService(*this, TwinCoin::litecoin, session, context.on_main_network())}} {
  CoinChainEnv env;
  env.clock = &context.clock();
  env.wall = &context.wall_clock();
  env.network = static_cast<Network>(context.network());
  env.mempool.getenv = process_env;
  env.mempool.log = [&context](std::string line) { context.app_log().push(line); };
  // The deleter does nothing because the context owns the HTTP client. The pointer only satisfies
  // the type, so the context must outlive each coin client made from this environment.
  env.mempool.http = std::shared_ptr<const http::HttpClient>(&context.http_client(),
                                                             [](const http::HttpClient*) {});
  env.mempool.clock = &context.clock();
  MutexLock lock(maker_mu_);
  // The environment is captured by value, so each opening builds its client from the same settings
  // after the constructor's local is gone. Slot 0 is Bitcoin and slot 1 Litecoin, matching the
  // enum values used as indexes elsewhere.
  makers_[0] = [env]() -> Result<std::unique_ptr<CoinChain>, std::string> {
    return make_btc_chain(env);
  };
  makers_[1] = [env]() -> Result<std::unique_ptr<CoinChain>, std::string> {
    return make_ltc_chain(env);
  };
}

// Stops both clients while the other members are still alive, instead of leaving that to the order
// in which members are destroyed.
TwinWallets::~TwinWallets() { close(); }

// The view is copied under its lock and asked after the lock is let go, so the swap book's own
// locking never nests inside view_mu_, and the copy keeps the view alive if set_swap_view replaces
// it meanwhile. With no view the count is 0, which does not hold up turning a coin off.
std::size_t TwinWallets::open_swaps(TwinCoin coin) const {
  std::shared_ptr<CoinSwapView> view;
  {
    MutexLock lock(view_mu_);
    view = view_;
  }
  return view ? view->open_swaps(coin) : 0;
}

// Copies the view out as open_swaps does. With no view the list is empty, and history then offers
// no speed-up for any payment.
std::vector<Hash256> TwinWallets::sent_ids(TwinCoin coin) const {
  std::shared_ptr<CoinSwapView> view;
  {
    MutexLock lock(view_mu_);
    view = view_;
  }
  return view ? view->sends(coin) : std::vector<Hash256>{};
}

// Takes effect at the next opening: open copies the maker out, so a coin wallet already running
// keeps the client it has.
void TwinWallets::set_client_maker(TwinCoin coin, ClientMaker maker) {
  MutexLock lock(maker_mu_);
  makers_[static_cast<std::size_t>(coin)] = std::move(maker);
}

std::shared_ptr<CoinSwapView> TwinWallets::swap_view() const {
  MutexLock lock(view_mu_);
  return view_;
}

void TwinWallets::set_swap_view(std::shared_ptr<CoinSwapView> view) {
  MutexLock lock(view_mu_);
  view_ = std::move(view);
}

// ---- The coin services ----

const CoinService::Profile& TwinCoinService::profile() const {
  // Built once, on first use, and shared by both services. The enum value is the index on both the
  // writing and the reading side, so the two can't drift apart.
  static const std::array<Profile, 2> profiles = [] {
    std::array<Profile, 2> out{};
    for (const TwinCoin coin : {TwinCoin::bitcoin, TwinCoin::litecoin}) {
      const CoinProfile& p = profile_of(coin);
      out[static_cast<std::size_t>(coin)] =
          Profile{coin == TwinCoin::bitcoin ? FeatureSlot::bitcoin : FeatureSlot::litecoin,
                  p.name, p.ticker, p.switch_variable};
    }
    return out;
  }();
  return profiles[static_cast<std::size_t>(coin_)];
}

bool TwinCoinService::switched_on() const {
  const fs::path folder = twins_.context_.wallet_folder();
  const bool enabled = coin_ == TwinCoin::bitcoin ? BtcSettings::load(folder).enabled
                                                  : LtcSettings::load(folder).enabled;
  // An open swap keeps the coin in use even with its setting off, since the swap still needs the
  // coin's wallet and client. The swap book is asked only when the setting is off.
  return enabled || twins_.open_swaps(coin_) > 0;
}

void TwinCoinService::open(std::optional<Clock::TimePoint> created) { twins_.open(coin_, created); }
void TwinCoinService::close() { twins_.close(coin_); }
bool TwinCoinService::is_open() const { return twins_.is_open(coin_); }
MessageOr<ReceiveAddress> TwinCoinService::receive() { return twins_.receive(coin_); }

std::optional<CoinPrice> TwinCoinService::price() const {
  MutexLock lock(price_mu_);
  return price_;
}

void TwinCoinService::set_price(CoinPrice price) {
  MutexLock lock(price_mu_);
  price_ = price;
}

BtcSettings TwinWallets::btc_settings() const { return BtcSettings::load(context_.wallet_folder()); }
LtcSettings TwinWallets::ltc_settings() const { return LtcSettings::load(context_.wallet_folder()); }

// The checks run in the order wallet open, password, open swaps, so someone without the password
// does not learn whether a swap is open. Unlocking the keystore serves purely as the password
// check; its result is not used for anything else.
MessageOr<void> TwinWallets::check_turning_off(TwinCoin coin, std::optional<std::string_view> password) {
  if (!session_.wallet_open()) return fail(contract::Message(kWalletLockedSaid));
  auto keystore = Wallet::unlock_keystore(
      context_.wallet_folder(), static_cast<Network>(context_.network()), password.value_or(""));
  if (!keystore) {
    // The reply depends on whether a password was given at all, so a front-end that sent none can
    // be told apart from one that sent a wrong one.
    if (is_wrong_password(keystore.error())) return fail(turning_off_said(coin, password.has_value()));
    return fail(wallet_error_message(keystore.error()));
  }
  keystore = Result<UnlockedKeystore, WalletError>(fail(WalletError{}));  // the phrase is wiped now
  if (open_swaps(coin) > 0) return fail(swap_open_said(coin));
  return {};
}

void TwinWallets::apply_rule_after_save(TwinCoin coin) {
  if (available(coin)) {
    open(coin);
    return;
  }
  // Its prepared payments give their holds back before it goes.
  if (payments_.cancel_send) payments_.cancel_send(coin);
  // Taken only after cancel_send, which needs the coin wallet still in its slot to release the
  // pending payments' holds.
  std::unique_ptr<CoinWallet> gone = take(coin);
  gone.reset();  // its client stops with no lock held
}

MessageOr<BtcSettings> TwinWallets::set_btc_settings(BtcSettings settings,
                                                    std::optional<std::string_view> password) {
  // Only turning on is refused here, so a setting that is on can still be turned off on the main
  // network.
  if (settings.enabled && context_.on_main_network())
    return fail(main_network_said(service(TwinCoin::bitcoin).profile()));
  if (!Wallet::exists_in(context_.wallet_folder())) return fail(contract::Message(kNoWalletYetSaid));
  const BtcSettings current = btc_settings();
  // Asked for only on the step from on to off. Saving an off setting again, or turning the coin
  // on, needs no password.
  if (!settings.enabled && current.enabled)
    SOLVENBY_TRY(check_turning_off(TwinCoin::bitcoin, password));
  // Saved before it is applied, because switched_on reads the setting back from the file. A failed
  // save returns here and leaves the running coin wallet as it was.
  SOLVENBY_TRY(BtcSettings::save(context_.wallet_folder(), settings));
  apply_rule_after_save(TwinCoin::bitcoin);
  return settings;
}

// Follows the same order as set_btc_settings: network, wallet, password, save, apply. The order
// matters for the same reasons.
MessageOr<LtcSettings> TwinWallets::set_ltc_settings(LtcSettings settings,
                                                    std::optional<std::string_view> password) {
  if (settings.enabled && context_.on_main_network())
    return fail(main_network_said(service(TwinCoin::litecoin).profile()));
  if (!Wallet::exists_in(context_.wallet_folder())) return fail(contract::Message(kNoWalletYetSaid));
  const LtcSettings current = ltc_settings();
  if (!settings.enabled && current.enabled)
    SOLVENBY_TRY(check_turning_off(TwinCoin::litecoin, password));
  SOLVENBY_TRY(LtcSettings::save(context_.wallet_folder(), settings));
  apply_rule_after_save(TwinCoin::litecoin);
  return settings;
}

// The answer can be out of date as soon as the lock is let go. open uses it as an early exit and
// checks the slot again when installing.
bool TwinWallets::is_open(TwinCoin coin) const {
  if (coin == TwinCoin::bitcoin) {
    MutexLock lock(btc_mu_);
    return btc_ != nullptr;
  }
  MutexLock lock(ltc_mu_);
  return ltc_ != nullptr;
}

// Leaves the slot empty and hands ownership to the caller, who destroys the wallet after the slot
// lock is released; stopping a client under that lock would hold up every other user of the slot.
std::unique_ptr<CoinWallet> TwinWallets::take(TwinCoin coin) {
  return with_slot(coin, [](std::unique_ptr<CoinWallet>& s) { return std::exchange(s, nullptr); });
}

// Both slots are emptied before either wallet is destroyed, so Litecoin is already out of reach
// while Bitcoin's client is being stopped.
void TwinWallets::close() {
  auto btc = take(TwinCoin::bitcoin);
  auto ltc = take(TwinCoin::litecoin);
  btc.reset();
  ltc.reset();
}

void TwinWallets::close(TwinCoin coin) {
  auto gone = take(coin);
  gone.reset();
}

void TwinWallets::open(TwinCoin coin, std::optional<Clock::TimePoint> created) { open(coin, created, 0); }

// One opening, with attempt counting the tries: 0, 1 and 2, so at most three before it gives up.
// Failures are logged or passed over in silence; callers who need to know ask is_open.
void TwinWallets::open(TwinCoin coin, std::optional<Clock::TimePoint> created, int attempt) {
  const CoinProfile& p = P(coin);
  if (!available(coin)) return;
  if (is_open(coin)) return;

  // What the opening needs of the wallet, under its lock.
  struct Taken {
    btc::BtcAccountKeys keys;
    AtRestKey at_rest;
    bool history_sealed = false;
    // The session that gave them.
    std::uint64_t session = 0;
  };
  auto taken = session_.with_open([&](Wallet& w) -> MessageOr<Taken> {
    auto keys = coin == TwinCoin::bitcoin ? wallet::btc_account_key(w) : wallet::ltc_account_key(w);
    // The text is empty because the caller drops it: a missing account key ends the opening
    // without a log line.
    if (!keys) return fail(std::string());
    return Taken{std::move(*keys), at_rest::derive_key(w.keys().seed.view(), network_name(w.network())),
                 w.history_sealed(), session_.session_generation()};
  });
  if (!taken) return;  // no wallet open, or no account key: silently

  auto log_failure = [&](std::string why) {
    context_.app_log().push(fill(p.could_not_start, coin_text(coin, std::move(why))));
  };
  ClientMaker maker;
  {
    MutexLock lock(maker_mu_);
    maker = makers_[static_cast<std::size_t>(coin)];
  }
  // Made before the database is touched, so a client that can't be built leaves the store file
  // alone.
  auto client = maker();
  if (!client) return log_failure(std::move(client).error());
  std::shared_ptr<CoinChain> chain = std::move(*client);

  const fs::path folder = context_.wallet_folder();
  if (coin == TwinCoin::litecoin) {
    auto file = at_rest::history_file_key(taken->at_rest, folder, kLtcHeadersFile);
    // When no sealed file can be had, the client is told to run without a header snapshot and the
    // opening goes on.
    chain->set_snapshot_file(file ? std::optional<SealedFile>(std::move(*file)) : std::nullopt);
  }
  auto store = coin_store::open(folder / p.store_file, taken->at_rest, taken->history_sealed,
                                taken->keys);
  if (!store) return log_failure(std::move(store).error());

  const Network app_network = static_cast<Network>(context_.network());
  // Litecoin is matched to the watch set's Bitcoin network names by the kind of network alone. The
  // genesis hash passed beside it is looked up for the coin itself, so the two chains stay
  // distinct.
  const btc::BtcNetwork watch_network =
      coin == TwinCoin::bitcoin ? btc::btc_network_of(app_network)
      : app_network == Network::mainnet ? btc::BtcNetwork::Bitcoin
      : app_network == Network::testnet ? btc::BtcNetwork::Testnet
                                        : btc::BtcNetwork::Regtest;
  auto cw = std::make_unique<CoinWallet>(
      std::move(*store), std::move(chain),
      btc::ContractWatchSet(watch_network, btc::genesis_hash_of(taken->keys.coin, app_network)));
  // Gives this coin wallet its own number. sync remembers it across its wait, so an update fetched
  // for one wallet is not applied to another opened in the same slot.
  cw->generation = generation_.fetch_add(1) + 1;

  if (coin == TwinCoin::bitcoin) {
    std::optional<SealedFile> handle;
    if (auto file = at_rest::history_file_key(taken->at_rest, folder, kBirthdayFile))
      handle = std::move(*file);
    // The birthday: a new wallet's first ten minutes, and the block it
    // started from once known.
    if (created) {
      cw->first_sync_until = *created + std::chrono::seconds(kFirstSyncSeconds);
      // If the window has already passed by the time the wallet opens, this is false and the first
      // start is an ordinary one.
      cw->first_sync = context_.clock().now() < *cw->first_sync_until;
    }
    if (handle) {
      auto state = at_rest::file_state(*handle, true);
      // A file that is missing or can't be read gives no birthday and no error. The wallet still
      // opens, with a start that does not rely on one.
      if (state && state->kind == FileState::Kind::Contents) {
        const std::string_view text(reinterpret_cast<const char*>(state->contents.data()),
                                    state->contents.size());
        auto read = json::read_whole(text, [](json::Reader& r) { return BirthdayRecord::deserialize(r); });
        // A record counts only if it names this account and a height above 0, and its hash is a
        // full 64 digits. Otherwise the birthday stays unset, since recovering from a block that
        // isn't this wallet's could skip its payments.
        if (read && read->account == fingerprint_text(cw->wallet) && read->height > 0) {
          if (auto hash = btc::parse_display_hex(read->hash); hash && read->hash.size() == 64)
            cw->birthday = std::pair{read->height, *hash};
        }
        Secret wiped(state->contents);  // the plain copy goes as a wiped secret
        std::fill(state->contents.begin(), state->contents.end(), std::uint8_t{0});
      }
      // Kept even when no record was read, because step_after_update writes the birthday through
      // it once one is known.
      cw->birthday_file = std::move(*handle);
    }
  }

  // The till's addresses stay marked used, so no customer is handed one.
  {
    MutexLock lock(venpay_mu_);
    if (auto sales = venpay::load_sales(folder)) {
      const auto pay = coin == TwinCoin::bitcoin ? venpay::PayCoin::Btc : venpay::PayCoin::Ltc;
      for (const auto& sale : *sales) {
        if (sale.coin != pay) continue;
        // The index alone is not enough: the address must match too, so a sale made under other
        // keys does not use up one of this wallet's addresses.
        if (cw->wallet.address_at(sale.index) == sale.address) cw->wallet.mark_used(sale.index);
      }
    }
  }

  // Installed only into the session that gave its keys, while the coin may
  // still be used and no other opening filled the slot meanwhile; a lock
  // (or an opening of another wallet) that overtook it leaves it out, and
  // it closes here with its database and keys, no lock held.
  const auto installed = session_.with_open([&](Wallet& w) {
    // An open wallet is not proof enough: it may have been locked and opened again, or be another
    // one, since the keys were copied. The generation tells these apart.
    if (session_.session_generation() != taken->session || !available(coin)) return false;
    // Done before the install, while no sync step can reach this coin wallet, so the write of a
    // refused payment is undone before offer_again could offer it to peers.
    if (payments_.settle_refused) payments_.settle_refused(coin, w, *cw);
    return with_slot(coin, [&](std::unique_ptr<CoinWallet>& s) {
      if (s) return false;
      s = std::move(cw);
      return true;
    });
  });
  // Covers both a session with no open wallet and a refusal from the lambda. In either case cw was
  // not moved from, so it is still owned here and is destroyed below.
  if (!installed || !*installed) {
    cw.reset();
    // The wallet still open with no coin wallet (only the session's count
    // moved, as a check-up's start or cancel moves it): opened anew.
    if (attempt < 2 && session_.wallet_open() && !is_open(coin)) open(coin, created, attempt + 1);
    return;
  }
  context_.app_log().push(p.opened_line);
  std::shared_ptr<CoinSwapView> view;
  {
    MutexLock lock(view_mu_);
    view = view_;
  }
  if (view) view->rewatch_open_swaps();
  // Sent payments whose record a lock interrupted are recorded now.
  if (payments_.retry_unrecorded) payments_.retry_unrecorded(coin);
}

// One step of the sync, in three parts: choose and perform a start under the slot, wait for the
// client without it, then apply what came under it again. Holding the slot through the wait would
// block status and payments for the whole budget.
void TwinWallets::sync(TwinCoin coin) {
  if (!available(coin)) return;
  // Under the slot: the deadline, the progress copy and a start when one
  // is due; then the client is waited on with the slot let go.
  std::shared_ptr<CoinChain> chain;
  std::uint64_t generation = 0;
  const bool go = with_slot(coin, [&](std::unique_ptr<CoinWallet>& s) {
    if (!s) return false;
    CoinWallet& cw = *s;
    const auto now = context_.clock().now();
    // step_after_update returns before storing a 2, so a state of 2 means no update has been
    // applied yet. A new wallet that got nowhere in its first minutes stops being treated as new
    // and restarts, which without a birthday or a tip becomes a full recovery.
    if (cw.first_sync && cw.sync_state == 2 && cw.first_sync_until && now >= *cw.first_sync_until) {
      cw.first_sync = false;
      cw.restart_client = true;
    }
    if (cw.first_sync && !cw.birthday && cw.sync_state == 2)
      if (auto progress = cw.client->sync_progress()) cw.sync_progress = progress;
    if (cw.restart_client) {
      CoinStart start = CoinStart::of(CoinStart::Kind::Recover);
      // The start that reuses the most work wins: a wallet with blocks continues from them, one
      // with a birthday recovers from that block, one in its first minutes starts as new, and
      // anything else recovers in full.
      if (cw.wallet.tip_height() > 0) {
        start = CoinStart::of(CoinStart::Kind::Sync);
      } else if (cw.birthday) {
        start = CoinStart::recover_from(cw.birthday->first, cw.birthday->second);
      } else if (cw.first_sync) {
        start = CoinStart::of(CoinStart::Kind::New);
      }
      // On failure restart_client stays set, so the next sync step tries the start again while the
      // error is on show.
      auto started = cw.client->start(cw.wallet, cw.contract_watches, start);
      if (!started) {
        cw.sync_error = std::move(started).error();
        return false;
      }
      cw.restart_client = false;
      cw.client_watching = *started;
      cw.client_start = start;
      // Cleared so that the first update after this start offers the wallet's payments at once,
      // not after the rest of the minute.
      cw.last_rebroadcast_at.reset();
    }
    // The shared pointer keeps the client alive through the wait even if the coin wallet is closed
    // meanwhile; the generation then shows that its update has no home.
    chain = cw.client;
    generation = cw.generation;
    return true;
  });
  if (!go) return;
  auto got = chain->next_update(kCoinSyncBudget);
  with_slot(coin, [&](std::unique_ptr<CoinWallet>& s) {
    // A coin wallet opened anew meanwhile is not this update's.
    if (!s || s->generation != generation) return;
    step_after_update(*s, std::move(got));
  });
}

void TwinWallets::step_after_update(CoinWallet& cw, MessageOr<PendingUpdate> got) {
  const std::uint64_t now = context_.wall_clock().unix_seconds();
  // 2 stands for nothing new and is the answer when the client returned no update in its budget.
  MessageOr<std::uint8_t> answer = static_cast<std::uint8_t>(2);
  if (!got) {
    answer = fail(std::move(got).error());
  } else if (*got) {
    answer = cw.client->apply(cw.wallet, cw.contract_watches, **got);
  }
  if (!answer) {
    cw.sync_error = std::move(answer).error();
    cw.error_height.reset();
    // After any failure the client is started again at the next sync step, and the error stays
    // until an update succeeds or a restore is seen to move on.
    cw.restart_client = true;
    return;
  }
  if (*answer == 2) {
    // A client at its tip hands nothing over until the next block: the
    // payments are offered again between updates too, once the first
    // offer since the client started was made.
    if (cw.last_rebroadcast_at && !cw.sync_error) offer_again(cw, now);
    if (!cw.sync_error) {
      cw.error_height.reset();
      return;
    }
    // An error stays on show until the restore visibly advances. The first height seen after it is
    // only noted: with 1,000 noted, another 1,000 keeps the error and 1,001 clears it.
    const auto restore = cw.client->restore_progress();
    if (!restore) return;
    if (!cw.error_height) {
      cw.error_height = restore->first;
    } else if (restore->first > *cw.error_height) {
      cw.sync_error.reset();
      cw.error_height.reset();
    }
    return;
  }
  cw.sync_state = *answer;
  if (*answer == 1) cw.peers_disagreed_at = now;
  cw.sync_error.reset();

  if (cw.client_start && cw.client_start->kind == CoinStart::Kind::New && !cw.birthday) {
    const std::uint32_t tip = cw.wallet.tip_height();
    // Six blocks below the tip, so that a short reorganisation does not leave the birthday on an
    // abandoned block: a tip of 900,000 gives 899,994. With a tip of 6 or less the height is 0,
    // nothing is kept and the next update tries again.
    const auto [height, hash] = cw.wallet.checkpoint_at(tip >= 6 ? tip - 6 : 0);
    if (height > 0) {
      cw.birthday = std::pair{height, hash};
      if (cw.birthday_file) {
        auto text = json::compact(BirthdayRecord{fingerprint_text(cw.wallet), height,
                                                 btc::display_hex(hash)});
        // A failed write is ignored: the birthday in memory still serves this run, and without the
        // file a later opening simply has none to start from.
        if (text)
          (void)at_rest::write_sealed_guarded(
              *cw.birthday_file, ByteView(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
      }
    }
  }

  offer_again(cw, now);

  // Sent transactions whose write into the coin wallet failed earlier are tried again at each
  // applied update; those that fail again are carried over to the next.
  std::vector<btc::Transaction> left;
  for (auto& tx : cw.unwritten_sends)
    if (!cw.wallet.apply_and_persist(tx, now)) left.push_back(std::move(tx));
  cw.unwritten_sends = std::move(left);

  // The last start reported that the client is not watching contracts, and now there are some, so
  // it is started again with them. The tip must be above 0, or the restart would begin a recovery
  // over instead of continuing from the tip.
  if (!cw.client_watching && !cw.contract_watches.empty() && cw.wallet.tip_height() > 0)
    cw.restart_client = true;
}

void TwinWallets::offer_again(CoinWallet& cw, std::uint64_t now) {
  // Every unconfirmed transaction of the wallet's own is offered again now
  // and then, so one no peer answered (kept by the client) or one a peer
  // forgot reaches the network in the end; but never one the swap pass
  // holds back, nor, until a pass has chosen, one that pays or spends a
  // watched contract. A clock set back counts as due.
  if (cw.last_rebroadcast_at && now >= *cw.last_rebroadcast_at &&
      now - *cw.last_rebroadcast_at < kRebroadcastSeconds)
    return;
  // Stamped before the loop, so the minute runs from the start of a round: one at second 100
  // blocks the next until second 160.
  cw.last_rebroadcast_at = now;
  std::optional<std::set<Hash256>> until_chosen;
  if (!cw.rebroadcast_ids) until_chosen = cw.contract_txids();
  // Despite its name, rebroadcast_ids lists the transactions to leave out, not those to send.
  // until_chosen is declared outside so that this reference stays valid through the loop.
  const std::set<Hash256>& held = cw.rebroadcast_ids ? *cw.rebroadcast_ids : *until_chosen;
  for (const auto& t : cw.wallet.transactions()) {
    // being_sent holds payments whose broadcast is still waiting for an answer; offering them here
    // could put a payment on the network that is then reported as refused.
    if (t.status.confirmed || held.contains(t.txid) || cw.being_sent.contains(t.txid)) continue;
    auto tx = cw.wallet.get_tx(t.txid);
    if (!tx || !cw.wallet.verify_own_signatures(*tx)) continue;
    cw.client->broadcast_later(*tx);
  }
}

CoinChainStatus TwinWallets::status(TwinCoin coin, std::optional<CoinPrice> price) {
  const CoinProfile& p = P(coin);
  CoinChainStatus s;
  // Numbers above 2 share the third name, so an unexpected network can't read past the table.
  s.network = std::string(p.network_names[std::min<std::uint8_t>(context_.network(), 2)]);
  const std::uint64_t now = context_.wall_clock().unix_seconds();
  if (price) {
    s.price_usd = price_text(price->micro_usd);
    // A price stamped ahead of the wall clock gets age 0 and so counts as fresh; subtracting
    // directly would wrap to a huge age.
    const std::uint64_t age = price->time > now ? 0 : now - price->time;
    s.price_fresh = age <= kPriceFreshSeconds;
  }
  s.available = !context_.on_main_network();
  s.enabled = available(coin).has_value();
  // Set first as the answer for a coin that is off. Each later stage overwrites it, and the
  // English words are rebuilt from the phrase each time so the two agree.
  s.sync_phrase = Phrase("coins.line.off", {PhraseValue::of_text(std::string(p.name))});
  s.sync_words = app::phrase_message(s.sync_phrase).english();
  if (!s.enabled) return s;

  with_slot(coin, [&](std::unique_ptr<CoinWallet>& slot) {
    if (!slot) {
      s.sync_phrase = Phrase("coins.line.walletOpensWhenUnlocked", {PhraseValue::of_text(std::string(p.name))});
      s.sync_words = app::phrase_message(s.sync_phrase).english();
      return;
    }
    CoinWallet& cw = *slot;
    s.running = true;
    const auto b = cw.wallet.balance_summary();
    s.spendable = amount::format_amount(b.spendable);
    s.confirming = amount::format_amount(b.waiting);
    s.incoming = amount::format_amount(b.incoming);
    s.change = amount::format_amount(b.change);
    s.maturing = amount::format_amount(b.maturing);
    s.not_spendable_yet = amount::format_amount(b.not_spendable_yet());
    if (b.missing > 0) {
      s.confirming_phrase = confirming_phrase(p, b.missing);
      s.confirming_words = confirming_words(p, b.missing);
    }
    s.confirmations_needed = p.confirmations_needed;
    s.tip_height = cw.wallet.tip_height();
    SyncFacts f;
    f.network = context_.network();
    f.sync_state = cw.sync_state;
    f.has_error = cw.sync_error.has_value();
    f.error = cw.sync_error.value_or(contract::Message());
    f.disagreed_lately = cw.peers_disagreed_at && now < *cw.peers_disagreed_at + kDisagreeShownSeconds;
    if (coin == TwinCoin::litecoin) {
      f.clock_wrong = cw.client->clock_looks_wrong();
      f.reconnecting = cw.client->reconnecting();
      f.restoring = cw.client->restore_progress();
      if (f.restoring) s.restoring = BlockOf{f.restoring->first, f.restoring->second};
    }
    SyncRow row = sync_row(p, f);
    s.sync = std::move(row.sync);
    s.sync_words = std::move(row.words);
    s.sync_phrase = std::move(row.phrase);
  });
  // Added after the slot is let go and joined to whatever line was chosen, including the one for a
  // wallet not open yet. A coin that is off has returned before this.
  if (auto note = peer_note(p, process_env(std::string(p.peer_variable).c_str()))) {
    s.sync_phrase = sentences(std::move(s.sync_phrase), std::move(note->phrase));
    s.sync_words = app::phrase_message(s.sync_phrase).english();
  }
  return s;
}

// Estimates the progress of a new Bitcoin wallet's first sync. It has an answer only while no
// update has been applied and no birthday is known; after that the ordinary status line takes
// over.
std::optional<BtcGettingReady> TwinWallets::btc_getting_ready() {
  if (!available(TwinCoin::bitcoin)) return std::nullopt;
  const std::uint64_t now = context_.wall_clock().unix_seconds();
  const std::uint8_t network = context_.network();
  MutexLock lock(btc_mu_);
  if (!btc_ || !btc_->first_sync || btc_->birthday || btc_->sync_state != 2) return std::nullopt;
  CoinWallet& cw = *btc_;
  if (auto progress = cw.client->sync_progress()) cw.sync_progress = progress;
  const std::uint32_t start = network == 0 ? 709'631 : 0;
  // Held at or above the starting height, so the differences taken from start below can't go
  // negative, even before the client reports anything.
  const std::uint32_t checked = std::max(start, cw.sync_progress ? cw.sync_progress->first : start);
  std::uint64_t estimate = checked;
  auto estimate_from = [&](std::uint64_t base, std::uint64_t at) {
    // Bitcoin aims at one block every 600 seconds, so 6,000 seconds after the reference time adds
    // 10 blocks. A clock behind the reference adds none, and the result never falls below what is
    // already checked.
    const std::uint64_t blocks = now > at ? (now - at) / 600 : 0;
    std::uint64_t e = base + blocks;
    if (e > std::numeric_limits<std::uint32_t>::max()) return std::uint64_t{checked};
    return std::max<std::uint64_t>(e, checked);
  };
  // A known height with its time, from which today's tip is projected. Networks other than 0 and 1
  // have no such pair, so their estimate stays equal to the checked height.
  if (network == 0) estimate = estimate_from(978'418, 1'796'179'992);
  if (network == 1) estimate = estimate_from(333'356, 1'796'179'172);
  const auto mono = context_.clock().now();
  // Speed is measured from the first call of this method, not from the start of the sync, so
  // blocks checked earlier do not inflate the rate.
  if (!cw.ready_reference) cw.ready_reference = std::pair{mono, checked};
  const std::uint64_t elapsed = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(mono - cw.ready_reference->first).count());
  const std::uint64_t done = checked > cw.ready_reference->second ? checked - cw.ready_reference->second : 0;
  std::uint64_t left = 0;
  // A measured rate is used only after at least 10 seconds and some progress. With 2,000 blocks
  // done in 20 seconds and 30,000 remaining, the time left is 30,000 x 20 / 2,000 = 300 seconds.
  if (done > 0 && elapsed > 9) {
    const std::uint64_t remaining = estimate - checked;
    // The product is taken in 128 bits because blocks times seconds is multiplied before dividing;
    // the quotient is then capped to fit.
    const unsigned __int128 product = static_cast<unsigned __int128>(remaining) * elapsed / done;
    left = product > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                               : static_cast<std::uint64_t>(product);
  } else {
    // Until there is a rate, a fixed guess counts down: on network 0, 40 seconds in, 110 are
    // shown.
    const std::uint64_t base = network == 0 ? 150 : 60;
    left = base > elapsed ? base - elapsed : 0;
  }
  BtcGettingReady r;
  r.checked = checked - start;
  r.of_about = static_cast<std::uint32_t>(estimate - start);
  // At least 5 seconds are shown, so the line does not claim to be finished while the wallet is
  // still getting ready.
  r.secs_left = static_cast<std::uint32_t>(
      std::max<std::uint64_t>(5, std::min<std::uint64_t>(left, std::numeric_limits<std::uint32_t>::max())));
  return r;
}

MessageOr<ReceiveAddress> TwinWallets::receive(TwinCoin coin) {
  const CoinProfile& p = P(coin);
  SOLVENBY_TRY(service(coin).receiving_allowed());
  auto address = with_slot(coin, [&](std::unique_ptr<CoinWallet>& s) -> MessageOr<std::string> {
    if (!s) return fail(wallet_opens_said(coin));
    if (coin == TwinCoin::bitcoin) {
      // No address is handed out while the first sync is under way. This is the same condition
      // under which btc_getting_ready reports progress, so the refusal and the progress line come
      // and go together.
      if (s->first_sync && !s->birthday && s->sync_state == 2)
        return fail(contract::Message::of("refusals.coinGettingReady",
                                          {p.name}));
      auto r = s->wallet.reveal_receive_address();
      if (!r) return fail(contract::Message(r.error().text()));
      // Shown to the user: the till never hands it to a customer.
      s->wallet.mark_used(r->second);
      return std::move(r->first);
    }
    auto r = s->wallet.reveal_address();
    if (!r) return fail(contract::Message(ltc::wallet_error_text(r.error())));
    // Litecoin's reveal returns only the address, so its index is read back as the last one
    // revealed. The slot is held throughout, so no other reveal can come between.
    if (const auto index = s->wallet.keychain_index().last_revealed(btc::Keychain::External))
      s->wallet.mark_used(*index);
    return std::move(*r);
  });
  if (!address) return fail(std::move(address).error());
  // Drawn after the slot is let go. If it fails the address has already been revealed and marked
  // used, so the next call gives a later one.
  auto symbol = qr::render(*address);
  if (!symbol) return fail(contract::Message(std::move(symbol).error()));
  return ReceiveAddress{std::move(*address), std::move(*symbol)};
}

namespace {
std::string refused_key(TwinCoin coin) {
  return coin == TwinCoin::bitcoin ? "btc_speed_up_refused" : "ltc_speed_up_refused";
}
}  // namespace

// The ids are stored end to end, 32 bytes each and oldest first, so 96 bytes hold three. A length
// that is not a multiple of 32 is read as an empty list, not cut into wrong ids.
std::vector<Hash256> refused_speed_ups(Wallet& w, TwinCoin coin) {
  std::vector<Hash256> out;
  auto stored = w.meta().get(refused_key(coin));
  if (!stored || !*stored || (*stored)->size() % 32 != 0) return out;
  const Bytes& b = **stored;
  for (std::size_t at = 0; at < b.size(); at += 32) {
    Hash256 h;
    std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(at), 32, h.bytes.begin());
    out.push_back(h);
  }
  return out;
}

// An id already listed is left in place and nothing is written. Past the limit the oldest are
// dropped from the front, so the list stays bounded and a very old refusal can be forgotten. Call
// it with the wallet held, as it reads, changes and rewrites the whole value.
Result<void, WalletError> note_refused_speed_up(Wallet& w, TwinCoin coin, const Hash256& txid) {
  std::vector<Hash256> kept = refused_speed_ups(w, coin);
  if (std::find(kept.begin(), kept.end(), txid) != kept.end()) return {};
  kept.push_back(txid);
  if (kept.size() > kRefusedSpeedUpsKept)
    kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(kRefusedSpeedUpsKept));
  Bytes b;
  for (const Hash256& h : kept) b.insert(b.end(), h.bytes.begin(), h.bytes.end());
  return w.meta().set(refused_key(coin), b);
}

// Litecoin is offered only when some source can ask a node, because replacement_check refuses it
// otherwise; Bitcoin goes ahead without one. A network known to take no replacements rules out
// both.
bool speed_up_offered(TwinCoin coin, const CoinWallet& cw) {
  if (cw.replacements_refused) return false;
  if (coin == TwinCoin::bitcoin) return true;
  if (!cw.client) return false;
  const auto sources = cw.client->mempool_sources();
  return std::any_of(sources.begin(), sources.end(),
                     [](const auto& s) { return s && s->asks_a_node(); });
}

MessageOr<std::vector<CoinHistoryItem>> TwinWallets::history(TwinCoin coin, std::uint32_t limit) {
  SOLVENBY_TRY(available(coin));
  // Litecoin's sent ids are collected before its slot is taken; Bitcoin's
  // inside it (the swap book after the Bitcoin slot).
  std::vector<Hash256> sent;
  if (coin == TwinCoin::litecoin) sent = sent_ids(coin);
  // The payments whose speed-up the network refused, read before the slot
  // is taken (a locked wallet has none to list anyway).
  std::vector<Hash256> refused;
  (void)session_.with_open([&](Wallet& w) { refused = refused_speed_ups(w, coin); });
  return with_slot(coin, [&](std::unique_ptr<CoinWallet>& s) -> MessageOr<std::vector<CoinHistoryItem>> {
    if (!s) return fail(wallet_opens_said(coin));
    if (coin == TwinCoin::bitcoin) sent = sent_ids(coin);
    const bool offers_speed_up = speed_up_offered(coin, *s);
    std::vector<CoinHistoryItem> out;
    for (const auto& t : s->wallet.transactions()) {
      // The limit counts entries in the order the wallet lists them; a limit of 0 gives an empty
      // history.
      if (out.size() >= limit) break;
      CoinHistoryItem item;
      item.txid = btc::display_hex(t.txid);
      item.sent = amount::format_amount(t.sent);
      item.received = amount::format_amount(t.received);
      if (t.fee) item.fee = amount::format_amount(*t.fee);
      item.confirmations = t.status.confirmed ? t.status.confirmations : 0;
      // When the payment was made or first seen; its block's time only for
      // one first met in a block.
      if (t.status.first_seen) {
        item.time = t.status.first_seen;
      } else if (t.status.confirmed) {
        item.time = t.status.time;
      } else {
        item.time = t.status.last_seen;
      }
      // Four things must hold: still unconfirmed, the coin can offer it, this app sent the
      // payment, and no earlier speed-up of it was refused. A received payment fails the third,
      // since its id is not among the sent ones.
      item.can_speed_up = !t.status.confirmed && offers_speed_up &&
                          std::find(sent.begin(), sent.end(), t.txid) != sent.end() &&
                          std::find(refused.begin(), refused.end(), t.txid) == refused.end();
      item.confirming = t.waiting;
      out.push_back(std::move(item));
    }
    return out;
  });
}

}  // namespace solvenby::app
