// Wallet: the open SLVB wallet of one folder and network.
//
// A folder holds the keystore "wallet.json", the sealed database
// "wallet.db" and the sealed safety file "safety.json". create() and
// restore() make all of them, unlock() opens them with the password. Each
// leaves a complete wallet or returns a WalletError: a wrong password opens
// nothing. Create and restore put "wallet.json" in place only after the
// database and safety file are complete, and remove what they made when a
// step fails, so a failed or killed create leaves no wallet in the folder
// and the next create or restore starts over.
//
// All database work runs on the wallet's one sealed SQLite connection (WAL
// mode, full synchronous writes), every value bound as a parameter, and
// each multi-step change in one transaction. The handle is used by one
// thread at a time (the caller keeps it behind its own lock); the seed is
// wiped and the connection closed when the handle is dropped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/hash256.h"
#include "common/result.h"
#include "consensus/primitives/transaction.h"
#include "consensus/rules/network_params.h"
#include "wallet_core/db/wallet_error.h"
#include "wallet_core/keys/key_derivation.h"
#include "wallet_core/keys/recovery_phrase.h"
#include "wallet_core/safety/safety_file.h"
#include "wallet_core/sync/node_api.h"
#include "wallet_core/vault/at_rest_db.h"
#include "wallet_core/vault/keystore.h"
#include "wallet_core/vault/rollback_pin.h"

namespace solvenby {

inline constexpr int kWalletSchemaVersion = 7;

// The network's genesis block as the wallet stores it at height 0: its id
// and the filter root of its header.
struct GenesisRow {
  Hash256 id{};
  Hash256 filter_root{};
};

// The highest stored block.
struct SyncedTip {
  std::uint64_t height = 0;
  Hash256 hash{};
  Hash256 filter_root{};
};

// An inheritance plan of this wallet (its notes are read by the plan code).
struct InheritancePlan {
  std::uint32_t number = 0;
  std::uint32_t key_index = 0;  // this wallet's Claim key
  std::uint32_t wait = 0;       // blocks
  PublicKey heir_key{};
  bool confirmed = false;      // its plan note is in a block
  bool ending = false;         // an end note exists
  bool ended = false;          // its end is in a block, or the safety state lists it
  bool end_confirmed = false;  // its end note is in a block
  bool is_on() const { return confirmed && !ending && !ended; }
};

// An inheritance claim this wallet holds as heir.
struct InheritanceClaim {
  std::uint32_t key_index = 0;  // this wallet's Heir key
  std::uint32_t wait = 0;
  Hash256 lock{};  // the plan address claimed
};

struct WalletCoin {
  TxOutput output;
  std::int64_t height = 0;
  Hash256 txid{};
  std::uint32_t vout = 0;
  bool coinbase = false;
};

enum class CoinState : std::uint8_t {
  Spendable = 0,
  Maturing = 1,
  Staked = 2,
  Unlocking = 3,
  Unusable = 4,
  ClaimWaiting = 5,
  ClaimReady = 6,
  BurnedStake = 7,
};

struct Balances {
  std::uint64_t total = 0;
  std::uint64_t spendable = 0;
  std::uint64_t maturing = 0;
  std::uint64_t staked = 0;
  std::uint64_t unlocking = 0;
  std::uint64_t pending_change = 0;
  std::uint64_t incoming = 0;
  std::uint64_t claim_waiting = 0;
  std::uint64_t claim_ready = 0;
  std::uint64_t burned_stake = 0;
  bool operator==(const Balances&) const = default;
};

struct BalanceOverview {
  std::uint64_t worth_combining = 0;
  bool combine_suggested = false;
};

struct WalletCoinView {
  std::optional<std::uint64_t> unlock_height;
  std::uint64_t amount = 0;
  Hash256 lock{};
  std::int64_t height = 0;
  Hash256 txid{};
  std::uint32_t vout = 0;
  CoinState state = CoinState::Spendable;
};

struct SigningGate {
  enum class State : std::uint8_t { Off = 0, Waiting = 1, Active = 2, Stopped = 3 };
  State state = State::Off;
  std::uint64_t epoch = 0;
  bool operator==(const SigningGate&) const = default;
};

struct FfgSignerState {
  bool enabled = false;
  std::optional<std::uint64_t> watch_from;
  bool stopped = false;
};

struct HistoryKind {
  enum class Kind : std::uint8_t { Stake, Unstake, Other };
  Kind kind = Kind::Other;
  std::uint64_t amount = 0;  // Stake and Unstake only
  bool operator==(const HistoryKind&) const = default;
};

struct HistoryEntry {
  std::optional<std::uint64_t> height;
  std::optional<std::uint64_t> fee;
  HistoryKind kind;
  Hash256 txid{};
  std::int64_t time = 0;
  std::uint64_t received = 0;
  std::uint64_t sent = 0;
  bool coinbase = false;
  bool reward = false;
  bool inheritance = false;
  bool operator==(const HistoryEntry&) const = default;
};

struct TransactionDetails {
  HistoryEntry entry;
  bool has_amount = false;
  std::uint64_t amount = 0;
  std::vector<Hash256> paid_to;
  std::optional<Hash256> recipient;
  bool to_self = false;
};

// What a keystore gives for a password.
struct UnlockedKeystore {
  RecoveryPhrase phrase;
  bool history_sealed = false;
  bool version3 = false;
};

class Wallet;
// Reads the wallet's inheritance plans from its plan notes; installed by the
// plan code. Without one the wallet has no plans.
using PlanReader = std::function<Result<std::vector<InheritancePlan>, WalletError>(Wallet&)>;

class Wallet {
 public:
  using PinStoreHandle = std::shared_ptr<PinStore>;

