/*
 * Keeps one wallet's Solana account: opens its state from the unlocked wallet, polls servers on
 * each tick and turns the state into status and history views. The state lives behind state_mu_,
 * which is released for server calls and file writes. The polling methods copy what they need
 * under the lock, make the call, then lock again and drop the answer if opening or address no
 * longer match. Payments on their way sit in history.sending until a balance read that began after
 * they landed takes them out. save_history takes file_mu_ before state_mu_, so it must be called
 * with state_mu_ free.
 */
#include "app_core/coins/sol/solana.h"
#include "app_core/coins/sol/sol_reasons.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "app_core/coins/btc_ltc/mempool_sources.h"
#include "app_core/coins/settings_file.h"
#include "app_core/settings/preferences.h"
#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/text/qr.h"
#include "app_core/text/said.h"
#include "common/amount.h"
#include "common/checked_math.h"
#include "common/unicode_props.h"
#include "consensus/base/network_params.h"
#include "wallet_core/spend/sol_payments.h"
#include "wallet_core/vault/at_rest_db.h"

namespace solvenby::app {

namespace {

// Intervals in seconds, compared with the wall clock's unix time.
constexpr std::uint64_t kBalanceEvery = 30;
constexpr std::uint64_t kFullRefreshEvery = 300;
constexpr std::uint64_t kQuickRefreshAfter = 60;
// An older price is still shown; it only loses its fresh mark.
constexpr std::uint64_t kFreshPrice = 3'600;
// The reason as a phrase where the state has it, else its text.
PhraseValue reason_value(const std::optional<Phrase>& reason, const std::string& text) {
  return reason ? PhraseValue::of_phrase(*reason) : PhraseValue::of_text(text);
}

Phrase solana(const char* key) { return Phrase(key, {PhraseValue::of_text("Solana")}); }

}  // namespace

// ---- Settings ----

json::Read<SolSettings> SolSettings::deserialize(json::Reader& r) {
  using F = json::Field<SolSettings>;
  static constexpr std::array<F, 1> kFields{json::field<&SolSettings::enabled>("enabled")};
  return json::read_record(r, "SolSettings", kFields);
}

void SolSettings::serialize(json::Writer& w) const {
  w.begin_object().field("enabled", enabled).end_object();
}

SolSettings SolSettings::load(const std::filesystem::path& folder) {
  // A load that yields nothing falls back to default settings, so callers see no error from here.
  return settings_file::load<SolSettings>(folder / kSolSettingsFile).value_or(SolSettings{});
}

MessageOr<void> SolSettings::save(const SolSettings& settings, const std::filesystem::path& folder) {
  return settings_file::save(folder / kSolSettingsFile, settings,
                             settings_file::setting_save_failed_said("SOL"));
}

// ---- Views ----

std::string sol_price_text(amount::U128 micro_usd) {
  // Cents are cut, not rounded: 1,239,999 micro-dollars gives 1 dollar and 239,999 / 10,000 = 23
  // cents. The two-digit format keeps 5 cents as 05.
  const amount::U128 dollars = micro_usd / 1'000'000;
  const auto cents = static_cast<unsigned>((micro_usd % 1'000'000) / 10'000);
  return fmt::format("{}.{:02}", amount::format_units(dollars, 0), cents);
}

// Every subtraction stops at zero instead of wrapping. With a balance of 1,000,000 lamports and a
// minimum of 900,000, 100,000 is left; one payment of 100,000 on its way, plus its fee, brings
// that to 0.
std::uint64_t sol_spendable(const SolState& s) {
  if (!s.balance) return 0;
  std::uint64_t left = checked::sat_sub(s.balance->balance, s.balance->rent_exempt_minimum);
  // A landed payment stays in this list until a later balance read removes it, so its amount is
  // not offered again on the strength of an older balance.
  for (const sol_history::Sending& p : s.history.sending)
    left = checked::sat_sub(left, checked::sat_add(p.lamports, kSolNetworkFee));
  return left;
}

void fill_sol_line(SolStatus& out, const SolState& s) {
  out.running = true;
  // tick_balance keeps the previous balance when a read fails, so the error has to be tested
  // first. The amounts are then left unfilled rather than shown as current.
  if (s.balance_error) {
    out.sync = "problem";
    out.sync_phrase = Phrase("coins.line.balanceUnchecked",
                             {PhraseValue::of_text("SOL"), reason_value(s.balance_reason, *s.balance_error)});
    return;
  }
  if (!s.balance) {
    out.sync = "starting";
    out.sync_phrase = solana("coins.line.askingBalance");
    return;
  }
  const SolBalance& b = *s.balance;
  out.spendable = sol::lamports_text(sol_spendable(s));
  out.not_spendable_yet = sol::lamports_text(sol::min_pair(b.balance, b.rent_exempt_minimum));
  const bool own = s.client && s.client->own_node();
  // Disagreement ranks above the own-node line, so a disputed balance is not reported as ok.
  if (b.disputed) {
    out.sync = "disagree";
    out.sync_phrase =
        Phrase("coins.line.serversAgreeButOne", {PhraseValue::of_count(b.agreeing), PhraseValue::of_text("Solana")});
  } else if (own) {
    out.sync = "ok";
    out.sync_phrase = solana("coins.line.ownNode");
  } else {
    out.sync = "ok";
    out.sync_phrase =
        Phrase("coins.line.checkedBy", {PhraseValue::of_count(b.agreeing), PhraseValue::of_text("Solana")});
  }
}

// The status line, its English for the logs the catalog's words for it.
void fill_sol_status(SolStatus& out, const SolState& s) {
  fill_sol_line(out, s);
  out.sync_words = app::phrase_message(out.sync_phrase).english();
}

// One limit covers both lists: with a limit of 10 and 3 payments on their way, at most 7 listed
// entries follow.
SolHistory sol_history_view(const SolState& s, std::uint32_t limit) {
  SolHistory out;
  const sol_history::Kept& h = s.history;
  // Payments on their way come first, until the history lists them.
  for (auto it = h.sending.rbegin(); it != h.sending.rend(); ++it) {
    if (out.items.size() >= limit) break;
    // A payment can be in the history and still in sending, because only a balance read clears
    // sending. Without this skip it would appear twice.
    if (h.knows(it->id)) continue;
    SolHistoryItem item;
    item.txid = it->id;
    // The sent figure includes the network fee, which is also given separately below.
    item.sent = sol::lamports_text(checked::sat_add(it->lamports, kSolNetworkFee));
    item.received = sol::lamports_text(0);
    item.fee = sol::lamports_text(kSolNetworkFee);
    item.confirmations = 0;
    item.confirming = true;
    // Zero stands for an unknown signing time, so the item goes without a date instead of showing
    // 1970.
    if (it->signed_at != 0) item.time = it->signed_at;
    out.items.push_back(std::move(item));
  }
  for (const sol_history::Seen& e : h.seen) {
    if (out.items.size() >= limit) break;
    SolHistoryItem item;
    item.txid = e.id;
    item.sent = sol::lamports_text(e.sent);
    item.received = sol::lamports_text(e.received);
    if (e.paid_fee) item.fee = sol::lamports_text(e.fee);
    // A send is dated when this wallet sent it, where it knows that.
    const std::optional<std::uint64_t> sent_at = e.sent > e.received ? h.sent_time(e.id) : std::nullopt;
    item.time = sent_at ? sent_at : e.time;
    item.failed = e.failed;
    item.other = !e.plain && !e.failed;
    out.items.push_back(std::move(item));
  }
  // A single disputed first page is enough to mark the view incomplete, while the status line
  // below tolerates two in a row.
  out.incomplete = !h.listed.empty() || !h.gaps.empty() || !h.reached_end || s.first_page_disputes != 0;
  out.notes = h.notes();
  out.note_phrases = h.note_phrases();
  const bool never = s.history_checked_at == 0;
  const bool disputed_entry =
      std::any_of(h.listed.begin(), h.listed.end(), [](const sol_history::Listed& l) { return l.disputed; }) ||
      s.older_disputed;
  // Both arms rank a failed refresh, a history not yet asked for and a partial run in the same
  // order. A disputed entry changes only what follows those: the line then reports disagreement
  // instead of going on to dissent, own node or agreement.
  if (disputed_entry) {
    if (s.history_error) {
      out.sync = "problem", out.sync_phrase = Phrase("coins.line.historyUnchecked", {PhraseValue::of_text("SOL"), reason_value(s.history_reason, *s.history_error)});
    } else if (never) {
      out.sync = "starting", out.sync_phrase = solana("coins.line.askingHistory");
    } else if (s.stopped_partway) {
      out.sync = "problem", out.sync_phrase = Phrase("coins.line.solPartway");
    } else {
      out.sync = "disagree", out.sync_phrase = Phrase("coins.line.solSomeDisagree");
    }
  } else if (s.history_error) {
    out.sync = "problem", out.sync_phrase = Phrase("coins.line.historyUnchecked", {PhraseValue::of_text("SOL"), reason_value(s.history_reason, *s.history_error)});
  } else if (never) {
    out.sync = "starting", out.sync_phrase = solana("coins.line.askingHistory");
  } else if (s.stopped_partway) {
    out.sync = "problem", out.sync_phrase = Phrase("coins.line.solPartway");
  } else if (s.first_page_disputes > 2) {
    // Reached from the third disputed first page in a row. Counts of 1 and 2 make tick_history
    // retry sooner and show here only through the incomplete flag.
    out.sync = "disagree", out.sync_phrase = Phrase("coins.line.solSomeDisagree");
  } else if (s.history_dissent) {
    out.sync = "disagree";
    out.sync_phrase = solana("coins.line.historyAgreeButOne");
  } else if (s.client && s.client->own_node()) {
    out.sync = "ok", out.sync_phrase = solana("coins.line.ownNode");
  } else {
    out.sync = "ok", out.sync_phrase = solana("coins.line.checkedByServers");
  }
  out.sync_words = app::phrase_message(out.sync_phrase).english();
  return out;
}

// ---- Solana ----

Solana::Solana(AppContext& context, WalletSession& session, TwinWallets& twins, RecordCoinNotices record_notices,
               SolTransportMaker maker)
    : CoinService(session, context.on_main_network()),
      context_(context),
      session_(session),
      twins_(twins),
      record_notices_(std::move(record_notices)),
      maker_(std::move(maker)) {}

const CoinService::Profile& Solana::profile() const {
  static const Profile profile{FeatureSlot::solana, "Solana", "SOL", "SOLVENBY_SOL"};
  return profile;
}

// Asks the settings loader on each call; no copy is held here that could go stale after a save.
bool Solana::switched_on() const { return SolSettings::load(context_.wallet_folder()).enabled; }

bool Solana::is_open() const {
  MutexLock lock(state_mu_);
  return state_.has_value();
}

void Solana::set_transport_maker(SolTransportMaker maker) {
  MutexLock lock(maker_mu_);
  maker_ = std::move(maker);
}

std::unique_ptr<SolServerSet> Solana::server_set() {
  std::unique_ptr<SolTransport> transport;
  {
    // The maker runs with maker_mu_ held, so it must not call set_transport_maker.
    MutexLock lock(maker_mu_);
    transport = maker_ ? maker_() : std::make_unique<SolHttpTransport>();
  }
  const bool regtest = context_.network() == 2;
  const auto env = process_env("SOLVENBY_SOL_RPC");
  // The variable wins over both defaults below, on the local network too. An unusable value is
  // logged and still passed on; this method does not fall back to the public servers, so a
  // mistyped node address doesn't silently change who is asked.
  if (env) {
    std::string url(unicode::trim_white_space(*env));
    if (!sol::rpc::is_usable_node_url(url))
      context_.app_log().push(
          "SOL: SOLVENBY_SOL_RPC is not an https address, nor http to this computer; no server is asked");
    return sol::rpc::server_set(std::move(url), regtest, std::move(transport));
  }
  if (regtest) return sol::rpc::server_set(std::string(kSolLocalValidator), true, std::move(transport));
  return std::make_unique<SolServerSet>(sol::rpc::public_servers(false), sol::expected_genesis_hash(false),
                                        std::move(transport), 2, false);
}

// Does nothing when the account is already open, so it may be called repeatedly. If the wallet has
// no Solana account ready, no state is made and a later call can try again.
void Solana::open(std::optional<Clock::TimePoint>) {
  if (!availability()) return;
  if (is_open()) return;
  std::shared_ptr<SolServerSet> client = server_set();
  bool opened = false;
  (void)session_.with_open([&](Wallet& w) -> MessageOr<void> {
    auto account = wallet::sol_account_ready(w);
    if (!account) return {};
    HistorySealing seal{context_.wallet_folder(),
                        std::make_shared<const AtRestKey>(
                            at_rest::derive_key(w.keys().seed.view(), network_name(w.network()))),
                        w.history_sealed()};
    // Loaded before state_mu_ is taken, so readers of the state don't wait for the file.
    auto loaded = sol_history::Kept::load(seal, account->fmt());
    MutexLock lock(state_mu_);
    // Another open may have finished since the is_open check above. Its state stays and the one
    // loaded here is dropped.
    if (state_) return {};
    SolState s;
    // Without a store save_history refuses to write, so a history file that the load said not to
    // save over stays as it is.
    if (loaded.may_save) s.history_store = std::move(seal);
    s.history = std::move(loaded.kept);
    s.client = std::move(client);
    s.address = *account;
    // Each opening gets its own number. A server answer asked for before a close and reopen
    // carries the old number and is dropped, even if the address is the same.
    s.opening = ++openings_;
    state_ = std::move(s);
    opened = true;
    return {};
  });
  if (opened) context_.app_log().push("SOL opened");
  // Payments whose record a lock interrupted are recorded now.
  retry_unrecorded();
}

// The prepared payment is taken out and cancelled while the wallet is at hand, before the state
// goes. Dropping the state first would lose the record needed to cancel it.
void Solana::close() {
  std::optional<SolState> dropped;
  (void)session_.with_open([&](Wallet& w) {
    std::optional<PreparedSolPayment> prepared;
    {
      MutexLock lock(state_mu_);
      if (state_) prepared = std::exchange(state_->prepared, std::nullopt);
    }
    if (prepared) (void)wallet::cancel_sol_payment(w, *prepared);
  });
  {
    MutexLock lock(state_mu_);
    // Moved into a local declared outside this block, so the old state is destroyed after
    // state_mu_ is released.
    dropped = std::exchange(state_, std::nullopt);
  }
}

// Balance comes before history on purpose: a change found by tick_balance sets balance_changed,
// which can start a history refresh in the same tick.
void Solana::tick() {
  if (!availability()) return;
  const std::uint64_t now = context_.wall_clock().unix_seconds();
  retry_unrecorded();
  refresh_balance(now, false);
  tick_history(now);
}

void Solana::refresh_balance(std::uint64_t now, bool forced) {
  {
    MutexLock lock(state_mu_);
    if (!state_) return;
    const bool due = forced || state_->balance_checked_at == 0 ||
                     checked::sat_sub(now, state_->balance_checked_at) >= kBalanceEvery;
    if (due) {
      // Zero reads as never checked, so tick_balance asks again however recent the last read was.
      // A forced refresh relies on this.
      state_->balance_checked_at = 0;
      state_->sending_checked_at = 0;
    }
  }
  // A payment a finalized block took is seen here, before the read that
  // holds it; one seen landed asks for that read at once.
  tick_sending(now);
  tick_balance(now);
}

MessageOr<void> Solana::save_history() {
  // Held across both the copy and the write. Each save copies the state only after the one before
  // it has finished, so an older copy can't land on top of a newer one.
  MutexLock file(file_mu_);
  sol_history::Kept copy;
  std::optional<HistorySealing> store;
  {
    MutexLock lock(state_mu_);
    if (!state_) return fail(sol_closed_said());
    copy = state_->history;
    store = state_->history_store;
  }
  if (!store)
    return fail(contract::Message::of("refusals.solHistoryUnread"));
  // The file's own words.
  if (auto stored = copy.store(*store); !stored) return fail(contract::Message(std::move(stored).error()));
  return {};
}

// Reads the balance at most every 30 seconds and, on success, settles the payments that had landed
// before the read began.
void Solana::tick_balance(std::uint64_t now) {
  std::shared_ptr<SolServerSet> client;
  SolAddress address;
  std::uint64_t generation = 0;
  std::uint64_t opening = 0;
  std::vector<std::string> landed;
  {
    MutexLock lock(state_mu_);
    if (!state_) return;
    if (state_->balance_checked_at != 0 && checked::sat_sub(now, state_->balance_checked_at) < kBalanceEvery) return;
    // Stamped before the request, so a second tick doesn't start the same read while this one is
    // out, and a failed read also waits its 30 seconds.
    state_->balance_checked_at = now;
    client = state_->client;
    address = state_->address;
    generation = state_->generation;
    opening = state_->opening;
    // Taken before the request. A payment that lands while the read is out may not be in its
    // answer, so it waits for the next one.
    landed = state_->landed;
  }
  auto got = sol::rpc::get_balance(*client, address);
  {
    MutexLock lock(state_mu_);
    if (!state_ || state_->opening != opening || state_->address != address || state_->generation != generation)
      return;
    if (!got) {
      // Only the error is recorded; the last good balance stays, and sol_spendable goes on
      // counting from it.
      state_->balance_error = got.error().message();
      state_->balance_reason = reason_phrase(got.error());
      return;
    }
    // The first read has nothing to compare with and sets no change. Afterwards 500 followed by
    // 700 sets the flag, and it stays set until a history refresh clears it.
    if (state_->last_balance && *state_->last_balance != got->balance) state_->balance_changed = true;
    state_->last_balance = got->balance;
    state_->balance = *got;
    state_->balance_error.reset();
    state_->balance_reason.reset();
    if (landed.empty()) return;
    // This read holds what the landed payments took: they leave the way.
    const auto was_landed = [&](const std::string& id) {
      return std::find(landed.begin(), landed.end(), id) != landed.end();
    };
    // The signing time is handed to the history before the entries are erased; sol_history_view
    // uses it to date the send once it is listed.
    for (const sol_history::Sending& p : state_->history.sending)
      if (was_landed(p.id)) state_->history.keep_sent_time(p);
    std::erase_if(state_->history.sending, [&](const sol_history::Sending& p) { return was_landed(p.id); });
    std::erase_if(state_->landed, was_landed);
  }
  (void)save_history();
}

// Picks at most one kind of history refresh, runs it unlocked on a copy, then merges the result
// into the state as it stands by then.
void Solana::tick_history(std::uint64_t now) {
  std::shared_ptr<SolServerSet> client;
  SolAddress address;
  sol_history::Kept copy;
  std::uint64_t opening = 0;
  sol::RefreshMode mode = sol::RefreshMode::full;
  {
    MutexLock lock(state_mu_);
    if (!state_) return;
    SolState& s = *state_;
    const std::uint64_t elapsed = checked::sat_sub(now, s.history_checked_at);
    // Every mode restamps history_checked_at, so the 300 seconds run from the last refresh of any
    // kind. Only a full refresh resets the allowance of two refreshes for balance changes: after a
    // full one at 0 and changes handled at 60 and 120, the next full one is due at 420.
    if (s.history_checked_at == 0 || elapsed >= kFullRefreshEvery) {
      mode = sol::RefreshMode::full;
      s.change_refreshes = 0;
    } else if ((s.first_page_disputes == 1 || s.first_page_disputes == 2) && elapsed >= kQuickRefreshAfter) {
      mode = sol::RefreshMode::first_page_retry;
    } else if (s.balance_changed && s.change_refreshes < 2 && elapsed >= kQuickRefreshAfter) {
      mode = sol::RefreshMode::balance_changed;
      s.change_refreshes += 1;
    } else {
      return;
    }
    s.history_checked_at = now;
    client = s.client;
    address = s.address;
    // Serves as the refresh's input and later as the baseline that shows whether anything changed.
    copy = s.history;
    opening = s.opening;
  }
  sol::HistoryRefresh got = sol::refresh_history(*client, address, copy, now, mode);
  std::optional<HistorySealing> store;
  {
    MutexLock lock(state_mu_);
    if (!state_ || state_->opening != opening || state_->address != address) return;
    SolState& s = *state_;
    s.history_error = got.error;
    s.history_reason = got.reason;
    s.history_dissent = got.dissent;
    // Counts disputed first pages in a row and sticks at the maximum, since wrapping to 0 would
    // read as no dispute.
    s.first_page_disputes = got.first_page_disputed ? (s.first_page_disputes == UINT32_MAX
                                                           ? s.first_page_disputes
                                                           : s.first_page_disputes + 1)
                                                    : 0;
    // A refresh that skipped the older pages learned nothing about them, so the earlier findings
    // stand.
    if (got.older_phase_ran) {
      s.older_disputed = got.older_disputed;
      s.stopped_partway = got.stopped_partway;
    }
    // A failed or disputed refresh leaves the flag set, so the change can still prompt another
    // try.
    if (!got.error && !got.first_page_disputed) s.balance_changed = false;
    // The payments on their way are the payments' to change, not the
    // refresh's.
    got.history.sending = s.history.sending;
    // The baseline gets the current payments and sent times as well. Otherwise a payment added
    // during the request would look like a change made by the refresh and cause a needless write.
    copy.sending = s.history.sending;
    got.history.sent_at = s.history.sent_at;
    copy.sent_at = s.history.sent_at;
    if (got.history == copy) return;
    s.history = got.history;
    store = s.history_store;
  }
  // Written with no lock held, after any write before it.
  if (store) (void)save_history();
}

SolStatus Solana::status() const {
  SolStatus out;
  out.network = context_.on_main_network() ? "mainnet" : context_.network() == 1 ? "devnet" : "localnet";
  if (auto p = price()) {
    out.price_usd = sol_price_text(p->micro_usd);
    const std::uint64_t now = context_.wall_clock().unix_seconds();
    // A price exactly 3,600 seconds old is still fresh, one of 3,601 is not. A price time ahead of
    // the clock counts as age 0.
    out.price_fresh = checked::sat_sub(now, p->time) <= kFreshPrice;
  }
  out.available = !context_.on_main_network();
  out.enabled = availability().has_value();
  if (!out.enabled) {
    out.sync_words = app::phrase_message(out.sync_phrase).english();
    return out;
  }
  MutexLock lock(state_mu_);
  if (!state_) {
    out.sync_phrase = Phrase("coins.line.opensWhenUnlocked", {PhraseValue::of_text("SOL")});
    out.sync_words = app::phrase_message(out.sync_phrase).english();
    return out;
  }
  fill_sol_status(out, *state_);
  return out;
}

SolHistory Solana::history(std::uint32_t limit) const {
  if (!availability()) {
    SolHistory off;
    off.sync_words = app::phrase_message(off.sync_phrase).english();
    return off;
  }
  MutexLock lock(state_mu_);
  if (!state_) {
    SolHistory out;
    out.sync_phrase = Phrase("coins.line.opensWhenUnlocked", {PhraseValue::of_text("SOL")});
    out.sync_words = app::phrase_message(out.sync_phrase).english();
    return out;
  }
  return sol_history_view(*state_, limit);
}

// The address is copied under the lock and the QR symbol drawn after its release.
MessageOr<ReceiveAddress> Solana::receive() {
  SOLVENBY_TRY(receiving_allowed());
  std::string address;
  {
    MutexLock lock(state_mu_);
    if (!state_) return fail(sol_closed_said());
    address = state_->address.fmt();
  }
  auto symbol = qr::render(address);
  if (!symbol) return fail(contract::Message(std::move(symbol).error()));
  return ReceiveAddress{std::move(address), std::move(*symbol)};
}

SolSettings Solana::settings() const { return SolSettings::load(context_.wallet_folder()); }

MessageOr<SolSettings> Solana::set_settings(SolSettings settings) {
  // Only switching on is refused on the main network; switching off goes through.
  if (settings.enabled && context_.on_main_network()) return fail(main_network_said(profile()));
  if (!Wallet::exists_in(context_.wallet_folder())) return fail(contract::Message(kNoWalletYetSaid));
  // Saved before anything opens or closes, so a failed save leaves the running account as it was.
  SOLVENBY_TRY(SolSettings::save(settings, context_.wallet_folder()));
  if (availability()) {
    open();
  } else {
    close();
  }
  return settings;
}

void Solana::set_price(CoinPrice price) {
  MutexLock lock(price_mu_);
  price_ = price;
}

std::optional<CoinPrice> Solana::price() const {
  MutexLock lock(price_mu_);
  return price_;
}

}  // namespace solvenby::app

namespace solvenby::sol {

MessageOr<std::uint64_t> parse_sol_amount(std::string_view text) {
  // Nine decimals, as one SOL is 1,000,000,000 lamports: "1.5" gives 1,500,000,000. Unparsable
  // text, zero and amounts over 64 bits share one refusal, and the range is checked before the
  // narrowing cast, which would otherwise drop the high bits.
  const auto v = amount::parse_units(text, 9);
  if (!v || *v == 0 || *v > UINT64_MAX) return fail(contract::Message(app::kSolAmountSaid));
  return static_cast<std::uint64_t>(*v);
}

}  // namespace solvenby::sol
