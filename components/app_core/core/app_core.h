// AppCore: the one object that holds the running wallet together: the
// chain source (the built-in full node or the light client, through the
// app ports), the wallet folder, the open wallet and its session, the
// approval gate, the activity log, the machine monitor, the outside
// services and the slots of the features still to come.
//
// The shell builds exactly one, after the node or the light client runs,
// with open_full_node or open_light, and shares it (std::shared_ptr) with
// the command layer and the loops until the program exits. Construction
// starts no thread, does no I/O of its own and never fails; the worker
// loops and try-again threads it starts later are its own, and stop() (or
// the destructor) wakes and joins them. A fresh
// AppCore is locked: every function that needs the open wallet answers
// kWalletLocked.
//
// Thread-safety: any thread may call any operation at any time. The fixed
// fields (mode, chain ports, network, wallet folder, KDF, monitor,
// services, clocks) never change and are read without a lock; counters
// and flags are atomics; everything else sits behind its own lock. Lock
// order: the lifecycle lock, then the wallet lock, then at most one coin,
// chat or feature lock, then the leaf locks of the approval gate and the
// activity log. No code takes the wallet lock while holding a coin, chat
// or feature lock, and none takes the lifecycle lock while holding any
// other. No lock is held across the approver, a network request or a
// file dialog. The locks are std::mutex underneath, which has no
// poisoning: an exception unwinding out of a holder releases the lock,
// and the next holder finds the value as it was left.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "app_core/activity/activity.h"
#include "app_core/core/app_log.h"
#include "app_core/core/approval_gate.h"
#include "app_core/status/chain_summary.h"
#include "app_core/core/core_types.h"
#include "app_core/core/engine_slot.h"
#include "app_core/core/feature_slots.h"
#include "app_core/core/helper_records.h"
#include "app_core/core/inheritance_records.h"
#include "app_core/core/mining_control.h"
#include "app_core/status/network_stats.h"
#include "app_core/core/notices.h"
#include "app_core/core/open_wallet.h"
#include "app_core/core/outside_services.h"
#include "app_core/core/pool_endpoints.h"
#include "app_core/core/pool_links.h"
#include "app_core/core/pool_stats.h"
#include "app_core/core/price_feed.h"
#include "app_core/core/address_records.h"
#include "app_core/core/announcements.h"
#include "app_core/core/send_records.h"
#include "app_core/status/status.h"
#include "app_core/status/status_entries.h"
#include "app_core/status/status_views.h"
#include "app_core/core/sync_records.h"
#include "app_core/core/updates.h"
#include "app_core/explorer/history_tallies.h"
#include "app_core/settings/connection_settings.h"
#include "app_core/settings/preferences.h"
#include "app_core/text/small_checks.h"
#include "app_core/text/history_csv.h"
#include "app_core/text/rows.h"
#include "app_ports/chain_ports.h"
#include "common/bytes.h"
#include "common/clock.h"
#include "common/mutex.h"
#include "common/result.h"
#include "common/stop_signal.h"
#include "consensus/crypto/bls.h"
#include "consensus/rules/network_params.h"
#include "http/http_client.h"
#include "miner/guards/machine_monitor.h"
#include "wallet_core/vault/keystore.h"

namespace solvenby {

class AppCore {
  struct Tag {};

 public:
  static constexpr std::int32_t kUtcOffsetUnset = INT32_MIN;
  static constexpr std::int32_t kUtcOffsetLimit = 840;  // minutes either side of UTC

  // Full-node mode over the running node: the ports over it (node/api
  // node_ports.h), the network of its parameters, the machine's hardware
  // probe as the monitor.
  static std::shared_ptr<AppCore> open_full_node(std::shared_ptr<Node> node,
                                                 std::filesystem::path wallet_folder,
                                                 const KdfParams& kdf, OutsideServices services,
                                                 AppClocks clocks);
  // Light mode over the light client (light/source light_ports.h) of the
  // network `params` (static, as NetworkParams::of gives it). The monitor is
  // the hardware probe too, so pool mining keeps its guards.
  static std::shared_ptr<AppCore> open_light(std::shared_ptr<LightClient> client,
                                             const NetworkParams& params,
                                             std::filesystem::path wallet_folder,
                                             const KdfParams& kdf, OutsideServices services,
                                             AppClocks clocks);
  // Any chain source and monitor (tests hand doubles). `parts.params`,
  // both clocks and the monitor must be set; the ports' status, control,
  // console, tip signal and mining doors too.
  static std::shared_ptr<AppCore> create(AppCoreParts parts);

  AppCore(Tag, AppCoreParts parts);
  AppCore(const AppCore&) = delete;
  AppCore& operator=(const AppCore&) = delete;

  // ---- Fixed at construction, read without a lock ----
  AppMode mode() const { return mode_; }
  // The chain source's doors; votes is null in light mode.
  const ports::ChainPorts& chain() const { return chain_.ports; }
  const NetworkParams& params() const { return *params_; }
  // The network byte: 0 main, 1 test, 2 regression test. Functions that
  // refuse on the main network compare it with 0 (on_main_network).
  std::uint8_t network() const { return network_; }
  bool on_main_network() const { return network_ == 0; }
  const std::filesystem::path& wallet_folder() const { return wallet_folder_; }
  // The per-network data folder (app::data_folder_of the wallet folder);
  // "connection.json" lies here.
  std::filesystem::path data_folder() const { return app::data_folder_of(wallet_folder_); }
  const KdfParams& kdf() const { return kdf_; }
  guards::MachineMonitor& machine_monitor() const { return *machine_monitor_; }
  const OutsideServices& services() const { return services_; }
  const Clock& clock() const { return *clock_; }
  const WallClock& wall_clock() const { return *wall_; }

  // ---- Leaf parts with their own locks ----
  // The one gate in front of the user's confirmation dialog (base pause
  // 5 seconds); its decline count and pause outlive locking the wallet.
  // ---- The services: each area's operations, reached through its handle ----
  AppCore& session() { return *this; }
  const AppCore& session() const { return *this; }
  AppCore& addresses() { return *this; }
  const AppCore& addresses() const { return *this; }
  app::Activity& activity() { return *activity_; }
  const app::Activity& activity() const { return *activity_; }
  AppCore& sends() { return *this; }
  const AppCore& sends() const { return *this; }
  AppCore& inheritance() { return *this; }
  const AppCore& inheritance() const { return *this; }
  AppCore& staking() { return *this; }
  const AppCore& staking() const { return *this; }
  AppCore& mining() { return *this; }
  const AppCore& mining() const { return *this; }
  app::Status& status() { return *status_; }
  const app::Status& status() const { return *status_; }
  AppCore& chain_sync() { return *this; }
  const AppCore& chain_sync() const { return *this; }
  AppCore& updates() { return *this; }
  const AppCore& updates() const { return *this; }
  AppCore& prices() { return *this; }
  const AppCore& prices() const { return *this; }
  AppCore& settings() { return *this; }
  const AppCore& settings() const { return *this; }

  ApprovalGate& approval() { return approval_; }
  // The activity log.
  AppLog& app_log() { return app_log_; }

  // ---- The open wallet ----
  // Runs `f(OpenWallet&)` under the wallet lock and gives its result, or
  // fails with kWalletLocked (f not called) while no wallet is open. A
  // result of f that is already a Result<T, std::string> is given as it
  // is; any other (void included) is wrapped. f must not take the
  // lifecycle or wallet lock, nor wait on the user or the network.
  template <class F>
  auto with_wallet(F&& f) EXCLUDES(wallet_mu_);
  // Whether a wallet is open now (it may be locked a moment later).
  bool wallet_open() const EXCLUDES(wallet_mu_);

  // ---- Wallet lifecycle ----
  // Create, restore, unlock, lock and change of password each hold the
  // lifecycle lock for their whole run, so they never overlap one another,
  // and take the wallet lock only to install or drop the OpenWallet. Every
  // failure is one sentence and leaves the state as it was. Opening a
  // wallet (create, restore, unlock) checks its files against this
  // computer's record (notices of what was found), then installs a fresh
  // OpenWallet in place of any still open, raises session_generation and
  // logs the operation's line. Passwords are the caller's to wipe.
  //
  // A new wallet with fresh recovery words: its 12 words, kept in the
  // OpenWallet until the backup is confirmed. "New wallet created".
  Result<std::vector<std::string>, std::string> create_wallet(std::string_view password)
      EXCLUDES(lifecycle_mu_, wallet_mu_);
  // The wallet of typed recovery words (counted as backed up): the phrase
  // parser's sentence for words that are not a phrase, nothing touched.
  // The parsed phrase is wiped. "Wallet restored from its recovery words".
  Result<void, std::string> restore_wallet(std::string_view password, std::string_view phrase)
      EXCLUDES(lifecycle_mu_, wallet_mu_);
  // Opens the folder's wallet with its password ("Wallet opened"). Saved
  // plain history ("btc.db", "ltc.db", "sol_history.json",
  // "eth_history.json", "xmr_scan.json") is sealed first: a damaged file is
  // set aside, one that cannot be sealed now (another program holds it) is
  // tried again at the next unlock, each reported by a notice and log
  // lines, never as a failure; only once everything is sealed is the
  // password proven to the keystore and the rollback record told.
  Result<void, std::string> unlock(std::string_view password) EXCLUDES(lifecycle_mu_, wallet_mu_);
  // Closes the wallet: stops the helper node this computer runs, drops the
  // OpenWallet (its database closes, the kept phrase is wiped), empties the
  // notices, the activity log and the coin, chat and swap slots. Never
  // fails; locking a locked wallet does the same again.
  void lock_wallet() EXCLUDES(lifecycle_mu_, wallet_mu_);
  // Re-keys "wallet.json" under the new password (replaced atomically):
  // kWalletLocked while locked (the file untouched), kWrongPassword,
  // kKeystoreNotReplaced, or the keystore's own sentence. On success
  // "Password changed" and a security notice.
  Result<void, std::string> change_password(std::string_view current, std::string_view next)
      EXCLUDES(lifecycle_mu_, wallet_mu_);