  Wallet(Wallet&&) noexcept = default;
  Wallet& operator=(Wallet&&) noexcept = default;
  ~Wallet() = default;

  // --- Create, restore, open -------------------------------------------
  // True when folder/"wallet.json" exists (any file-system error: false).
  static bool exists_in(const std::filesystem::path& folder);

  // A new wallet with fresh 12-word recovery words, returned once.
  static Result<std::pair<Wallet, RecoveryPhrase>, WalletError> create(
      const std::filesystem::path& folder, Network network, const GenesisRow& genesis,
      std::string_view password, const KdfParams& kdf, PinStoreHandle pin_store);
  static Result<Wallet, WalletError> restore(const std::filesystem::path& folder, Network network,
                                             const GenesisRow& genesis, const RecoveryPhrase& words,
                                             std::string_view password, const KdfParams& kdf,
                                             PinStoreHandle pin_store);
  static Result<Wallet, WalletError> create_in(const std::filesystem::path& folder, Network network,
                                               const GenesisRow& genesis,
                                               const RecoveryPhrase& words,
                                               std::string_view password, const KdfParams& kdf,
                                               bool restored, PinStoreHandle pin_store);
  static Result<Wallet, WalletError> unlock(const std::filesystem::path& folder, Network network,
                                            const GenesisRow& genesis, std::string_view password,
                                            PinStoreHandle pin_store);
  static Result<Wallet, WalletError> open(const std::filesystem::path& folder, Network network,
                                          const GenesisRow& genesis, std::string_view password,
                                          PinStoreHandle pin_store);
  static Result<Wallet, WalletError> open_database(const std::filesystem::path& db_path,
                                                   Network network, const GenesisRow& genesis,
                                                   const RecoveryPhrase& words, bool history_sealed,
                                                   bool version3, bool new_wallet);
  // Reads the keystore alone (no database).
  static Result<UnlockedKeystore, WalletError> unlock_keystore(const std::filesystem::path& folder,
                                                               Network network,
                                                               std::string_view password);

  Result<void, WalletError> check_password_and_pin(std::string_view password);
  Result<void, WalletError> set_meta_pinned(const SafetyState& state);
  // 0 system keychain, 1 folder of pin files, 2 no pin.
  int pin_store_kind() const;
  bool pin_failed() const { return pin_failed_; }

