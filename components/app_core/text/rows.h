// The rows of the own-chain views as the front-end shows them, and the
// words they carry: a coin's status, an output's kind, a history entry's
// stake action, a proof-of-work lane's name.
//
// Each builder maps a list to rows in the list's order and fails only
// where it says: the first failing lookup ends the whole list with its
// sentence (a wallet error's or an address error's text). Amounts are
// amount::format_amount texts, addresses address::encode of the 32-byte
// lock with the network's prefix, outpoints "<txid hex>:<index>". The
// builders read the wallet they are handed, one thread at a time as the
// Wallet requires; otherwise pure.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "contract/json_writer.h"
#include "contract/message.h"
#include "contract/phrase.h"
#include "app_core/text/qr.h"
#include "common/hash256.h"
#include "common/result.h"
#include "consensus/primitives/transaction.h"
#include "consensus/base/network_params.h"
#include "wallet_core/db/coin_store.h"
#include "wallet_core/db/history_store.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/safety/safety_records.h"

namespace solvenby::app {

// ---- Words ----
inline constexpr std::string_view kStatusSpendable = "spendable";
inline constexpr std::string_view kStatusMaturing = "maturing";
inline constexpr std::string_view kStatusUnlocking = "unlocking";

inline constexpr std::string_view kStakedWord = "staked";
inline constexpr std::string_view kUnstakedWord = "unstaked";

// The id of a proof-of-work lane ("sha256d", "scrypt", "randomx",
// "kawpow"; "unknown" for any other lane byte), and the display name of an
// id ("SHA-256", "Scrypt", "RandomX", "KawPow"; "Unknown" for any other).
std::string_view lane_id(std::uint8_t lane);
std::string_view lane_display_name(std::string_view id);
// lane_display_name(lane_id(lane)).
std::string_view lane_name(std::uint8_t lane);

// "pay", "stake", "unbonding", "data" or "extension".
std::string_view output_kind_word(const TxOutput& output);

// "<64 lower-case hex digits>:<index in decimal>".
std::string outpoint_text(const Hash256& txid, std::uint32_t index);

// ---- Row records (JSON keys in the order of their fields) ----

struct CoinView {
  std::string id;
  std::string amount;
  std::string address;
  std::uint64_t confirmations = 0;
  std::string status;
  std::uint64_t blocks_until_spendable = 0;
  bool operator==(const CoinView&) const = default;
};

// The votes a block carries about its parent: how many approve it, of how
// many.
struct VoteTally {
  std::uint32_t approve = 0;
  std::uint32_t of = 0;
  bool operator==(const VoteTally&) const = default;
  void serialize(json::Writer& w) const;
};

struct HistoryItem {
  std::string txid;
  bool outgoing = false;
  std::optional<std::string> amount;
  bool to_self = false;
  std::optional<std::string> fee;
  std::int64_t time = 0;
  std::uint64_t confirmations = 0;
  bool mined = false;
  bool staking_reward = false;
  bool helper_commission = false;  // a coinbase paying only the helper's commissions
  std::optional<VoteTally> votes;  // filled by the history, not the builder
  std::uint64_t blocks_until_spendable = 0;
  std::optional<std::string> staking;  // kStakedWord, kUnstakedWord or none
  bool possibly_cancelled = false;
  bool final = false;
  bool inheritance = false;
  bool heir_claim = false;  // the heir took coins of this wallet's plan
  bool offer_fee = false;   // the posting fee of one of this wallet's swap offers
  // Not shown: the block height the entry is confirmed at, which the
  // history's vote tallies look up.
  std::optional<std::uint64_t> height;
  bool operator==(const HistoryItem&) const = default;
};

// A page of the own-chain history: its rows and how many rows pass the
// page's filter in the whole history.
struct HistoryPage {
  std::vector<HistoryItem> items;
  std::uint64_t total = 0;
  bool operator==(const HistoryPage&) const = default;
};

struct RawInputView {
  std::string spends;
  bool yours = false;
  std::optional<std::string> amount;  // when yours
  bool operator==(const RawInputView&) const = default;
};

struct RawOutputView {
  std::uint32_t index = 0;
  std::string amount;
  std::string address;
  std::string kind;
  bool yours = false;
  std::optional<std::string> reward_address;  // stake outputs only
  bool reward_yours = false;
  bool operator==(const RawOutputView&) const = default;
};

struct RawTransactionView {
  std::string txid;
  std::uint64_t size = 0;  // bytes of the full encoding, witnesses included
  std::uint32_t version = 0;
  std::uint32_t lock_time = 0;
  bool coinbase = false;
  std::vector<RawInputView> inputs;
  std::vector<RawOutputView> outputs;
  std::string hex;  // the full encoding, lower-case hexadecimal
  bool operator==(const RawTransactionView&) const = default;
};

// One transaction of the wallet in full (transaction_details).
struct TransactionDetails {
  std::string txid;
  std::string kind;  // sent, sent_to_self, received, mined, staking_reward, helper_commission,
                    // staked, unstaked
  std::optional<std::string> amount;
  std::optional<std::string> fee;
  std::optional<std::string> total;  // "sent" only, when amount + fee fits 64 bits
  std::int64_t time = 0;
  std::uint64_t confirmations = 0;
  std::optional<std::uint64_t> block;
  std::uint64_t blocks_until_spendable = 0;
  std::optional<std::string> recipient;
  std::vector<std::string> paid_to;
  bool possibly_cancelled = false;
  bool final = false;
  std::optional<std::uint64_t> blocks_until_final;
  bool operator==(const TransactionDetails&) const = default;
};

struct ScheduledSendView {
  std::uint64_t id = 0;
  std::string address;
  std::string amount;
  std::uint64_t ready_at = 0;  // Unix seconds
  bool ready = false;
  bool operator==(const ScheduledSendView&) const = default;
};

// An address, or a payment link, and its QR symbol.
struct ReceiveAddress {
  std::string address;
  qr::Matrix qr;
};

// What a payment link (or a scanned address) asks for.
struct PaymentLinkInfo {
  std::string address;
  std::optional<std::string> amount;
  std::optional<std::string> message;  // the link's note
  std::optional<std::string> warning;  // one of the four note warnings
  std::optional<Phrase> warning_phrase{};  // warning in the page's words
  bool operator==(const PaymentLinkInfo&) const = default;
};

namespace rows {

// One row per coin of `coins` (CoinStore::views: the wallet's unspent
// coins with their states at the synced tip): active stakes and stakes
// whose finality key was burned are left out; "maturing" waits the
// network's coinbase maturity, "unlocking" the coin's unlock height less
// its height when known, else the network's unlock delay; every other
// state is "spendable" with no wait. Confirmations: tip - height + 1, or 1
// when the tip lies below the coin. Fails with the address error's message.
MessageOr<std::vector<CoinView>> coin_rows(const std::vector<WalletCoinView>& coins,
                                           std::uint64_t tip,
                                           const NetworkParams& params);

// Stable: every "spendable" row before every other, each side in its
// order.
void spendable_first(std::vector<CoinView>& rows);

// What the history rows need beside the entries.
struct HistoryFacts {
  std::uint64_t tip = 0;
  std::uint64_t maturity = 0;      // the network's coinbase maturity
  std::uint64_t final_height = 0;  // 0: nothing known final
  // Heights whose cancellation by vote only the nodes reported (light
  // mode); empty with the built-in node.
  std::set<std::uint64_t> doubtful_heights;
  // The blocks each transaction's unspent reward coins still wait.
  std::map<Hash256, std::uint64_t> unlock_waits;
};

// One row per entry (HistoryStore::entries), "votes" none. The amount of
// an outgoing entry comes from the wallet's stored details of it
// (HistoryStore::details; its failure ends the list); without details it
// is sent - received, less the fee when known, floored at 0.
MessageOr<std::vector<HistoryItem>> history_rows(const std::vector<HistoryEntry>& entries,
                                                 const HistoryFacts& facts,
                                                 const Wallet& wallet);

// One row per input: "yours" and its amount when the spent coin is in the
// wallet's coin table. Fails with the wallet error's message.
MessageOr<std::vector<RawInputView>> input_rows(const std::vector<TxInput>& inputs,
                                                const Wallet& wallet);

// One row per output, "yours" when its lock is one of the wallet's (a
// stake output's reward lock likewise). Fails with the address or wallet
// error's message.
MessageOr<std::vector<RawOutputView>> output_rows(const std::vector<TxOutput>& outputs,
                                                  const Wallet& wallet,
                                                  std::string_view prefix);

// The details of one transaction from its history row `row` (built by
// history_rows from `details`' entry with the same facts): the kind
// ("staked"/"unstaked" for stake actions; when the wallet sent something
// "sent_to_self" to its own addresses, else "sent"; when it only received
// "staking_reward", "helper_commission", "mined" or "received"), the total of a sent one, a
// block reward's wait as the maturity less its confirmations, the
// recipient and the paid addresses, and while in a block and not final the
// blocks until it is: the start of the epoch after its own, plus two
// epochs, less the tip (never below 0). Fails with the address error's
// message.
MessageOr<TransactionDetails> details_view(const ::solvenby::TransactionDetails& details,
                                           const HistoryItem& row, const HistoryFacts& facts,
                                           const NetworkParams& params);

// One row per scheduled send: ready once both `now` and the safety
// state's chain time have reached its ready_at.
std::vector<ScheduledSendView> scheduled_rows(const std::vector<safety::ScheduledSend>& sends,
                                              std::uint64_t now, std::uint64_t chain_time);

}  // namespace rows
}  // namespace solvenby::app