  // The per-install store of the rollback record (app::pin_store_for over
  // the wallet folder), built on first use and kept; a second caller waits
  // for the first. Building it may wait on the keychain's bound.
  std::shared_ptr<PinStore> pin_store() EXCLUDES(pin_mu_);

  // ---- Notices and the activity log ----
  // Records the notices in order with the next ids, the wall clock's time
  // and read false, keeps the newest kMaxNotices, and gives the recorded
  // ones (for the caller to show).
  std::vector<Notice> record_notices(std::vector<NewNotice> notices) EXCLUDES(notices_mu_);
  // The kept notices, newest first; works while locked.
  std::vector<Notice> notices() const EXCLUDES(notices_mu_);
  // The activity log, oldest first, or kWalletLocked.
  Result<std::vector<LogLine>, std::string> logs() const EXCLUDES(wallet_mu_);
  // The sync loop's step that turns the open wallet's history and safety
  // state into payment, reward and safety notices: each new incoming
  // payment or reward once per session (an unconfirmed payment as "Payment
  // on its way", never again as received), on the first round after an
  // open one summary of what came while the wallet was closed, scheduled
  // sends that became ready, safety loosenings announced and in effect,
  // and a sending pause. Gives the recorded notices, or the history's or
  // wallet's sentence, or kWalletLocked.
  Result<std::vector<Notice>, std::string> check_events() EXCLUDES(wallet_mu_, notices_mu_);

  // ---- Settings files (no app-core lock is held while they are read or
  // written: two saves at once end with the later write) ----
  // Writes "preferences.json" into the wallet folder; app::kNoWalletYet
  // while the folder holds no wallet, else the save's own failure text.
  Result<void, std::string> set_preferences(const app::Preferences& prefs) const;
  // What "connection.json" in the data folder holds, or the defaults.
  app::ConnectionSettings connection_settings() const;
  // Saves `requested` (normalized) into the data folder's
  // "connection.json" for the next start. A change that needs the user's
  // approval (app::connection_change_request against the saved settings)
  // is run through the approval gate with `approver` first: the gate's
  // refusal text, or kConnectionNotApproved when declined, and nothing is
  // written. Once saved, a full node counts itself in the network
  // statistics, or stops, at once (the light client at its next start), and
  // the activity log gets "Connection settings changed (light|full mode
  // next start)". Fails with normalize's or the save's text otherwise.
  Result<app::ConnectionSettings, std::string> set_connection_settings(
      Approver& approver, const app::ConnectionSettings& requested);

  // ---- Feature slots ----
  // Whether the feature's state is set; every slot is empty so far.
  bool slot_filled(FeatureSlot slot) const;

  // ---- Counters and flags (atomics) ----
  // +1 at every wallet create, restore, unlock and lock and at each
  // security check-up start and cancel; 0 at start.
  std::uint64_t session_generation() const { return session_generation_.load(); }
  // The id of the next recorded notice: 1, 2, 3 ... never reused.
  std::uint64_t take_notice_id() { return next_notice_id_.fetch_add(1); }
  // Unix seconds of the last accepted try-again; 0 at start.
  std::uint64_t last_try_again() const { return last_try_again_.load(); }
  // The wallet's stake votes on blocks the node accepted.
  std::uint64_t votes_cast() const { return votes_cast_.load(); }
  // +1 at every wallet lock (a chat round of an older lock is stale).
  std::uint64_t chat_generation() const { return chat_generation_.load(); }
  // +1 whenever the Monero state is closed.
  std::uint64_t xmr_generation() const { return xmr_generation_.load(); }
  // A QR scan is running; the chat is on; swap_tick ran since the last
  // wake, unlock or swap-record reload. All false at start.
  bool scanning() const { return scanning_.load(); }
  bool chat_flag() const { return chat_flag_.load(); }
  bool swaps_checked() const { return swaps_checked_.load(); }

  // ---- Mining ----
  // The list position of the first graphics card over the miner's
  // temperature limit (its devices listed on first use), or none.
  std::optional<std::uint64_t> mining_gpu_too_hot() const;
  // The list position of the first graphics card whose temperature can be
  // read, or none.
  std::optional<std::uint64_t> first_readable_gpu() const;

  // ---- Mining control and miner status (mining_control.cpp,
  // miner_status.cpp) ----
  // Two engine slots (processor, graphics card), each with the pool slot of
  // the pool client feeding it; a pool slot is set only while its engine
  // was started on that pool and is emptied whenever that engine stops.
  // Every failure is one sentence and starts nothing (but a failed graphics
  // start in start_mining leaves the processor engine of that call
  // running). No lock is held while waiting on another thread: a stop takes
  // the engine out under its slot's lock and joins it after letting go.
  //
  // Starts the processor engine (left as it is when one runs) paying the
  // wallet's receive address, on the node's work or on `pools->cpu`; then,
  // with `with_gpu`, the graphics engine on the first card whose
  // temperature can be read (at medium intensity, on `pools->gpu`; a blank
  // graphics pool text with pools given leaves the card alone). The refusals
  // come in this order: a pool on the main network (kPoolsTestOnlyText) or
  // a pool text the reader refuses, both pools checked before anything
  // starts; node work in light mode (kNeedsFullNode); kWalletLocked; the
  // wallet's and the address decoder's sentences; an engine or pool client
  // that can't start its threads.
  Result<app::MinerStatus, std::string> start_mining(std::optional<std::uint64_t> threads,
                                                     bool with_gpu,
                                                     std::optional<app::MiningPools> pools)
      EXCLUDES(wallet_mu_, cpu_engine_mu_, gpu_engine_mu_);
  // Starts the graphics engine on card `index` at `intensity` ("low",
  // "medium" when none, "high"; any other word is refused), on the node's
  // work or on `pool`. A running graphics engine is left as it is when the
  // intensity matches (whatever card or pool was asked) and refuses another
  // intensity with kGpuIntensityRunningText.
  Result<app::MinerStatus, std::string> start_gpu_mining(std::uint64_t index,
                                                         std::optional<std::string_view> intensity,
                                                         std::optional<std::string_view> pool)
      EXCLUDES(wallet_mu_, cpu_engine_mu_, gpu_engine_mu_);
  // Both engines stopped (processor first, threads joined), both pool
  // slots emptied; "Mining stopped" when one was running. Called by the
  // stop command, the tray's "Stop mining", the wallet lock and the update
  // install's preparation.
  void miner_stop() EXCLUDES(cpu_engine_mu_, gpu_engine_mu_);
  // One engine stopped ("Processor mining stopped", "GPU mining stopped"
  // when it ran); its pool slot emptied in any case.
  void miner_stop_cpu() EXCLUDES(cpu_engine_mu_);
  void miner_stop_gpu() EXCLUDES(gpu_engine_mu_);

  // The command layer's entries: no pools; pools when a processor pool
  // text is given (a graphics pool alone mines on the node's work).
  Result<app::MinerStatus, std::string> miner_start(std::optional<std::uint64_t> threads,
                                                    bool with_gpu);
  Result<app::MinerStatus, std::string> miner_start_with_pools(
      std::optional<std::uint64_t> threads, bool with_gpu, std::optional<std::string> cpu_pool,
      std::optional<std::string> gpu_pool);
  Result<app::MinerStatus, std::string> miner_start_gpu(std::uint64_t index,
                                                        std::optional<std::string> intensity);
  Result<app::MinerStatus, std::string> miner_start_gpu_with_pool(
      std::uint64_t index, std::optional<std::string> intensity, std::string pool);
  // The settings text of the separate command-line miner for this wallet:
  // its receive address, `threads` clamped to 1 .. the logical processors
  // (none given: none written), this network, pause on battery, 85 degrees.
  Result<std::string, std::string> miner_config(std::optional<std::uint64_t> threads)
      EXCLUDES(wallet_mu_);
  // The payout address: the wallet's receive address (refused until the
  // recovery words are confirmed).
  Result<std::string, std::string> mining_address() EXCLUDES(wallet_mu_);

  // What the mining view shows, of one state of both slots (a start or
  // stop is seen whole or not at all). Takes no slot or pool lock: the
  // engines' own snapshots, and the node's chain lock only when a running
  // engine is capped; never fails.
  app::MinerStatus miner_status() const;
  // The same status written over `out`, whatever it held: every field is
  // set, and its lists and texts keep their room, so a poller that keeps
  // one reply allocates nothing for it once warmed up.
  void miner_status(app::MinerStatus& out) const;
  // One lane's state without waiting for its slot: mining, paused (paused
  // or capped) or stopped; a slot held elsewhere (a start or stop under
  // way) is mining when `busy_counts_as_mining`, else unknown.
  app::LaneState lane_state(bool gpu_lane, bool busy_counts_as_mining) const
      EXCLUDES(cpu_engine_mu_, gpu_engine_mu_);
  // The tray's words: the running lanes, processor first, each with
  // whether it waits; none while either slot is busy, so the tray keeps
  // what it shows.
  std::optional<std::vector<app::TrayLane>> tray_mining_label() const
      EXCLUDES(cpu_engine_mu_, gpu_engine_mu_);
  // The close handler's words: up to 20 rounds 1 ms apart until neither
  // slot is busy, then a last round that counts a busy slot as mining.
  std::vector<app::TrayLane> mining_menu_state() const EXCLUDES(cpu_engine_mu_, gpu_engine_mu_);