  // --- Meta and stored values ------------------------------------------
  Result<std::optional<Bytes>, WalletError> meta_get(std::string_view key) const;
  Result<void, WalletError> meta_set(std::string_view key, ByteView value);
  Result<void, WalletError> meta_delete(std::string_view key);
  // Exactly the single byte 0x01.
  Result<bool, WalletError> meta_flag(std::string_view key) const;
  Result<std::uint64_t, WalletError> meta_u64(std::string_view key) const;
  Result<void, WalletError> meta_set_u64(std::string_view key, std::uint64_t v);

  Result<SyncedTip, WalletError> tip() const;
  Result<std::uint64_t, WalletError> tip_height() const;

  Result<bool, WalletError> backup_confirmed() const;
  Result<bool, WalletError> is_restored() const { return meta_flag("restored"); }
  Result<bool, WalletError> restore_confirmed() const { return meta_flag("restore_confirmed"); }
  Result<bool, WalletError> ffg_long() const { return meta_flag("ffg_long"); }
  Result<std::pair<std::uint64_t, std::uint64_t>, WalletError> ffg_duties() const;
  Result<FfgSignerState, WalletError> ffg_signer_state() const;
  Result<void, WalletError> set_phrase_checked();

  // --- Addresses --------------------------------------------------------
  Result<void, WalletError> top_up_addresses();
  Result<void, WalletError> rebuild_addresses();
  Result<Hash256, WalletError> address_for_index(KeyKind kind, std::uint32_t index,
                                                 ByteView stored_lock) const;
  Result<Hash256, WalletError> first_unused_address(KeyKind kind) const;
  Result<Hash256, WalletError> next_receive_address();
  Result<std::string, WalletError> receive_address();
  Result<std::optional<InheritancePlan>, WalletError> active_plan();
  Result<Hash256, WalletError> lock_for(const InheritancePlan& plan) const;
  Result<bool, WalletError> is_own_lock(const Hash256& lock) const;
  Result<std::vector<std::pair<std::uint32_t, Hash256>>, WalletError> reusable_addresses() const;
  Result<std::vector<Bytes>, WalletError> watch_list() const;
  Result<std::vector<Bytes>, WalletError> swap_watch_list() const;
  // The lock of a derived key: lock_v0 of the one-key condition.
  Result<Hash256, WalletError> derived_lock(KeyKind kind, std::uint32_t index) const;

  // Plans (cached on first read) and claims (kept by the claim code).
  Result<std::vector<InheritancePlan>, WalletError> inheritance_plans();
  void set_plan_reader(PlanReader reader);
  void forget_plans() { plans_.reset(); }
  const std::vector<InheritanceClaim>& claims() const { return claims_; }
  void set_claims(std::vector<InheritanceClaim> claims) { claims_ = std::move(claims); }
  const std::vector<Hash256>& lost_plan_locks() const { return lost_plan_locks_; }
  // Brings the cached claims up to date; the claim code owns the records,
  // so without them there is nothing to do.
  Result<void, WalletError> sync_claim_state() { return {}; }

  // --- Coins and balances ----------------------------------------------
  Result<std::vector<WalletCoin>, WalletError> unspent_coins() const;
  Result<CoinState, WalletError> coin_is_spendable(const WalletCoin& coin,
                                                   std::uint64_t tip_height) const;
  Result<std::uint64_t, WalletError> withdrawable_epoch(const WalletCoin& coin) const;
  Result<Balances, WalletError> balances() const;
  Result<BalanceOverview, WalletError> balance_overview() const;
  Result<std::vector<WalletCoinView>, WalletError> coins() const;
  Result<std::uint64_t, WalletError> sent_since(std::uint64_t chain_time) const;
  // The same with the wall clock given (for callers that hold a clock).
  Result<std::uint64_t, WalletError> sent_since_at(std::uint64_t chain_time,
                                                   std::optional<std::uint64_t> now) const;

  // --- Stake, finality, plans ------------------------------------------
  Result<void, WalletError> replace_withdrawable(NodeApi& source);
  Result<void, WalletError> record_burned_key(const FinalityKey& key, std::uint64_t height);
  Result<void, WalletError> apply_plan_changes();
  Result<SigningGate, WalletError> signing_gate(std::uint64_t current_epoch) const;

