// The wallet handle: create, restore, open and unlock.
#include "wallet_core/db/wallet.h"

#include <sodium.h>

#include <system_error>

#include "common/files.h"
#include "common/random.h"
#include "wallet_core/db/wallet_internal.h"

namespace solvenby {
namespace {

namespace fs = std::filesystem;

KeystoreError io_error(const std::error_code& ec) {
  return KeystoreError::io_error(ec);
}

// The database and its side files, in the order SQLite would need them.
std::vector<fs::path> database_files(const fs::path& db) {
  return {db, fs::path(db.string() + "-wal"), fs::path(db.string() + "-shm"),
          fs::path(db.string() + "-journal")};
}

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Removes what a failed create made, so the folder is as it was and a new
// attempt is not refused by a keystore whose words nobody was shown. The
// keystore goes first: once it is gone the folder holds no wallet, whatever
// is left of the rest.
struct CreateUndo {
  fs::path keystore;
  fs::path database;
  fs::path safety;
  bool keystore_ours = false;
  bool database_ours = false;
  bool safety_ours = false;
  bool armed = false;

  ~CreateUndo() {
    if (!armed) return;
    std::error_code ec;
    if (keystore_ours) fs::remove(keystore, ec);
    if (database_ours)
      for (const auto& p : database_files(database)) fs::remove(p, ec);
    if (safety_ours) fs::remove(safety, ec);
  }
};

}  // namespace

bool Wallet::exists_in(const fs::path& folder) {
  std::error_code ec;
  return fs::exists(folder / "wallet.json", ec) && !ec;
}

Result<std::pair<Wallet, RecoveryPhrase>, WalletError> Wallet::create(
    const fs::path& folder, Network network, const GenesisRow& genesis, std::string_view password,
    const KdfParams& kdf, PinStoreHandle pin_store) {
  Secret entropy(16);
  if (!os_random(entropy.span()))
    return fail(WalletError::key(KeyError::of(KeyError::Kind::RandomFailed)));
  auto words = recovery_phrase::from_entropy(entropy.view());
  entropy.clear();
  if (!words) return fail(WalletError::key(KeyError::of(KeyError::Kind::RandomFailed)));
  auto w = create_in(folder, network, genesis, *words, password, kdf, false, std::move(pin_store));
  if (!w) {
    recovery_phrase::wipe(*words);
    return fail(std::move(w).error());
  }
  return std::pair<Wallet, RecoveryPhrase>{std::move(*w), *words};
}

Result<Wallet, WalletError> Wallet::restore(const fs::path& folder, Network network,
                                            const GenesisRow& genesis, const RecoveryPhrase& words,
                                            std::string_view password, const KdfParams& kdf,
                                            PinStoreHandle pin_store) {
  return create_in(folder, network, genesis, words, password, kdf, true, std::move(pin_store));
}

Result<Wallet, WalletError> Wallet::create_in(const fs::path& folder, Network network,
                                              const GenesisRow& genesis,
                                              const RecoveryPhrase& words,
                                              std::string_view password, const KdfParams& kdf,
                                              bool restored, PinStoreHandle pin_store) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(WalletError::keystore(io_error(ec)));

  // The keystore is what makes the folder a wallet, so it is encrypted and
  // its place checked first (a refusal touches nothing), but it is put in
  // place only once the database and safety file are complete: a create
  // killed part-way leaves no "wallet.json", and the next create or restore
  // starts over instead of an unlock opening a half-made wallet.
  const fs::path keystore = folder / "wallet.json";
  auto record = at_rest::encrypt_keystore(words, password, network, kdf, 3);
  if (!record) return fail(WalletError::keystore(std::move(record).error()));
  if (present(keystore))
    return fail(WalletError::keystore(KeystoreError::of(KeystoreError::Kind::AlreadyExists)));

  CreateUndo undo;
  undo.keystore = keystore;
  undo.database = folder / "wallet.db";
  undo.safety = folder / "safety.json";
  undo.armed = true;

  // A database left by an earlier wallet may hold the only copy of a helper
  // key or of the finality slashing protection: move it aside, never delete.
  // Its side files go too, even without the main file: SQLite would replay a
  // leftover write-ahead log or journal into the new database.
  for (const auto& p : database_files(undo.database)) {
    if (!present(p)) continue;
    auto moved = files::set_aside(p, "stale");
    if (!moved)
      return fail(WalletError::keystore(
          io_error(std::error_code(moved.error().code, std::generic_category()))));
  }
  undo.database_ours = true;

