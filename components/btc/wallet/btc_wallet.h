// BtcWallet: a watch-only descriptor wallet for Bitcoin or Litecoin over
// its store. It holds the account's two descriptors (receive, change), the
// keychain index, the transaction graph and the local chain, and the
// changes staged since the last write.
//
// Every operation that changes the chain data ends by writing the staged
// changes in one store transaction; a failed write is BtcError::Store and
// leaves the changes staged (the next successful write includes them) and
// the in-memory change made. Used marks live in memory only; a script that
// has received an output counts as used for good.
//
// No lock of its own over its state: operations that reveal, mark, apply or
// persist need exclusive access, queries shared access (the app core holds
// each coin's wallet behind its own mutex). The canonical view that
// balances and history read is made once after each change, on the first
// query that needs it, and kept for the next ones; every operation that
// changes the wallet drops it. The wallet owns its connection and closes it
// when dropped.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "btc/chain_data/keychain_index.h"
#include "btc/chain_data/local_chain.h"
#include "btc/chain_data/tx_builder.h"
#include "btc/chain_data/tx_graph.h"
#include "btc/chain_data/update.h"
#include "btc/store/wallet_store.h"
#include "btc/wallet/account_keys.h"
#include "btc/wallet/btc_error.h"
#include "btc/wallet/btc_signer.h"
#include "common/mutex.h"
#include "common/result.h"
#include "common/thread_annotations.h"

namespace solvenby::btc {

struct BtcRecipient {
  Bytes script;
  std::string address;
};

struct BtcWaitingOutput {
  std::uint64_t amount = 0;
  OutPoint outpoint;
  std::uint32_t missing = 0;
  bool operator==(const BtcWaitingOutput&) const = default;
};

struct BtcBalanceSummary {
  std::uint64_t spendable = 0;
  std::uint64_t waiting = 0;
  std::uint64_t incoming = 0;
  std::uint64_t change = 0;
  std::uint64_t maturing = 0;
  std::uint32_t missing = 0;
  std::uint64_t not_spendable_yet() const { return waiting + incoming + change + maturing; }
  bool operator==(const BtcBalanceSummary&) const = default;
};

struct BtcTxStatus {
  bool confirmed = false;
  std::uint32_t height = 0;                // confirmed
  std::uint64_t confirmations = 0;         // confirmed
  std::uint64_t time = 0;                  // confirmed: the block's time
  std::optional<std::uint64_t> last_seen;  // unconfirmed
  // When the wallet made it or first saw it unconfirmed (none for one first
  // met in a block): when the payment was made, for the history.
  std::optional<std::uint64_t> first_seen;
};

struct BtcTxSummary {
  std::optional<std::uint64_t> fee;
  BtcTxStatus status;
  Hash256 txid;
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
  bool waiting = false;
};

struct BtcAddressPayment {
  bool confirmed = false;
  std::uint64_t time = 0;
  Hash256 txid;
  std::uint64_t amount = 0;
  std::uint32_t confirmations = 0;
};

// Where an input's key sits: m/84'/c'/0'/keychain/index under the master
// key of the fingerprint.
struct BtcKeyOrigin {
  Fingerprint master_fingerprint{};
  Keychain keychain = Keychain::External;
  std::uint32_t index = 0;
  bool operator==(const BtcKeyOrigin&) const = default;
};

struct BtcPaymentInput {
  TxOut prevout;
  BtcKeyOrigin origin;
};

struct BtcReplaced {
  Hash256 txid;
  std::uint64_t fee = 0;
};

// A built, unsigned payment: the unsigned transaction with, for each
// input, its previous output and key origin, and the origin of its change.
// Owned by the caller until it is signed or cancelled; while it lives its
// change index stays reserved.
struct BtcPayment {
  std::optional<BtcReplaced> replaces;
  Transaction tx;
  std::vector<BtcPaymentInput> inputs;  // in the order of tx.inputs
  std::optional<std::size_t> change_output;
  std::optional<BtcKeyOrigin> change_origin;
  BtcRecipient recipient;
  std::uint64_t amount = 0;
  std::uint64_t fee = 0;
  bool allow_high_fee = false;
};

struct BtcSignedPayment {
  Transaction tx;
  BtcRecipient recipient;
  std::uint64_t amount = 0;
  std::uint64_t fee = 0;
};

// The fee a payment of `amount` may pay: min(max(2 % of it, 100,000), it).
std::uint64_t fee_cap_of(std::uint64_t amount);

class BtcWallet {
 public:
  // Owns `db` from the call on, whatever the outcome.
  static Result<BtcWallet, BtcError> load_or_create(sqlite3* db, const BtcAccountKeys& keys);
  static Result<BtcWallet, BtcError> open_with_store(sqlite3* db, const BtcAccountKeys& keys);
  static Result<BtcWallet, BtcError> open_in_memory(const BtcAccountKeys& keys);

