// The console's reply value and the JSON pieces its methods share.
//
// A reply is a JSON value whose objects keep their keys in an ordered map,
// so every object is written with its keys in ascending byte order, however
// a method fills it. Numbers are unsigned 64-bit integers; ids and roots are
// 64 lower-case hex digits in stored order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "chain/finality/release_checkpoint.h"
#include "common/hash256.h"
#include "common/uint256.h"
#include "consensus/primitives/transaction.h"
#include "consensus/stake/delegation_state.h"
#include "node/net/node.h"

namespace solvenby::rpc {

// Objects are std::map-backed: keys sorted by byte.
using Json = nlohmann::json;
using Params = std::span<const Json>;

// The largest reply text shown whole, and the notice a longer one ends with
// after its cut.
inline constexpr std::size_t kReplyLimit = 65'536;
inline constexpr std::string_view kCutNotice = "\n\u2026 (cut: the reply is longer than 64 KB)";

// Two-space indentation, one member or element a line, "key": value, empty
// containers as [] and {}; quotes, backslashes and control characters
// escaped, everything else written as UTF-8 (bytes that are not UTF-8 are
// replaced by U+FFFD rather than failing).
std::string write_indented(const Json& value);
// write_indented cut to at most kReplyLimit bytes at a character boundary,
// with kCutNotice appended when anything was cut.
std::string reply_text(const Json& value);

// 64 lower-case hex digits, first byte first.
Json hash_text(const Hash256& id);
// The lock id as an own-chain address of the network with `prefix`; null
// when it does not encode.
Json address_json(std::string_view prefix, const Hash256& lock);
// The output class name: "pay", "stake", "unbonding", "data", "extension".
std::string_view kind_name(const OutputKind& kind);

// null for none; else {address, amount_units, coinbase, height, kind}.
Json coin_json(std::string_view prefix, const std::optional<Coin>& coin);
// One object per peer row, in list order.
Json peer_rows_json(std::span<const PeerRow> rows);
// An array of hash_text, in list order.
Json hex_list_json(std::span<const Hash256> ids);
// Each transaction's txid as hex, in list order.
std::vector<std::string> txid_texts(std::span<const Transaction> txs);
// One {address, amount_units} per output, in output order.
Json outputs_json(std::string_view prefix, std::span<const TxOutput> outputs);

// A helper node's stake totals: self-stake and claimed units (sums
// saturating), delegated and pending stakes (counts).
struct ServiceStakeRow {
  std::uint64_t self_stake_units = 0;
  std::uint64_t claimed_units = 0;
  std::uint64_t delegated_stakes = 0;
  std::uint64_t pending_stakes = 0;
  bool operator==(const ServiceStakeRow&) const = default;
};
// One registered helper node with its row.
Json service_node_json(std::string_view prefix, const PublicKey& key,
                       const ServiceNodeRecord& record, const ServiceStakeRow& row);

// 128 lower-case hex digits, most significant first.
std::string chain_work_hex(const U512& work);
// The checkpoint as source text for the compiled-in table of release
// checkpoints.
std::string checkpoint_source(const ReleaseCheckpoint& checkpoint);

}  // namespace solvenby::rpc
