// Wallet: the open SLVB wallet of one folder and network.
//
// A folder holds the keystore "wallet.json", the sealed database
// "wallet.db" and the sealed safety file "safety.json". create() and
// restore() make all of them, unlock() opens them with the password. Each
// leaves a complete wallet or returns a WalletError: a wrong password opens
// nothing. Create and restore put "wallet.json" in place only after the
// database and safety file are complete, and remove what they made when a
// step fails, so a failed or killed create leaves no wallet in the folder
// and the next create or restore starts over. The folder is kept owner-only:
// mode 0700, and every file in it 0600 (create, restore and open tighten a
// looser folder or file; Keystore I/O when that fails).
//
// The handle owns focused stores on the wallet's one sealed SQLite
// connection: meta() (stored values, tip, finality signer settings),
// addresses(), coins(), history() and safety(). All database work runs on
// that connection (WAL mode, full synchronous writes), every value bound as
// a parameter, and each multi-step change in one transaction. The handle and
// its stores are used by one thread at a time (the caller keeps it behind
// its own lock); the seed is wiped and the connection closed when the handle
// is dropped. A store reference stays valid while its handle lives, across
// moves of the handle.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>

#include "common/clock.h"
#include "common/hash256.h"
#include "common/result.h"
#include "consensus/base/network_params.h"
#include "wallet_core/db/address_store.h"
#include "wallet_core/db/coin_store.h"
#include "wallet_core/db/history_store.h"
#include "wallet_core/db/meta_store.h"
#include "wallet_core/db/safety_store.h"
#include "wallet_core/db/wallet_error.h"
#include "wallet_core/keys/key_derivation.h"
#include "wallet_core/keys/recovery_phrase.h"
#include "wallet_core/vault/keystore.h"
#include "wallet_core/vault/rollback_pin.h"

namespace solvenby {

// A change of version drops the tables derived from blocks (the own sends
// kept), so the next sync scans the chain again: version 8 names coinbase
// rows by what they pay, which only a fresh scan of their blocks can tell.
inline constexpr int kWalletSchemaVersion = 8;

// The network's genesis block as the wallet stores it at height 0: its id
// and the filter root of its header.
struct GenesisRow {
  Hash256 id{};
  Hash256 filter_root{};
};

// What a keystore gives for a password.
struct UnlockedKeystore {
  RecoveryPhrase phrase;
  bool history_sealed = false;
  bool version3 = false;
};

// What a wallet is given once when it is made or opened. The clocks must
// outlive the handle.
struct WalletOptions {
  // Calendar time for what is stored (history times, the phrase check, the
  // sync's caught-up time).
  const WallClock* wall_clock = &system_wall_clock();
  // Monotonic time for the sync's deadlines.
  const Clock* clock = &steady_clock();
};

namespace wallet_detail {
struct WalletParts;
}

class Wallet {
 public:
  using PinStoreHandle = std::shared_ptr<PinStore>;

  Wallet(Wallet&& o) noexcept;
  Wallet& operator=(Wallet&& o) noexcept;
  ~Wallet();

  // --- Create, restore, open -------------------------------------------
  // True when folder/"wallet.json" exists (any file-system error: false).
  static bool exists_in(const std::filesystem::path& folder);

