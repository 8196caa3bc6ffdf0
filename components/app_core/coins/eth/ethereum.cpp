/*
 * Runs the wallet's Ethereum account: opening it fills state_, closing empties it, and the page's
 * status and history are built from it. A tick copies what it needs under state_mu_, asks the
 * servers without that lock, and checks that the same account is still open before writing back.
 * Payments and their outcomes live in the wallet, entered through session_. Notes of approved
 * payments are kept in memory, in the wallet and as marker files, so that one stopped by a lock
 * can be told at a later opening.
 */
#include "app_core/coins/eth/ethereum.h"
#include "app_core/coins/eth/eth_reasons.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <map>
#include <set>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "app_core/coins/btc_ltc/mempool_sources.h"
#include "app_core/coins/eth/eth_sends.h"
#include "app_core/settings/preferences.h"
#include "app_core/text/qr.h"
#include "app_core/text/said.h"
#include "common/amount.h"
#include "common/codec.h"
#include "common/files.h"
#include "common/hex.h"
#include "common/random.h"
#include "consensus/base/network_params.h"
#include "eth/http_transport.h"
#include "eth/sending.h"
#include "wallet_core/spend/eth_payments.h"
#include "wallet_core/spend/eth_tracking.h"
#include "wallet_core/vault/at_rest_db.h"

