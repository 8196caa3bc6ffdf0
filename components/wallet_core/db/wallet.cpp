// The wallet handle: create, restore, open and unlock.
#include "wallet_core/db/wallet.h"

#include <sodium.h>

#include <string>
#include <system_error>
#include <vector>

#include "common/files.h"
#include "common/random.h"
#include "wallet_core/db/plan_reader.h"
#include "wallet_core/db/wallet_connection.h"
#include "wallet_core/db/wallet_folder.h"

namespace solvenby {
namespace {

namespace fs = std::filesystem;

KeystoreError io_error(const std::error_code& ec) {
  return KeystoreError::io_error(ec);
}

// The database and its side files, in the order SQLite would need them.
std::vector<fs::path> database_files(const fs::path& db) {
  // The suffixes are added to the whole name, not swapped for the extension: "wallet.db" gives
  // "wallet.db-wal", "wallet.db-shm" and "wallet.db-journal".
  return {db, fs::path(db.string() + "-wal"), fs::path(db.string() + "-shm"),
          fs::path(db.string() + "-journal")};
}

// Looks at the entry itself and doesn't follow links, so a symbolic link whose target is gone
// still counts as present.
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
  // Each flag is raised only once the matching file is known to belong to this create. A file that
  // was there before, or that couldn't be moved aside, is therefore never deleted by the undo.
  bool keystore_ours = false;
  bool database_ours = false;
  bool safety_ours = false;
  bool armed = false;

  ~CreateUndo() {
    // Once create_in has armed this, each early return there cleans up through this destructor;
    // only the last step disarms it.
    if (!armed) return;
    std::error_code ec;
    if (keystore_ours) fs::remove(keystore, ec);
    // SQLite's side files go along with the main file. The error code overloads are used because a
    // destructor must not throw, so a file that can't be removed is simply left.
    if (database_ours)
      for (const auto& p : database_files(database)) fs::remove(p, ec);
    if (safety_ours) fs::remove(safety, ec);
  }
};

}  // namespace

// Declared in testing/raw_db.h, which the library's own code leaves to the
// tests and benchmarks.
namespace test {
sqlite3* raw_db(const Wallet& w) {
  return wallet_detail::db_of(wallet_detail::WalletParts::of(w));
}
}  // namespace test

// The stores live in a heap block that never moves, and only its back pointer to the handle has to
// follow the handle. Each constructor and the move assignment must therefore set owner again.
Wallet::Wallet(std::unique_ptr<wallet_detail::WalletParts> parts) : parts_(std::move(parts)) {
  parts_->owner = this;
}

Wallet::Wallet(Wallet&& o) noexcept : parts_(std::move(o.parts_)) {
  // The source may itself have been moved from, in which case there are no parts to point back
  // from.
  if (parts_) parts_->owner = this;
}

Wallet& Wallet::operator=(Wallet&& o) noexcept {
  parts_ = std::move(o.parts_);
  if (parts_) parts_->owner = this;
  return *this;
}

// Defaulted here rather than in the header because destroying the parts needs the complete
// WalletParts type.
Wallet::~Wallet() = default;