  // The offset from UTC in minutes used to show times; none until set.
  std::optional<std::int32_t> utc_offset() const;
  // Sets it when `minutes` is within -840..840; other values are ignored.
  void set_utc_offset(std::int32_t minutes);

  // ---- QR scan ----
  // The one QR scan that may run at a time (scan_qr and the chat's invite
  // scan take it); scanning() is true while it is held.
  class ScanTurn {
   public:
    explicit ScanTurn(std::atomic<bool>& flag) : flag_(&flag) {}
    ScanTurn(ScanTurn&& o) noexcept : flag_(std::exchange(o.flag_, nullptr)) {}
    ScanTurn(const ScanTurn&) = delete;
    ScanTurn& operator=(const ScanTurn&) = delete;
    ScanTurn& operator=(ScanTurn&&) = delete;
    ~ScanTurn() {
      if (flag_) flag_->store(false);
    }

   private:
    std::atomic<bool>* flag_;
  };
  // The turn, or none at once while another scan holds it.
  std::optional<ScanTurn> begin_scan();
  // The address or payment link in a picture (qr_picture.h): a payment
  // link reads as read_payment_link does; an address of this network
  // (an all-capital one lower-cased) comes back alone; a chat invite, an
  // address of another network and anything else are refused with their
  // sentences. None when the picture holds no code, or while another scan
  // runs (the second caller does not wait).
  Result<std::optional<app::PaymentLinkInfo>, std::string> scan_qr(std::uint64_t width,
                                                                   std::uint64_t height,
                                                                   ByteView pixels);

  // ---- Own addresses, contacts and signed messages ----
  // The wallet's calls, each under the wallet lock (kWalletLocked without a
  // wallet; the wallet's sentences unchanged); QR symbols are rendered and
  // the approver asked with no lock held. Addresses are matched by the lock
  // they decode to.
  //
  // A fresh receive address with its label, and its QR symbol (a failed
  // rendering leaves the address handed out).
  Result<app::ReceiveAddress, std::string> new_address(std::string_view label)
      EXCLUDES(wallet_mu_);
  // The used, labelled and current receive addresses, in the wallet's order.
  Result<std::vector<app::OwnAddressView>, std::string> own_addresses() EXCLUDES(wallet_mu_);
  // The own address of the same lock as `address` (trimmed), in its own
  // text, with its QR symbol; kNotOwnAddressText otherwise.
  Result<app::ReceiveAddress, std::string> own_address_info(std::string_view address)
      EXCLUDES(wallet_mu_);
  Result<void, std::string> set_address_label(std::string_view address, std::string_view label)
      EXCLUDES(wallet_mu_);
  Result<std::vector<app::AddressBookEntry>, std::string> address_book() EXCLUDES(wallet_mu_);
  Result<app::AddressBookEntry, std::string> save_contact(std::string_view address,
                                                          std::string_view name)
      EXCLUDES(wallet_mu_);
  Result<void, std::string> remove_contact(std::string_view address) EXCLUDES(wallet_mu_);
  // Whether `address` (trimmed) is an address of this network, with the
  // decoder's sentence when not. Needs no wallet; never fails.
  app::AddressCheck check_address(std::string_view address) const;
  // Signs `message` with the key of one of the wallet's addresses after the
  // user approved it. The dialog shows the message cleaned of hidden
  // characters, with a note when there were any; the message itself is
  // signed. kNothingSignedText when declined; kWalletLocked when the wallet
  // was locked while the dialog was open.
  Result<std::string, std::string> sign_message(Approver& approver, std::string_view address,
                                                std::string_view message) EXCLUDES(wallet_mu_);
  // Whether `signature` signs `message` for `address` (ASCII white space
  // trimmed); kNotAnAddressText when it does not decode. Needs no wallet.
  Result<bool, std::string> verify_message(std::string_view address, std::string_view message,
                                           std::string_view signature) const;

  static constexpr std::string_view kNotOwnAddressText =
      "That is not one of this wallet's addresses.";
  static constexpr std::string_view kNothingSignedText =
      "You didn't approve it, so nothing was signed.";
  static constexpr std::string_view kNotAnAddressText =
      "That is not a valid Solvenby address. Check it and try again.";

  // ---- Recovery words, backup quiz, check-up and family backup ----
  // Word positions are 0-based inside and 1-based in replies. Every copy of
  // a recovery phrase taken here is wiped on every way out.
  //
  // The words of a new wallet, shown again until its backup is confirmed
  // (kPhraseConfirmedText afterwards).
  Result<std::vector<std::string>, std::string> backup_words() EXCLUDES(wallet_mu_);
  // Up to three positions to ask, ascending; each quiz replaces the last.
  Result<std::vector<std::size_t>, std::string> backup_quiz() EXCLUDES(wallet_mu_);
  // The number of words of a typed phrase, or the parser's sentence. Needs
  // no wallet.
  static Result<std::size_t, std::string> check_recovery_words(std::string_view phrase);
  static std::vector<std::string_view> recovery_word_list();  // the 2,048 BIP-39 words
  static std::vector<std::string_view> piece_word_list();     // the 1,024 SLIP-39 words
  // Proves the password (kWrongPassword) against the keystore, with no lock
  // held, and holds a check-up of three positions of its phrase. A cancel
  // or a newer start while the password is being checked stops it
  // (kCheckupStoppedText, nothing held): the session generation, raised by
  // both, is compared under the wallet lock.
  Result<std::vector<std::size_t>, std::string> start_checkup(std::string_view password)
      EXCLUDES(wallet_mu_);
  // Drops the check-up and stops one still starting. Never fails.
  void cancel_checkup() EXCLUDES(wallet_mu_);
  // The backup quiz's answers (white space trimmed at both ends, ASCII case
  // ignored) against the held words, under the wallet lock. No words
  // awaiting confirmation: true, nothing checked. No quiz, another number of
  // answers than positions, or any miss: false, words and quiz kept for
  // another try. All right records the confirmation (its failure is its
  // sentence, the words still held), then drops the words and the quiz.
  Result<bool, std::string> confirm_backup(std::span<const std::string_view> answers)
      EXCLUDES(wallet_mu_);
  // The same against the running check-up (kStartCheckupAgainText without
  // one); all right drops the check-up first, then records the check.
  Result<bool, std::string> finish_checkup(std::span<const std::string_view> answers)
      EXCLUDES(wallet_mu_);
  // The main network's sentence, then the pieces' count and size (1 to
  // kMaxPieces, each at most kMaxPieceBytes: kPiecesCount), then under the
  // wallet lock whether the pieces rebuild this wallet's words. Nothing is
  // stored.
  Result<bool, std::string> practice_family(std::span<const std::string_view> pieces)
      EXCLUDES(wallet_mu_);
  // The same two refusals, then the words the pieces rebuild (the caller's
  // to wipe); needs no open wallet, takes no lock.
  Result<std::vector<std::string>, std::string> recover_from_family(
      std::span<const std::string_view> pieces) const;
  // Every copy made here of the answers, the pieces or the words is wiped
  // before it is freed.
  static constexpr std::string_view kStartCheckupAgainText = "Start the check-up again.";
  static constexpr std::string_view kPiecesCount =
      "Type between 2 and 5 pieces, each the words from one page.";
  static constexpr std::size_t kMaxPieces = 5;
  static constexpr std::size_t kMaxPieceBytes = 1000;
  // Family backups are for the test networks only (kFamilyMainnetText on
  // the main network, before any password is checked).
  Result<void, std::string> family_recovery_allowed() const;
  Result<std::optional<family::FamilyRecord>, std::string> family_info() EXCLUDES(wallet_mu_);
  // Splits the phrase (after the password is proven) into `count` pieces,
  // any `threshold` of which rebuild it, and writes one page per holder into
  // `folder`: new files only, owner-only, never over an existing one; a
  // failure leaves no page behind. The written paths.
  Result<std::vector<std::string>, std::string> make_family_pieces(
      std::string_view password, std::uint8_t threshold, std::uint8_t count,
      const std::filesystem::path& folder, const std::vector<std::string>& names)
      EXCLUDES(wallet_mu_);
  Result<void, std::string> mark_piece_given(std::uint64_t index, bool given) EXCLUDES(wallet_mu_);
  // The number of recorded pages deleted.
  Result<std::uint64_t, std::string> delete_family_files() EXCLUDES(wallet_mu_);
  // Every kept notice marked read. Never fails.
  void mark_notices_read() EXCLUDES(notices_mu_);

  static constexpr std::string_view kPhraseConfirmedText =
      "Your recovery phrase has already been confirmed.";
  static constexpr std::string_view kCheckupStoppedText = "The check-up was stopped.";
  static constexpr std::string_view kFamilyMainnetText =
      "Family recovery is available on test networks only until it has been independently "
      "audited.";

  // ---- The helper node ----
  // Whether helper nodes can be set up on this network and chain now: open,
  // opening at a known height (the main network stays at block 20,160), or
  // refused (light mode; a test network without them).
  struct HelpersOpen {
    enum class Kind { open, opens_at, refused };
    Kind kind = Kind::refused;
    std::string text;         // empty when open
    std::uint64_t height = 0;  // opens_at only
    bool operator==(const HelpersOpen&) const = default;
  };
  HelpersOpen helpers_open() const;
  // The sync loop's helper step: starts the built-in node's helper runtime
  // with the open wallet's helper key when "helper.json" names this
  // computer with that key (in lower-case hex) and the key has a helper
  // record or a self-stake on the chain; otherwise stops a running one.
  // Each start and stop writes its line to the activity log once; a runtime
  // already running is left as it is. Any failure only makes the helper
  // unwanted; nothing in light mode.
  void helper_tick() EXCLUDES(wallet_mu_);
  // Whether the built-in node runs a helper runtime (false in light mode).
  bool helper_node_running() const;

