// The wallet's lifecycle in the session: create, restore, unlock, lock and
// change of password; the freshness check of the wallet's files against
// this computer's record; the sealing of saved plain history at unlock.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app_core/session/wallet_session.h"

#include "app_core/context/app_context.h"
#include "app_core/session/pin_stores.h"
#include "app_core/text/error_text.h"
#include "common/files.h"
#include "consensus/rules/genesis.h"
#include "wallet_core/vault/at_rest_db.h"
#include "wallet_core/vault/sealed_file.h"

namespace solvenby::app {
namespace {

namespace fs = std::filesystem;

GenesisRow genesis_row(const NetworkParams& params) {
  const Block g = genesis::block(params);
  return GenesisRow{g.id(), g.header.filter_root};
}

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

bool damaged(const AtRestError& e) {
  return e.kind == AtRestError::Kind::Damaged || e.kind == AtRestError::Kind::DamagedCantEncrypt;
}

// A security notice by the phrases of the notice tables: `name` for the
// title, `name` + "Body" for the body with its values.
NewNotice security(std::string_view name, std::vector<PhraseValue> values = {}) {
  return NewNotice{notice_said(name), NoticeKind::security, notice_said(std::string(name) + "Body", std::move(values))};
}

}  // namespace

WalletSession::WalletSession(AppContext& context, SessionSubscribers subscribers)
    : context_(context), subscribers_(std::move(subscribers)) {}

bool WalletSession::wallet_open() const {
  MutexLock lock(wallet_mu_);
  return wallet_.has_value();
}

std::shared_ptr<PinStore> WalletSession::pin_store() {
  MutexLock lock(pin_mu_);
  if (!pin_store_) pin_store_ = pin_store_for(context_.wallet_folder());
  return pin_store_;
}

MessageOr<std::vector<std::string>> WalletSession::create_wallet(
    std::string_view password) {
  MutexLock life(lifecycle_mu_);
  auto watch = std::make_shared<WatchedPinStore>(pin_store());
  auto made = Wallet::create(context_.wallet_folder(), context_.params().network,
                             genesis_row(context_.params()), password, context_.kdf(), watch,
                             WalletOptions{&context_.wall_clock(), &context_.clock()});
  if (!made) return fail(wallet_error_message(made.error()));
  auto [wallet, phrase] = std::move(*made);
  std::vector<std::string> words = recovery_phrase::words(phrase);
  check_wallet_freshness(wallet, watch->saw_no_answer());
  run_steps(subscribers_.opening, WalletOpening{wallet, true});
  install_open_wallet(std::move(wallet), std::move(phrase), "New wallet created",
                      context_.clock().now());
  return words;
}

MessageOr<void> WalletSession::restore_wallet(std::string_view password,
                                                        std::string_view phrase_text) {
  MutexLock life(lifecycle_mu_);
  auto phrase = recovery_phrase::parse(phrase_text);
  if (!phrase) return fail(phrase_error_message(phrase.error()));
  auto watch = std::make_shared<WatchedPinStore>(pin_store());
  auto made = Wallet::restore(context_.wallet_folder(), context_.params().network,
                              genesis_row(context_.params()), *phrase, password, context_.kdf(), watch,
                              WalletOptions{&context_.wall_clock(), &context_.clock()});
  recovery_phrase::wipe(*phrase);
  if (!made) return fail(wallet_error_message(made.error()));
  check_wallet_freshness(*made, watch->saw_no_answer());
  run_steps(subscribers_.opening, WalletOpening{*made, false});
  install_open_wallet(std::move(*made), std::nullopt, "Wallet restored from its recovery words");
  return {};
}

MessageOr<void> WalletSession::unlock(std::string_view password) {
  MutexLock life(lifecycle_mu_);
  auto watch = std::make_shared<WatchedPinStore>(pin_store());
  // The recovery words come from the same decryption of the keystore as the
  // wallet: stretching the password a second time would double the unlock.
  auto opened = Wallet::unlock_with_phrase(context_.wallet_folder(), context_.params().network,
                                           genesis_row(context_.params()), password, watch,
                                           WalletOptions{&context_.wall_clock(), &context_.clock()});
  if (!opened) return fail(wallet_error_message(opened.error()));
  Wallet wallet = std::move(opened->first);
  std::optional<RecoveryPhrase> phrase(std::move(opened->second));
  check_wallet_freshness(wallet, watch->saw_no_answer());
  // A handle just opened has not proven its password yet, so its history
  // is always looked at here.
  seal_saved_history(wallet, password);
  auto confirmed = wallet.meta().backup_confirmed();
  if (!confirmed) return fail(wallet_error_message(confirmed.error()));
  if (*confirmed) phrase.reset();  // kept only while the backup is unconfirmed
  // Payments an earlier session recorded as sending but did not see to
  // the end go to the chain source again now (an `unlocking` step), while
  // no one else can reach the wallet: no wallet lock is held across the
  // submits; what came of them is kept once the wallet is in (`unlocked`).
  run_steps(subscribers_.unlocking, WalletUnlocking{wallet});
  run_steps(subscribers_.opening, WalletOpening{wallet, false});
  install_open_wallet(std::move(wallet), std::move(phrase), "Wallet opened");
  run_steps(subscribers_.unlocked, WalletUnlocked{});
  return {};
}

void WalletSession::install_open_wallet(Wallet wallet, std::optional<RecoveryPhrase> phrase,
                                        std::string_view line,
                                        std::optional<Clock::TimePoint> created) {
  // The `opening` steps ran in the caller, before this.
  session_generation_.fetch_add(1);
  std::optional<OpenWallet> old;
  {
    MutexLock lock(wallet_mu_);
    old = std::exchange(wallet_,
                        OpenWallet(std::move(wallet), context_.clock().now(), std::move(phrase)));
  }
  if (old) old->parts.close_all(old->wallet);
  old.reset();  // the replaced wallet closes outside the lock
  context_.app_log().push(line);
  run_steps(subscribers_.opened, WalletOpened{created});
}

void WalletSession::check_wallet_freshness(Wallet& wallet, bool keychain_silent) {
  std::vector<NewNotice> out;
  switch (wallet.safety().verdict()) {
    case SafetyVerdict::NotBelieved:
      context_.app_log().push(
          "This wallet's files were older than the last ones used on this computer");
      out.push_back(security("filesRolledBack"));
      break;
    case SafetyVerdict::Doubtful:
      context_.app_log().push("This computer's record of the wallet's files was missing");
      out.push_back(security("pinRecordRemoved"));
      break;
    case SafetyVerdict::Believed:
      break;
  }
  if (keychain_silent)
    context_.app_log().push(
        "The computer's keychain didn't answer: rollback protection is on the wallet folder "
        "alone this session");
  const std::shared_ptr<PinStore> store = pin_store();
  const PinStoreKind kept = wallet.safety().pin_store_kind();
  if (kept == PinStoreKind::None && store->kind() == 1) {
    out.push_back(security("rollbackOff"));
  }
  if (kept == PinStoreKind::PinFolder) {
    auto said = store->get("weaker-said");
    if (said && !*said) {
      (void)store->set("weaker-said", "1");
      out.push_back(security("rollbackWeaker"));
    }
  }
  subscribers_.record_notices(std::move(out));
}

void WalletSession::seal_saved_history(Wallet& wallet, std::string_view password) {
  std::vector<std::string> set_aside, failures;
  const fs::path& folder = context_.wallet_folder();
  const AtRestKey key =
      at_rest::derive_key(wallet.keys().seed.view(), network_name(wallet.network()));

  for (const char* name : {"btc.db", "ltc.db"}) {
    const fs::path path = folder / name;
    auto plain = at_rest::is_plain_sqlite(path);
    if (!plain) {
      failures.push_back(history_seal_error_text(std::move(plain).error()));
      continue;
    }
    if (!*plain) continue;  // already sealed, or absent
    auto sealed = at_rest::seal_database(key, path, false);
    if (sealed) continue;
    if (!damaged(sealed.error())) {
      failures.push_back(history_seal_error_text(std::move(sealed).error()));
      continue;
    }
    // Its log and journal go with it, or the fresh store would take them.
    if (auto moved = subscribers_.set_aside_store(path, "damaged"); moved) {
      set_aside.emplace_back(name);
    } else {
      failures.push_back(std::string(name) + ": " + moved.error().english());
    }
  }

  {
    std::error_code ec;
    fs::remove(folder / "xmr_scan.json.tmp", ec);
  }

  for (const char* name : {"sol_history.json", "eth_history.json", "xmr_scan.json"}) {
    auto file = at_rest::history_file_key(key, folder, name);
    if (!file) {
      failures.push_back(history_seal_error_text(std::move(file).error()));
      continue;
    }
    auto sealed = at_rest::seal_plain_file(*file);
    if (sealed) continue;
    if (!damaged(sealed.error())) {
      failures.push_back(history_seal_error_text(std::move(sealed).error()));
      continue;
    }
    if (auto moved = at_rest::set_aside_damaged(file->path); moved) {
      set_aside.emplace_back(name);
    } else {
      failures.push_back(history_seal_error_text(std::move(moved).error()));
    }
  }

  if (failures.empty()) {
    if (auto proven = wallet.check_password_and_pin(password); proven) {
      context_.app_log().push("This wallet's history on this computer is now encrypted");
    } else {
      failures.push_back(wallet_error_text(std::move(proven).error()).english());
    }
  }

  std::vector<NewNotice> out;
  if (!set_aside.empty()) {
    out.push_back(security("historySetAside", {PhraseValue::of_text(joined(set_aside, ", "))}));
  }
  if (!failures.empty()) {
    for (const std::string& f : failures)
      context_.app_log().push("Part of this wallet's history couldn't be encrypted yet (" + f +
                           "); it is tried again at the next unlock");
    out.push_back(security("historyNotEncrypted"));
  }
  subscribers_.record_notices(std::move(out));
}

void WalletSession::lock_wallet() {
  MutexLock life(lifecycle_mu_);
  // While the wallet is still open: a prepared coin payment never sent
  // gives its place under the dollar limits back.
  run_steps(subscribers_.locking, WalletLocking{});
  std::optional<OpenWallet> open;
  {
    MutexLock lock(wallet_mu_);
    session_generation_.fetch_add(1);
    open = std::exchange(wallet_, std::nullopt);
  }
  // Out of reach but not closed: the chat's file takes a new generation,
  // recorded in the wallet while it is still open.
  run_steps(subscribers_.taken_out, WalletTakenOut{open ? &open->wallet : nullptr});
  // Each part hands back what it holds (the sends' part gives a held
  // payment's spend back) before the database closes.
  if (open) open->parts.close_all(open->wallet);
  open.reset();  // the database closes and the kept phrase is wiped
  run_steps(subscribers_.locked, WalletLocked{});
}

MessageOr<void> WalletSession::change_password(std::string_view current,
                                                         std::string_view next) {
  MutexLock life(lifecycle_mu_);
  if (!wallet_open()) return fail(contract::Message(kWalletLockedSaid));
  auto changed = Keystore::change_password(context_.wallet_folder() / "wallet.json", current, next,
                                           context_.params().network, context_.kdf());
  if (!changed) {
    switch (changed.error().kind) {
      case KeystoreError::Kind::WrongPassword:
        return fail(contract::Message(kWrongPasswordSaid));
      case KeystoreError::Kind::Io:
        return fail(contract::Message(kKeystoreNotReplacedSaid));
      default:
        // The keystore's own sentence (a new password too short, ...),
        // with the page's words for it.
        return fail(wallet_error_message(WalletError::keystore(std::move(changed).error())));
    }
  }
  context_.app_log().push("Password changed");
  subscribers_.record_notices({security("passwordChanged")});
  return {};
}

}  // namespace solvenby::app