  Secret seed = recovery_phrase::seed(words);
  auto safety = SafetyFile::make(folder, seed.view(), network_name(network));
  seed.clear();
  if (!safety) return fail(WalletError::safety(SafetyError::io(safety.error())));
  {
    auto state = safety->read_state();
    if (!state && state.error().kind == SafetyError::Kind::FileDamaged) {
      // Another wallet's leftover: this seed can never open it.
      if (auto rm = safety->remove_leftover(); !rm)
        return fail(WalletError::safety(SafetyError::io(rm.error())));
      state = safety->read_state();
    }
    if (!state) return fail(WalletError::safety(std::move(state).error()));
    if (!state->has_value()) {
      undo.safety_ours = true;
      if (auto wr = safety->write_state(SafetyState{}); !wr)
        return fail(WalletError::safety(SafetyError::io(wr.error())));
    }
  }

  auto opened = open_database(undo.database, network, genesis, words, true, true, true);
  if (!opened) return fail(std::move(opened).error());
  Wallet w = std::move(*opened);

  const std::uint8_t one = 1;
  const std::uint8_t backup = restored ? 1 : 0;
  SOLVENBY_TRY(w.meta_set("safety_file", ByteView(&one, 1)));
  SOLVENBY_TRY(w.meta_set("backup_confirmed", ByteView(&backup, 1)));
  if (restored) {
    {
      auto tx = WALLET_DB(sql::Transaction::begin(w.db()));
      SOLVENBY_TRY(wallet::write_ffg_signer(w.db(), true, std::nullopt, false));
      SOLVENBY_TRY(wallet::write_restored_flag(w.db()));
      WALLET_DB(tx.commit());
    }
    SOLVENBY_TRY(w.set_phrase_checked());
  }
  if (auto r = at_rest::install_keystore_file(keystore, *record); !r)
    return fail(WalletError::keystore(std::move(r).error()));
  undo.keystore_ours = true;
  if (pin_store) {
    w.setup_pin(std::move(pin_store));
    SOLVENBY_TRY(w.load_safety_on_open(true, false));
  }
  undo.armed = false;
  return w;
}

Result<Wallet, WalletError> Wallet::unlock(const fs::path& folder, Network network,
                                           const GenesisRow& genesis, std::string_view password,
                                           PinStoreHandle pin_store) {
  return open(folder, network, genesis, password, std::move(pin_store));
}

Result<UnlockedKeystore, WalletError> Wallet::unlock_keystore(const fs::path& folder,
                                                              Network network,
                                                              std::string_view password) {
  if (!exists_in(folder)) return fail(WalletError::of(WalletError::Kind::NoWallet));
  auto d = at_rest::decrypt_keystore(folder / "wallet.json", password, network);
  if (!d) return fail(WalletError::keystore(std::move(d).error()));
  return UnlockedKeystore{d->phrase, d->version_at_least_2, d->version_is_3};
}

Result<Wallet, WalletError> Wallet::open(const fs::path& folder, Network network,
                                         const GenesisRow& genesis, std::string_view password,
                                         PinStoreHandle pin_store) {
  auto ks = SOLVENBY_TRY(unlock_keystore(folder, network, password));
  const fs::path db_path = folder / "wallet.db";

  std::optional<rollback_pin::PinKeys> pin;
  std::optional<rollback_pin::Check> check;
  if (pin_store) {
    Secret seed = recovery_phrase::seed(ks.phrase);
    auto keys = rollback_pin::keys(pin_store, seed.view(), network_name(network));
    if (keys) {
      auto c = rollback_pin::check(*keys);
      if (c) {
        pin = std::move(*keys);
        check = std::move(*c);
      }
    }
  }

  bool upgraded = false;
  if (check && check->kind == rollback_pin::Check::Kind::Found && !ks.version3 &&
      check->record.sealed) {
    auto plain = at_rest::is_plain_sqlite(db_path);
    if (!plain || *plain) return fail(WalletError::of(WalletError::Kind::OlderCopy));
    if (auto up = Keystore::upgrade_old_version(folder / "wallet.json", password, network); !up)
      return fail(WalletError::keystore(std::move(up).error()));
    ks.version3 = true;
    upgraded = true;
  }

  auto opened =
      open_database(db_path, network, genesis, ks.phrase, ks.history_sealed, ks.version3, false);
  if (!opened) return fail(std::move(opened).error());
  Wallet w = std::move(*opened);
  if (pin_store) {
    w.pin_ = std::move(pin);
    w.pin_check_ = std::move(check);
    SOLVENBY_TRY(w.load_safety_on_open(false, upgraded));
  }
  return w;
}