  // A new wallet with fresh 12-word recovery words, returned once. The
  // folder is made if missing. Keystore AlreadyExists when the folder holds
  // a wallet; a database left by an earlier wallet is set aside, never
  // deleted. With a pin store the rollback pin is written.
  static Result<std::pair<Wallet, RecoveryPhrase>, WalletError> create(
      const std::filesystem::path& folder, Network network, const GenesisRow& genesis,
      std::string_view password, const KdfParams& kdf, PinStoreHandle pin_store,
      const WalletOptions& options = {});
  // As create() with the user's words; the wallet is marked restored (its
  // backup confirmed, the finality signer enabled and watching first).
  static Result<Wallet, WalletError> restore(const std::filesystem::path& folder, Network network,
                                             const GenesisRow& genesis, const RecoveryPhrase& words,
                                             std::string_view password, const KdfParams& kdf,
                                             PinStoreHandle pin_store,
                                             const WalletOptions& options = {});
  // Opens the folder's wallet with the password: NoWallet without a
  // keystore, Keystore for a wrong password or network, OlderCopy when the
  // rollback pin shows the database is an older copy, Damaged when the
  // database does not open. unlock() is the same call.
  static Result<Wallet, WalletError> open(const std::filesystem::path& folder, Network network,
                                          const GenesisRow& genesis, std::string_view password,
                                          PinStoreHandle pin_store,
                                          const WalletOptions& options = {});
  static Result<Wallet, WalletError> unlock(const std::filesystem::path& folder, Network network,
                                            const GenesisRow& genesis, std::string_view password,
                                            PinStoreHandle pin_store,
                                            const WalletOptions& options = {});
  // As unlock(), also giving the recovery words the keystore holds, from
  // the same one decryption (the caller wipes them: RecoveryPhrase does when
  // it is dropped).
  static Result<std::pair<Wallet, RecoveryPhrase>, WalletError> unlock_with_phrase(
      const std::filesystem::path& folder, Network network, const GenesisRow& genesis,
      std::string_view password, PinStoreHandle pin_store, const WalletOptions& options = {});
  // Reads the keystore alone (no database): NoWallet or Keystore as open().
  static Result<UnlockedKeystore, WalletError> unlock_keystore(const std::filesystem::path& folder,
                                                               Network network,
                                                               std::string_view password);

  // Proves the password once per handle by upgrading the keystore to the
  // current version (a no-op rewrite when it is current), then records the
  // sealed database in the rollback pin; a failed pin write is remembered
  // (safety().pin_failed()), not returned. Keystore for a wrong password.
  Result<void, WalletError> check_password_and_pin(std::string_view password);

  // --- Stores -------------------------------------------------------------
  MetaStore& meta();
  const MetaStore& meta() const;
  AddressStore& addresses();
  const AddressStore& addresses() const;
  CoinStore& coins();
  const CoinStore& coins() const;
  HistoryStore& history();
  const HistoryStore& history() const;
  SafetyStore& safety();
  const SafetyStore& safety() const;

  // --- Access ----------------------------------------------------------------
  Network network() const;
  const NetworkParams& params() const { return NetworkParams::of(network()); }
  const WalletKeys& keys() const;
  const std::filesystem::path& folder() const;
  bool history_sealed() const;
  bool version3() const;
  const WallClock& wall_clock() const;
  const Clock& clock() const;

  // --- Chat ------------------------------------------------------------------
  // The chat's root keys of this wallet's seed and network (hd::chat_keys).
  ChatKeys chat_keys() const;

 private:
  friend struct wallet_detail::WalletParts;
  enum class Origin : std::uint8_t { Created, Restored };
  // How the database is opened: what the keystore says of the wallet, and
  // whether this is a create or restore (its safety pin is written at once).
  struct DatabaseOpen {
    bool history_sealed = false;
    bool version3 = false;
    bool new_wallet = false;
  };

  explicit Wallet(std::unique_ptr<wallet_detail::WalletParts> parts);
  static Result<Wallet, WalletError> create_in(const std::filesystem::path& folder, Network network,
                                               const GenesisRow& genesis,
                                               const RecoveryPhrase& words,
                                               std::string_view password, const KdfParams& kdf,
                                               Origin origin, PinStoreHandle pin_store,
                                               const WalletOptions& options);
  static Result<Wallet, WalletError> open_database(const std::filesystem::path& db_path,
                                                   Network network, const GenesisRow& genesis,
                                                   const RecoveryPhrase& words, DatabaseOpen how,
                                                   const WalletOptions& options);

  std::unique_ptr<wallet_detail::WalletParts> parts_;
};

}  // namespace solvenby
