// WalletSession: the open wallet and its session. It holds the OpenWallet
// behind the wallet lock, runs the wallet's lifecycle (create, restore,
// unlock, lock, change of password), keeps the per-install rollback record
// and the session counter, and answers the recovery-phrase screens: the
// words of a new wallet and their quiz, the check-up and the family backup
// of the test networks.
//
// AppCore owns exactly one, made at its construction (no thread, no I/O,
// never fails), and hands it out as core.session(). The rest of the core
// reaches the open wallet only through with_wallet and wallet_open, and
// takes its own steps as the wallet opens and locks as the session's
// subscribers (session_subscribers.h), given to it at its construction.
//
// Thread-safety: any thread may call any operation. The session's locks
// in the core's order (core/app_core.h, where the other services' places
// are written): the lifecycle lock first, never taken while holding
// another; the wallet lock after it. The pin store's cell is taken after
// the lifecycle lock and holds nothing under it but the store's build.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app_core/context/context_types.h"
#include "app_core/session/open_wallet.h"
#include "app_core/session/session_subscribers.h"
#include "common/mutex.h"
#include "common/result.h"
#include "wallet_core/records/family.h"
#include "wallet_core/vault/rollback_pin.h"

namespace solvenby {
class AppContext;
namespace app_core_testing {
struct SessionAccess;  // session/tests/session_access.h
}
}  // namespace solvenby

namespace solvenby::app {

class WalletSession {
 public:
  // `subscribers`' steps run in their lists' order at every create,
  // restore, unlock and lock.
  WalletSession(AppContext& context, SessionSubscribers subscribers);
  WalletSession(const WalletSession&) = delete;
  WalletSession& operator=(const WalletSession&) = delete;

  // ---- The open wallet ----
  // Runs `f(Wallet&, Parts&...)` under the wallet lock with the open
  // wallet's stores and the named parts of it (see wallet_part.h), and
  // gives its result as a MessageOr, or fails with kWalletLockedSaid (f
  // not called) while no wallet is open. A MessageOr<T> from f is given as
  // it is, a Result<T, std::string> (the wallet's own words) as a message
  // without a phrase, and any other result (void included) is wrapped. f must not
  // take the lifecycle or wallet lock, nor wait on the user or the network.
  template <class... Parts, class F>
  auto with_open(F&& f) EXCLUDES(wallet_mu_);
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
  MessageOr<std::vector<std::string>> create_wallet(std::string_view password)
      EXCLUDES(lifecycle_mu_, wallet_mu_);
  // The wallet of typed recovery words (counted as backed up): the phrase
  // parser's sentence for words that are not a phrase, nothing touched.
  // The parsed phrase is wiped. "Wallet restored from its recovery words".
  MessageOr<void> restore_wallet(std::string_view password, std::string_view phrase)
      EXCLUDES(lifecycle_mu_, wallet_mu_);
  // Opens the folder's wallet with its password ("Wallet opened"). Saved
  // plain history ("btc.db", "ltc.db", "sol_history.json",
  // "eth_history.json", "xmr_scan.json") is sealed first: a damaged file is
  // set aside, one that cannot be sealed now (another program holds it) is
  // tried again at the next unlock, each reported by a notice and log
  // lines, never as a failure; only once everything is sealed is the
  // password proven to the keystore and the rollback record told.
  MessageOr<void> unlock(std::string_view password) EXCLUDES(lifecycle_mu_, wallet_mu_);
  // Closes the wallet: the `locking` steps (the helper node this computer
  // runs stops, prepared payments give their holds back), then the
  // OpenWallet is taken out, the `taken_out` steps run, its parts close and
  // it is dropped (its database closes, the kept phrase is wiped), then the
  // `locked` steps empty the notices, the activity log and the coin, chat
  // and swap slots. Never fails; locking a locked wallet does the same
  // again.
  void lock_wallet() EXCLUDES(lifecycle_mu_, wallet_mu_);
  // Re-keys "wallet.json" under the new password (replaced atomically):
  // kWalletLockedSaid while locked (the file untouched), kWrongPassword,
  // kKeystoreNotReplacedSaid, or the keystore's own sentence. On success
  // "Password changed" and a security notice.
  MessageOr<void> change_password(std::string_view current, std::string_view next)
      EXCLUDES(lifecycle_mu_, wallet_mu_);
  // Runs `f()` between lifecycle steps, under the lifecycle lock: what it
  // sees of the wallet's locks and opens stays so until it returns (the
  // chat's payment requests, its restore and fresh start, its notices).
  // `f` takes no lifecycle step; the locks it takes are those ordered after
  // the lifecycle lock (the wallet lock, never held with the chat's, and the
  // services' own).
  template <class F>
  auto between_lifecycle_steps(F&& f) EXCLUDES(lifecycle_mu_, wallet_mu_) {
    MutexLock lock(lifecycle_mu_);
    return f();
  }