  static constexpr std::string_view kHelperNeedsNodeText =
      "A helper node needs the built-in node. Turn light mode off in Settings to run one.";
  static constexpr std::string_view kHelpersClosedText = "Helper nodes aren't open on this network.";

  // ---- Own-chain sends, staking, spending safety and the finality switch ----
  // A payment is prepared (built, signed, its spend held against the
  // limits) and held in the OpenWallet, at most one at a time: every
  // prepare first gives the held one back. confirm_send later sends exactly
  // the held payment, after the user approved what it showed. Staking
  // actions are held the same way beside it. Input texts are checked before
  // the chain's readiness (send_readiness) and the wallet are; every
  // failure is one sentence (kWalletLocked, the wallet's own text, or the
  // sentences below) and, past its input checks, a failed prepare holds
  // nothing. No lock is held while the approver runs.
  //
  // An ordinary payment of `amount` to `address` (trimmed), with an
  // optional fee rate and hand-picked coins ("<txid hex>:<index>", at most
  // 500). A large payment to a new address that must wait answers a
  // needs_wait preview and holds nothing. to_name is the contact whose
  // address decodes to the same lock.
  Result<app::SendPreview, std::string> prepare_send(std::string_view address,
                                                     std::string_view amount,
                                                     std::optional<std::uint64_t> fee_per_byte,
                                                     const std::vector<std::string>& coins)
      EXCLUDES(wallet_mu_);
  // The payment of a scheduled send whose wait is over.
  Result<app::SendPreview, std::string> prepare_scheduled(std::uint64_t id) EXCLUDES(wallet_mu_);
  // A payment to the wallet itself combining small coins; drops a held
  // staking action too.
  Result<app::SendPreview, std::string> prepare_combine() EXCLUDES(wallet_mu_);
  // Gives the held payment back; nothing while locked. Never fails.
  void cancel_send() EXCLUDES(wallet_mu_);
  // Puts a payment on its 24-hour wait.
  Result<app::ScheduledSendView, std::string> schedule_send(std::string_view address,
                                                            std::string_view amount)
      EXCLUDES(wallet_mu_);
  Result<void, std::string> cancel_scheduled(std::uint64_t id) EXCLUDES(wallet_mu_);
  // Shows the held ordinary payment through the approval gate and, once
  // approved and still the same payment, hands it to the chain source and
  // records it; the transaction id. A payment replaced or cancelled while
  // the approval was open is refused (kNotWhatWasShownText); a decline
  // keeps it held (kNotSentText).
  Result<std::string, std::string> confirm_send(Approver& approver) EXCLUDES(wallet_mu_);
  // The same for the held stake or unstake.
  Result<std::string, std::string> confirm_staking(Approver& approver) EXCLUDES(wallet_mu_);
  // An inheritance plan's move, on the test networks only: "unstake"
  // confirms the held inheritance unstake, any other kind ("start",
  // "refresh", "end", "leftovers", "claim") the payment held with that
  // kind; a payment held with another kind, or none, is refused.
  Result<std::string, std::string> confirm_move(Approver& approver, std::string_view kind)
      EXCLUDES(wallet_mu_);

  // The staking page: balances, stakes (with their names) and reward coins
  // counted from the wallet's next block, the network's figures, and the
  // finality signer's state on this computer (full-node mode); the blocks
  // until voting only while the wallet has caught up with the chain. Fails
  // whole when a wallet read fails.
  Result<app::StakingInfo, std::string> staking_info() EXCLUDES(wallet_mu_);
  // A stake of `amount` (full-node mode only); replaces any held staking
  // action.
  Result<app::StakingPreview, std::string> prepare_stake(std::string_view amount)
      EXCLUDES(wallet_mu_);
  // The unstake of the stake "<txid lower-case hex>:<index>" (compared as
  // text).
  Result<app::StakingPreview, std::string> prepare_unstake(std::string_view stake_id)
      EXCLUDES(wallet_mu_);
  // Drops the held staking action; nothing while locked. Never fails.
  void cancel_staking() EXCLUDES(wallet_mu_);
  Result<void, std::string> set_stake_name(std::string_view stake_id, std::string_view name)
      EXCLUDES(wallet_mu_);
  // The finality signing history as interchange text, written to `path` by
  // replacing the file whole (a failed write keeps the earlier file).
  Result<void, std::string> export_signing_history(const std::filesystem::path& path)
      EXCLUDES(wallet_mu_);
  struct SigningHistoryImport {
    std::uint64_t votes = 0;
    std::uint64_t highest_epoch = 0;
    bool operator==(const SigningHistoryImport&) const = default;
  };
  // Loads a signing history file (full-node mode only) against the current
  // epoch; logs "Signing history loaded: N finality votes".
  Result<SigningHistoryImport, std::string> import_signing_history(
      const std::filesystem::path& path) EXCLUDES(wallet_mu_);

  // The settings screen's snapshot. The dollars left today count no coin
  // wallet while the coin slots are empty.
  Result<app::SafetyInfo, std::string> safety_info() EXCLUDES(wallet_mu_);
  // Tightening applies at once (none); loosening needs the password and
  // gives the Unix time it takes effect. An absent limit stays as it is.
  Result<std::optional<std::uint64_t>, std::string> change_safety(
      std::optional<std::string_view> daily_limit, std::optional<std::string_view> large_send,
      std::optional<std::string_view> password) EXCLUDES(wallet_mu_);
  // The same for the dollar limits, typed as whole dollars.
  Result<std::optional<std::uint64_t>, std::string> change_usd_safety(
      std::optional<std::string_view> daily_limit, std::optional<std::string_view> large_send,
      std::optional<std::string_view> password) EXCLUDES(wallet_mu_);
  // On at once; off needs the password and waits.
  Result<std::optional<std::uint64_t>, std::string> set_price_feed(
      bool on, std::optional<std::string_view> password) EXCLUDES(wallet_mu_);
  Result<void, std::string> cancel_safety_change() EXCLUDES(wallet_mu_);
  Result<void, std::string> cancel_usd_safety_change() EXCLUDES(wallet_mu_);

  // The user's switch of finality signing on this computer (full-node mode
  // only). On only after the user approved it through the gate; off at
  // once. Logs "Finality signing turned on here" / "... off here".
  Result<void, std::string> set_finality_signing(Approver& approver, bool on)
      EXCLUDES(wallet_mu_);

  static constexpr std::string_view kAmountNumberText =
      "Enter the amount as a number, for example 1.5";
  static constexpr std::string_view kStakeAmountText =
      "Enter the amount as a number, for example 25";
  static constexpr std::string_view kScheduledNotFoundText =
      "That scheduled payment was not found.";
  static constexpr std::string_view kNoCombineOutputText =
      "could not build the combining transaction";
  static constexpr std::string_view kNoPaymentText =
      "There is no payment waiting to be confirmed.";
  static constexpr std::string_view kNothingPreparedText =
      "There is nothing waiting to be confirmed.";
  static constexpr std::string_view kNotWhatWasShownText =
      "This is not what was shown for confirming. Go back and start again.";
  static constexpr std::string_view kNotSentText =
      "You didn't approve it, so nothing was sent. You can confirm it again or cancel it.";
  static constexpr std::string_view kPlansMainnetText =
      "Inheritance plans are available on test networks only until they have been independently "
      "audited.";
  static constexpr std::string_view kFullNodeOnlyText =
      "This needs full-node mode. You can switch in Settings, under Connection.";
  static constexpr std::string_view kStakeNotFoundText =
      "That stake was not found. It may already be unlocking.";
  static constexpr std::string_view kNoUnstakeText = "could not build the unstake";
  static constexpr std::string_view kFileUnreadableText = "That file could not be read.";
  static constexpr std::string_view kLimitAboveZeroText =
      "Enter the amount as a number above zero.";
  static constexpr std::string_view kFinalityNotApprovedText =
      "You didn't approve it, so finality signing wasn't turned on.";

  // ---- Inheritance plans and the heir's letter (inheritance.cpp) ----
  // Test networks only: each refuses on the main network with
  // kPlansMainnetText before anything else. A move is prepared like a
  // payment (the readiness check, the held payment given back, a held
  // staking action dropped) and held with its kind for confirm_move; its
  // preview's inheritance field names that kind. Past the held payment's
  // release a failed prepare holds nothing.
  //
  // A plan for `heir_code` with one of the wait choices (kChooseWaitText
  // otherwise, before the readiness check).
  Result<app::SendPreview, std::string> prepare_plan(std::string_view heir_code,
                                                     std::uint32_t wait_blocks)
      EXCLUDES(wallet_mu_);
  Result<app::SendPreview, std::string> prepare_plan_refresh() EXCLUDES(wallet_mu_);
  Result<app::SendPreview, std::string> prepare_end_plan() EXCLUDES(wallet_mu_);
  Result<app::SendPreview, std::string> prepare_move_leftovers() EXCLUDES(wallet_mu_);
  // The coins of claim `index` whose wait is over.
  Result<app::SendPreview, std::string> prepare_claim(std::uint64_t index) EXCLUDES(wallet_mu_);
  // One unstake of all of claim `index`'s stakes whose wait is over, held
  // as an inheritance unstake for confirm_move("unstake"); its wait is the
  // longer of the unlock delay and the claim's.
  Result<app::StakingPreview, std::string> prepare_claim_unstake(std::uint64_t index)
      EXCLUDES(wallet_mu_);
  // The plan, leftovers, claims and wait choices, counted from the wallet's
  // next block; fails whole when a wallet read fails.
  Result<app::InheritanceInfo, std::string> inheritance_info() EXCLUDES(wallet_mu_);
  // A fresh heir code for an owner to name this wallet.
  Result<std::string, std::string> heir_code() EXCLUDES(wallet_mu_);
  // The heir adds an owner's claim code: read under the wallet lock, the
  // chain searched for its coins without it (at most 10 passes, each
  // catching up with the wallet's tip until within 10 blocks of it), then
  // recorded under the lock again.
  Result<void, std::string> add_claim(std::string_view claim_code) EXCLUDES(wallet_mu_);