// The accessors below hand out references into the parts. Those stay good when the Wallet is
// moved, but not once it is destroyed, and none may be called on a moved-from Wallet, whose parts_
// is null.
MetaStore& Wallet::meta() {
  return parts_->meta;
}
const MetaStore& Wallet::meta() const {
  return parts_->meta;
}
AddressStore& Wallet::addresses() {
  return parts_->addresses;
}
const AddressStore& Wallet::addresses() const {
  return parts_->addresses;
}
CoinStore& Wallet::coins() {
  return parts_->coins;
}
const CoinStore& Wallet::coins() const {
  return parts_->coins;
}
HistoryStore& Wallet::history() {
  return parts_->history;
}
const HistoryStore& Wallet::history() const {
  return parts_->history;
}
SafetyStore& Wallet::safety() {
  return parts_->safety;
}
const SafetyStore& Wallet::safety() const {
  return parts_->safety;
}
Network Wallet::network() const {
  return parts_->network;
}
const WalletKeys& Wallet::keys() const {
  return parts_->keys;
}
// Computed from the wallet keys on each call and returned by value; the parts hold no copy.
ChatKeys Wallet::chat_keys() const {
  return hd::chat_keys(parts_->keys);
}
const fs::path& Wallet::folder() const {
  return parts_->folder;
}
bool Wallet::history_sealed() const {
  return parts_->history_sealed;
}
// Starts as what the keystore said at open, but can turn true later in the same session, when
// check_password_and_pin upgrades the keystore.
bool Wallet::version3() const {
  return parts_->version3;
}
const WallClock& Wallet::wall_clock() const {
  return *parts_->wall_clock;
}
const Clock& Wallet::clock() const {
  return *parts_->clock;
}

// The keystore alone decides: a folder with a database but no "wallet.json" holds no wallet. A
// lookup that fails also answers false.
bool Wallet::exists_in(const fs::path& folder) {
  std::error_code ec;
  return fs::exists(folder / "wallet.json", ec) && !ec;
}

Result<std::pair<Wallet, RecoveryPhrase>, WalletError> Wallet::create(
    const fs::path& folder, Network network, const GenesisRow& genesis, std::string_view password,
    const KdfParams& kdf, PinStoreHandle pin_store, const WalletOptions& options) {
  // 16 bytes is 128 bits of entropy, all of it from the operating system's generator.
  Secret entropy(16);
  if (!os_random(entropy.span()))
    return fail(WalletError::key(KeyError::of(KeyError::Kind::RandomFailed)));
  auto words = recovery_phrase::from_entropy(entropy.view());
  // Cleared before the result is looked at, so the success and failure paths both drop it.
  entropy.clear();
  if (!words) return fail(WalletError::key(KeyError::of(KeyError::Kind::RandomFailed)));
  auto w = create_in(folder, network, genesis, *words, password, kdf, Origin::Created,
                     std::move(pin_store), options);
  if (!w) {
    // The undo in create_in has removed the wallet's files by now, so these words open nothing and
    // are wiped rather than returned.
    recovery_phrase::wipe(*words);
    return fail(std::move(w).error());
  }
  return std::pair<Wallet, RecoveryPhrase>{std::move(*w), *words};
}

Result<Wallet, WalletError> Wallet::restore(const fs::path& folder, Network network,
                                            const GenesisRow& genesis, const RecoveryPhrase& words,
                                            std::string_view password, const KdfParams& kdf,
                                            PinStoreHandle pin_store,
                                            const WalletOptions& options) {
  // Differs from create only in taking the caller's words and in the origin, which decides the
  // flags and signer state that create_in stores.
  return create_in(folder, network, genesis, words, password, kdf, Origin::Restored,
                   std::move(pin_store), options);
}