  // The per-install store of the rollback record (app::pin_store_for over
  // the wallet folder), built on first use and kept; a second caller waits
  // for the first. Building it may wait on the keychain's bound.
  std::shared_ptr<PinStore> pin_store() EXCLUDES(pin_mu_);

  // +1 at every wallet create, restore, unlock and lock and at each
  // security check-up start and cancel; 0 at start.
  std::uint64_t session_generation() const { return session_generation_.load(); }

  // ---- Recovery words, backup quiz, check-up and family backup ----
  // Word positions are 0-based inside and 1-based in replies. Every copy of
  // a recovery phrase taken here is wiped on every way out.
  //
  // The words of a new wallet, shown again until its backup is confirmed
  // (kPhraseConfirmedSaid afterwards).
  MessageOr<std::vector<std::string>> backup_words() EXCLUDES(wallet_mu_);
  // Up to three positions to ask, ascending; each quiz replaces the last.
  MessageOr<std::vector<std::size_t>> backup_quiz() EXCLUDES(wallet_mu_);
  // The number of words of a typed phrase, or the parser's sentence. Needs
  // no wallet.
  static MessageOr<std::size_t> check_recovery_words(std::string_view phrase);
  static std::vector<std::string_view> recovery_word_list();  // the 2,048 BIP-39 words
  static std::vector<std::string_view> piece_word_list();     // the 1,024 SLIP-39 words
  // Proves the password (kWrongPassword) against the keystore, with no lock
  // held, and holds a check-up of three positions of its phrase. A cancel
  // or a newer start while the password is being checked stops it
  // (kCheckupStoppedSaid, nothing held): the session generation, raised by
  // both, is compared under the wallet lock.
  MessageOr<std::vector<std::size_t>> start_checkup(std::string_view password)
      EXCLUDES(wallet_mu_);
  // Drops the check-up and stops one still starting. Never fails.
  void cancel_checkup() EXCLUDES(wallet_mu_);
  // The backup quiz's answers (white space trimmed at both ends, ASCII case
  // ignored) against the held words, under the wallet lock. No words
  // awaiting confirmation: true, nothing checked. No quiz, another number of
  // answers than positions, or any miss: false, words and quiz kept for
  // another try. All right records the confirmation (its failure is its
  // sentence, the words still held), then drops the words and the quiz.
  MessageOr<bool> confirm_backup(std::span<const std::string_view> answers)
      EXCLUDES(wallet_mu_);
  // The same against the running check-up (kStartCheckupAgainSaid without
  // one); all right drops the check-up first, then records the check.
  MessageOr<bool> finish_checkup(std::span<const std::string_view> answers)
      EXCLUDES(wallet_mu_);
  // The main network's sentence, then the pieces' count and size (1 to
  // kMaxPieces, each at most kMaxPieceBytes: kPiecesCountSaid), then under the
  // wallet lock whether the pieces rebuild this wallet's words. Nothing is
  // stored.
  MessageOr<bool> practice_family(std::span<const std::string_view> pieces)
      EXCLUDES(wallet_mu_);
  // The same two refusals, then the words the pieces rebuild (the caller's
  // to wipe); needs no open wallet, takes no lock.
  MessageOr<std::vector<std::string>> recover_from_family(
      std::span<const std::string_view> pieces) const;
  static constexpr contract::FixedMessage kStartCheckupAgainSaid{"refusals.startCheckupAgain"};
  static constexpr contract::FixedMessage kPiecesCountSaid{"refusals.piecesCount"};
  static constexpr std::size_t kMaxPieces = 5;
  static constexpr std::size_t kMaxPieceBytes = 1000;
  // Family backups are for the test networks only (kFamilyMainnetSaid on
  // the main network, before any password is checked).
  MessageOr<void> family_recovery_allowed() const;
  MessageOr<std::optional<family::FamilyRecord>> family_info() EXCLUDES(wallet_mu_);
  // Splits the phrase (after the password is proven) into `count` pieces,
  // any `threshold` of which rebuild it, and writes one page per holder into
  // `folder`: new files only, owner-only, never over an existing one; a
  // failure leaves no page behind. The written paths.
  MessageOr<std::vector<std::string>> make_family_pieces(
      std::string_view password, std::uint8_t threshold, std::uint8_t count,
      const std::filesystem::path& folder, const std::vector<std::string>& names)
      EXCLUDES(wallet_mu_);
  MessageOr<void> mark_piece_given(std::uint64_t index, bool given) EXCLUDES(wallet_mu_);
  // The number of recorded pages deleted.
  MessageOr<std::uint64_t> delete_family_files() EXCLUDES(wallet_mu_);