  // The letter for the heir `name`: trimmed, 1 to 40 characters, unchanged
  // by link::clean_text and holding a letter or digit (kHeirNameText), and
  // a plan that is in a block (kPlanFirstText).
  struct InheritanceLetter {
    std::string name;
    app::PlanView plan;
  };
  Result<InheritanceLetter, std::string> inheritance_letter(std::string_view name)
      EXCLUDES(wallet_mu_);
  Result<void, std::string> inheritance_letter_check(std::string_view name) EXCLUDES(wallet_mu_);
  // Writes the letter as a new file in `folder` (never replacing one; a
  // failed write leaves no file) and gives its full path.
  Result<std::string, std::string> write_inheritance_letter(std::string_view name,
                                                            const std::filesystem::path& folder)
      EXCLUDES(wallet_mu_);

  static constexpr std::string_view kChooseWaitText = "Choose one of the waits shown.";
  static constexpr std::string_view kClaimNotFoundText = "That inheritance was not found.";
  static constexpr std::string_view kNoStakeReadyText =
      "None of the owner's stakes can be unstaked yet.";
  static constexpr std::string_view kHeirNameText =
      "Enter your heir's first name (up to 40 letters).";
  static constexpr std::string_view kPlanFirstText =
      "Set up a plan first, and wait until it is in a block.";
  static constexpr std::string_view kLetterNotSavedText =
      "The letter could not be saved in that folder.";

  // ---- Own-chain sync, staking duties, spend readiness and test blocks ----
  // (sync.cpp, votes_after_sync.cpp, readiness.cpp, dev_mining.cpp)
  //
  // The budget of sync_chain that runs one block sync to completion,
  // holding the wallet lock throughout; any other value gives every call
  // of the block sync a deadline one second after it starts, with a
  // 50-millisecond pause on the clock between calls.
  static constexpr std::uint32_t kSyncToCompletion = UINT32_MAX;

  // The sync loop's "sync" step: sync_chain(0). Errors reach the user only
  // through the activity log; the loop drops the result.
  Result<void, std::string> sync() EXCLUDES(wallet_mu_, sync_mu_, node_wait_mu_);
  // Brings the open wallet up to the followed chain. Full-node mode first
  // waits (logging once, at most 600 s on the clock without the node's
  // height growing) while the node is below the wallet on a chain that
  // lacks the wallet's tip; then the block sync runs, a catch-up spanning
  // several calls logged as one "Synced to block" line (after a
  // "Chain reorganisation: undid" line when blocks were undone) and
  // recorded as last_sync(); a failure is logged once until it changes or a
  // call succeeds, and not at all once the wallet was locked meanwhile.
  // Then the peer and mining-pause notes, and in full-node mode the block
  // votes and finality votes, whose error is the step's; light mode
  // refreshes the nodes' agreed status instead. kWalletLocked without a
  // wallet; the wallet's sentence when its tip cannot be read.
  Result<void, std::string> sync_chain(std::uint32_t budget)
      EXCLUDES(wallet_mu_, sync_mu_, node_wait_mu_);
  // The last catch-up that checked filters or undid blocks; none since
  // start or the last lock.
  std::optional<app::LastSync> last_sync() const EXCLUDES(sync_mu_);
  // The last logged sync error, until a sync succeeds or the wallet is
  // locked; none since start.
  std::optional<std::string> last_sync_error() const EXCLUDES(sync_mu_);
  // Activity-log lines for peers that connected or left since the last
  // call (full-node mode), or for a changed count of open connections
  // (light mode); the first call reports what is there.
  void log_peer_changes() EXCLUDES(peer_notes_mu_);
  // "Mining paused: <reason>" when the miner's pause reason changes, and
  // "Mining resumed" when a pause ends with the miner still there.
  void log_miner_pause_changes() EXCLUDES(pause_mu_);

  // The wallet's stake votes due at the node's tip, signed and handed to
  // the node; each vote the node takes counts in votes_cast(). kNeedsFullNode
  // in light mode, kWalletLocked, the chain's or the wallet's sentence (a
  // wallet failure drops the votes signed so far in the call).
  Result<void, std::string> cast_block_votes() EXCLUDES(wallet_mu_);
  // The finality pass after a sync: gated on peers, a fresh tip (both
  // skipped on the regression-test network) and a wallet at the node's
  // tip; then the node's signing readiness over the wallet's facts decides
  // whether to sign, to sign under the long check, to stop the long check
  // (logged), or to wait. A vote signed at this computer's height for the
  // duty (the committee's first height plus a random offset below half an
  // epoch, never past the epoch) is handed to the node. A key seen signing
  // elsewhere is logged on each pass that sees it.
  Result<void, std::string> sign_finality_votes() EXCLUDES(wallet_mu_);
  // The wallet's finality public key; kWalletLocked.
  Result<FinalityKey, std::string> finality_key() EXCLUDES(wallet_mu_);
  // Registered this session and the wallet's long check flag both set.
  Result<bool, std::string> long_check_running() EXCLUDES(wallet_mu_);
  // The readiness the finality pass would act on, read without acting;
  // kNeedsFullNode in light mode.
  Result<app::FinalityStatus, std::string> finality_status() EXCLUDES(wallet_mu_);

  // Whether the wallet may spend now: a sync to completion, then in order
  // the refusals kOfflineText (no connection; on the regression-test
  // network only in light mode), kStaleText (the tip 1,801 s old or more,
  // not on the regression-test network) and kCatchingUpText (the wallet's
  // tip differs from the chain's); the sync's own error first.
  Result<void, std::string> ready_to_spend() EXCLUDES(wallet_mu_, sync_mu_, node_wait_mu_);

  // Regression-test network only: the built-in node mines min(count, 200)
  // blocks paying the wallet's current receive address (the wallet's block
  // votes handed in before each), then the wallet syncs to completion;
  // the node's tip height. kRegtestOnlyText elsewhere (before anything
  // else), kWalletLocked, kNeedsFullNode, or the first failure's sentence
  // (blocks accepted before it stay).
  Result<std::uint64_t, std::string> dev_mine(std::uint32_t count)
      EXCLUDES(wallet_mu_, sync_mu_, node_wait_mu_);

  static constexpr std::string_view kNeedsFullNode =
      "This needs full-node mode. You can switch in Settings, under Connection.";
  static constexpr std::string_view kOfflineText =
      "You are offline, so sending is paused. Your money is safe; it lives on the blockchain, not "
      "in this app.";
  static constexpr std::string_view kStaleText =
      "The wallet has not seen a new block for a while, so your balance may be out of date. "
      "Sending is paused until it catches up. If your computer's clock is wrong, correct it.";
  static constexpr std::string_view kCatchingUpText =
      "The wallet is still catching up with the network. Try again in a moment.";
  static constexpr std::string_view kRegtestOnlyText =
      "Test blocks can only be created on the regtest network.";
  static constexpr std::uint32_t kMaxDevBlocks = 200;
  static constexpr std::uint64_t kStaleAfter = 1'800;  // seconds; one more is stale
  static constexpr std::chrono::seconds kNodeWaitLimit{600};

  // ---- Pools and prices (pool_endpoints.cpp, pool_stats.cpp, pool_links.cpp,
  // price_feed.cpp, core/pools.cpp, core/prices.cpp) ----
  // The app core's one HTTP client, over the services record's CA file (the
  // system's roots without one). Requests of these operations block on the
  // caller's thread and are made with no app-core lock held.
  const http::HttpClient& http_client() const { return *http_; }

  // The pool of this network (SOLVENBY_POOL_STATS read now) and the
  // miner's target for a pool text on it (pool::miner_pool_config).
  pool::PoolEndpoint pool_endpoint() const;
  Result<pool::PoolTarget, std::string> pool_target(std::string_view text) const;
  // (mining_address is with mining control.)
  // The pool row (empty without a pool); a disagreement of the built-in
  // pool's statistics with this release's facts is logged once.
  Result<std::vector<pool::MiningPoolView>, std::string> mining_pools();
  // What the pool holds for the mining address (first, with its link's
  // token; left out while locked) and the other linked addresses, at most
  // four; none when the pool can't tell.
  Result<std::optional<std::vector<pool::PoolCoinHolding>>, std::string> pool_holdings()
      EXCLUDES(wallet_mu_);
  // The link of the mining address as this wallet and the pool know it.
  Result<pool::PoolLinkState, std::string> pool_link() EXCLUDES(wallet_mu_, btc_mu_, ltc_mu_);
  // Links the wallet's Bitcoin and Litecoin receive addresses to the mining
  // address at the pool: the signed text shown through the approval gate,
  // signed with the mining address's key, posted, and the pool's token
  // kept in "pool-links.json". The sentences of pool_links.h on failure.
  Result<pool::PoolLinkState, std::string> link_pool_addresses(Approver& approver)
      EXCLUDES(wallet_mu_, btc_mu_, ltc_mu_);