  BtcWallet(BtcWallet&&) noexcept = default;
  BtcWallet& operator=(BtcWallet&&) noexcept = default;
  ~BtcWallet() = default;

  const BtcAccountKeys& keys() const { return keys_; }
  std::string_view network_label() const { return network_label_of(keys_.coin, keys_.network); }

  // --- addresses ---
  Result<std::pair<std::string, std::uint32_t>, BtcError> reveal_receive_address();
  Result<std::string, BtcError> reveal_address();
  Result<Bytes, BtcError> reveal_change_address();
  Result<std::pair<std::uint32_t, std::string>, BtcError> next_unused_address();
  std::string address_at(std::uint32_t index) const;
  void mark_used(std::uint32_t index);
  std::uint32_t unused_revealed_count() const;
  bool is_mine(ByteView script) const;
  std::optional<std::string> script_to_address(ByteView script) const;
  Result<BtcRecipient, BtcError> parse_recipient(std::string_view text) const;

  // --- chain ---
  Result<void, BtcError> apply_update(const ChainUpdate& update);
  Result<void, BtcError> apply_and_persist(const Transaction& tx, std::uint64_t seen_at);
  // Marks an unconfirmed transaction evicted at `at`: it leaves the
  // canonical view (its inputs count as unspent again) until it is seen
  // after that. A transaction the wallet doesn't hold is left alone.
  Result<void, BtcError> evict_and_persist(const Hash256& txid, std::uint64_t at);
  std::uint32_t tip_height() const { return chain_.tip_height(); }
  std::pair<std::uint32_t, Hash256> checkpoint_at(std::uint32_t height) const {
    return chain_.checkpoint_at(height);
  }
  std::shared_ptr<const Transaction> get_tx(const Hash256& txid) const { return graph_.get(txid); }
  // The chain data as it stands, read by a light client while it is built.
  const KeychainIndex& keychain_index() const { return index_; }
  const LocalChain& local_chain() const { return chain_; }
  const TxGraph& graph() const { return graph_; }

  // --- queries (nothing written) ---
  std::vector<BtcWaitingOutput> waiting_outputs(std::uint32_t tip, std::uint32_t required) const;
  std::vector<BtcWaitingOutput> waiting_outputs_now() const;
  bool own_chain_trusted(const Transaction& tx, std::uint32_t tip, std::uint32_t required,
                         std::uint32_t depth) const;
  BtcBalanceSummary balance_summary() const;
  std::vector<BtcTxSummary> transactions() const;
  Result<std::vector<BtcAddressPayment>, BtcError> address_activity(std::string_view address) const;
  Result<bool, BtcError> address_was_paid(std::string_view address) const;
  bool verify_own_signatures(const Transaction& tx) const;

  // --- payments ---
  // A payment of `amount` to the recipient at `fee_rate` (sat per 1000
  // weight units, 250 to 250,000), with an OP_RETURN output of `data`
  // when given. Spends only confirmed coins that are not waiting.
  Result<BtcPayment, BtcError> build_payment(std::string_view recipient, std::uint64_t amount,
                                             std::uint64_t fee_rate, bool allow_high_fee,
                                             std::optional<ByteView> data);
  // The fee build_payment would pay now for the same payment, nothing
  // reserved or written; its refusals.
  Result<std::uint64_t, BtcError> payment_fee(std::string_view recipient, std::uint64_t amount,
                                              std::uint64_t fee_rate,
                                              std::optional<ByteView> data) const;
  // The most one payment to the recipient can send at `fee_rate`: every
  // coin build_payment may spend, less the fee of spending them all without
  // change, so a payment of it spends them whole. InsufficientFunds when
  // that fee takes everything; the recipient's and the rate's refusals.
  Result<std::uint64_t, BtcError> send_all_amount(std::string_view recipient,
                                                  std::uint64_t fee_rate) const;
  // The fee of the payment under the cap of `amount` unless waived; a
  // refusal releases its change.
  Result<BtcPayment, BtcError> check_fee_cap(BtcPayment payment);
  // WrongWords when the signer's account keys are not the wallet's.
  Result<void, BtcError> check_seed(const BtcSigner& signer) const;
  // Signs every own input (BIP-143, SIGHASH_ALL) and writes the reserved
  // change index. Every failure releases the payment's change.
  Result<BtcSignedPayment, BtcError> sign_payment(BtcPayment payment, const BtcSigner& signer);
  // A replacement of an unconfirmed payment in the graph at a higher rate.
  Result<BtcPayment, BtcError> bump_fee(const Hash256& txid, std::uint64_t fee_rate);
  // Frees the change index an abandoned payment reserved.
  void cancel_tx(const BtcPayment& payment);
  // The outputs that are neither OP_RETURN nor to the change keychain.
  std::vector<TxOut> recipient_outputs(const Transaction& tx) const;

