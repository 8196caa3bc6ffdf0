// Monero in the app core: the rule that says whether it may run, its state
// while open (the nodes it asks, the keys, what the last scan found), the
// scan records of "xmr_scan.json" kept in memory between uses, the xmr
// thread's tick that scans through the nodes and looks after payments on
// their way, the settings commands (switch, own node) and the status and
// receive views.
//
// Monero runs on Monero's stagenet and only on this project's test
// networks. The state is opened after every opening of the wallet and
// after a settings change, and closed when the wallet is locked, Monero is
// turned off or its node changes; every closing raises the generation,
// which ends a running scan and keeps its records and results out.
//
// Thread-safety: any thread may call any operation. Lock order (the core's,
// core/app_core.h): the records cache lock, then the session's wallet lock,
// then the state lock; the node-source lock is taken alone. The records
// cache lock is held while the records are read, changed and saved (the
// tick holds it across its passes, about 20 s at most); the state lock only
// for short copies and updates, never across a node call or a file write.
#pragma once

#include <array>
#include <atomic>
#include <filesystem>
#include <span>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/phrase.h"
#include "app_core/coins/coin_notices.h"
#include "app_core/coins/coin_service.h"
#include "app_core/coins/history_file.h"
#include "app_core/coins/payment_notes.h"
#include "app_core/coins/scheduled_rows.h"
#include "app_core/coins/xmr/xmr_history.h"
#include "app_core/coins/xmr/xmr_settings.h"
#include "app_core/coins/xmr/xmr_store.h"
#include "app_core/context/app_context.h"
#include "app_core/context/approval_gate.h"
#include "app_core/session/wallet_session.h"
#include "app_core/text/rows.h"
#include "common/mutex.h"
#include "common/result.h"
#include "wallet_core/spend/xmr_payments.h"
#include "xmr/monero_keys.h"
#include "xmr/node/monero_node.h"
#include "xmr/scan/block_scan.h"
#include "xmr/scan/scan_state.h"

namespace solvenby {
class Approver;
}  // namespace solvenby