Result<Wallet, WalletError> Wallet::create_in(const fs::path& folder, Network network,
                                              const GenesisRow& genesis,
                                              const RecoveryPhrase& words,
                                              std::string_view password, const KdfParams& kdf,
                                              Origin origin, PinStoreHandle pin_store,
                                              const WalletOptions& options) {
  const bool restored = origin == Origin::Restored;
  SOLVENBY_TRY(wallet_folder::make(folder));

  // The keystore is what makes the folder a wallet, so it is encrypted and
  // its place checked first (a refusal touches nothing), but it is put in
  // place only once the database and safety file are complete: a create
  // killed part-way leaves no "wallet.json", and the next create or restore
  // starts over instead of an unlock opening a half-made wallet.
  const fs::path keystore = folder / "wallet.json";
  // The version 3 written here has to agree with version3 = true in the DatabaseOpen below, since
  // later unlocks read that flag from the keystore.
  auto record = at_rest::encrypt_keystore(words, password, network, kdf, 3);
  if (!record) return fail(WalletError::keystore(std::move(record).error()));
  if (present(keystore))
    return fail(WalletError::keystore(KeystoreError::of(KeystoreError::Kind::AlreadyExists)));

  // Declared before the wallet handle, so on a failed return the handle is destroyed first and the
  // database is closed before its files are removed.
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
  // Set only after the loop: if moving an old file aside failed, whatever is still under these
  // names belongs to the earlier wallet and must stay.
  undo.database_ours = true;

  Secret seed = recovery_phrase::seed(words);
  auto safety = SafetyFile::make(folder, seed.view(), network_name(network));
  seed.clear();
  if (!safety) return fail(WalletError::safety(SafetyError::io(safety.error())));
  {
    // Three outcomes: a file this seed can read is kept with its state, a damaged one is removed
    // and read again as missing, and a missing one gets the initial state. Other read errors stop
    // the create with the file left in place.
    auto state = safety->read_state();
    if (!state && state.error().kind == SafetyError::Kind::FileDamaged) {
      // Another wallet's leftover: this seed can never open it.
      if (auto rm = safety->remove_leftover(); !rm)
        return fail(WalletError::safety(SafetyError::io(rm.error())));
      state = safety->read_state();
    }
    if (!state) return fail(WalletError::safety(std::move(state).error()));
    if (!state->has_value()) {
      // Marked before the write, so a write that fails part-way is cleaned up too. A state that
      // was already there leaves the flag false and outlives a failed create.
      undo.safety_ours = true;
      if (auto wr = safety->write_state(SafetyState::initial()); !wr)
        return fail(WalletError::safety(SafetyError::io(wr.error())));
    }
  }

  auto opened = open_database(
      undo.database, network, genesis, words,
      DatabaseOpen{.history_sealed = true, .version3 = true, .new_wallet = true}, options);
  if (!opened) return fail(std::move(opened).error());
  Wallet w = std::move(*opened);

  const std::uint8_t one = 1;
  // A restored wallet stores 1, because the user has just supplied the words; a new one stores 0.
  const std::uint8_t backup = restored ? 1 : 0;
  SOLVENBY_TRY(w.meta().set("safety_file", ByteView(&one, 1)));
  SOLVENBY_TRY(w.meta().set("backup_confirmed", ByteView(&backup, 1)));
  if (restored) {
    {
      sqlite3* db = wallet_detail::db_of(*w.parts_);
      // The signer state and the restored flag are committed together, so the database can't end
      // up with one and not the other.
      auto tx = WALLET_DB(sql::Transaction::begin(db));
      SOLVENBY_TRY(w.meta().set_ffg_signer_state(
          FfgSignerState{.enabled = true, .watch_from = std::nullopt, .stopped = false}));
      SOLVENBY_TRY(wallet::write_restored_flag(db));
      WALLET_DB(tx.commit());
    }
    SOLVENBY_TRY(w.meta().set_phrase_checked());
  }
  if (auto r = at_rest::install_keystore_file(keystore, *record); !r)
    return fail(WalletError::keystore(std::move(r).error()));
  // Set only after the install succeeds; if it fails because another keystore has appeared, the
  // undo must not delete that one.
  undo.keystore_ours = true;
  if (pin_store) w.parts_->safety.set_up_pin(std::move(pin_store));
  SOLVENBY_TRY(w.safety().load_on_open(true, false));
  // The keystore and safety file came through their own owner-only writers;
  // this catches anything else the steps above left beside them.
  SOLVENBY_TRY(wallet_folder::tighten(folder));
  // Must stay the last step that can matter: a failure after this point would leave the finished
  // files in the folder.
  undo.armed = false;
  return w;
}

Result<Wallet, WalletError> Wallet::unlock(const fs::path& folder, Network network,
                                           const GenesisRow& genesis, std::string_view password,
                                           PinStoreHandle pin_store, const WalletOptions& options) {
  return open(folder, network, genesis, password, std::move(pin_store), options);
}