  // --- Safety state ------------------------------------------------------
  Result<SafetyState, WalletError> safety_state() const;
  Result<void, WalletError> save_safety_state(SafetyState state);
  Result<void, WalletError> load_safety_on_open(bool new_wallet, bool upgraded);

  // --- History -------------------------------------------------------------
  Result<std::vector<HistoryEntry>, WalletError> history(std::uint32_t limit) const;
  Result<std::optional<TransactionDetails>, WalletError> transaction_details(
      const Hash256& txid) const;

  // --- Access ----------------------------------------------------------------
  sqlite3* db() const { return db_.get(); }
  Network network() const { return network_; }
  const NetworkParams& params() const { return NetworkParams::of(network_); }
  const WalletKeys& keys() const { return keys_; }
  const std::filesystem::path& folder() const { return folder_; }
  bool history_sealed() const { return history_sealed_; }
  bool version3() const { return version3_; }

 private:
  Wallet() = default;
  void setup_pin(PinStoreHandle store);
  // The unspent coins, in the list order or, for sums, in table order.
  Result<std::vector<WalletCoin>, WalletError> read_unspent(bool ordered) const;

  SqliteDb db_;
  Network network_ = Network::regtest;
  GenesisRow genesis_;
  WalletKeys keys_;
  std::filesystem::path folder_;
  std::filesystem::path keystore_path_;
  std::optional<SafetyFile> safety_;
  bool history_sealed_ = false;
  bool version3_ = false;
  std::optional<rollback_pin::PinKeys> pin_;
  std::optional<rollback_pin::Check> pin_check_;
  bool pin_failed_ = false;
  bool keystore_checked_ = false;
  std::optional<std::vector<InheritancePlan>> plans_;
  PlanReader plan_reader_;
  std::vector<InheritanceClaim> claims_;
  std::vector<Hash256> lost_plan_locks_;
};

namespace wallet {

// The schema steps on a sealed connection: the version rule (derived tables
// dropped when it is not the current one), the pragmas and the tables.
Result<void, WalletError> apply_schema(sqlite3* db);
// The genesis steps: a stored chain of another genesis block is cleared (the
// addresses stay, unused), then the genesis row is inserted if missing; one
// transaction.
Result<void, WalletError> check_genesis(sqlite3* db, const GenesisRow& genesis);

Result<Hash256, WalletError> lock_from_blob(ByteView blob);
Result<Hash256, WalletError> hash32_from_blob(ByteView blob);

bool looks_alike(std::string_view a, std::string_view b);

Result<Bytes, WalletError> second_unused_address(sqlite3* db, std::int64_t chain);
Result<std::pair<std::uint32_t, Bytes>, WalletError> next_unused_address_after(sqlite3* db,
                                                                               std::int64_t chain,
                                                                               ByteView lock);
Result<std::optional<std::int64_t>, WalletError> history_moved_flag(sqlite3* db,
                                                                    const Hash256& txid);
Result<std::int64_t, WalletError> amount_paid_to_lock(sqlite3* db, const Hash256& txid,
                                                      const Hash256& lock);
Result<std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>, WalletError>
highest_signed_epochs(sqlite3* db);
Result<void, WalletError> record_swap_secret(sqlite3* db, ByteView secret32);
Result<void, WalletError> write_ffg_signer(sqlite3* db, bool enabled,
                                           std::optional<std::uint64_t> watch_from, bool stopped);
Result<void, WalletError> write_restored_flag(sqlite3* db);

// Each key in both lists of a record is burned at `height` (lowest kept).
Result<void, WalletError> record_burned_keys(sqlite3* db, const std::vector<EvidenceKeys>& records,
                                             std::uint64_t height);
Result<std::uint64_t, WalletError> finality_watch_epochs(const Wallet& w);

}  // namespace wallet

namespace inheritance {
std::optional<std::uint32_t> largest_plan_number(const std::vector<InheritancePlan>& plans,
                                                 const std::vector<std::uint32_t>& extra);
}  // namespace inheritance

}  // namespace solvenby