namespace solvenby::app {

class TwinWallets;  // btc_ltc/twin_wallets.h


// The nodes to ask on a Monero network.
using XmrNodeSource = std::function<xmr::MoneroNodeSet(xmr::MoneroNetwork)>;
// The built-in source: a node for each built-in public node of the network
// that can be made, in list order (none can't be made: an empty list).
xmr::MoneroNodeSet public_xmr_nodes(xmr::MoneroNetwork network);

// The open Monero state.
struct XmrState {
  std::optional<std::uint64_t> tip;
  std::optional<std::uint64_t> heavy_block;
  std::optional<std::uint64_t> own_node_from;
  std::optional<xmr::ScanState> scan;
  std::string address;
  HistorySealing seal;
  xmr::MoneroNodeSet nodes;
  std::vector<XmrSentRecord> sends;
  std::optional<std::string> problem;
  std::optional<Phrase> problem_phrase;  // the same as a phrase
  std::optional<std::string> own_node;
  std::optional<PreparedXmrPayment> prepared;
  std::shared_ptr<const xmr::MoneroKeys> keys;  // wiped when the last holder drops it
  std::uint64_t waiting = 0;
  std::uint64_t last_check = 0;
  bool restored = false;
  bool prepared_capped = false;
  std::uint8_t network = 1;
  std::uint8_t prepared_priority = 1;
};

struct XmrScanContext {
  std::string address;
  HistorySealing seal;
  std::uint64_t generation = 0;
};

struct XmrSettingsView {
  bool enabled = false;
  std::optional<XmrStart> start;
  std::optional<std::string> own_node;
  std::optional<std::string> own_node_waiting;
  std::optional<std::uint64_t> own_node_from;
  bool operator==(const XmrSettingsView&) const = default;
};

struct XmrStatus {
  bool available = false;
  bool enabled = false;
  bool running = false;
  std::string spendable = "0";
  std::string locked = "0";
  // The change of the payments on their way that no block holds yet.
  std::string change_on_its_way = "0";
  std::uint64_t waiting = 0;
  std::string sync = "off";
  std::string sync_words;  // for the logs; the page shows sync_phrase
  Phrase sync_phrase{"coins.line.off", {PhraseValue::of_text("XMR")}};
  std::optional<std::uint64_t> scanned_to;
  std::optional<std::uint64_t> tip;
  std::optional<std::uint64_t> scan_from;
  std::optional<std::uint64_t> heavy_block;
  bool ring_retry = false;
  std::optional<std::string> price_usd;
  bool price_fresh = false;
  std::string network;
  bool operator==(const XmrStatus&) const = default;
};

// The fee priority of a payment: Slower, normal, Faster.
enum class XmrPriority : std::uint8_t { low = 0, normal = 1, elevated = 2 };
inline constexpr std::array<std::string_view, 3> kXmrPriorityNames{"low", "normal", "elevated"};
constexpr std::span<const std::string_view> choice_names(XmrPriority) { return kXmrPriorityNames; }

// The most network fee a payment is shown to pay: 0.01 XMR.
inline constexpr std::uint64_t kXmrShownMaxFee = 10'000'000'000;

struct XmrSendPreview {
  std::string address;
  std::string amount;
  std::string max_fee;
  std::string total;
  bool new_recipient = true;
  bool needs_wait = false;
  std::optional<std::string> price_note;
  std::optional<Phrase> price_note_phrase{};  // price_note in the page's words
  std::optional<std::string> warning;
  std::optional<Phrase> warning_phrase{};  // warning in the page's words
  bool fee_capped = false;
  bool operator==(const XmrSendPreview&) const = default;
};

// The Monero keys as shown for another wallet; the key texts are zeroed
// when it is dropped.
struct XmrExportView {
  std::string network;
  std::string address;
  std::optional<std::uint64_t> restore_height;
  std::string view_key;
  std::optional<std::string> words;
  std::optional<std::string> spend_key;
  // Every copy wipes its own key texts.
  ~XmrExportView();
  bool operator==(const XmrExportView&) const = default;
};

struct SavedExport {
  std::string path;
  bool full = false;
  // Nothing was written: the chosen folder looks synced to the cloud, and
  // saving there needs the user's say-so.
  bool cloud_folder = false;
  bool operator==(const SavedExport&) const = default;
};

// What a payment was shown as: two prepared payments are the same payment
// when these are equal.
struct XmrShownPayment {
  std::string recipient;
  std::uint64_t amount = 0;
  std::optional<std::uint64_t> scheduled_id;
  bool operator==(const XmrShownPayment&) const = default;
};

namespace xmr_pay {
// The change of the payments on their way that no block holds yet: for
// each remembered send whose coins are still marked as going with it,
// those coins less its amount and fee (saturating).
std::uint64_t change_on_its_way(const xmr::ScanState& scan, std::span<const XmrSentRecord> sends);
// A refusal of a payment too large for one (`error`, worded as `refused`)
// with when such change comes after it: one sentence with the spendable
// figure when the wallet's error has it, else the refusal nested as it is
// before the change's sentence; `refused` itself without any change.
contract::Message with_change_waiting(contract::Message refused, const WalletError& error, std::uint64_t change);
// The warning for an address that carries a payment ID, as a phrase for the
// dialog to word; none otherwise.
std::optional<Phrase> payment_id_phrase(const xmr::XmrAddress& address);
XmrShownPayment shown_payment(const PreparedXmrPayment& payment);
// The same warning with its phrase for the page.
std::optional<app::PaymentNote> payment_id_note(const xmr::XmrAddress& address);
XmrSendPreview send_preview(const PreparedXmrPayment& payment, const std::optional<app::PaymentNote>& warning);
// The approval of exactly this payment, its payee written as `shown_address`.
ApprovalRequest approval_text(const PreparedXmrPayment& payment, std::string_view shown_address,
                              std::uint8_t priority, bool capped,
                              const std::optional<Phrase>& warning_phrase = std::nullopt);
contract::Message send_error(const xmr::send::XmrSendError& error);
// Whether a component of the path is named like a cloud-synced folder.
bool cloud_folder_check(const std::filesystem::path& path);
// Keeps the newest 20,000, the hash once, at the end.
void remember_send(XmrStore& store, XmrSentRecord record);
inline constexpr std::size_t kMaxSends = 20'000;
}  // namespace xmr_pay

// Stagenet height estimates (blocks every 120 s), the reference time and
// height of the date estimate, and the margins below and above.
inline constexpr std::uint64_t kXmrReferenceTime = 1'793'373'114;
inline constexpr std::uint64_t kXmrReferenceHeight = 2'240'000;
inline constexpr std::uint64_t kXmrWeek = 5'040;
// The automatic start's estimate of the current height, a week below.
std::uint64_t xmr_clock_start_estimate(std::uint64_t now);
// The height of a date: the reference height moved by the time's distance.
std::uint64_t xmr_date_height(std::uint64_t time);
// The highest height a chosen start may have: a week past the estimate.
std::uint64_t xmr_start_upper_bound(std::uint64_t now);

// "1,234,567".
std::string format_grouped(std::uint64_t n);
std::string scan_progress_text(std::uint64_t scanned, std::uint64_t tip);
Phrase scan_progress_phrase(std::uint64_t scanned, std::uint64_t tip);
// The status sentence of a scan error, as its phrase.
Phrase xmr_scan_problem_phrase(const xmr::XmrScanError& error);
// The highest height two operators reached (the own node alone: its
// height); none with too few answers or an own node beside others.
std::optional<std::uint64_t> agreed_tip_height(const xmr::MoneroNodeSet& nodes);

class Monero final : public CoinService {
 public:
  // `twins`: the Bitcoin and Litecoin wallets, whose histories a payment
  // lists for the dollar limits.
  Monero(AppContext& context, WalletSession& session, TwinWallets& twins, RecordCoinNotices record_notices,
         XmrNodeSource source);
  ~Monero() override;