// Reads only the keystore, so the words can be had without opening the database. The two flags
// come from its version: version 2 gives history_sealed true and version3 false, version 3 gives
// both true.
Result<UnlockedKeystore, WalletError> Wallet::unlock_keystore(const fs::path& folder,
                                                              Network network,
                                                              std::string_view password) {
  if (!exists_in(folder)) return fail(WalletError::of(WalletError::Kind::NoWallet));
  auto d = at_rest::decrypt_keystore(folder / "wallet.json", password, network);
  if (!d) return fail(WalletError::keystore(std::move(d).error()));
  return UnlockedKeystore{d->phrase, d->version_at_least_2, d->version_is_3};
}

// Same as unlock_with_phrase, but drops the phrase so that callers who don't need it never hold
// it.
Result<Wallet, WalletError> Wallet::open(const fs::path& folder, Network network,
                                         const GenesisRow& genesis, std::string_view password,
                                         PinStoreHandle pin_store, const WalletOptions& options) {
  auto opened = unlock_with_phrase(folder, network, genesis, password, std::move(pin_store), options);
  if (!opened) return fail(std::move(opened).error());
  return std::move(opened->first);
}

Result<std::pair<Wallet, RecoveryPhrase>, WalletError> Wallet::unlock_with_phrase(
    const fs::path& folder, Network network, const GenesisRow& genesis, std::string_view password,
    PinStoreHandle pin_store, const WalletOptions& options) {
  // Comes first, so a missing wallet or a wrong password ends here before permissions, the pin or
  // the database are touched.
  auto ks = SOLVENBY_TRY(unlock_keystore(folder, network, password));
  // Before SQLite opens anything: its side files copy the main file's mode.
  SOLVENBY_TRY(wallet_folder::tighten(folder));
  const fs::path db_path = folder / "wallet.db";

  // Filled together or not at all: both stay empty unless the keys and the check succeed, and the
  // unlock then goes on without them.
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
  // The pin record says this wallet was sealed, yet the keystore is older than version 3. If the
  // database is plain, or that can't be told, the folder is refused as an older copy. If it is
  // encrypted, only the keystore lags behind, so it is upgraded and the unlock continues.
  if (check && check->kind == rollback_pin::Check::Kind::Found && !ks.version3 &&
      check->record.sealed) {
    auto plain = at_rest::is_plain_sqlite(db_path);
    if (!plain || *plain) return fail(WalletError::of(WalletError::Kind::OlderCopy));
    if (auto up = Keystore::upgrade_old_version(folder / "wallet.json", password, network); !up)
      return fail(WalletError::keystore(std::move(up).error()));
    // Updated in memory too, because open_database below takes the flag from here and not from the
    // file.
    ks.version3 = true;
    upgraded = true;
  }

  auto opened = open_database(
      db_path, network, genesis, ks.phrase,
      DatabaseOpen{
          .history_sealed = ks.history_sealed, .version3 = ks.version3, .new_wallet = false},
      options);
  if (!opened) return fail(std::move(opened).error());
  Wallet w = std::move(*opened);
  w.parts_->safety.keystore_v2_ = ks.history_sealed;
  // The pin and its check have to be in the store before load_on_open runs, since that call takes
  // neither as an argument.
  w.parts_->safety.pin_ = std::move(pin);
  w.parts_->safety.pin_check_ = std::move(check);
  SOLVENBY_TRY(w.safety().load_on_open(false, upgraded));
  return std::pair<Wallet, RecoveryPhrase>{std::move(w), ks.phrase};
}