  // The price thread's stage: at most every 300 s on the wall clock, while
  // a wallet is open with its price feed on, each coin that is on (its slot
  // filled; Solana, Ether with USDC and Monero on the test networks only)
  // is priced by its three services; an agreed price is handed to the coin
  // and the wallet, a disagreement logged and recorded as a dispute.
  void price_tick() EXCLUDES(wallet_mu_, btc_mu_, ltc_mu_, sol_mu_, eth_mu_, xmr_mu_);
  // "Price sources not answering: a, b" when `names` is not empty.
  void log_failed_price_sources(const std::vector<std::string>& names);
  // A coin's latest price: kept in its slot (when filled) and, when it fits
  // 64 bits, noted in the open wallet; wallet errors are dropped.
  void set_btc_price(price::Usd price, std::uint64_t time) EXCLUDES(wallet_mu_, btc_mu_);
  void set_ltc_price(price::Usd price, std::uint64_t time) EXCLUDES(wallet_mu_, ltc_mu_);
  void set_sol_price(price::Usd price, std::uint64_t time) EXCLUDES(wallet_mu_, sol_mu_);
  void set_eth_price(price::Usd price, std::uint64_t time) EXCLUDES(wallet_mu_, eth_mu_);
  void set_xmr_price(price::Usd price, std::uint64_t time) EXCLUDES(wallet_mu_, xmr_mu_);
  // USDC has no slot: noted in the wallet only.
  void set_usdc_price(price::Usd price) EXCLUDES(wallet_mu_);
  // The open wallet's price mark of the asset ("BTC", "ETH", "USDC" ...)
  // marked disputed; nothing while locked, errors dropped.
  void note_price_dispute(std::string_view asset) EXCLUDES(wallet_mu_);
  // The latest price kept in a coin's slot; none while the slot is empty.
  std::optional<CoinPrice> coin_price(FeatureSlot coin) const;

  // ---- Coin checks (text/small_checks.h) ----
  // The Solana signature-text check and the Ethereum per-hash lookup the
  // core was given; each empty until its coin feature lands.
  const app::CoinChecks& coin_checks() const { return coin_checks_; }

  // ---- Updates (updates.cpp) ----
  // The update configuration of this build (on only on the test network
  // with a release key), "updates.json" behind the file lock and this run's
  // check state behind the state lock; each operation takes one of the two
  // at a time and saves the file under the file lock. The shell makes one
  // check as: set_update_checked_at, refresh_announcements,
  // begin_update_check, its manifest fetch, finish_update_check, then
  // update_found_version and, after its download,
  // mark_update_downloaded or update_check_failed.
  const updates::UpdateConfig& update_config() const { return update_config_; }
  // An automatic check is due now (Unix seconds): auto_check on, no check
  // running, and 12 hours since the last attempt (at once without one).
  bool update_check_due(std::uint64_t now) const EXCLUDES(update_file_mu_, update_state_mu_);
  // The start time of a check; it sets the automatic rhythm.
  void set_update_checked_at(std::uint64_t now) EXCLUDES(update_state_mu_);
  // The release key and manifest address, or the off reason, or
  // updates::kAlreadyChecking while a check runs (one check at a time).
  Result<std::pair<std::string, std::string>, std::string> begin_update_check()
      EXCLUDES(update_state_mu_);
  // Ends the running check with the manifest check's outcome at `now`; an
  // offer is taken only when it is a plain newer version of at most 32
  // bytes that looks harmless (otherwise a line on the standard error
  // stream and the found release is cleared).
  updates::UpdateStatus finish_update_check(const updates::CheckOutcome& outcome,
                                            std::uint64_t now)
      EXCLUDES(update_file_mu_, update_state_mu_);
  // The found release still to download; none when none is found or it is
  // downloaded already.
  std::optional<std::string> update_found_version() const EXCLUDES(update_state_mu_);
  // The download or its check failed: the found release is dropped.
  void update_check_failed(std::string message) EXCLUDES(update_state_mu_);
  // The found release `version` is downloaded and checked: the "Update
  // ready" notice once per version across restarts (notified_version in
  // the file; a failed save still gives it). Another version: nothing.
  std::vector<Notice> mark_update_downloaded(const std::string& version)
      EXCLUDES(update_file_mu_, update_state_mu_, notices_mu_);
  // Before installing `version`: the install note (all mining stopped), or
  // why not (off, not newer, not downloaded, a swap running).
  Result<std::string, std::string> check_can_install(const std::string& version)
      EXCLUDES(update_state_mu_, cpu_engine_mu_, gpu_engine_mu_);
  void set_update_message(std::string message) EXCLUDES(update_state_mu_);
  // The shell lost the downloaded release: it has to be downloaded again.
  void update_needs_download(std::string message) EXCLUDES(update_state_mu_);
  updates::UpdateStatus update_status() const EXCLUDES(update_file_mu_, update_state_mu_);
  // Turns automatic checks on or off and saves the file: the save's error
  // (the choice stays in memory), else the status.
  Result<updates::UpdateStatus, std::string> set_update_auto_check(bool on)
      EXCLUDES(update_file_mu_, update_state_mu_);
  // A copy of the file as held now.
  updates::UpdatesFile updates_file() const EXCLUDES(update_file_mu_);

  // ---- Announcements (announcements.cpp) ----
  // One signed announcement at a time, held in "updates.json" and shown
  // until it expires, the running version reaches its minimum, or (info
  // only) it is dismissed. Nothing on the main network.
  // Fetches the network's feed (4,096 bytes at most) and accepts it:
  // whether it is the one held now; false without a feed or a usable key;
  // updates::kNotHttpsText for an address that may not be fetched; the
  // fetch's error text.
  Result<bool, std::string> refresh_announcements() EXCLUDES(update_file_mu_);
  // Verifies `bytes` at `now` and takes it when its id and issue time are
  // newer than any seen (ids and times never go back); true when it is the
  // held one (the same text again changes nothing). Refusals are lines on
  // the standard error stream.
  bool store_announcements(ByteView bytes, std::uint64_t now) EXCLUDES(update_file_mu_);
  // The held announcement as shown at `now` (re-verified), or nothing.
  std::vector<AnnouncementView> announcements_view(std::uint64_t now) const
      EXCLUDES(update_file_mu_);
  std::vector<AnnouncementView> announcements() const EXCLUDES(update_file_mu_);
  // Dismisses the shown info announcement `id` (the 64 largest dismissed
  // ids are kept): updates::kNotDismissableText for an important or
  // critical one, the save's error; an id not shown changes nothing.
  Result<void, std::string> dismiss_announcement(std::uint64_t id) EXCLUDES(update_file_mu_);

  // ---- Worker loops and try-again (loops.cpp) ----
  // Starts the four loops as named threads ("sync loop", "price thread",
  // "xmr thread", "chat thread"), each with its stage recorder, naming each
  // built stage before it runs it and pausing after each round on the
  // clock (2 s, 5 s, 5 s, 1 s). The sync loop runs wake_check, sync,
  // helper_tick, delegation_tick and check_events (and the shell's swap
  // reminder when `hooks` has one);
  // stages of features not built yet are skipped, not entered. Notices a
  // stage records go to hooks.show_notice in order. Once only: a second
  // call, or a call after stop(), does nothing.
  void start_loops(app::LoopHooks hooks = {}) EXCLUDES(loops_mu_);
  // Sets the stop flag, wakes every pause and joins the loops and the
  // try-again threads; idempotent. A stage that does not return holds
  // stop() up until it does. No loop or try-again starts afterwards.
  void stop() EXCLUDES(loops_mu_);
  // Asks the node (or the light client) to reconnect to the saved nodes
  // now, on a kept thread, and answers at once: false when the last
  // accepted request is less than 10 seconds old (or another caller won the
  // same moment), or after stop().
  // `resolver` looks the saved nodes up (none: the system's name lookup).
  bool try_again(std::shared_ptr<const SeedResolver> resolver = nullptr) EXCLUDES(loops_mu_);
  // Clears swaps_checked(), which holds the chat thread back until
  // swap_tick runs again.
  void clear_swaps_checked() { swaps_checked_.store(false); }
  ~AppCore();

  static constexpr std::string_view kCannotSaveText =
      "The file could not be saved there. Try another folder.";
  static constexpr std::string_view kChatInviteText =
      "This is a chat invite. Open it from Chat, with Add someone.";
  static constexpr std::string_view kOtherNetworkQrText =
      "This QR code is for a different Solvenby network.";
  static constexpr std::string_view kNotOursQrText =
      "This QR code is not a Solvenby address or payment link.";

  // ---- Helper set-up, helper stake and record, delegations
  // (helper_setup.cpp, helper_stake.cpp, delegation.cpp) ----
  // Every command answers one sentence on failure; none holds two of the
  // wallet lock and the node's chain lock at once, nor any lock while the
  // approver runs.
  //
  // The helper screen: whether helpers are open, what one costs, what the
  // wallet can spend, the reachability, and the wallet's own helper from
  // "helper.json", the chain, the helper list and the node. Fails only when
  // the delegation state or the stakes can't be read, with a helper file in
  // light mode (kNeedsFullNode) or a damaged file key (kHelperDamagedText).
  Result<app::HelperSetup, std::string> helper_setup() EXCLUDES(wallet_mu_);
  // The steps of running the helper on a server from its key file; none
  // without a helper file naming a key file.
  std::optional<std::string> helper_server_steps() const;
  // The address of the helper file's payout lock; none without one.
  std::optional<std::string> helper_payout_address() const;

  // The helper's self-stake of `amount` (at least the chain's minimum)
  // with the wallet's helper key (this computer) or the key of the key file
  // at `key_file` (a server: made there with `password` when none is
  // there). Held as the staking action for confirm_staking, with the helper
  // file it writes once that very transaction is sent.
  Result<app::StakingPreview, std::string> prepare_helper_stake(
      std::string_view amount, app::RunsOn runs_on, std::optional<std::string> key_file,
      std::optional<std::string> password) EXCLUDES(wallet_mu_);
  // A register, update or retire record of the wallet's helper, held for
  // confirm_helper_record in place of any earlier one.
  Result<app::HelperRecordPreview, std::string> prepare_helper_record(
      std::string_view action, std::optional<std::string> name,
      std::optional<std::string> commission, std::optional<std::string> payout,
      std::optional<std::string> password) EXCLUDES(wallet_mu_);
  // Shows the held record through the approval gate and sends it when it
  // is still the one shown; the transaction id.
  Result<std::string, std::string> confirm_helper_record(Approver& approver) EXCLUDES(wallet_mu_);
  // The height a commission change made for block `next` applies from: a
  // cut or no raise at the next epoch boundary after it, a raise seven
  // epochs (or the unlock delay, if longer) past the next boundary; rounded
  // up to an epoch boundary, saturating.
  static std::uint64_t commission_change_height(std::uint64_t next, std::uint16_t old_bp,
                                                std::uint16_t new_bp, std::uint64_t epoch,
                                                std::uint64_t unlock_delay);