  static constexpr contract::FixedMessage kPhraseConfirmedSaid{"refusals.phraseConfirmed"};
  static constexpr contract::FixedMessage kCheckupStoppedSaid{"refusals.checkupStopped"};
  static constexpr contract::FixedMessage kFamilyMainnetSaid{"refusals.familyMainnet"};

  // The wallet lock, public only so that the other services' locks can
  // name their place after it (ACQUIRED_AFTER) and the clang build checks
  // the order; it is taken only through the operations above. It comes
  // after the lifecycle lock and before the chain source's locks (the
  // node's chain lock, then its pool lock; core/app_core.h), which this
  // header cannot name: a confirmed payment's submit is made with it let go.
  mutable Mutex wallet_mu_ ACQUIRED_AFTER(lifecycle_mu_);

 private:
  // The lifecycle lock holds no data: it serialises create, restore,
  // unlock, lock and change of password, each for its whole run; they take
  // the wallet lock only to install or drop the OpenWallet. Others run a
  // step under it only through between_lifecycle_steps.
  Mutex lifecycle_mu_;

  friend struct app_core_testing::SessionAccess;

  AppContext& context_;
  // Set at construction, never changed after (its tests wrap the steps
  // before the first lifecycle step).
  SessionSubscribers subscribers_;

  // Runs `f(OpenWallet&)`, the whole record, under the wallet lock, as
  // with_open does: for the session's own operations (its tests reach it
  // through SessionAccess).
  template <class F>
  auto with_wallet(F&& f) EXCLUDES(wallet_mu_);

  // Empty: locked.
  std::optional<OpenWallet> wallet_ GUARDED_BY(wallet_mu_);

  // The set-once cell of pin_store(): empty until first built.
  Mutex pin_mu_ ACQUIRED_AFTER(lifecycle_mu_);
  std::shared_ptr<PinStore> pin_store_ GUARDED_BY(pin_mu_);

  std::atomic<std::uint64_t> session_generation_{0};

  // The last steps of create, restore and unlock, after their `opening`
  // steps: a fresh OpenWallet installed in place of any open (whose parts
  // close), the log line, then the `opened` steps. `created`: the instant a
  // wallet made just now was made.
  void install_open_wallet(Wallet wallet, std::optional<RecoveryPhrase> phrase,
                           std::string_view line,
                           std::optional<Clock::TimePoint> created = std::nullopt)
      REQUIRES(lifecycle_mu_) EXCLUDES(wallet_mu_);
  // Tells the user what the wallet's open found about its files against
  // this computer's record; `keychain_silent` when the keychain gave no
  // answer while it opened.
  void check_wallet_freshness(Wallet& wallet, bool keychain_silent) REQUIRES(lifecycle_mu_);
  // Unlock's sealing of the saved plain history, with its notices.
  void seal_saved_history(Wallet& wallet, std::string_view password) REQUIRES(lifecycle_mu_);
};

template <class F>
auto WalletSession::with_wallet(F&& f) {
  using R = std::invoke_result_t<F&, OpenWallet&>;
  MutexLock lock(wallet_mu_);
  if constexpr (app_core_detail::MessageResult<R>::value) {
    if (!wallet_) return R(fail(contract::Message(kWalletLockedSaid)));
    return f(*wallet_);
  } else if constexpr (app_core_detail::WordsResult<R>::value) {
    // The wallet's own words (its stores fail with their English).
    using T = typename R::value_type;
    if (!wallet_) return MessageOr<T>(fail(contract::Message(kWalletLockedSaid)));
    R out = f(*wallet_);
    if (!out) return MessageOr<T>(fail(contract::Message(std::move(out).error())));
    if constexpr (std::is_void_v<T>) {
      return MessageOr<void>();
    } else {
      return MessageOr<T>(std::move(*out));
    }
  } else if constexpr (std::is_void_v<R>) {
    if (!wallet_) return MessageOr<void>(fail(contract::Message(kWalletLockedSaid)));
    f(*wallet_);
    return MessageOr<void>();
  } else {
    if (!wallet_) return MessageOr<R>(fail(contract::Message(kWalletLockedSaid)));
    return MessageOr<R>(f(*wallet_));
  }
}

template <class... Parts, class F>
auto WalletSession::with_open(F&& f) {
  return with_wallet([&](OpenWallet& o) -> decltype(auto) {
    return f(o.wallet, o.parts.template get<Parts>()...);
  });
}

}  // namespace solvenby::app
