/*
 * Runs the Monero side of the wallet on stagenet, or on a local regtest node: it opens the coin
 * with the wallet, scans blocks tick by tick, follows sent payments until they settle, and answers
 * settings, status and receive addresses. open() copies address, keys, nodes and sealing into
 * state_; tick() takes the records from the cache or the disk, scans and saves them, and publishes
 * a copy in state_ for status(). Where locks nest, the order is cache_mu_, then the session's
 * wallet, then state_mu_, which is not held while nodes are asked. close() raises generation_, by
 * which a tick still running sees that its results are out of date.
 */
#include "app_core/coins/xmr/monero.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app_core/coins/btc_ltc/mempool_sources.h"
#include "app_core/text/error_text.h"
#include "app_core/text/said.h"
#include "app_core/text/qr.h"
#include "app_core/text/text_helpers.h"
#include "common/amount.h"
#include "common/hex.h"
#include "common/unicode_props.h"
#include "consensus/base/network_params.h"
#include "contract/message.h"
#include "wallet_core/vault/at_rest_db.h"
#include "xmr/address.h"
#include "xmr/node/node_url.h"
#include "xmr/node/public_nodes.h"
#include "xmr/send/missing_on_nodes.h"
#include "xmr/send/pending.h"

namespace solvenby::app {

namespace {

using contract::FixedMessage;

constexpr FixedMessage kNoWallet{"refusals.createWalletFirst"};
constexpr FixedMessage kOpensWhenUnlocked{"refusals.xmrOpensWhenUnlocked"};
constexpr FixedMessage kNeedsPassword{"refusals.xmrNeedsPassword"};
constexpr FixedMessage kWrongPassword{"refusals.xmrWrongPassword"};
constexpr FixedMessage kOnItsWay{"refusals.xmrOnItsWay"};
constexpr FixedMessage kNoHeavyBlock{"refusals.xmrNoHeavyBlock"};
constexpr FixedMessage kStillStarting{"refusals.xmrStillStarting"};
constexpr FixedMessage kStillLooking{"refusals.xmrStillLooking"};
// The least age of a payment before it may be given up. Age alone is not enough: missing_on_nodes
// must agree as well.
constexpr std::uint64_t kGiveUpSeconds = 1'800;
// Looked at between passes of the scan, so a tick can run longer by the pass under way. What is
// left is scanned by the next ticks.
constexpr std::uint64_t kScanSeconds = 20;
constexpr xmr::MoneroNetwork kNetwork = xmr::MoneroNetwork::Stagenet;

// Block 0 of Monero's stagenet, which every node of the state must have.
xmr_tx::Hash32 stagenet_genesis() {
  xmr_tx::Hash32 h{};
  hex::decode_into("76ee3cc98646292206cd3e86f74d88b4dcc1d937088645e9b0cbca84b7ce74eb", h);
  return h;
}

// Block 0 of a regtest monerod, which builds its chain on the main
// network's first block.
xmr_tx::Hash32 regtest_genesis() {
  xmr_tx::Hash32 h{};
  hex::decode_into("418015bb9ae982a1975da7d79277c2705727a56894ba0fb246adaabb1f4632e3", h);
  return h;
}

bool own_differs(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a != b;
}

}  // namespace

xmr::MoneroNodeSet public_xmr_nodes(xmr::MoneroNetwork network) {
  return xmr::node::public_node_set(network, stagenet_genesis());
}

// A height kXmrWeek blocks below what the calendar gives at one block per 120 seconds: a day after
// the reference time adds 86,400 / 120 = 720 blocks. Erring low costs some extra scanning, while a
// start too high would skip blocks. A clock set before the reference time counts as no time
// passed, so the subtraction can't wrap.
std::uint64_t xmr_clock_start_estimate(std::uint64_t now) {
  const std::uint64_t since = now > kXmrReferenceTime ? now - kXmrReferenceTime : 0;
  return kXmrReferenceHeight - kXmrWeek + since / 120;
}

// Works in both directions from the reference point: 3,600 seconds before it gives the reference
// height less 30. Part blocks are dropped, and a time too far back for the chain gives 0 instead
// of wrapping.
std::uint64_t xmr_date_height(std::uint64_t time) {
  if (time >= kXmrReferenceTime) return kXmrReferenceHeight + (time - kXmrReferenceTime) / 120;
  const std::uint64_t back = (kXmrReferenceTime - time) / 120;
  return back >= kXmrReferenceHeight ? 0 : kXmrReferenceHeight - back;
}

// The same calendar as the start estimate but kXmrWeek blocks above it, so that a chain somewhat
// ahead of the calendar isn't refused. set_scan_from() turns down heights beyond this.
std::uint64_t xmr_start_upper_bound(std::uint64_t now) {
  const std::uint64_t since = now > kXmrReferenceTime ? now - kXmrReferenceTime : 0;
  return kXmrReferenceHeight + kXmrWeek + since / 120;
}

// A comma goes in front of a digit when the digits left, itself included, are a multiple of three:
// 1234567 has 6 left at its second digit and 3 at its fifth, giving "1,234,567". The first digit
// is left out of the test, so 999 stays "999".
std::string format_grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// The third value is the number of blocks left. It is 0 when the scan is level with or past the
// known tip, as the unsigned difference would wrap.
Phrase scan_progress_phrase(std::uint64_t scanned, std::uint64_t tip) {
  return Phrase("coins.line.xmrScanning", {PhraseValue::of_count(scanned), PhraseValue::of_count(tip),
                                           PhraseValue::of_count(tip > scanned ? tip - scanned : 0)});
}

std::string scan_progress_text(std::uint64_t scanned, std::uint64_t tip) {
  return app::phrase_message(scan_progress_phrase(scanned, tip)).english();
}

// The three node troubles share one phrase, and only a heavy block carries its height.
// TooManyOutputs leaves the switch for the last return, which also answers a kind the switch
// doesn't list.
Phrase xmr_scan_problem_phrase(const xmr::XmrScanError& error) {
  using K = xmr::XmrScanError::Kind;
  switch (error.kind) {
    case K::Node:
    case K::NotEnoughNodes:
    case K::Inconsistent:
      return Phrase("coins.line.xmrNotEnoughProperly");
    case K::Disagree:
      return Phrase("coins.line.xmrDisagree");
    case K::DeepReorg:
      return Phrase("coins.line.xmrDeepReorg");
    case K::NewerProtocol:
      return Phrase("coins.line.xmrNewerProtocol");
    case K::HeavyBlock:
      return Phrase("coins.line.xmrHeavyScan", {PhraseValue::of_count(error.height)});
    case K::KeysUnusable:
      return Phrase("coins.line.xmrKeysUnusable");
    case K::TooManyOutputs:
      break;
  }
  return Phrase("coins.line.xmrTooManyOutputs");
}

// The highest height that enough nodes have reached: one node's word when the user's own node
// stands alone, otherwise two. Heights 105, 103 and 100 give 103, so a single node claiming too
// much can't raise the tip. None when own_node_alone gives no answer or too few nodes reply.
std::optional<std::uint64_t> agreed_tip_height(const xmr::MoneroNodeSet& nodes) {
  auto own = xmr::own_node_alone(nodes);
  if (!own) return std::nullopt;
  std::vector<std::string> answered;
  std::vector<std::uint64_t> heights;
  for (const auto& node : nodes) {
    const std::string label = node->label();
    // One vote per label, so a node listed twice can't agree with itself. A label is noted after
    // an answer, so a failed node leaves its label open for a later entry.
    if (std::find(answered.begin(), answered.end(), label) != answered.end()) continue;
    auto h = node->height();
    if (!h) continue;
    answered.push_back(label);
    heights.push_back(*h);
  }
  std::sort(heights.begin(), heights.end(), std::greater<>());
  const std::size_t needed = *own ? 1 : 2;
  if (heights.size() < needed) return std::nullopt;
  // Sorted from the highest, the entry at needed - 1 is reached by that many nodes at least.
  return heights[needed - 1];
}

Monero::Monero(AppContext& context, WalletSession& session, TwinWallets& twins, RecordCoinNotices record_notices,
               XmrNodeSource source)
    : CoinService(session, context.on_main_network()),
      context_(context),
      session_(session),
      twins_(twins),
      record_notices_(std::move(record_notices)),
      source_(std::move(source)) {}

Monero::~Monero() = default;

std::uint64_t Monero::now() const { return context_.wall_clock().unix_seconds(); }

const CoinService::Profile& Monero::profile() const {
  static const Profile profile{FeatureSlot::monero, "Monero", "XMR", "SOLVENBY_XMR"};
  return profile;
}

bool Monero::switched_on() const { return XmrSettings::load(context_.wallet_folder()).enabled; }

std::optional<CoinPrice> Monero::price() const {
  MutexLock lock(price_mu_);
  return price_;
}

void Monero::set_price(CoinPrice price) {
  MutexLock lock(price_mu_);
  price_ = price;
}

bool Monero::is_open() const {
  MutexLock lock(state_mu_);
  return state_.has_value();
}

// Used the next time node_list() runs. A coin that is already open keeps the nodes it was opened
// with.
void Monero::set_node_source(XmrNodeSource source) {
  MutexLock lock(source_mu_);
  source_ = std::move(source);
}

// Looked up afresh at each call, and a blank value counts as unset. While this gives an address,
// it decides the node, the address form shown and the network name in status().
std::optional<std::string> Monero::local_node() const {
  if (context_.network() != 2) return std::nullopt;
  auto url = process_env("SOLVENBY_XMR_RPC");
  if (!url || unicode::trim_white_space(*url).empty()) return std::nullopt;
  return std::string(unicode::trim_white_space(*url));
}

// A regtest monerod writes addresses in the main network's form, while the wallet works with
// kNetwork's. Only the network of the parsed address is changed, so the keys in it stay the same.
// Text that doesn't parse is handed back as it came, for the caller's own check to judge.
std::string Monero::local_address_as_own(std::string_view text) const {
  if (!local_node()) return std::string(text);
  auto parsed = xmr::parse_address(text, xmr::MoneroNetwork::Mainnet);
  if (!parsed) return std::string(text);
  parsed->network = kNetwork;
  return parsed->fmt();
}

// The way back, for addresses about to be shown. The result must not be fed to code that expects
// the wallet's own form without going through local_address_as_own() first.
std::string Monero::own_address_as_local(std::string text) const {
  if (!local_node()) return text;
  auto parsed = xmr::parse_address(text, kNetwork);
  if (!parsed) return text;
  parsed->network = xmr::MoneroNetwork::Mainnet;
  return parsed->fmt();
}

// The local node goes before the user's own node, and that before the public source. A chosen node
// that can't be used gives an empty list, with no fall back to public nodes the user didn't
// choose.
xmr::MoneroNodeSet Monero::node_list(const std::optional<std::string>& own) {
  if (const auto local = local_node()) {
    auto node = xmr::node::own_node_from_url(*local, regtest_genesis());
    if (!node) {
      context_.app_log().push("The local Monero node can't be used: " + node.error());
      return {};
    }
    return {std::move(*node)};
  }
  // Held while source_ runs, so a source must not call set_node_source() on this object.
  MutexLock lock(source_mu_);
  if (own) {
    auto node = xmr::node::own_node_from_url(*own, stagenet_genesis());
    if (!node) return {};
    return {std::move(*node)};
  }
  return source_ ? source_(kNetwork) : xmr::MoneroNodeSet{};
}

// A wallet that isn't open and a setting that can't be read both come back as the default value,
// so callers can't tell them from "no own node chosen".
XmrOwnNode Monero::node_settings() {
  auto got = session_.with_open([](Wallet& w) -> MessageOr<XmrOwnNode> {
    auto s = wallet::xmr_own_node(w);
    if (!s) return XmrOwnNode{};
    return std::move(*s);
  });
  return got ? std::move(*got) : XmrOwnNode{};
}

// Does nothing when the coin is unavailable, already open or on the main network, so it may be
// called again freely. Settings and nodes are gathered before the wallet is entered, because
// node_settings() enters it too.
void Monero::open(std::optional<Clock::TimePoint>) {
  if (!availability()) return;
  if (is_open()) return;
  if (context_.on_main_network()) return;
  // Records still cached are of an earlier opening. A holder of the cache
  // lock now took its context before the last closing, so it won't put its
  // records back; waiting for it (a tick's scan) would hold the unlock up.
  if (cache_mu_.try_lock()) {
    cache_.reset();
    cache_mu_.unlock();
  }
  const XmrOwnNode node = node_settings();
  // The date is kept only while a change is waiting; tick() reads it to know when to look at the
  // setting again.
  const std::optional<std::uint64_t> own_from = node.pending ? node.effective_at : std::nullopt;
  xmr::MoneroNodeSet nodes = node_list(node.own);

  struct Taken {
    std::string address;
    std::shared_ptr<const xmr::MoneroKeys> keys;
    bool restored = false;
    HistorySealing seal;
  };
  bool opened = false;
  (void)session_.with_open([&](Wallet& w) -> MessageOr<void> {
    // Each early return from here leaves the coin closed without an error, and a later open() can
    // try again.
    auto address = wallet::xmr_primary_address(w);
    if (!address) return {};
    auto keys = wallet::xmr_keys(w);
    if (!keys) return {};
    auto restored = w.meta().is_restored();
    if (!restored) return {};
    // Derived from the seed and the network's name, so the stored history opens only with the same
    // wallet on the same network.
    auto key = std::make_shared<const AtRestKey>(
        at_rest::derive_key(w.keys().seed.view(), network_name(w.network())));
    Taken t{std::move(*address), std::make_shared<const xmr::MoneroKeys>(std::move(*keys)), *restored,
            HistorySealing{context_.wallet_folder(), std::move(key), w.history_sealed()}};
    MutexLock lock(state_mu_);
    // Asked again under the lock, since another open() may have got here after the is_open() test
    // above. The first one wins and this call's copies are dropped.
    if (state_) return {};
    XmrState s;
    s.own_node_from = own_from;
    s.address = std::move(t.address);
    s.seal = std::move(t.seal);
    s.nodes = std::move(nodes);
    s.own_node = node.own;
    s.keys = std::move(t.keys);
    s.restored = t.restored;
    state_ = std::move(s);
    opened = true;
    return {};
  });
  if (opened) context_.app_log().push("XMR opened");
}

// Takes the prepared payment out of state_ under the lock, so of two callers just one gets it to
// cancel. The lock is let go before the wallet does the cancelling.
void Monero::give_back_prepared() {
  std::optional<PreparedXmrPayment> prepared;
  (void)session_.with_open([&](Wallet& w) {
    {
      MutexLock lock(state_mu_);
      if (state_) prepared = std::exchange(state_->prepared, std::nullopt);
    }
    if (prepared) (void)wallet::cancel_xmr_payment(w, *prepared);
  });
}

// The order matters: the prepared payment is given back while state_ still holds it, and the
// generation goes up before state_ is emptied, so a running tick stops after its current pass.
void Monero::close() {
  give_back_prepared();
  generation_.fetch_add(1);
  // Moved out under the lock but destroyed after it, so that freeing the keys and nodes doesn't
  // keep other threads waiting.
  std::optional<XmrState> dropped;
  {
    MutexLock lock(state_mu_);
    dropped = std::exchange(state_, std::nullopt);
  }
  dropped.reset();
  // A scan holding the cache isn't waited for. Its put_back() finds the generation changed and
  // drops the records.
  if (cache_mu_.try_lock()) {
    cache_.reset();
    scanner_.reset();
    cache_mu_.unlock();
  }
}

MessageOr<XmrScanContext> Monero::scan_context() const {
  // Read before state_. If a close and an opening slip in between, the context carries the old
  // generation and its records are merely not cached; the other order could stamp an earlier
  // opening's context as current.
  const std::uint64_t g = generation_.load();
  MutexLock lock(state_mu_);
  if (!state_) return fail(contract::Message(kOpensWhenUnlocked));
  return XmrScanContext{state_->address, state_->seal, g};
}

// The caller holds cache_mu_. The cache is emptied by this, so the records must go through
// put_back() or the next caller reads them from the disk again. Cached records of another address
// are dropped, and `damaged` can become true only when the disk was read.
XmrStore Monero::take_records(const XmrScanContext& ctx, bool* damaged) {
  if (damaged) *damaged = false;
  std::optional<XmrStore> cached = std::exchange(cache_, std::nullopt);
  if (cached && cached->address == ctx.address) return std::move(*cached);
  auto loaded = XmrScan::load(ctx.seal, ctx.address);
  if (damaged) *damaged = loaded.damaged;
  return std::move(loaded.store);
}

// The caller holds cache_mu_. Records of a closed opening are dropped here, so whatever must last
// has to be saved first.
void Monero::put_back(XmrStore store, const XmrScanContext& ctx) {
  if (generation_.load() == ctx.generation) cache_ = std::move(store);
}

// ---- Settings ----

XmrSettingsView Monero::settings_view(const XmrSettings& settings) {
  const XmrOwnNode node = node_settings();
  XmrSettingsView v;
  v.enabled = settings.enabled;
  v.start = settings.start;
  v.own_node = node.own;
  v.own_node_waiting = node.pending;
  v.own_node_from = node.pending ? node.effective_at : std::nullopt;
  return v;
}

XmrSettingsView Monero::settings() { return settings_view(XmrSettings::load(context_.wallet_folder())); }

MessageOr<XmrSettingsView> Monero::set_enabled(bool enabled) {
  XmrSettings s = XmrSettings::load(context_.wallet_folder());
  s.enabled = enabled;
  // Only switching on is refused here; switching off goes through on the main network too.
  if (enabled && context_.on_main_network()) return fail(main_network_said(profile()));
  if (!Wallet::exists_in(context_.wallet_folder())) return fail(contract::Message(kNoWallet));
  // Saved before availability is asked, because switched_on() reads the file and not `s`.
  SOLVENBY_TRY(XmrSettings::save(s, context_.wallet_folder()));
  if (availability()) {
    open();
  } else {
    close();
  }
  return settings_view(s);
}

// No URL, or one of white space only, means going back to the public nodes. The wallet may keep a
// change waiting for its date, so the node in effect can be the same after a successful call; the
// view shows the waiting one apart.
MessageOr<XmrSettingsView> Monero::set_own_node(std::optional<std::string_view> url,
                                                          std::optional<std::string_view> password) {
  std::optional<std::string> wanted;
  if (url) {
    std::string_view t = *url;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\n' || t.front() == '\r'))
      t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r'))
      t.remove_suffix(1);
    if (!t.empty()) {
      auto ok = xmr::node::check_node_url(t);
      if (!ok) {
        std::string text = ok.error().message();
        // The checker's text is shown to the user as a sentence, so a small first letter is made a
        // capital.
        if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
        return fail(std::move(text));
      }
      wanted = std::string(t);
    }
  }
  if (!Wallet::exists_in(context_.wallet_folder())) return fail(contract::Message(kNoWallet));
  const std::optional<std::string> before = node_settings().own;
  auto set = session_.with_open([&](Wallet& w) -> MessageOr<void> {
    auto r = wallet::set_xmr_own_node(w, wanted ? std::optional<std::string_view>(*wanted) : std::nullopt,
                                      password);
    if (r) return {};
    const WalletError& e = r.error();
    const auto* k = std::get_if<KeystoreError>(&e.wrapped);
    // The same keystore error has two meanings here: with a password given it was wrong, and
    // without one the change needs it.
    if (e.kind == WalletError::Kind::Keystore && k && k->kind == KeystoreError::Kind::WrongPassword)
      return fail(contract::Message(password ? kWrongPassword : kNeedsPassword));
    return fail(contract::Message(e.message()));
  });
  if (!set) return fail(std::move(set).error());
  XmrSettingsView view = settings_view(XmrSettings::load(context_.wallet_folder()));
  bool reopen = false;
  {
    MutexLock lock(state_mu_);
    // Reopens when the node in effect has changed or state_ still runs on another one. If the
    // change only waits, the new date is enough and the scan goes on undisturbed.
    if (own_differs(view.own_node, before) || (state_ && own_differs(state_->own_node, view.own_node))) {
      reopen = true;
    } else if (state_) {
      state_->own_node_from = view.own_node_from;
    }
  }
  // Done after the lock is let go, since close() and open() take state_mu_ themselves.
  if (reopen) {
    close();
    open();
  }
  return view;
}

// ---- The tick ----

void Monero::tick() {
  if (!availability()) return;
  retry_unrecorded();

  // A chosen own-node change whose day has passed.
  std::optional<std::uint64_t> change_at;
  std::optional<std::string> state_own;
  {
    MutexLock lock(state_mu_);
    if (state_ && state_->own_node_from) {
      change_at = state_->own_node_from;
      state_own = state_->own_node;
    }
  }
  // The setting is read again on its day, because the choice may have been changed or taken back
  // since state_ noted the date.
  if (change_at && now() >= *change_at) {
    const XmrOwnNode node = node_settings();
    if (own_differs(node.own, state_own)) {
      context_.app_log().push("The Monero node change chosen a day ago is now in effect");
      // Records still to write belong to the wallet, not to the node: they
      // outlive the reopening (keep_unrecorded).
      close();
      open();
      return;
    }
    // The node turned out the same: the date is replaced, or cleared when nothing waits, so that
    // this isn't repeated on every tick.
    MutexLock lock(state_mu_);
    if (state_) state_->own_node_from = node.pending ? node.effective_at : std::nullopt;
  }

  const std::uint64_t generation = generation_.load();
  bool two_minute_check = false;
  std::shared_ptr<const xmr::MoneroKeys> keys;
  xmr::MoneroNodeSet nodes;
  XmrScanContext ctx;
  std::optional<std::string> own;
  bool restored = false;
  {
    MutexLock lock(state_mu_);
    if (!state_) return;
    const std::uint64_t t = now();
    // A clock set back counts as no time passed, so the check waits until the clock is past
    // last_check again. It is due from 120 seconds on.
    const std::uint64_t since = t > state_->last_check ? t - state_->last_check : 0;
    if (since > 119) {
      state_->last_check = t;
      two_minute_check = true;
    }
    // Copied so that the long scan runs without state_mu_ and status() can answer meanwhile.
    keys = state_->keys;
    nodes = state_->nodes;
    ctx = XmrScanContext{state_->address, state_->seal, generation};
    own = state_->own_node;
    restored = state_->restored;
  }
  XmrSettings settings = XmrSettings::load(context_.wallet_folder());

  MutexLock cache_lock(cache_mu_);
  bool damaged = false;
  XmrStore records = take_records(ctx, &damaged);
  std::optional<std::string> problem;
  std::optional<Phrase> problem_phrase;
  std::optional<std::uint64_t> heavy;
  // Set before the other problems, which are noted only if there is none yet, so damage is what
  // the user reads for this tick.
  if (damaged) {
    problem_phrase = Phrase("coins.line.xmrDamaged");
    problem = app::phrase_message(*problem_phrase).english();
    if (settings.start && settings.start->address == ctx.address) {
      // A start marked reset is no longer automatic for receive(), which then waits for the scan
      // to catch up before it gives an address.
      settings.start->reset = true;
      (void)XmrSettings::save(settings, context_.wallet_folder());
    }
  }

  // Where the scan starts.
  if (!records.scan) {
    // A kept start is used as it is. A new wallet gets one from the clock and the agreed tip, and
    // the scan begins only if that start could be saved. A restored wallet without a start gets
    // none, and status() asks the user for it.
    std::optional<std::uint64_t> from;
    if (const XmrStart* start = settings.start_of(ctx.address)) {
      from = start->height;
    } else if (!restored) {
      if (auto agreed = agreed_tip_height(nodes)) {
        const std::uint64_t height = xmr::scan::rescan_start(xmr_clock_start_estimate(now()), *agreed);
        XmrSettings s = settings;
        s.start = XmrStart{ctx.address, height, false, false};
        if (XmrSettings::save(s, context_.wallet_folder())) from = height;
      } else if (!problem) {
        problem_phrase = Phrase("coins.line.xmrNotEnough");
        problem = app::phrase_message(*problem_phrase).english();
      }
    }
    if (from) {
      records.scan = xmr::ScanState::fresh(*from);
      (void)XmrScan::save(records);
    }
  }

  // A node change waits until nothing is on its way.
  if (records.source != own && !records.payment_on_its_way()) {
    if (records.scan) {
      if (auto from = records.scan->rewind_for_node_change())
        context_.app_log().push(fmt::format("The Monero node changed: XMR is checked again from block {}", *from));
    }
    records.source = own;
    (void)XmrScan::save(records);
  }

  std::optional<std::uint64_t> tip;
  if (records.scan && keys) {
    const Clock::TimePoint began = context_.clock().now();
    // Asked before the first pass so that progress can be shown against a tip while the scan is
    // still far behind.
    tip = agreed_tip_height(nodes);
    // Ends when the coin is closed, a pass fails, the tip is reached or the time is used up. The
    // time is looked at last, so each tick makes at least one pass unless the coin was closed
    // before it.
    for (unsigned passes = 1; generation_.load() == generation; ++passes) {
      auto pass = xmr::scan::scan_blocks(*records.scan, *keys, nodes, &scanner_);
      if (!pass) {
        if (!problem) {
          problem_phrase = xmr_scan_problem_phrase(pass.error());
          problem = app::phrase_message(*problem_phrase).english();
        }
        // Kept apart from the problem's words, because allow_heavy_block() needs the height.
        if (pass.error().kind == xmr::XmrScanError::Kind::HeavyBlock) heavy = pass.error().height;
        break;
      }
      if (pass->kind == xmr::scan::ScanProgress::Kind::UpToDate) {
        tip = pass->tip;
        break;
      }
      {
        MutexLock lock(state_mu_);
        if (state_ && generation_.load() == generation && state_->address == ctx.address) {
          state_->scan = *records.scan;
          if (tip) state_->tip = tip;
        }
      }
      // Saved every tenth pass, so a stop in the middle of a long scan loses at most the passes
      // since then.
      if (passes % 10 == 0) {
        records.reattach_carried();
        (void)XmrScan::save(records);
      }
      if (context_.clock().now() - began >= std::chrono::seconds(kScanSeconds)) break;
    }
    records.reattach_carried();
  }

  if (two_minute_check && records.scan) {
    xmr::ScanState& scan = *records.scan;
    const std::optional<std::uint64_t> scanned = scan.last_scanned_height();
    std::vector<XmrOutgoing> kept;
    for (auto& out : records.sent) {
      // Filled in once, from the first check that knows a scanned height; later checks leave it
      // alone.
      if (!out.signed_tip) out.signed_tip = scanned;
      // `named` says an output still points to this payment, `keep` that it has to be followed
      // further. Without both, its bytes are dropped.
      bool keep = false;
      bool named = false;
      for (const auto& o : scan.outputs) {
        if (o.spent && o.spent->tx == out.hash) {
          named = true;
          // Kept until ten blocks hold it, its own included: spent in block 1,000, it stays while
          // the scan is at 1,008 or lower and goes at 1,009.
          if (!scanned || *scanned + 1 < o.spent->height + 10) keep = true;
        }
      }
      const auto pending = std::find_if(scan.outputs.begin(), scan.outputs.end(), [&](const xmr::Owned& o) {
        return !o.spent && o.pending && o.pending->tx == out.hash;
      });
      if (pending != scan.outputs.end()) {
        // No block has it yet, so the signed bytes are sent to the nodes again at each check. The
        // answer is ignored; giving up depends on the age and on missing_on_nodes.
        named = true;
        (void)xmr::send::submit_payment(nodes, out.bytes);
        const std::uint64_t t = now();
        // The first comparison guards the unsigned subtraction: with a clock set to before the
        // signing, the payment counts as young.
        const bool old = t >= out.signed_at && t - out.signed_at >= kGiveUpSeconds;
        if (old && xmr::send::missing_on_nodes(nodes, out.hash, scanned.has_value(), scanned.value_or(0))) {
          xmr::send::give_up_pending(scan, out.hash);
          context_.app_log().push(
              "An XMR payment no Monero node had was given up; its money counts again, and your next XMR "
              "payment cancels it");
          // Leaves the payment out of `kept`, so it isn't sent again now that its money counts as
          // free.
          continue;
        }
        keep = true;
      }
      if (named && keep) kept.push_back(std::move(out));
    }
    records.sent = std::move(kept);

    // Payments a reorganisation took out of the chain.
    std::vector<xmr::PendingMark> marks;
    // Looks for outputs still marked pending by a payment whose bytes are no longer kept. A
    // payment that used several outputs gets one mark.
    for (const auto& o : scan.outputs) {
      if (o.spent || !o.pending) continue;
      const auto& h = o.pending->tx;
      if (std::any_of(records.sent.begin(), records.sent.end(), [&](const XmrOutgoing& s) { return s.hash == h; }))
        continue;
      if (std::none_of(marks.begin(), marks.end(), [&](const xmr::PendingMark& m) { return m.tx == h; }))
        marks.push_back(*o.pending);
    }
    // Orphans seen before keep the height of their first sighting, those no longer pending are
    // dropped, and new ones are entered at the height scanned now.
    std::vector<XmrOrphanSeen> orphans;
    for (const auto& seen : records.orphans)
      if (std::any_of(marks.begin(), marks.end(), [&](const xmr::PendingMark& m) { return m.tx == seen.hash; }))
        orphans.push_back(seen);
    if (scanned) {
      for (const auto& m : marks)
        if (std::none_of(orphans.begin(), orphans.end(), [&](const XmrOrphanSeen& s) { return s.hash == m.tx; }))
          orphans.push_back({m.tx, *scanned});
    }
    for (const auto& m : marks) {
      const std::uint64_t t = now();
      // Measured from the mark's own time. A clock behind that time means waiting, not a huge age.
      if (t < m.time || t - m.time < kGiveUpSeconds) continue;
      if (!xmr::send::missing_on_nodes(nodes, m.tx, scanned.has_value(), scanned.value_or(0))) continue;
      xmr::send::give_up_pending(scan, m.tx);
      // No output names it any more, so it is no orphan either.
      std::erase_if(orphans, [&](const XmrOrphanSeen& o) { return o.hash == m.tx; });
      context_.app_log().push("An XMR payment taken out of the chain never came back; its money counts again");
    }
    records.orphans = std::move(orphans);
  }

  (void)XmrScan::save(records);
  // Copied here because the records themselves are moved into the cache before state_ is written.
  std::optional<xmr::ScanState> scan_copy = records.scan;
  std::vector<XmrSentRecord> sends_copy = records.sends;
  // On its way: a payment kept for its resends whose coins no block has
  // spent yet. One in a block stays kept until it is ten blocks deep, but
  // is no longer waiting.
  const auto waiting = static_cast<std::uint64_t>(
      std::count_if(records.sent.begin(), records.sent.end(), [&](const XmrOutgoing& out) {
        // Without a scan there is no sign of spending, so every kept payment counts as waiting.
        return !records.scan || std::none_of(records.scan->outputs.begin(),
                                             records.scan->outputs.end(), [&](const xmr::Owned& o) {
                                               return o.spent && o.spent->tx == out.hash;
                                             });
      }));
  put_back(std::move(records), ctx);

  MutexLock lock(state_mu_);
  // A close or reopening during the scan makes these results stale, and then nothing is written.
  // Otherwise a tick without trouble clears the earlier problem, while a tip that couldn't be
  // learned leaves the old one standing.
  if (state_ && generation_.load() == generation && state_->address == ctx.address) {
    state_->scan = std::move(scan_copy);
    state_->sends = std::move(sends_copy);
    state_->waiting = waiting;
    state_->problem = std::move(problem);
    state_->problem_phrase = std::move(problem_phrase);
    state_->heavy_block = heavy;
    if (tip) state_->tip = tip;
  }
}

// ---- Steering ----

MessageOr<XmrSettingsView> Monero::set_scan_from(std::uint64_t height) {
  SOLVENBY_TRY(availability());
  if (height > xmr_start_upper_bound(now()))
    return fail(contract::Message::of("refusals.xmrBlockNotReached",
                                      {contract::count_part(height)}));
  const XmrScanContext ctx = SOLVENBY_TRY(scan_context());
  std::optional<xmr::ScanState> fresh_scan;
  {
    MutexLock cache_lock(cache_mu_);
    XmrStore old = take_records(ctx, nullptr);
    // Refused while a payment is on its way, because the new records don't take over the payments
    // kept for resending.
    if (old.payment_on_its_way()) {
      put_back(std::move(old), ctx);
      return fail(contract::Message(kOnItsWay));
    }
    // Only the scan starts anew: the records of sends, the orphans and the node source belong to
    // the wallet and move across.
    XmrStore next = XmrStore::fresh(old.address, old.sealing);
    next.sends = old.sends;
    next.orphans = old.orphans;
    next.source = old.source;
    next.carried = old.carried;
    xmr::ScanState scan = xmr::ScanState::fresh(height);
    if (old.scan) {
      for (const auto& o : old.scan->outputs) {
        // A fresh scan knows no outputs, so the rings and given-up marks of unspent ones are
        // carried along for tick() to reattach once the outputs are found again. Spent outputs and
        // those with neither have nothing to carry.
        if (o.spent || (!o.ring && o.given_up.empty())) continue;
        next.carried.push_back({o.key, o.ring.value_or(Bytes{}), o.ring_tip, o.ring_tries, o.given_up});
      }
      for (const auto& k : old.scan->kept_marks) next.carried.push_back({k.key, {}, 0, 0, k.marks});
      scan.issued = old.scan->issued;
    }
    next.scan = std::move(scan);
    // Nothing has changed so far but local copies, so after a failed save the old records go back
    // and the old scan goes on.
    if (auto saved = XmrScan::save(next); !saved) {
      put_back(std::move(old), ctx);
      return fail(std::move(saved).error());
    }
    fresh_scan = next.scan;
    put_back(std::move(next), ctx);
  }
  XmrSettings s = XmrSettings::load(context_.wallet_folder());
  // Marked so that it isn't an automatic start: receive() waits for this scan to catch up before
  // giving an address.
  s.start = XmrStart{ctx.address, height, true, false};
  SOLVENBY_TRY(XmrSettings::save(s, context_.wallet_folder()));
  {
    MutexLock lock(state_mu_);
    // The old problem and heavy block came from the scan just replaced. The next tick reports them
    // again if they still hold.
    if (state_) {
      state_->scan = std::move(fresh_scan);
      state_->problem.reset();
      state_->problem_phrase.reset();
      state_->heavy_block.reset();
    }
  }
  context_.app_log().push(fmt::format("XMR scanning starts again from block {}", height));
  return settings_view(s);
}

MessageOr<XmrSettingsView> Monero::set_scan_from_date(std::uint64_t time) {
  if (context_.on_main_network())
    return fail(contract::Message::of("refusals.xmrTestNetworkOnly"));
  const std::uint64_t date = xmr_date_height(time);
  // Time 0 asks for the whole chain. Any other date starts kXmrWeek blocks early, as the calendar
  // is only an estimate, and stops at 0 when there aren't that many blocks below.
  std::uint64_t height = time == 0 ? 0 : (date > kXmrWeek ? date - kXmrWeek : 0);
  // A date is a height by the public chain's calendar; a chain that is
  // shorter (a local test chain, or nodes behind) is looked through from
  // below its tip, never from past its end.
  xmr::MoneroNodeSet nodes;
  std::optional<std::uint64_t> tip;
  {
    MutexLock lock(state_mu_);
    if (state_) {
      nodes = state_->nodes;
      tip = state_->tip;
    }
  }
  // A fresh answer goes before the tip kept in state_. With neither, the calendar's height stands,
  // and set_scan_from() still checks it against its upper bound.
  if (auto agreed = agreed_tip_height(nodes)) tip = agreed;
  if (tip) height = xmr::scan::rescan_start(height, *tip);
  return set_scan_from(height);
}

MessageOr<void> Monero::allow_heavy_block() {
  std::uint64_t height = 0;
  {
    MutexLock lock(state_mu_);
    if (!state_ || !state_->heavy_block) return fail(contract::Message(kNoHeavyBlock));
    height = *state_->heavy_block;
  }
  const XmrScanContext ctx = SOLVENBY_TRY(scan_context());
  MessageOr<void> saved;
  {
    MutexLock cache_lock(cache_mu_);
    XmrStore records = take_records(ctx, nullptr);
    if (!records.scan) {
      put_back(std::move(records), ctx);
      return fail(contract::Message(kOpensWhenUnlocked));
    }
    // Allows this one height; another heavy block further on stops the scan again and needs its
    // own consent.
    records.scan->allow_heavy = height;
    saved = XmrScan::save(records);
    put_back(std::move(records), ctx);
  }
  if (!saved) return fail(std::move(saved).error());
  MutexLock lock(state_mu_);
  if (state_) {
    state_->heavy_block.reset();
    state_->problem.reset();
    state_->problem_phrase.reset();
  }
  return {};
}

// ---- Views ----

XmrStatus Monero::status() {
  XmrStatus st;
  const bool test_network = !context_.on_main_network();
  const bool local = test_network && local_node().has_value();
  st.network = !test_network ? "mainnet" : local ? "regtest" : "stagenet";
  if (auto price = this->price()) {
    const auto micro = static_cast<std::uint64_t>(price->micro_usd);
    // Cents are cut off, not rounded: 1,234,567 millionths give "1.23", and {:02} keeps the zero
    // in "1.05".
    st.price_usd = fmt::format("{}.{:02}", micro / 1'000'000, (micro % 1'000'000) / 10'000);
    const std::uint64_t t = now();
    // Fresh up to and including an hour. A price dated after the clock counts as new instead of
    // wrapping to a huge age.
    st.price_fresh = (t > price->time ? t - price->time : 0) <= 3'600;
  }
  const XmrSettings settings = XmrSettings::load(context_.wallet_folder());
  st.available = test_network;
  if (!availability()) {
    st.sync_words = app::phrase_message(st.sync_phrase).english();
    return st;
  }
  st.enabled = true;
  // Held to the end, because `s` below refers into state_.
  MutexLock lock(state_mu_);
  if (!state_) {
    st.sync_phrase = Phrase("coins.line.opensWhenUnlocked", {PhraseValue::of_text("XMR")});
    st.sync_words = app::phrase_message(st.sync_phrase).english();
    return st;
  }
  const XmrState& s = *state_;
  st.running = true;
  st.tip = s.tip;
  st.heavy_block = s.heavy_block;
  st.waiting = s.waiting;
  const XmrStart* start = settings.start_of(s.address);
  if (s.scan) {
    const auto b = s.scan->balances();
    // Amounts are kept in the smallest unit, of which one XMR has 10^12; hence the 12 decimal
    // places.
    st.spendable = amount::format_units(b.spendable, 12);
    st.locked = amount::format_units(b.locked, 12);
    st.change_on_its_way = amount::format_units(xmr_pay::change_on_its_way(*s.scan, s.sends), 12);
    st.scanned_to = s.scan->last_scanned_height();
    st.scan_from = s.scan->start;
    // True when an unspent output has had ring tries but still has no ring.
    st.ring_retry = std::any_of(s.scan->outputs.begin(), s.scan->outputs.end(), [](const xmr::Owned& o) {
      return !o.spent && !o.ring && o.ring_tries > 0;
    });
  } else if (start) {
    st.scan_from = start->height;
  }
  // The order decides what is shown. A heavy block comes first because tick() sets a problem along
  // with it, and trouble hides progress, since a scan that has stopped would otherwise look as if
  // it were moving.
  if (s.heavy_block) {
    st.sync = "heavy";
    st.sync_phrase = Phrase("coins.line.xmrHeavy", {PhraseValue::of_count(*s.heavy_block)});
  } else if (s.problem) {
    st.sync = "problem";
    st.sync_phrase = s.problem_phrase.value_or(Phrase("coins.line.xmrProblem", {PhraseValue::of_text(*s.problem)}));
  } else if (!s.scan && s.restored && !start) {
    st.sync = "needs_start";
    st.sync_phrase = Phrase("coins.line.xmrTellStart");
  } else if (!s.scan) {
    st.sync = "starting";
    st.sync_phrase = Phrase("coins.line.xmrAsking");
  } else if (st.scanned_to && s.tip && *st.scanned_to < *s.tip) {
    st.sync = "scanning";
    st.sync_phrase = scan_progress_phrase(*st.scanned_to, *s.tip);
  } else if (st.scanned_to && s.tip) {
    st.sync = "ok";
    st.sync_phrase = Phrase(local ? "coins.line.xmrUpToDateLocal" : "coins.line.xmrUpToDateTwo");
  } else {
    st.sync = "scanning";
    st.sync_phrase = Phrase("coins.line.xmrLooking");
  }
  // The status line for the logs, in the catalog's English.
  st.sync_words = app::phrase_message(st.sync_phrase).english();
  return st;
}

MessageOr<ReceiveAddress> Monero::receive() {
  SOLVENBY_TRY(receiving_allowed());
  auto context = scan_context();
  if (!context) return fail(std::move(context).error());
  const XmrScanContext ctx = std::move(*context);
  bool restored = false;
  std::optional<std::uint64_t> tip;
  {
    MutexLock lock(state_mu_);
    if (!state_) return fail(contract::Message(kOpensWhenUnlocked));
    restored = state_->restored;
    tip = state_->tip;
  }
  const XmrSettings settings = XmrSettings::load(context_.wallet_folder());
  const XmrStart* start = settings.start_of(ctx.address);
  // True for a new wallet whose start tick() chose itself and whose records weren't found damaged.
  // It may have an address while the scan is still behind; in all other cases the scan must have
  // caught up.
  const bool automatic = !restored && start && !start->chosen && !start->reset;

  MessageOr<std::string> address = fail(contract::Message());
  std::optional<xmr::ScanState> copy;
  {
    MutexLock cache_lock(cache_mu_);
    XmrStore records = take_records(ctx, nullptr);
    if (!records.scan) {
      put_back(std::move(records), ctx);
      return fail(contract::Message(kStillStarting));
    }
    if (automatic || records.scan->caught_up) {
      // The address is made from the live scan, so a copy is kept to return to. An address is
      // handed out only once its record is saved; after a failure the cache again matches what it
      // was before.
      const xmr::ScanState kept = *records.scan;
      address = session_.with_open([&](Wallet& w) -> MessageOr<std::string> {
        auto a = wallet::xmr_receive_address(w, *records.scan);
        if (!a) return fail(wallet_error_message(a.error()));
        return std::move(*a);
      });
      if (address) {
        if (auto saved = XmrScan::save(records); !saved) {
          records.scan = kept;
          address = fail(std::move(saved).error());
        }
      } else {
        records.scan = kept;
      }
    } else {
      const auto scanned = records.scan->last_scanned_height();
      address = fail(scanned && tip
                         ? contract::Message::of("refusals.xmrStillLookingAt",
                                                 {contract::count_part(*scanned), contract::count_part(*tip)})
                         : contract::Message(kStillLooking));
    }
    // Taken on success and failure alike, so status() sees the same scan as the cache.
    copy = records.scan;
    put_back(std::move(records), ctx);
  }
  {
    MutexLock lock(state_mu_);
    if (state_) state_->scan = std::move(copy);
  }
  if (!address) return fail(std::move(address).error());
  // Converted before the QR code is drawn, so the code and the text hold the same address.
  std::string shown = own_address_as_local(std::move(*address));
  auto symbol = qr::render(shown);
  if (!symbol) return fail(contract::Message(std::move(symbol).error()));
  return ReceiveAddress{std::move(shown), std::move(*symbol)};
}

// Needs an open coin but no scan, as the address is fixed by the wallet and was copied at opening.
MessageOr<std::string> Monero::primary_address() {
  SOLVENBY_TRY(receiving_allowed());
  std::string address;
  {
    MutexLock lock(state_mu_);
    if (!state_) return fail(contract::Message(kOpensWhenUnlocked));
    address = state_->address;
  }
  return own_address_as_local(std::move(address));
}

}  // namespace solvenby::app