  // Whether stakes can be handed to helpers here: nothing, or why not (the
  // main network or a network without delegations, then light mode).
  Result<void, std::string> delegations_available() const;
  // The sync loop's step after helper_tick: the chain's delegation entries
  // of the wallet's stakes against "delegations.json"; each change the file
  // does not hold becomes one security notice (none on the pass that makes
  // the file). A damaged file is set aside with a notice. Never fails.
  std::vector<Notice> delegation_tick() EXCLUDES(wallet_mu_, delegations_mu_, notices_mu_);
  // The helpers stakes can go to, sorted, with the wallet's stakes and the
  // next delegation boundary; available false with the reason where
  // delegations are not available.
  Result<app::HelperNodes, std::string> helper_nodes() EXCLUDES(wallet_mu_);
  // Hands the chosen stakes' votes to `helper` (its key text), or takes
  // them back (none); held for confirm_delegation in place of any earlier.
  Result<app::DelegationPreview, std::string> prepare_delegation(
      const std::vector<std::string>& stake_ids, std::optional<std::string> helper)
      EXCLUDES(wallet_mu_);
  // Shows the held delegation and sends it when it is still the one shown,
  // then records it in "delegations.json"; the transaction id.
  Result<std::string, std::string> confirm_delegation(Approver& approver)
      EXCLUDES(wallet_mu_, delegations_mu_);
  void cancel_delegation() EXCLUDES(wallet_mu_);

  static constexpr std::string_view kDelegationsFile = "delegations.json";
  static constexpr std::string_view kHelpersNotYetText = "Helper nodes aren't open on this network yet.";
  static constexpr std::string_view kDelegationNeedsNodeText =
      "Handing a stake to a helper node needs the built-in node, as staking does. Turn light mode "
      "off in Settings to use it.";
  static constexpr std::string_view kDelegationsNotSavedText =
      "Couldn't save which helper changes this wallet sent";
  static constexpr std::string_view kHelperDamagedText = "The helper's settings are damaged.";


 private:
  // ---- Fixed ----
  const AppMode mode_;
  const ChainSource chain_;
  const NetworkParams* const params_;
  const std::uint8_t network_;
  const std::filesystem::path wallet_folder_;
  const KdfParams kdf_;
  const std::shared_ptr<guards::MachineMonitor> machine_monitor_;
  const OutsideServices services_;
  const std::shared_ptr<const http::HttpClient> http_;
  const app::CoinChecks coin_checks_;
  const Clock* const clock_;
  const WallClock* const wall_;
  // Thread-safe on its own (gpu_heat.h).
  const std::shared_ptr<app::GpuHeat> gpu_heat_;

  // ---- Locks, in the order they are taken ----
  // No data: serialises create, restore, unlock, lock, change of password
  // and the chat's lifecycle steps, each for its whole run; they take the
  // wallet lock only to install or drop the OpenWallet.
  Mutex lifecycle_mu_;
  mutable Mutex wallet_mu_ ACQUIRED_AFTER(lifecycle_mu_);
  // Empty: locked.
  std::optional<OpenWallet> wallet_ GUARDED_BY(wallet_mu_);

  // The coin, chat and feature slots, each behind its own lock, taken
  // after the wallet lock and one at a time.
  mutable Mutex btc_mu_ ACQUIRED_AFTER(wallet_mu_);
  std::unique_ptr<BitcoinSlot> btc_ GUARDED_BY(btc_mu_);
  mutable Mutex ltc_mu_ ACQUIRED_AFTER(wallet_mu_);
  std::unique_ptr<LitecoinSlot> ltc_ GUARDED_BY(ltc_mu_);
  mutable Mutex xmr_mu_ ACQUIRED_AFTER(wallet_mu_);
  std::unique_ptr<MoneroSlot> xmr_ GUARDED_BY(xmr_mu_);
  mutable Mutex sol_mu_ ACQUIRED_AFTER(wallet_mu_);
  std::unique_ptr<SolanaSlot> sol_ GUARDED_BY(sol_mu_);
  mutable Mutex eth_mu_ ACQUIRED_AFTER(wallet_mu_);
  std::unique_ptr<EthereumSlot> eth_ GUARDED_BY(eth_mu_);
  mutable Mutex chat_mu_ ACQUIRED_AFTER(wallet_mu_);
  std::unique_ptr<ChatSlot> chat_ GUARDED_BY(chat_mu_);
  mutable Mutex swap_book_mu_ ACQUIRED_AFTER(wallet_mu_);
  std::unique_ptr<SwapBookSlot> swap_book_ GUARDED_BY(swap_book_mu_);
  mutable Mutex board_mu_ ACQUIRED_AFTER(wallet_mu_);
  std::unique_ptr<BoardSlot> board_ GUARDED_BY(board_mu_);
  mutable Mutex market_mu_ ACQUIRED_AFTER(wallet_mu_);
  std::unique_ptr<MarketSlot> market_ GUARDED_BY(market_mu_);

  // ---- Updates (updates.cpp) ----
  const updates::UpdateConfig update_config_;
  const std::filesystem::path updates_path_;
  // Taken after the wallet lock, never together with the state lock.
  mutable Mutex update_file_mu_ ACQUIRED_AFTER(wallet_mu_);
  updates::UpdatesFile update_file_ GUARDED_BY(update_file_mu_);
  mutable Mutex update_state_mu_ ACQUIRED_AFTER(wallet_mu_);
  updates::UpdateState update_state_ GUARDED_BY(update_state_mu_);

  // Leaf locks of their own, taken last.
  ApprovalGate approval_;
  AppLog app_log_;

  // ---- Lifecycle, the per-install record and notices ----
  // The set-once cell of pin_store(): empty until first built.
  Mutex pin_mu_ ACQUIRED_AFTER(lifecycle_mu_);
  std::shared_ptr<PinStore> pin_store_ GUARDED_BY(pin_mu_);
  // A leaf lock: nothing is taken under it.
  mutable Mutex notices_mu_;
  std::deque<Notice> notices_ GUARDED_BY(notices_mu_);

  // The last steps of create, restore and unlock: the freshness notices,
  // a fresh OpenWallet installed in place of any open, the log line.
  void install_open_wallet(Wallet wallet, std::optional<RecoveryPhrase> phrase,
                           std::string_view line) REQUIRES(lifecycle_mu_) EXCLUDES(wallet_mu_);
  // Tells the user what the wallet's open found about its files against
  // this computer's record; `keychain_silent` when the keychain gave no
  // answer while it opened.
  void check_wallet_freshness(Wallet& wallet, bool keychain_silent) REQUIRES(lifecycle_mu_);
  // Unlock's sealing of the saved plain history, with its notices.
  void seal_saved_history(Wallet& wallet, std::string_view password) REQUIRES(lifecycle_mu_);


  // ---- Mining (mining_control.cpp, miner_status.cpp) ----
  const app::MiningDoors mining_doors_;
  // Engine slots, each with the pool client its engine's work source is
  // (set only while that engine runs on it); taken with no other app-core
  // lock held (the wallet lock is let go before a start takes one). An
  // engine is shared with the published view below, so the status can read
  // it without the slot; only the slot's holder starts or stops it.
  mutable app::SlotMutex cpu_engine_mu_;
  std::shared_ptr<MinerEngine> cpu_engine_ GUARDED_BY(cpu_engine_mu_);
  std::shared_ptr<PoolClient> cpu_pool_ GUARDED_BY(cpu_engine_mu_);
  mutable app::SlotMutex gpu_engine_mu_;
  std::shared_ptr<MinerEngine> gpu_engine_ GUARDED_BY(gpu_engine_mu_);
  std::shared_ptr<PoolClient> gpu_pool_ GUARDED_BY(gpu_engine_mu_);
  std::uint64_t gpu_index_ GUARDED_BY(gpu_engine_mu_) = 0;
  std::uint8_t gpu_intensity_ GUARDED_BY(gpu_engine_mu_) = 1;
  // Both slots as miner_status reads them: replaced whole (never changed in
  // place) by the holder of the slot that changed, before it lets go of
  // that slot, and loaded without any lock, so every status is of one state
  // of both lanes. An engine in it may be stopping or stopped: its status
  // is still readable (its threads are joined by the stopper, never here).
  struct MiningView {
    std::shared_ptr<const MinerEngine> cpu;
    std::shared_ptr<const PoolClient> cpu_pool;
    std::shared_ptr<const MinerEngine> gpu;
    std::shared_ptr<const PoolClient> gpu_pool;
    std::uint64_t gpu_index = 0;
    std::uint8_t gpu_intensity = 1;
  };
  // Serialises the replacements (each copies the other lane from the view
  // it replaces); a leaf lock taken under a slot.
  mutable Mutex mining_view_mu_ ACQUIRED_AFTER(cpu_engine_mu_, gpu_engine_mu_);
  std::atomic<std::shared_ptr<const MiningView>> mining_view_{std::make_shared<const MiningView>()};
  // The view with the processor lane (or the graphics lane) as its slot now
  // holds it.
  void publish_cpu_lane() REQUIRES(cpu_engine_mu_) EXCLUDES(mining_view_mu_);
  void publish_gpu_lane() REQUIRES(gpu_engine_mu_) EXCLUDES(mining_view_mu_);
  // What a stop takes out of a slot (leaving it empty and published so):
  // the engine, joined after the slot is let go, and its pool client, let
  // go when this is.
  struct TakenLane {
    std::shared_ptr<MinerEngine> engine;
    std::shared_ptr<PoolClient> pool;
    // The engine's threads stopped and joined; true when an engine ran.
    bool join() {
      if (!engine) return false;
      engine->stop_threads();
      return true;
    }
  };
  TakenLane take_cpu_lane() EXCLUDES(cpu_engine_mu_, mining_view_mu_);
  TakenLane take_gpu_lane() EXCLUDES(gpu_engine_mu_, mining_view_mu_);
  // The mining address and its payout key, read under the wallet lock and
  // let go: the wallet's or the decoder's sentence, or kWalletLocked.
  Result<std::pair<std::string, Hash256>, std::string> mining_payout() EXCLUDES(wallet_mu_);
  // A pool text checked for this network: kPoolsTestOnlyText on the main
  // network, else the pool reader's target or sentence.
  Result<app::MinerPoolTarget, std::string> read_pool(std::string_view text) const;
  // The node's work as an engine's source; none in light mode.
  std::shared_ptr<WorkSource> node_work() const;
  // A pool client for `target` paying `address` on `lane`.
  static Result<std::shared_ptr<PoolClient>, std::string> start_pool_client(
      const app::MinerPoolTarget& target, const std::string& address, std::uint8_t lane);
  Result<MinerEngine, std::string> start_engine(std::shared_ptr<WorkSource> source,
                                                const MinerSettings& settings,
                                                std::shared_ptr<GpuDevice> gpu) const;
  Result<std::shared_ptr<GpuDevice>, std::string> prepare_gpu(std::uint64_t index,
                                                              std::uint64_t work_size) const;