  // ---- Availability (coin_service.h: the setting is "xmr.json"), opening, closing ----
  const Profile& profile() const override;
  void open(std::optional<Clock::TimePoint> created = std::nullopt) override
      EXCLUDES(cache_mu_, state_mu_, source_mu_);
  // A prepared payment never sent gives its hold under the dollar limits
  // back; the wallet must still be open (the lock calls it before closing).
  void give_back_prepared() EXCLUDES(state_mu_);
  void close() override EXCLUDES(cache_mu_, state_mu_);
  bool is_open() const override EXCLUDES(state_mu_);
  std::uint64_t generation() const { return generation_.load(); }

  // ---- Settings ----
  XmrSettingsView settings() EXCLUDES(state_mu_);
  XmrSettingsView settings_view(const XmrSettings& settings);
  MessageOr<XmrSettingsView> set_enabled(bool enabled) EXCLUDES(cache_mu_, state_mu_);
  MessageOr<XmrSettingsView> set_own_node(std::optional<std::string_view> url,
                                                    std::optional<std::string_view> password)
      EXCLUDES(cache_mu_, state_mu_);
  XmrOwnNode node_settings();
  MessageOr<XmrScanContext> scan_context() const EXCLUDES(state_mu_);

  // ---- The xmr thread's step ----
  void tick() EXCLUDES(cache_mu_, state_mu_);

  // ---- Steering the scan ----
  MessageOr<XmrSettingsView> set_scan_from(std::uint64_t height) EXCLUDES(cache_mu_, state_mu_);
  MessageOr<XmrSettingsView> set_scan_from_date(std::uint64_t time)
      EXCLUDES(cache_mu_, state_mu_);
  MessageOr<void> allow_heavy_block() EXCLUDES(cache_mu_, state_mu_);

  // ---- A local regtest node ----
  // On the regression-test network, the local monerod that the
  // SOLVENBY_XMR_RPC variable names (an address as for the own node) is the
  // one node, counted at once with that chain's own block 0; none elsewhere
  // or without the variable.
  std::optional<std::string> local_node() const;
  // A regtest address (written with the main network's bytes) as the same
  // address in the wallet's own form while a local node is used; any other
  // text as it is.
  std::string local_address_as_own(std::string_view text) const;
  // The wallet's address in the local node's form while one is used.
  std::string own_address_as_local(std::string text) const;

  // ---- Views ----
  XmrStatus status() EXCLUDES(state_mu_, price_mu_);
  MessageOr<ReceiveAddress> receive() override EXCLUDES(cache_mu_, state_mu_);
  MessageOr<std::string> primary_address() EXCLUDES(state_mu_);

  // ---- Prices ----
  // The XMR price, which outlives the state; its lock is taken alone.
  std::optional<CoinPrice> price() const override EXCLUDES(price_mu_);
  void set_price(CoinPrice price) override EXCLUDES(price_mu_);