// Shared by create_in and unlock_with_phrase: opens the encrypted database, fills the parts and
// returns a working handle. It expects the database to sit directly in the wallet folder, since
// the folder, keystore path and safety file are all derived from the parent of db_path.
Result<Wallet, WalletError> Wallet::open_database(const fs::path& db_path, Network network,
                                                  const GenesisRow& genesis,
                                                  const RecoveryPhrase& words, DatabaseOpen how,
                                                  const WalletOptions& options) {
  const fs::path folder = db_path.parent_path();
  Secret seed = recovery_phrase::seed(words);
  AtRestKey key = at_rest::derive_key(seed.view(), network_name(network));

  // The file has to exist with its proper mode before SQLite opens it, as the side files take
  // their mode from it.
  SOLVENBY_TRY(wallet_folder::precreate_file(db_path));
  auto sealed = at_rest::seal_database(key, db_path, how.version3);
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

  auto parts = std::make_unique<wallet_detail::WalletParts>();
  // The connection moves in first, because db_of on the next lines reads it back out of the parts.
  wallet_detail::ConnectionAccess::connection(*parts) = std::move(*sealed);
  parts->balance_tables.emplace(
      wallet_detail::db_of(*parts),
      std::vector<std::string>(CoinStore::kBalanceTables.begin(), CoinStore::kBalanceTables.end()));
  parts->network = network;
  parts->genesis = genesis;
  // The seed is moved away here, so the database key and the safety file, which both need it, must
  // be made above.
  parts->keys = WalletKeys::make(std::move(seed), network);
  parts->folder = folder;
  parts->keystore_path = folder / "wallet.json";
  parts->safety.file_ = std::move(*safety);
  parts->history_sealed = how.history_sealed;
  parts->version3 = how.version3;
  // The parts keep a plain pointer, so a clock passed in the options must outlive the wallet.
  // Without one, the shared system clocks are used.
  parts->wall_clock = options.wall_clock != nullptr ? options.wall_clock : &system_wall_clock();
  parts->clock = options.clock != nullptr ? options.clock : &steady_clock();
  Wallet w(std::move(parts));
  // Checked before the address steps below, so a database belonging to another chain is refused
  // before they work on it.
  SOLVENBY_TRY(wallet::check_genesis(wallet_detail::db_of(*w.parts_), genesis));

  if (how.new_wallet) {
    auto state = w.parts_->safety.file_->read_state();
    if (!state) return fail(WalletError::safety(std::move(state).error()));
    // Uses the generation actually in the safety file, which is not the initial one when create_in
    // kept an existing state.
    if (state->has_value()) SOLVENBY_TRY(w.parts_->safety.write_pin((*state)->generation));
  }
  SOLVENBY_TRY(w.addresses().top_up());
  SOLVENBY_TRY(inheritance::attach(w));
  SOLVENBY_TRY(w.addresses().rebuild());
  // A plain database converted on open was written through a new file.
  SOLVENBY_TRY(wallet_folder::tighten(folder));
  return w;
}

Result<void, WalletError> Wallet::check_password_and_pin(std::string_view password) {
  wallet_detail::WalletParts& p = *parts_;
  // The work is done once per open wallet. The flag is set only after the upgrade succeeds, so a
  // failed attempt is made in full again on the next call.
  if (p.keystore_checked) return {};
  if (auto up = Keystore::upgrade_old_version(p.keystore_path, password, p.network); !up)
    return fail(WalletError::keystore(std::move(up).error()));
  p.version3 = true;
  p.keystore_checked = true;
  SafetyStore& s = p.safety;
  // A pin that can't be updated doesn't fail the call: the failure is remembered in pin_failed_,
  // and this block is skipped while that is set.
  if (s.pin_ && !s.pin_failed_) {
    rollback_pin::Facts facts;
    facts.sealed = true;
    facts.install = s.pin_->install_id;
    auto stored = rollback_pin::update(*s.pin_, facts);
    if (!stored) {
      s.pin_failed_ = true;
    } else {
      // Replaces the check made at unlock with the record just stored, so later readers see the
      // sealed state and not the older one.
      s.pin_check_ = rollback_pin::Check{rollback_pin::Check::Kind::Found, std::move(*stored)};
    }
  }
  return {};
}

}  // namespace solvenby