  // Whether changes wait for a write (after a failed one).
  bool has_staged() const { return !staged_.empty(); }

 private:
  struct DbClose {
    // A connection closed while statements of it are still prepared (a
    // wallet moved onto another) is freed when the last is finalized.
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
  };
  BtcWallet(std::unique_ptr<sqlite3, DbClose> db, BtcAccountKeys keys, KeychainIndex index);

  Result<void, BtcError> persist();
  // Indexes new transactions: reveals the keychain up to any index paid.
  void index_txs(const WalletChangeSet& fresh);
  void index_outputs(const Transaction& tx);
  void index_output(ByteView script);
  // Indexes the outputs held in the graph that pay scripts derived after
  // `derived` (a derived_count() taken before), and so on while that
  // derives more, so that a payment held before its script was derived
  // counts as received.
  void index_held_outputs(std::size_t derived);
  std::string render(ByteView script) const;

  // Canonical view helpers.
  struct Unspent {
    OutPoint outpoint;
    std::uint64_t value = 0;
    Keychain keychain;
    ChainPosition position;
    bool coinbase = false;
  };
  std::vector<Unspent> unspent(const std::vector<CanonicalTx>& view) const;
  // The canonical view and what the balance and the history both take from
  // it: the unspent outputs and the outputs waiting at the tip for the
  // coin's confirmations.
  struct View {
    std::vector<CanonicalTx> txs;
    std::vector<Unspent> unspent;
    std::vector<BtcWaitingOutput> waiting_now;
  };
  // The view of the wallet as it is, made if no query made it since the
  // last change.
  std::shared_ptr<const View> view() const;
  // Called by every operation that changes the graph, the chain or the
  // scripts revealed, before it returns.
  void drop_view();
  // An InsufficientFunds refusal with the own change still on its way.
  BtcError with_change_waiting(BtcError e) const;
  std::vector<BtcWaitingOutput> waiting_in(const std::vector<CanonicalTx>& view,
                                           const std::vector<Unspent>& unspent, std::uint32_t tip,
                                           std::uint32_t required) const;
  using Positions = std::unordered_map<Hash256, ChainPosition, Hash256Hasher>;
  static Positions positions_of(const std::vector<CanonicalTx>& view);
  // own_chain_trusted over the canonical view; its positions are taken
  // into `positions` on first need and kept there for the rest of the walk.
  bool trusted_in(const Transaction& tx, std::uint32_t tip, std::uint32_t required,
                  std::uint32_t depth, const std::vector<CanonicalTx>& view,
                  std::optional<Positions>& positions) const;
  std::uint64_t confirmations_of(const ChainPosition& p, std::uint32_t tip) const;
  // Spends one of the wallet's outputs or pays one of its scripts.
  bool relevant(const TxRef& tx) const;
  std::uint64_t sent_by(const TxRef& tx) const;
  bool has_received(Keychain k, std::uint32_t index) const;

  // Payments: the spendable coins (confirmed, mature, not waiting, not in
  // `exclude`), the change index reserved for a build, and its release.
  std::vector<CoinCandidate> spendable_coins(const std::vector<OutPoint>& exclude) const;
  std::pair<std::uint32_t, Bytes> reserve_change();
  // The request of a payment before its change script is chosen.
  Result<TxRequest, BtcError> payment_request(const BtcRecipient& recipient, std::uint64_t amount,
                                              std::uint64_t fee_rate,
                                              std::optional<ByteView> data) const;
  void release_change(const Transaction& tx);
  BtcPayment payment_of(BuiltTx built, BtcRecipient recipient, std::uint64_t amount,
                        bool allow_high_fee) const;
  std::optional<ChainPosition> position_of(const Hash256& txid) const;

  std::unique_ptr<sqlite3, DbClose> db_;
  // The store's write statements, kept from one write to the next; after
  // db_, so that they are finalized before it closes.
  wallet_store::WriteStatements statements_;
  BtcAccountKeys keys_;
  KeychainIndex index_;
  TxGraph graph_;
  LocalChain chain_;
  WalletChangeSet staged_;
  // The indices of each keychain that have received an output in the graph.
  std::map<std::uint8_t, std::set<std::uint32_t>> received_;
  // The scripts of the graph's outputs that were not the wallet's when
  // indexed; gathered by the first index_held_outputs that finds new
  // scripts, then kept as transactions arrive.
  struct ScriptText {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  std::optional<std::unordered_set<std::string, ScriptText, std::equal_to<>>> foreign_scripts_;
  // Queries sharing the wallet may both find the view missing: its lock
  // lets one make it and the other wait. Boxed so that the wallet moves.
  struct ViewCache {
    Mutex mutex;
    std::shared_ptr<const View> view GUARDED_BY(mutex);
  };
  std::unique_ptr<ViewCache> view_cache_ = std::make_unique<ViewCache>();
};

}  // namespace solvenby::btc
