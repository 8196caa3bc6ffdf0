// Small checks the coin features of the app core lean on: the SOL amount
// reader's help text, the soundness checks of a stored Solana history and
// its largest slot, and whether the Ethereum servers know an earlier
// payment (any of its versions) before a new one is signed.
//
// The Solana signature-text check and the Ethereum per-hash lookup belong
// to the coin clients; they come in as functions (CoinChecks, handed to the
// AppCore at construction; the Solana one defaults to the client's). Pure
// functions apart from the calls of the given lookup; safe on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/hash256.h"
#include "contract/message.h"

namespace solvenby::app {

inline constexpr contract::FixedMessage kEarlierEthPaymentSaid{"refusals.ethEarlierPaymentWaiting"};

// Whether a text is a Solana transaction signature.
using SolSignatureCheck = std::function<bool(std::string_view)>;
// What the Ethereum servers say of one transaction hash: true when a server
// knows it, false when they do not, none when too few answered.
using EthHashLookup = std::function<std::optional<bool>(const Hash256&)>;

// The coin clients' checks the AppCore is given; empty until filled.
struct CoinChecks {
  SolSignatureCheck sol_signature_text;
  EthHashLookup eth_transaction_known;
};

// An entry of the "seen", "listed" or "unavailable" list of the stored
// Solana history.
struct SolHistoryEntry {
  std::string id;
  std::uint64_t slot = 0;
  std::optional<std::uint64_t> time;  // Unix seconds
  bool operator==(const SolHistoryEntry&) const = default;
};
using SolEntries = std::span<const SolHistoryEntry>;

// A waiting Ethereum payment: its current version's hash, its nonce and
// the hashes of the versions it replaced, in stored order.
struct EthPending {
  Hash256 hash{};
  std::uint64_t nonce = 0;
  std::vector<Hash256> replaced;
};

namespace sol_history {
// True at the first id (seen, then listed, then unavailable) that is not a
// signature text or was met before in any of the three lists. Without a
// signature check no id can be vouched for, so any entry answers true.
bool has_bad_or_repeated_id(SolEntries seen, SolEntries listed, SolEntries unavailable,
                            const SolSignatureCheck& is_signature_text);
// 1,500,000,000 to 4,102,444,800 inclusive.
bool is_plausible_block_time(std::uint64_t seconds);
// True at the first listed or unavailable entry with a time outside the
// plausible range; entries without a time pass.
bool has_implausible_listed_time(SolEntries listed, SolEntries unavailable);
// The largest of `start` and every slot of the two parts.
std::uint64_t largest_listed_slot(std::uint64_t start, std::optional<SolEntries> first,
                                  std::optional<SolEntries> second);
// The largest slot of a whole history, the parts handed in as the merge
// step does: from the seen list's largest, else from the first listed or
// unavailable entry; 0 for an empty history.
std::uint64_t largest_history_slot(SolEntries seen, SolEntries listed, SolEntries unavailable);
}  // namespace sol_history

namespace eth {
// The payment's hashes in asking order: the replaced ones, then its own.
std::vector<Hash256> version_hashes(const EthPending& payment);
// True at the first hash a server knows; a hash no server confirms (or
// too few answered for) moves on. Without a lookup nothing is known.
bool any_version_known(std::span<const Hash256> hashes, const EthHashLookup& lookup);
// The check before a new Ethereum payment is signed: each waiting payment
// whose nonce is at least the account's transaction count must be known
// to the servers in some version; kEarlierEthPaymentSaid at the first that
// is not.
std::optional<contract::Message> earlier_payment_refusal(std::span<const EthPending> waiting,
                                                        std::uint64_t transaction_count,
                                                        const EthHashLookup& lookup);
}  // namespace eth

}  // namespace solvenby::app