Result<Wallet, WalletError> Wallet::open_database(const fs::path& db_path, Network network,
                                                  const GenesisRow& genesis,
                                                  const RecoveryPhrase& words, bool history_sealed,
                                                  bool version3, bool new_wallet) {
  const fs::path folder = db_path.parent_path();
  Secret seed = recovery_phrase::seed(words);
  AtRestKey key = at_rest::derive_key(seed.view(), network_name(network));

  auto sealed = at_rest::seal_database(key, db_path, version3);
  if (!sealed) {
    if (sealed.error().kind == AtRestError::Kind::NotEncrypted)
      return fail(WalletError::damaged(
          "the wallet's database isn't encrypted, though this wallet's history is: it may have "
          "been replaced. Nothing was changed."));
    return fail(WalletError::damaged(sealed.error().message()));
  }
  SOLVENBY_TRY(wallet::apply_schema(sealed->get()));

  auto safety = SafetyFile::make(folder, seed.view(), network_name(network));
  if (!safety) return fail(WalletError::safety(SafetyError::io(safety.error())));

  Wallet w;
  w.db_ = std::move(*sealed);
  w.network_ = network;
  w.genesis_ = genesis;
  w.keys_ = WalletKeys::make(std::move(seed), network);
  w.folder_ = folder;
  w.keystore_path_ = folder / "wallet.json";
  w.safety_ = std::move(*safety);
  w.history_sealed_ = history_sealed;
  w.version3_ = version3;
  SOLVENBY_TRY(wallet::check_genesis(w.db(), genesis));

  if (new_wallet) {
    auto state = w.safety_->read_state();
    if (!state) return fail(WalletError::safety(std::move(state).error()));
    if (state->has_value()) SOLVENBY_TRY(w.set_meta_pinned(**state));
  }
  SOLVENBY_TRY(w.top_up_addresses());
  SOLVENBY_TRY(w.sync_claim_state());
  SOLVENBY_TRY(w.rebuild_addresses());
  return w;
}

void Wallet::setup_pin(PinStoreHandle store) {
  auto keys = rollback_pin::keys(std::move(store), keys_.seed.view(), network_name(network_));
  if (!keys) return;
  auto c = rollback_pin::check(*keys);
  if (!c) return;
  pin_ = std::move(*keys);
  pin_check_ = std::move(*c);
}

Result<void, WalletError> Wallet::check_password_and_pin(std::string_view password) {
  if (keystore_checked_) return {};
  if (auto up = Keystore::upgrade_old_version(keystore_path_, password, network_); !up)
    return fail(WalletError::keystore(std::move(up).error()));
  version3_ = true;
  keystore_checked_ = true;
  if (pin_ && !pin_failed_) {
    rollback_pin::Facts facts;
    facts.sealed = true;
    facts.install = pin_->install_id;
    auto stored = rollback_pin::update(*pin_, facts);
    if (!stored) {
      pin_failed_ = true;
    } else {
      pin_check_ = rollback_pin::Check{rollback_pin::Check::Kind::Found, std::move(*stored)};
    }
  }
  return {};
}

Result<void, WalletError> Wallet::set_meta_pinned(const SafetyState& state) {
  const Bytes pin = safety_->pin_value(state.generation);
  return meta_set("safety_pin", pin);
}

int Wallet::pin_store_kind() const {
  if (!pin_ || !pin_->store) return 2;
  return pin_->store->kind();
}

// --- Safety state ----------------------------------------------------------
// The full merge of file, database copy and pin is the safety code's; the
// database side needs a state that opens, is written back sealed, and whose
// pin in meta follows every write.

Result<SafetyState, WalletError> Wallet::safety_state() const {
  auto st = safety_->read_state();
  if (!st) return fail(WalletError::safety(std::move(st).error()));
  if (!st->has_value()) return SafetyState{};
  return std::move(**st);
}

Result<void, WalletError> Wallet::save_safety_state(SafetyState state) {
  state.generation = wallet_detail::sat_add(state.generation, 1);
  if (auto wr = safety_->write_state(state); !wr)
    return fail(WalletError::safety(SafetyError::io(wr.error())));
  return set_meta_pinned(state);
}

Result<void, WalletError> Wallet::load_safety_on_open(bool /*new_wallet*/, bool /*upgraded*/) {
  auto st = safety_->read_state();
  if (!st) return fail(WalletError::safety(std::move(st).error()));
  if (!st->has_value()) return save_safety_state(SafetyState{});
  auto pin = SOLVENBY_TRY(meta_get("safety_pin"));
  if (!pin) return set_meta_pinned(**st);
  return {};
}

}  // namespace solvenby