namespace solvenby::app {

namespace {

// Counts payments, not requests: one payment with three versions may cost three receipt lookups
// and still uses one of the four.
constexpr std::size_t kMaxReceiptLookups = 4;
// Blocks whose time a tick asks for the USDC rows, at most.
constexpr std::size_t kBlockTimesPerTick = 8;

// Gives 0 when the clock has stepped back. Plain unsigned subtraction of 130 from 100 would wrap
// to a huge age and make every timer look due.
std::uint64_t since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

amount::U128 fee_of(const ::solvenby::eth::EthReceipt& r) {
  // Saturates, so a product too large for 128 bits stays at the maximum instead of wrapping round
  // to a small fee.
  return amount::saturating_mul_u128(r.effective_gas_price, r.gas_used);
}

}  // namespace

std::unique_ptr<::solvenby::eth::EthTransport> http_eth_transport() { return std::make_unique<::solvenby::eth::HttpEthTransport>(); }

std::string eth_price_text(amount::U128 p) {
  const amount::U128 dollars = p / 1'000'000;
  // The price is in millionths of a dollar and the cents are cut, not rounded: 3,456,789,000
  // leaves 789,000 after the whole 3456 dollars, which gives 78 cents.
  const auto cents = static_cast<unsigned>((p % 1'000'000) / 10'000);
  return fmt::format("{}.{:02}", amount::format_units(dollars, 0), cents);
}

std::optional<Phrase> eth_waiting_phrase(std::uint64_t age) {
  if (age < kEthWaitingWordsSeconds) return std::nullopt;
  // Whole minutes, rounded down: an age of 659 seconds counts as 10.
  return Phrase("coins.line.ethOnItsWay", {PhraseValue::of_count(age / 60)});
}

std::optional<std::string> eth_waiting_words(std::uint64_t age) {
  const std::optional<Phrase> said = eth_waiting_phrase(age);
  if (!said) return std::nullopt;
  return app::phrase_message(*said).english();
}

Ethereum::Ethereum(AppContext& context, WalletSession& session, TwinWallets& twins, RecordCoinNotices record_notices,
                   EthTransportMaker maker)
    : CoinService(session, context.on_main_network()),
      context_(context),
      session_(session),
      twins_(twins),
      record_notices_(std::move(record_notices)),
      maker_(std::move(maker)) {}
Ethereum::~Ethereum() = default;

std::uint64_t Ethereum::now() const { return context_.wall_clock().unix_seconds(); }

const CoinService::Profile& Ethereum::profile() const {
  static const Profile profile{FeatureSlot::ethereum, "Ethereum", "ETH", "SOLVENBY_ETH"};
  return profile;
}

bool Ethereum::switched_on() const { return EthSettings::load(context_.wallet_folder()).enabled; }

bool Ethereum::is_open() const {
  MutexLock lock(state_mu_);
  return state_.has_value();
}

// An account that is already open keeps the servers it was opened with; the new maker is used from
// the next server_set call on.
void Ethereum::set_transport_maker(EthTransportMaker maker) {
  MutexLock lock(maker_mu_);
  maker_ = std::move(maker);
}

std::shared_ptr<const ::solvenby::eth::EthServerSet> Ethereum::server_set() {
  std::unique_ptr<::solvenby::eth::EthTransport> transport;
  {
    MutexLock lock(maker_mu_);
    transport = maker_ ? maker_() : http_eth_transport();
  }
  const auto own = process_env("SOLVENBY_ETH_RPC");
  if (own) {
    // The user's own node replaces the public servers altogether. If its address can't be used the
    // set stays empty and the log says why; there is no falling back to the public servers, which
    // would show them the account's address.
    std::shared_ptr<const ::solvenby::eth::EthServerSet> set = ::solvenby::eth::rpc::own_node_set(*own, std::move(transport));
    if (set->servers().empty()) {
      context_.app_log().push(
          "SOLVENBY_ETH_RPC names an Ethereum node that can't be used: it must be https, or http to this "
          "computer. ETH is not checked until it is changed.");
    }
    return set;
  }
  return ::solvenby::eth::rpc::public_set(std::move(transport));
}

// Does nothing when Ethereum is unavailable or already open, so set_settings can call it without
// checking first. The state is filled in only when the wallet yields an account address.
void Ethereum::open(std::optional<Clock::TimePoint>) {
  if (!availability()) return;
  if (is_open()) return;
  std::shared_ptr<const ::solvenby::eth::EthServerSet> set = server_set();
  bool ready = false;
  (void)session_.with_open([&](Wallet& w) -> MessageOr<void> {
    auto address = wallet::eth_account_ready(w);
    if (!address) return {};
    ready = true;
    // The seed is at hand only inside with_open, so the key derived from it is kept with the
    // state. That lets a later tick save the history without entering the wallet.
    auto key = std::make_shared<const AtRestKey>(
        at_rest::derive_key(w.keys().seed.view(), network_name(w.network())));
    HistorySealing sealing{context_.wallet_folder(), std::move(key), w.history_sealed()};
    MutexLock lock(state_mu_);
    // Checked again under the lock, as another call may have opened the account since is_open was
    // asked.
    if (state_) return {};
    const std::string text = address->to_string();
    auto loaded = eth_history::Kept::load(sealing, text);
    EthState s;
    s.client = set;
    s.address = *address;
    s.history = std::move(loaded.record);
    // After a read that failed the fresh record is never written over the
    // file it could not read.
    if (!loaded.unreadable) s.history_store = std::move(sealing);
    state_ = std::move(s);
    return {};
  });
  if (!ready) return;
  context_.app_log().push("ETH opened");
  // Comes after state_ is filled, because it reads the account's address from there, and outside
  // with_open, because it enters the wallet itself.
  tell_overtaken();
}

namespace {

// The notes of approved payments, stored under this key of the wallet's
// values: the token, then the account, amount, asset and recipient, each
// with its length, then a byte that is 1 for a scheduled payment. Notes
// written before that byte, under the first key, still read (as not
// scheduled) until the next write replaces them.
constexpr std::string_view kNotesKey = "eth_unsent_notes_2";
constexpr std::string_view kOldNotesKey = "eth_unsent_notes";
// A limit applied on reading: one longer text makes decode_notes refuse the whole list.
constexpr std::uint32_t kMaxNoteText = 200;
// The newest kept, as many as this run's memory keeps.
constexpr std::size_t kMaxNotes = 16;

struct StoredNote {
  std::array<std::uint8_t, 16> token{};
  std::string from, amount, asset, recipient;
  bool scheduled = false;
};

// Writes no count in front. The records simply follow one another, and decode_notes reads until
// the bytes run out, so both must keep the same field order.
Bytes encode_notes(const std::vector<StoredNote>& notes) {
  codec::Writer w;
  const auto text = [&](const std::string& t) {
    codec::write_bytes(w, ByteView(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()));
  };
  for (const StoredNote& n : notes) {
    codec::write_raw(w, n.token);
    text(n.from);
    text(n.amount);
    text(n.asset);
    text(n.recipient);
    codec::write_u8(w, n.scheduled ? 1 : 0);
  }
  return w.take();
}

// None for bytes that are not a whole list (of the first key's form when
// `flagged` is false).
std::optional<std::vector<StoredNote>> decode_notes(ByteView bytes, bool flagged) {
  codec::Reader r(bytes);
  std::vector<StoredNote> out;
  const auto text = [&](std::string& t) {
    auto v = codec::read_vec(r, kMaxNoteText);
    if (!v) return false;
    t.assign(v->begin(), v->end());
    return true;
  };
  while (!r.at_end()) {
    // A list longer than store_notes is ever handed is refused as a whole, like one that ends in
    // the middle of a record.
    if (out.size() >= kMaxNotes) return std::nullopt;
    StoredNote n;
    auto token = codec::read_array<16>(r);
    if (!token) return std::nullopt;
    n.token = *token;
    if (!text(n.from) || !text(n.amount) || !text(n.asset) || !text(n.recipient)) return std::nullopt;
    if (flagged) {
      auto flag = codec::read_u8(r);
      // Only 0 and 1 are valid here. Another value means the bytes are out of step, and a guess
      // could tell the user to repeat a scheduled payment.
      if (!flag || *flag > 1) return std::nullopt;
      n.scheduled = *flag == 1;
    }
    out.push_back(std::move(n));
  }
  return out;
}

std::vector<StoredNote> stored_notes(const Wallet& w) {
  std::vector<StoredNote> out;
  // The old key is read first, so its notes stand in front and are the first to go when the total
  // is over the limit: 10 old and 12 new notes keep the last 16, dropping 6 old ones. A list that
  // doesn't decode counts as empty.
  for (const bool flagged : {false, true}) {
    auto value = w.meta().get(flagged ? kNotesKey : kOldNotesKey);
    if (!value || !*value) continue;
    for (StoredNote& n : decode_notes(**value, flagged).value_or(std::vector<StoredNote>{})) out.push_back(std::move(n));
  }
  if (out.size() > kMaxNotes) out.erase(out.begin(), out.end() - static_cast<std::ptrdiff_t>(kMaxNotes));
  return out;
}

Result<void, WalletError> store_notes(Wallet& w, const std::vector<StoredNote>& notes) {
  // Callers pass a list that began as stored_notes, which already holds the old key's notes.
  // Leaving the old key in place would make the next read return them twice.
  if (auto old = w.meta().get(kOldNotesKey); old && *old) SOLVENBY_TRY(w.meta().remove(kOldNotesKey));
  if (notes.empty()) return w.meta().remove(kNotesKey);
  return w.meta().set(kNotesKey, encode_notes(notes));
}

// The marker's name carries the token and its existence is the whole message. It needs no wallet
// key, so it can be written while the wallet is locked.
std::filesystem::path note_file(const std::filesystem::path& folder, const std::array<std::uint8_t, 16>& token) {
  return folder / ("eth-unsent-" + hex::encode(ByteView(token.data(), token.size())));
}

}  // namespace

Ethereum::ApprovedSend::ApprovedSend(Ethereum& eth, Overtaken payment) : eth_(eth), payment_(std::move(payment)) {
  // The note goes into the wallet right away, because after a lock it could no longer be written
  // there. With no token, because the note couldn't be kept, only this run's memory can tell of
  // the payment.
  payment_.token = eth_.keep_note(payment_);
}

Ethereum::ApprovedSend::~ApprovedSend() {
  // Approved but not signed is the one ending that may have to be told. A payment that was signed,
  // or never approved, just has its note taken back.
  if (approved_ && !signed_) {
    eth_.note_if_overtaken(std::move(payment_));
  } else if (payment_.token) {
    eth_.forget_note(*payment_.token);
  }
}

Ethereum::ApprovedSend Ethereum::approved_send(const eth_pay::ShownPayment& shown, std::string from) {
  // Returned as a temporary built in the caller's place, so no second object exists whose
  // destructor would take the note back early. The last field, the token, is filled in by the
  // constructor.
  return ApprovedSend(*this, Overtaken{std::move(from), eth_pay::asset_amount(shown.asset, shown.amount),
                                       std::string(wallet::eth_asset_name(shown.asset)),
                                       shown.recipient.to_string(), shown.scheduled_id.has_value(), std::nullopt});
}

std::optional<Ethereum::NoteToken> Ethereum::keep_note(const Overtaken& payment) {
  StoredNote note{{}, payment.from, payment.amount, payment.asset, payment.recipient, payment.scheduled};
  // The token ties the wallet's note to its marker file and to the in-flight set, so without
  // random bytes no note is kept at all.
  if (!os_random(note.token)) return std::nullopt;
  auto kept = session_.with_open([&](Wallet& w) {
    std::vector<StoredNote> notes = stored_notes(w);
    notes.push_back(note);
    if (notes.size() > kMaxNotes) notes.erase(notes.begin());
    return static_cast<bool>(store_notes(w, notes));
  });
  // Two things can fail: entering the wallet, and storing the list inside it.
  if (!kept || !*kept) return std::nullopt;
  MutexLock lock(state_mu_);
  // While the token is in this set its confirm is still running, and tell_overtaken leaves the
  // note where it is.
  notes_in_flight_.insert(note.token);
  return note.token;
}

void Ethereum::forget_note(const NoteToken& token) {
  {
    MutexLock lock(state_mu_);
    notes_in_flight_.erase(token);
  }
  bool forgotten = false;
  (void)session_.with_open([&](Wallet& w) {
    std::vector<StoredNote> notes = stored_notes(w);
    std::erase_if(notes, [&](const StoredNote& n) { return n.token == token; });
    forgotten = static_cast<bool>(store_notes(w, notes));
  });
  // When the wallet can't be entered or written, the note stays behind. Its token is no longer in
  // flight, so the next tell_overtaken settles it.
  if (!forgotten) return;
  std::error_code ec;
  std::filesystem::remove(note_file(context_.wallet_folder(), token), ec);
}

void Ethereum::note_if_overtaken(Overtaken payment) {
  // Only a lock hides the reply: with the wallet open the page shows it.
  if (session_.wallet_open()) {
    if (payment.token) forget_note(*payment.token);
    return;
  }
  if (payment.token) {
    // Its file says it was overtaken to an opening after a restart; this
    // run's memory says so meanwhile.
    if (auto written = files::replace_file(note_file(context_.wallet_folder(), *payment.token), ByteView());
        !written)
      context_.app_log().push(
          "An Ethereum payment a lock overtook couldn't be noted in the wallet folder; it is told at the "
          "next unlock while this program runs");
  }
  MutexLock lock(state_mu_);
  // Leaving the in-flight set and joining overtaken_ happen under one lock. tell_overtaken copies
  // both under the same lock, so it finds the payment in one or the other and can't miss it
  // between them.
  if (payment.token) notes_in_flight_.erase(*payment.token);
  overtaken_.push_back(std::move(payment));
  if (overtaken_.size() > kMaxOvertaken) overtaken_.erase(overtaken_.begin());
}

// Gathers this account's overtaken payments from memory and from the wallet's notes, clears what
// is settled, and then records one notice for each. The servers are not asked.
void Ethereum::tell_overtaken() {
  std::vector<Overtaken> told;
  std::set<NoteToken> in_flight;
  {
    MutexLock lock(state_mu_);
    if (!state_) return;
    const std::string from = state_->address.to_string();
    // Another account's wait for its own opening.
    const auto mine = std::stable_partition(overtaken_.begin(), overtaken_.end(),
                                            [&](const Overtaken& p) { return p.from != from; });
    // The partition put other accounts' payments in front and this account's at the end, both in
    // their old order. The tail is moved out to be told and the front stays.
    told.assign(std::make_move_iterator(mine), std::make_move_iterator(overtaken_.end()));
    overtaken_.erase(mine, overtaken_.end());
    in_flight = notes_in_flight_;
  }
  // The wallet's own notes: one fired before a restart is told; every one
  // whose confirm is over is settled, fired or not (an unfired one was
  // signed, refused with the wallet open, or ended with the program).
  std::vector<NoteToken> settled;
  (void)session_.with_open([&](Wallet& w) {
    std::vector<StoredNote> notes = stored_notes(w);
    std::vector<StoredNote> kept;
    for (StoredNote& n : notes) {
      // Whether this payment gets signed isn't known yet, so its note must outlive this pass.
      if (in_flight.contains(n.token)) {
        kept.push_back(std::move(n));
        continue;
      }
      // A payment overtaken in this run can have both a memory entry and a marker file. Without
      // this check it would be told twice.
      const bool in_memory = std::any_of(told.begin(), told.end(), [&](const Overtaken& p) {
        return p.token && *p.token == n.token;
      });
      std::error_code ec;
      if (!in_memory && std::filesystem::exists(note_file(context_.wallet_folder(), n.token), ec))
        told.push_back(Overtaken{std::move(n.from), std::move(n.amount), std::move(n.asset), std::move(n.recipient),
                                 n.scheduled, n.token});
      settled.push_back(n.token);
    }
    // A failed write leaves them for the next opening, told again then.
    if (!store_notes(w, kept)) settled.clear();
  });
  // The files go last, and only for notes the wallet has let go of. If a note outlived its file,
  // the next opening would take it for a payment that was never overtaken and drop it silently.
  for (const NoteToken& t : settled) {
    std::error_code ec;
    std::filesystem::remove(note_file(context_.wallet_folder(), t), ec);
  }
  if (told.empty()) return;
  std::vector<CoinNotice> notices;
  for (const Overtaken& p : told) {
    context_.app_log().push("An Ethereum payment approved just before the wallet was locked wasn't sent");
    // A scheduled one is back on its list: making it again would pay twice.
    if (p.scheduled) {
      notices.push_back(CoinNotice{
          notice_said("ethNotSentLocked"),
          notice_said("ethScheduledNotSentLockedBody",
                      {PhraseValue::of_amount(p.amount, p.asset), PhraseValue::of_address(p.recipient)})});
      continue;
    }
    notices.push_back(CoinNotice{
        notice_said("ethNotSentLocked"),
        notice_said("ethNotSentLockedBody",
                    {PhraseValue::of_amount(p.amount, p.asset), PhraseValue::of_address(p.recipient)})});
  }
  // Until read, the next lock holds them back rather than dropping them.
  for (CoinNotice& n : notices) n.until_read = true;
  if (!record_notices_) return;
  // Called with no lock held. What it returns is queued for the desktop, where only the newest
  // kMaxOvertaken are kept.
  std::vector<Notice> recorded = record_notices_(std::move(notices));
  MutexLock lock(shown_mu_);
  for (Notice& n : recorded) to_show_.push_back(std::move(n));
  if (to_show_.size() > kMaxOvertaken)
    to_show_.erase(to_show_.begin(), to_show_.begin() + static_cast<std::ptrdiff_t>(to_show_.size() - kMaxOvertaken));
}

std::vector<Notice> Ethereum::take_desktop_notices() {
  MutexLock lock(shown_mu_);
  // Hands over the queue and leaves it empty, so the same notice isn't given out twice.
  return std::exchange(to_show_, {});
}

void Ethereum::close() {
  give_back_prepared();
  // The state is moved out under the lock and destroyed after it is released, so freeing the
  // history and the client keeps nobody waiting on state_mu_.
  std::optional<EthState> dropped;
  {
    MutexLock lock(state_mu_);
    dropped = std::exchange(state_, std::nullopt);
  }
  dropped.reset();
}

EthSettings Ethereum::settings() const { return EthSettings::load(context_.wallet_folder()); }

MessageOr<EthSettings> Ethereum::set_settings(EthSettings settings) {
  // Only switching on is refused on the main network; switching off can still be saved there.
  if (settings.enabled && context_.on_main_network()) return fail(main_network_said(profile()));
  if (!Wallet::exists_in(context_.wallet_folder())) return fail(contract::Message(kNoWalletYetSaid));
  // switched_on reads the file each time it is asked, so the new value must be on disk before it
  // is decided whether to open or close.
  SOLVENBY_TRY(EthSettings::save(context_.wallet_folder(), settings));
  if (availability()) {
    open();
  } else {
    close();
  }
  return settings;
}

// Setting last_tick to 0 makes the next tick run without waiting out its interval. The raised
// generation tells a tick already under way that its balance was asked for before this payment: it
// copied 4, finds 5 and leaves the balance alone.
void Ethereum::note_payment_sent() {
  MutexLock lock(state_mu_);
  if (!state_) return;
  state_->last_tick = 0;
  ++state_->generation;
}

void Ethereum::tick() {
  if (!availability()) return;
  const std::uint64_t t = now();
  std::shared_ptr<const ::solvenby::eth::EthServerSet> client;
  ::solvenby::eth::EthAddress address;
  std::uint64_t generation = 0;
  bool rebroadcast = false;
  {
    MutexLock lock(state_mu_);
    if (!state_) return;
    if (state_->last_tick != 0 && since(t, state_->last_tick) < kEthTickSeconds) return;
    // Set before the servers are asked, so a second call during a slow answer returns at the check
    // above instead of doing the same work again.
    state_->last_tick = t;
    if (since(t, state_->last_rebroadcast) >= kEthRebroadcastSeconds) {
      rebroadcast = true;
      state_->last_rebroadcast = t;
    }
    // The shared pointer keeps the servers alive for this tick even if close drops the state
    // meanwhile.
    client = state_->client;
    address = state_->address;
    generation = state_->generation;
  }
  // Below, no lock is held while the servers answer.
  auto account = ::solvenby::eth::rpc::account_state(*client, address);
  auto code = ::solvenby::eth::rpc::get_code(*client, address);

  if (account) {
    (void)session_.with_open([&](Wallet& w) { return wallet::forget_final_eth_pending(w, *account); });
  }
  retry_unrecorded();

  if (rebroadcast) {
    // The pending payments are copied out first, so the wallet isn't held while each one is sent
    // again and looked up.
    auto waiting = session_.with_open([](Wallet& w) { return wallet::eth_waiting(w); });
    std::vector<safety::EthPending> records;
    if (waiting && *waiting) records = std::move(**waiting);
    for (const safety::EthPending& p : records) {
      ::solvenby::eth::EthSignedTransfer signed_transfer{p.raw, p.hash, p.nonce};
      // Sends the same signed bytes again. Their nonce can be used once on the chain, so repeating
      // them can't pay twice.
      const auto handed = ::solvenby::eth::rpc::send_raw_transaction(*client, signed_transfer);
      // Once the servers have it, what its versions owed the paid list is
      // noted: also when a lock or a restart came between the hand-out and
      // that note.
      if (!p.unnoted.empty()) {
        bool taken = handed.has_value();
        if (!taken) {
          // A failed send doesn't prove the payment is unknown: servers may refuse a transaction
          // they already hold. The lookup by hash tells the two apart.
          auto known = ::solvenby::eth::rpc::get_transaction_by_hash(*client, p.hash);
          taken = known && *known;
        }
        if (taken)
          (void)session_.with_open(
              [&](Wallet& w) { return wallet::note_eth_taken(w, p.hash); });
      }
      if (!account) continue;
      // From here each check is a reason not to drop the payment. A signing time in the future,
      // from a clock since set back, counts as too recent.
      if (p.signed_at > t || t - p.signed_at < kEthDropSeconds) continue;
      // An account's nonce counts its used numbers, so 7 means 0 to 6 are taken. A payment below
      // the count was mined or lost its place to another transaction, and the receipt lookups
      // further down settle which.
      if (p.nonce < account->finalized_nonce) continue;
      if (account->latest_nonce_max && p.nonce < *account->latest_nonce_max) continue;
      bool keep = false;
      for (const auto& hash : p.hashes()) {
        auto known = ::solvenby::eth::rpc::get_transaction_by_hash(*client, hash);
        // A lookup that fails keeps the payment just as a hit does. Dropping frees its money, so
        // each version must be clearly answered as not found.
        if (!known || *known) {
          keep = true;
          break;
        }
      }
      if (keep) continue;
      auto dropped = session_.with_open([&](Wallet& w) { return wallet::mark_eth_dropped(w, p.hash); });
      if (dropped && dropped->has_value()) {
        context_.app_log().push("An Ethereum payment no server had was dropped; its money counts again");
        const std::string shown = ::solvenby::eth::rpc::hex_0x(p.replaced.empty() ? p.hash : p.replaced.front());
        record_notices_({CoinNotice{
            notice_said("ethDropped"), notice_said("ethDroppedBody", {PhraseValue::of_text(shown)})}});
      }
    }
  }

  std::vector<safety::EthSent> sent;
  if (account) {
    auto entries = session_.with_open([](Wallet& w) { return wallet::eth_history_entries(w); });
    if (entries && *entries) sent = std::move(**entries);
    std::size_t candidates = 0;
    bool changed = false;
    for (const safety::EthSent& p : sent) {
      if (candidates == kMaxReceiptLookups) break;
      // Below the finalized nonce, some transaction has used this number for good. What is left to
      // learn is whether it was one of the payment's own versions.
      if (p.nonce >= account->finalized_nonce || p.mined || p.taken_over) continue;
      ++candidates;
      std::size_t unseen = 0;
      bool settled = false;
      for (const safety::EthSentVersion& v : p.versions) {
        auto receipt = ::solvenby::eth::rpc::get_receipt(*client, v.hash);
        // A failed lookup is not counted as unseen, so unseen stays below the number of versions
        // and the payment can't be marked as taken over in this tick.
        if (!receipt) continue;
        if (!*receipt) {
          ++unseen;
          continue;
        }
        const ::solvenby::eth::EthReceipt& r = **receipt;
        // A block past the finalized one could still be replaced, so its receipt is left for a
        // later tick. It isn't counted as unseen either.
        if (r.block_number > account->finalized_block.number) continue;
        auto recorded = session_.with_open([&](Wallet& w) {
          return wallet::record_eth_mined(w, v.hash, r.block_number, fee_of(r), r.success);
        });
        // At most one version of a nonce can be mined, so a final receipt ends the search whether
        // or not the wallet managed to record it.
        settled = recorded && recorded->has_value();
        changed = changed || settled;
        break;
      }
      // The nonce is used up, yet each version was answered with no receipt, for example two
      // versions and unseen at 2. Another transaction must have taken the number.
      if (!settled && !p.versions.empty() && unseen == p.versions.size()) {
        auto taken = session_.with_open(
            [&](Wallet& w) { return wallet::mark_eth_taken_over(w, p.versions.front().hash); });
        changed = changed || (taken && taken->has_value());
      }
    }
    // Read again so that the search for earlier payments and the history scan work with the
    // outcomes just recorded.
    if (changed) {
      auto again = session_.with_open([](Wallet& w) { return wallet::eth_history_entries(w); });
      if (again && *again) sent = std::move(**again);
    }
    if (find_earlier_payments(*client, address, *account, sent)) {
      auto again =
          session_.with_open([](Wallet& w) { return wallet::eth_history_entries(w); });
      if (again && *again) sent = std::move(**again);
    }
  }

  // The history scan on a copy, with no lock held while servers answer.
  std::optional<eth_history::Kept> scanned;
  std::optional<HistorySealing> store;
  eth_history::ScanOutcome outcome;
  if (account) {
    {
      MutexLock lock(state_mu_);
      // The account may have been closed, or another opened, while the servers answered. What was
      // gathered so far belongs to the old address, so the tick ends here.
      if (!state_ || !(state_->address == address)) return;
      scanned = state_->history;
      store = state_->history_store;
    }
    const eth_history::LogSearch search = [&](std::uint64_t from, std::uint64_t to) {
      return ::solvenby::eth::rpc::usdc_transfers(*client, address, from, to);
    };
    outcome = eth_history::scan(*scanned, address, *account, sent, t, search);
    // A USDC row shows its block's time, asked once for each block.
    eth_history::fill_block_times(
        *scanned,
        [&](std::uint64_t block) -> std::optional<std::uint64_t> {
          auto time = ::solvenby::eth::rpc::block_time(*client, block);
          if (!time) return std::nullopt;
          return *time;
        },
        kBlockTimesPerTick);
  }

  bool save = false;
  {
    MutexLock lock(state_mu_);
    if (!state_ || !(state_->address == address)) return;
    EthState& s = *state_;
    // A failed lookup keeps the kind last learned, so a warning about the account doesn't vanish
    // because a server was out of reach.
    if (code) {
      switch (code->kind) {
        case ::solvenby::eth::EthCodeKind::Kind::Plain:
          s.account_kind = EthAccountKind{EthAccountKind::Kind::Plain, {}};
          break;
        case ::solvenby::eth::EthCodeKind::Kind::Delegated:
          s.account_kind = EthAccountKind{EthAccountKind::Kind::Delegated, code->delegate};
          break;
        case ::solvenby::eth::EthCodeKind::Kind::Contract:
          s.account_kind = EthAccountKind{EthAccountKind::Kind::Contract, {}};
          break;
      }
    }
    // When a payment was sent during this tick the balance is out of date and is skipped, error or
    // not. note_payment_sent has already made the next tick due.
    if (s.generation == generation) {
      if (account) {
        s.account = *account;
        s.balance_error.reset();
        s.balance_reason.reset();
      } else {
        // The last good account state stays in place; status hides its amounts for as long as the
        // error is set.
        s.balance_error = account.error().message();
        s.balance_reason = reason_phrase(account.error());
      }
    }
    if (scanned) {
      s.history_checked = true;
      s.history_error = outcome.error;
      s.history_reason = outcome.reason;
      // Only a scan that got answers may change this; after a failed one the earlier finding
      // stands.
      if (outcome.answered) s.history_disagree = outcome.disputed;
      // Comparing first avoids rewriting the sealed file on each tick that found nothing new.
      if (!(*scanned == s.history)) {
        s.history = *scanned;
        save = true;
      }
    }
  }
  // A failed save is written again with the next change; the record in
  // memory stays the newer one.
  if (save && store) (void)eth_history::Kept::save(*store, *scanned);
}

namespace {

// a9059cbb: transfer(address,uint256).
constexpr std::array<std::uint8_t, 4> kTransferSelector{0xa9, 0x05, 0x9c, 0xbb};

bool zeros(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// The payment a transaction of the account stands for, once mined: a USDC
// transfer called on the token, a cancel (nothing to the account itself),
// or ETH to its recipient.
safety::EthSent found_payment(const ::solvenby::eth::EthBlockTransfer& t,
                              const ::solvenby::eth::EthAddress& own, std::uint64_t time,
                              const ::solvenby::eth::EthReceipt& receipt) {
  safety::EthSent e;
  e.nonce = t.nonce;
  e.signed_at = time;
  const std::span<const std::uint8_t> in(t.input);
  // A transfer call is 68 bytes: a 4-byte selector, then the address and the amount in 32 bytes
  // each. The address must be padded with 12 zero bytes, and the upper 16 bytes of the amount must
  // be zero, or it wouldn't fit the 128-bit amount. Anything else is treated as ETH.
  const bool usdc = t.to && *t.to == ::solvenby::eth::kUsdcContract && in.size() == 68 &&
                    std::equal(kTransferSelector.begin(), kTransferSelector.end(), in.begin()) &&
                    zeros(in.subspan(4, 12)) && zeros(in.subspan(36, 16));
  bool cancel = false;
  if (usdc) {
    e.asset = "USDC";
    std::copy_n(in.begin() + 16, 20, e.recipient.begin());
    // The amount is stored highest byte first, so each step shifts and adds one byte: a tail of 0f
    // 42 40 builds up to 1,000,000, which is 1 USDC at 6 decimals.
    for (std::uint8_t b : in.subspan(52, 16)) e.amount = e.amount << 8 | b;
  } else {
    e.asset = "ETH";
    // A transaction that creates a contract has no recipient, and the field then keeps its
    // default.
    if (t.to) e.recipient = t.to->bytes;
    e.amount = t.value;
    cancel = t.to && *t.to == own && t.value == 0 && t.input.empty();
  }
  const amount::U128 fee = fee_of(receipt);
  e.versions = {safety::EthSentVersion{t.hash, cancel, fee}};
  // A failed transaction is recorded as mined too, since it used its nonce and cost its fee.
  e.mined = safety::EthMined{t.hash, receipt.block_number, fee, receipt.success};
  return e;
}

}  // namespace

// Looks for payments the account made that the wallet has no record of, by going through the
// finalized nonces that nothing explains. A few are looked up on each call, and true means at
// least one was recorded, so the caller should read the entries again.
bool Ethereum::find_earlier_payments(const ::solvenby::eth::EthServerSet& client,
                                     const ::solvenby::eth::EthAddress& address,
                                     const ::solvenby::eth::EthAccountState& account,
                                     const std::vector<safety::EthSent>& sent) {
  namespace rpc = ::solvenby::eth::rpc;
  // A nonce is explained by a payment mined under it, or by one of the
  // wallet's own still being settled; a dropped or taken-over one left its
  // nonce to another transaction.
  std::map<std::uint64_t, std::uint64_t> mined_at;  // nonce -> block
  std::set<std::uint64_t> explained;
  for (const safety::EthSent& p : sent) {
    if (p.mined) {
      explained.insert(p.nonce);
      // The blocks of known payments also serve as bounds for the search below.
      mined_at[p.nonce] = p.mined->block;
    } else if (!p.dropped && !p.taken_over) {
      explained.insert(p.nonce);
    }
  }
  std::vector<std::uint64_t> skip;
  {
    MutexLock lock(state_mu_);
    if (!state_) return false;
    skip = state_->not_found;
  }
  std::vector<std::uint64_t> missing;  // newest first
  // The finalized nonce is a count, so with 5 the loop visits 4, 3, 2, 1 and 0.
  for (std::uint64_t n = account.finalized_nonce; n-- > 0;) {
    if (!explained.contains(n)) missing.push_back(n);
    if (missing.size() > 10'000) break;  // only counted past this
  }
  std::optional<std::string> error;
  std::optional<Phrase> reason;
  std::vector<std::uint64_t> looked_in_vain;
  bool recorded = false;
  std::size_t asked = 0;
  for (std::uint64_t n : missing) {
    if (asked == kEthFoundPerTick || error) break;
    // Nonces already looked up in vain don't use up this call's allowance, so the search moves on
    // to older ones.
    if (std::find(skip.begin(), skip.end(), n) != skip.end()) continue;
    ++asked;
    // The first block after which the account's count passed n, between
    // the blocks of its known neighbours.
    std::uint64_t lo = 0;
    // The account's count at the finalized block is above n for each missing n, so the block being
    // looked for is at or below this one.
    std::uint64_t hi = account.finalized_block.number;
    // Nonces are mined in order, so known neighbours narrow the range: with nonce 3 in block 100
    // and nonce 8 in block 200, nonce 5 lies from 100 to 200. Both ends are included, since one
    // block can hold several payments.
    if (auto below = mined_at.lower_bound(n); below != mined_at.begin())
      lo = std::prev(below)->second;
    if (auto above = mined_at.upper_bound(n); above != mined_at.end())
      hi = std::min(hi, above->second);
    // A binary search that keeps the count at hi above n. For n = 5 between blocks 100 and 103,
    // with the payment in 102: block 101 has count 5, so lo becomes 102; block 102 has count 6, so
    // hi becomes 102 and the search ends.
    while (lo < hi && !error) {
      const std::uint64_t mid = lo + (hi - lo) / 2;
      auto count = rpc::transaction_count_at(client, address, mid);
      if (!count) {
        error = count.error().message();
        reason = reason_phrase(count.error());
      } else if (*count > n) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    // An error ends this call without putting n in looked_in_vain, so a later tick asks for it
    // again.
    if (error) break;
    auto block = rpc::sent_in_block(client, address, hi);
    if (!block) {
      error = block.error().message();
      reason = reason_phrase(block.error());
      break;
    }
    const auto tx =
        std::find_if(block->sent.begin(), block->sent.end(),
                     [n](const ::solvenby::eth::EthBlockTransfer& t) { return t.nonce == n; });
    if (tx == block->sent.end()) {
      // The servers did answer, but with no such transaction. The nonce joins not_found and isn't
      // asked for again while this state lasts.
      looked_in_vain.push_back(n);
      continue;
    }
    auto receipt = rpc::get_receipt(client, tx->hash);
    if (!receipt) {
      error = receipt.error().message();
      reason = reason_phrase(receipt.error());
      break;
    }
    if (!*receipt) {
      looked_in_vain.push_back(n);
      continue;
    }
    const safety::EthSent found = found_payment(*tx, address, block->timestamp, **receipt);
    auto saved =
        session_.with_open([&](Wallet& w) { return wallet::record_found_eth(w, found); });
    if (saved && *saved && **saved) {
      recorded = true;
      // Marking it at once helps the rest of the loop: the next, older nonce gets this block as
      // its upper bound.
      explained.insert(n);
      mined_at[n] = found.mined->block;
    }
  }
  // Still counts the nonces looked up in vain; history separates them from those yet to be asked.
  std::uint64_t unfound = 0;
  for (std::uint64_t n : missing)
    if (!explained.contains(n)) ++unfound;
  MutexLock lock(state_mu_);
  // The wallet's records stand even if the account was closed meanwhile, so the result is returned
  // without touching the state.
  if (!state_ || !(state_->address == address)) return recorded;
  state_->unfound = unfound;
  state_->finding_error = error;
  state_->finding_reason = reason;
  for (std::uint64_t n : looked_in_vain) state_->not_found.push_back(n);
  return recorded;
}

std::optional<CoinPrice> Ethereum::price() const {
  MutexLock lock(price_mu_);
  return price_;
}

void Ethereum::set_price(CoinPrice p) {
  MutexLock lock(price_mu_);
  price_ = p;
}

EthStatus Ethereum::status() {
  EthStatus st;
  const bool test_network = !context_.on_main_network();
  st.network = test_network ? "sepolia" : "mainnet";
  st.available = test_network;
  const std::uint64_t t = now();
  // Filled in before the availability check, so the price is there even while ETH is switched off.
  if (auto p = price()) {
    st.price_usd = eth_price_text(p->micro_usd);
    st.price_fresh = since(t, p->time) <= kEthPriceFreshSeconds;
  }
  if (!availability()) {
    st.sync_phrase = Phrase("coins.line.off", {PhraseValue::of_text("ETH")});
    st.sync_words = app::phrase_message(st.sync_phrase).english();
    return st;
  }
  st.enabled = true;
  std::vector<::solvenby::eth::EthOutflow> outflows;
  std::vector<EthPendingRaw> pending;
  (void)session_.with_open([&](Wallet& w) -> MessageOr<void> {
    if (auto o = wallet::eth_pending_outflows(w)) outflows = std::move(*o);
    if (auto p = wallet::eth_status_pending(w)) pending = std::move(*p);
    return {};
  });
  if (!pending.empty()) {
    // The words speak of the payment that has waited longest, found by its signing time rather
    // than its place in the list.
    std::uint64_t earliest = pending.front().signed_at;
    for (const auto& p : pending) earliest = std::min(earliest, p.signed_at);
    st.waiting_words = eth_waiting_words(since(t, earliest));
    st.waiting_phrase = eth_waiting_phrase(since(t, earliest));
  }
  MutexLock lock(state_mu_);
  if (!state_) {
    st.sync_phrase = Phrase("coins.line.opensWhenUnlocked", {PhraseValue::of_text("ETH")});
    st.sync_words = app::phrase_message(st.sync_phrase).english();
    return st;
  }
  const EthState& s = *state_;
  st.running = true;
  // The account's own warning, as a review's names it after the address's.
  if (auto warning = eth_pay::account_warning_note(false, s.account_kind)) {
    st.delegation_warning = std::move(warning->text);
    st.delegation_warning_phrase = std::move(warning->phrase);
  }
  if (s.account && !s.balance_error) {
    const ::solvenby::eth::EthAccountState& a = *s.account;
    std::vector<::solvenby::eth::EthOutflow> kept;
    for (const auto& o : outflows) {
      // With a finalized nonce of 7, a payment with nonce 6 has already left the finalized
      // balance, and subtracting it again would show too little. Nonce 7 and above still count.
      if (o.nonce >= a.finalized_nonce) kept.push_back(o);
    }
    st.waiting = kept.size();
    st.eth_spendable = amount::format_units(a.spendable_eth(kept), 18);
    st.eth_confirming = amount::format_units(a.incoming_eth(), 18);
    // The USDC balance can fail by itself; its problem is then told separately while the ETH
    // amounts stay.
    if (a.finalized_usdc) {
      st.usdc_spendable = amount::format_units(a.spendable_usdc(kept).value_or(0), 6);
      st.usdc_confirming = amount::format_units(a.incoming_usdc().value_or(0), 6);
    } else {
      st.usdc_problem_phrase =
          Phrase("coins.line.usdcBalanceUnchecked", {PhraseValue::of_phrase(reason_phrase(a.finalized_usdc.error()))});
      st.usdc_problem = app::phrase_message(*st.usdc_problem_phrase).english();
    }
  }
  // The error is checked first because an older account state may still be there, and it would
  // otherwise be shown as current.
  if (s.balance_error) {
    st.sync = "problem";
    st.sync_phrase = Phrase("coins.line.balanceUnchecked",
                            {PhraseValue::of_text("ETH"), s.balance_reason ? PhraseValue::of_phrase(*s.balance_reason)
                                                                           : PhraseValue::of_text(*s.balance_error)});
  } else if (!s.account) {
    st.sync = "starting";
    st.sync_phrase = Phrase("coins.line.askingBalance", {PhraseValue::of_text("Ethereum")});
  } else if (s.account->disputed) {
    st.sync = "disagree";
    st.sync_phrase = Phrase("coins.line.serversAgreeButOne",
                            {PhraseValue::of_count(s.account->agreeing), PhraseValue::of_text("Ethereum")});
  } else {
    st.sync = "ok";
    st.sync_phrase = s.client->own_node() ? Phrase("coins.line.ownNode", {PhraseValue::of_text("Ethereum")})
                                          : Phrase("coins.line.checkedBy", {PhraseValue::of_count(s.account->agreeing),
                                                                            PhraseValue::of_text("Ethereum")});
  }
  st.sync_words = app::phrase_message(st.sync_phrase).english();
  return st;
}

eth_history::EthHistory Ethereum::history(std::uint32_t limit) {
  eth_history::EthHistory out;
  if (!availability()) {
    out.sync_words = app::phrase_message(out.sync_phrase).english();
    return out;
  }
  // Read before state_mu_ is taken, in the same order as status.
  std::vector<safety::EthSent> sent;
  {
    auto entries = session_.with_open([](Wallet& w) { return wallet::eth_history_entries(w); });
    if (entries && *entries) sent = std::move(**entries);
  }
  MutexLock lock(state_mu_);
  if (!state_) {
    out.sync_phrase = Phrase("coins.line.opensWhenUnlocked", {PhraseValue::of_text("ETH")});
    out.sync_words = app::phrase_message(out.sync_phrase).english();
    return out;
  }
  const EthState& s = *state_;
  // Holds pointers into state_, so the view has to be built while the lock is held.
  eth_history::ViewInput in{&s.history,        &s.account,         &s.balance_error, &s.history_error,
                            s.history_checked, s.history_disagree, s.client->own_node()};
  in.balance_reason = &s.balance_reason;
  in.history_reason = &s.history_reason;
  out = eth_history::history_view(in, sent, limit);
  // What the chain couldn't tell (yet) of the account's earlier payments.
  const std::uint64_t vain = std::min<std::uint64_t>(s.not_found.size(), s.unfound);
  const std::uint64_t open = s.unfound - vain;
  if (vain > 0) eth_history::add_note(out, Phrase("coins.line.ethEarlierNotFound", {PhraseValue::of_count(vain)}));
  if (open > 0 && s.finding_error) {
    eth_history::add_note(
        out, Phrase("coins.line.ethEarlierNotAsked",
                    {PhraseValue::of_count(open), s.finding_reason ? PhraseValue::of_phrase(*s.finding_reason)
                                                                   : PhraseValue::of_text(*s.finding_error)}));
  } else if (open > 0) {
    eth_history::add_note(out, Phrase("coins.line.ethEarlierLookedUp", {PhraseValue::of_count(open)}));
  }
  // Open ones may yet turn up, so the list is marked incomplete; those looked up in vain don't
  // mark it.
  if (open > 0) out.incomplete = true;
  return out;
}

MessageOr<ReceiveAddress> Ethereum::receive() {
  SOLVENBY_TRY(receiving_allowed());
  std::string address;
  {
    MutexLock lock(state_mu_);
    if (!state_) return fail(eth_closed_said());
    // Copied under the lock, so the QR code is drawn without holding it.
    address = state_->address.to_string();
  }
  auto symbol = qr::render(address);
  if (!symbol) return fail(contract::Message(std::move(symbol).error()));
  return ReceiveAddress{std::move(address), std::move(*symbol)};
}

}  // namespace solvenby::app