  // ---- Own-chain sync (sync.cpp) ----
  // The node-wait record; a leaf lock.
  mutable Mutex node_wait_mu_;
  std::optional<app::NodeWait> node_wait_ GUARDED_BY(node_wait_mu_);
  // The running totals of an unfinished catch-up, the last logged sync
  // error and the last-sync record; a leaf lock, never held with the
  // wallet lock.
  mutable Mutex sync_mu_;
  BlockTotals running_ GUARDED_BY(sync_mu_);
  std::optional<std::string> last_sync_error_ GUARDED_BY(sync_mu_);
  std::optional<app::LastSync> last_sync_ GUARDED_BY(sync_mu_);
  // The peers and the connection count last reported; a leaf lock taken
  // after the chain source's peer table was read.
  Mutex peer_notes_mu_;
  std::set<std::uint64_t> known_peers_ GUARDED_BY(peer_notes_mu_);
  std::optional<std::uint64_t> light_peers_seen_ GUARDED_BY(peer_notes_mu_);
  // The last reported pause reason; a leaf lock.
  Mutex pause_mu_;
  std::optional<std::string> last_pause_ GUARDED_BY(pause_mu_);
 public:  // reached by other services
  // The miner's pause state (engine_shared's pause_state) of the running
  // processor engine, else of the graphics engine; none while neither runs.
  std::optional<std::uint8_t> miner_pause_state() const EXCLUDES(cpu_engine_mu_, gpu_engine_mu_);
 private:
 public:  // reached by other services
  // What a lock forgets of the sync: the last error and the last-sync
  // record.
  void forget_sync_session() EXCLUDES(sync_mu_);
 private:
  // The node-behind wait of full-node mode: true when this tick only
  // waits.
  Result<bool, std::string> node_behind_wait() EXCLUDES(wallet_mu_, node_wait_mu_);
  // One call of the block sync under the wallet lock; `one_second` gives
  // it a deadline one second after the wallet was had.
  Result<BlockTotals, std::string> sync_pass(bool one_second) EXCLUDES(wallet_mu_);

  // ---- Worker loops (loops.cpp) ----
  StopSignal stop_signal_;
  Mutex loops_mu_;
  bool loops_started_ GUARDED_BY(loops_mu_) = false;
  std::vector<std::jthread> loops_ GUARDED_BY(loops_mu_);
  // One loop's rounds until stop(): each stage named to the recorder (and
  // the hooks) and run, its notices shown, then idle and the pause.
  void run_loop(std::string_view name, std::chrono::seconds pause,
                const std::shared_ptr<const app::LoopHooks>& hooks,
                std::vector<app::LoopStage> stages);
  // Try-again threads with their end marks; ended ones are joined at the
  // next try-again, the rest at stop().
  std::vector<std::pair<std::jthread, std::shared_ptr<std::atomic<bool>>>> retries_
      GUARDED_BY(loops_mu_);

  // ---- Pools and prices ----
  // Unix seconds of the last price fetch, kNeverFetched before the first;
  // written only by price_tick.
  static constexpr std::uint64_t kNeverFetched = UINT64_MAX;
  std::atomic<std::uint64_t> last_price_fetch_{kNeverFetched};
 public:  // reached by other services
  // The wallet's receive address of a coin slot, or none.
  std::optional<std::string> coin_receive_address(FeatureSlot coin) const
      EXCLUDES(btc_mu_, ltc_mu_);
 private:
  friend struct app_core_testing::SlotAccess;

  // ---- Atomics ----
  std::atomic<std::uint64_t> last_try_again_{0};
  std::atomic<std::uint64_t> votes_cast_{0};
  std::atomic<std::uint64_t> session_generation_{0};
  std::atomic<std::uint64_t> next_notice_id_{1};
  std::atomic<std::uint64_t> chat_generation_{0};
  std::atomic<std::uint64_t> xmr_generation_{0};
  std::atomic<std::int32_t> utc_offset_{kUtcOffsetUnset};
  std::atomic<bool> scanning_{false};
  std::atomic<bool> chat_flag_{false};
  std::atomic<bool> swaps_checked_{false};

  // The helper tick's decision: the signer over the wallet's helper key
  // when the helper should run here, else none.
  std::unique_ptr<ports::HelperSigner> wanted_helper_signer() EXCLUDES(wallet_mu_);

 public:  // reached by other services
  // ---- Own-chain sends ----
  // The chain-readiness check every prepare, schedule and confirm runs
  // before it touches the wallet: nothing, or the refusal sentence.
  Result<void, std::string> send_readiness() EXCLUDES(wallet_mu_);
 private:
  // The common steps of the inheritance moves: the readiness check, the
  // held payment given back and a held staking action dropped, then
  // `build` and the payment held with `kind`.
  Result<app::SendPreview, std::string> prepare_plan_move(
      std::string_view kind,
      const std::function<Result<PreparedPayment, WalletError>(Wallet&, SpendLimits&)>& build)
      EXCLUDES(wallet_mu_);
 public:  // reached by other services
  // Hands a signed transaction to the chain source: nothing, or the
  // source's refusal text.
  Result<void, std::string> submit_to_chain(const Transaction& tx) const;
 private:
  Result<std::string, std::string> confirm_prepared_payment(Approver& approver,
                                                            std::optional<std::string_view> kind)
      EXCLUDES(wallet_mu_);
  Result<std::string, std::string> confirm_prepared_stake(Approver& approver, bool inheritance)
      EXCLUDES(wallet_mu_);

  // ---- Services ----
  std::unique_ptr<app::Status> status_;
  std::unique_ptr<app::Activity> activity_;

  // ---- Helpers and delegations ----
  // Serialises the load, change and save of "delegations.json" between the
  // delegation tick and the confirm step; taken after the wallet lock where
  // both are held, nothing taken under it but the activity log's lock.
  mutable Mutex delegations_mu_ ACQUIRED_AFTER(wallet_mu_);
  // The helper key for signing a record or a stake: the wallet's (this
  // computer) or the key file's (a server), or the sentence.
  Result<HelperKeyPair, std::string> helper_signing_key(app::RunsOn runs_on,
                                                        const std::optional<std::string>& key_file,
                                                        const std::optional<std::string>& password)
      EXCLUDES(wallet_mu_);
  // Notes in "delegations.json" the stakes of a delegation the network
  // took (`helper` none: taken back), unless the file holds a newer
  // sequence for a stake; a failed save is logged.
  void record_delegation_change(const Transaction& tx, const std::optional<PublicKey>& helper)
      EXCLUDES(delegations_mu_);
 public:  // reached by other services
  // After a stake went out: saves the held helper file when it belongs to
  // `txid` (kept, marked sent, when the save fails: its failure text) and
  // drops an unsent one of another stake. Runs under the wallet lock.
  std::optional<std::string> save_helper_file_of(OpenWallet& o, const Hash256& txid);
 private:
 public:  // reached by other services
  // The helper tick's retry of a held file whose stake went out.
  void retry_helper_file_save() EXCLUDES(wallet_mu_);
 private:
};

template <class F>
auto AppCore::with_wallet(F&& f) {
  using R = std::invoke_result_t<F&, OpenWallet&>;
  MutexLock lock(wallet_mu_);
  if constexpr (app_core_detail::TextResult<R>::value) {
    if (!wallet_) return R(fail(std::string(kWalletLocked)));
    return f(*wallet_);
  } else if constexpr (std::is_void_v<R>) {
    if (!wallet_) return Result<void, std::string>(fail(std::string(kWalletLocked)));
    f(*wallet_);
    return Result<void, std::string>();
  } else {
    if (!wallet_) return Result<R, std::string>(fail(std::string(kWalletLocked)));
    return Result<R, std::string>(f(*wallet_));
  }
}

}  // namespace solvenby