  // ---- Payments ----
  // Checks the payment, holds it under the spending-safety rules and shows
  // it; a large payment to a new address is shown as having to wait, and
  // nothing is held. Any payment held before is given back first.
  MessageOr<XmrSendPreview> prepare_send(std::string_view address, std::string_view amount,
                                                   XmrPriority priority) EXCLUDES(state_mu_);
  // Gives the held payment back. Never fails.
  void cancel_send() EXCLUDES(state_mu_);
  MessageOr<CoinScheduledSendView> schedule_send(std::string_view address, std::string_view amount)
      EXCLUDES(state_mu_);
  MessageOr<std::vector<CoinScheduledSendView>> scheduled();
  MessageOr<XmrSendPreview> prepare_scheduled_send(std::uint64_t id) EXCLUDES(state_mu_);
  // Asks the user, then builds, signs and saves the payment in the records
  // before any node sees it, and hands it to each node once; its id.
  MessageOr<std::string> confirm_send(Approver& approver) EXCLUDES(cache_mu_, state_mu_);
  // How many outputs may choose their decoys again.
  MessageOr<std::uint64_t> allow_ring_retry() EXCLUDES(cache_mu_, state_mu_);
  MessageOr<std::vector<XmrHistoryItem>> history(std::uint32_t limit) EXCLUDES(state_mu_);

  // ---- Exports ----
  MessageOr<XmrExportView> export_view(std::string_view password, bool full) EXCLUDES(state_mu_);
  MessageOr<SavedExport> save_export(std::string_view password, bool full, std::string_view file_password,
                                               const std::filesystem::path& path, bool allow_cloud)
      EXCLUDES(state_mu_);

  // ---- Wiring and tests ----
  void set_node_source(XmrNodeSource source) EXCLUDES(source_mu_);
  // Payments the nodes took whose record in the wallet couldn't be written
  // (the wallet locked meanwhile, or its file not writable): kept while
  // Monero is closed, since they belong to the wallet, and written by the
  // tick.
  void keep_unrecorded(PreparedXmrPayment payment) EXCLUDES(state_mu_);
  std::size_t unrecorded_count() const EXCLUDES(state_mu_);
  // Runs f(XmrState*) under the state lock (null while closed).
  template <class F>
  auto with_state(F&& f) EXCLUDES(state_mu_) {
    MutexLock lock(state_mu_);
    return f(state_ ? &*state_ : nullptr);
  }

 private:
  // The records cache lock: first of the Monero locks, before the wallet's.
  Mutex cache_mu_ ACQUIRED_BEFORE(WalletSession::wallet_mu_);
  bool switched_on() const override;
  // The records for the context: the cached ones of its address, else
  // loaded; `damaged` tells whether loading lost stored records.
  XmrStore take_records(const XmrScanContext& ctx, bool* damaged) REQUIRES(cache_mu_);
  // Puts them back unless Monero was closed since the context was taken.
  void put_back(XmrStore store, const XmrScanContext& ctx) REQUIRES(cache_mu_);
  xmr::MoneroNodeSet node_list(const std::optional<std::string>& own) EXCLUDES(source_mu_);
  // The export's contents after the password check.
  MessageOr<xmr::XmrExport> export_contents(std::string_view password, bool full) EXCLUDES(state_mu_);
  // The signing step of a confirmation, with the records held.
  struct Sent;
  MessageOr<Sent> confirm_worker(XmrStore& records, const xmr::MoneroNodeSet& nodes,
                                           const XmrShownPayment& shown, std::uint8_t priority, bool capped)
      REQUIRES(cache_mu_) EXCLUDES(state_mu_);
  // Whether the nodes' fee rate for `priority` (0 low, 1 normal, 2
  // elevated) is above the most the wallet pays; asks the nodes, with no
  // lock held while they answer.
  bool fee_capped_now(std::uint8_t priority) const EXCLUDES(state_mu_);
  std::uint64_t now() const;
  // Writes the wallet's record of each payment in `unrecorded_`; those that
  // still fail stay for the next tick.
  void retry_unrecorded() EXCLUDES(state_mu_);

  AppContext& context_;
  WalletSession& session_;
  TwinWallets& twins_;
  RecordCoinNotices record_notices_;
  std::optional<XmrStore> cache_ GUARDED_BY(cache_mu_);
  mutable Mutex state_mu_ ACQUIRED_AFTER(WalletSession::wallet_mu_);
  std::optional<XmrState> state_ GUARDED_BY(state_mu_);
  std::vector<PreparedXmrPayment> unrecorded_ GUARDED_BY(state_mu_);
  mutable Mutex source_mu_;
  XmrNodeSource source_ GUARDED_BY(source_mu_);
  std::atomic<std::uint64_t> generation_{0};
  xmr::scan::ScannerCache scanner_ GUARDED_BY(cache_mu_);
  mutable Mutex price_mu_;
  std::optional<CoinPrice> price_ GUARDED_BY(price_mu_);
};

}  // namespace solvenby::app
