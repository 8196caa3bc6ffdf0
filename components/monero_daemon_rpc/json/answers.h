// The records of the daemon's JSON answers and their readers.
//
// Each reader takes a whole answer body and gives the record, or nothing
// when the answer is unreadable: not one JSON value, a field of the wrong
// type, a required field missing, a field twice in one object, or anything
// but white space after the value. Keys not in a record are skipped with
// their values. The asking operation turns "nothing" into its fixed text;
// the cause is not reported. Field names are exactly those the daemon
// sends. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monero_daemon_rpc/json/strict_json.h"

namespace solvenby::monero_daemon_rpc {

// One JSON-RPC answer: its "result" (required) and "id" (absent or null:
// none; a string id is refused).
template <class T>
struct JsonRpcResponse {
  T result;
  std::optional<std::uint64_t> id;
};

struct FeeResponse {
  std::string status;
  std::optional<std::vector<std::uint64_t>> fees;  // absent or null: none
  std::uint64_t fee = 0;
  std::uint64_t quantization_mask = 0;
};

struct HeightResponse {
  std::uint64_t height = 0;
};

struct SendRawResponse {
  std::string status;
  bool double_spend = false;
  bool fee_too_low = false;
  bool invalid_input = false;
  bool invalid_output = false;
  bool low_mixin = false;
  bool not_relayed = false;
  bool overspend = false;
  bool too_big = false;
  bool too_few_outputs = false;
  std::string reason;
};

struct TransactionResponse {
  std::string tx_hash;
  std::string as_hex;
  std::string pruned_as_hex;
  std::string prunable_hash;
};

// monerod leaves "txs" out when it has none of the asked transactions, so
// an absent "txs" is an empty list: the asking operation then reports the
// missed transactions as not found rather than the answer as unreadable.
struct TransactionsResponse {
  std::vector<std::string> missed_tx;
  std::vector<TransactionResponse> txs;
};

struct BlockResponse {
  std::string blob;
};

// The node-sync query's answer of "get_info".
struct GetInfoAnswer {
  std::string status;
  bool synchronized = false;
  bool untrusted = false;
  bool busy_syncing = false;
};

// The transaction lookup's answer of "get_transactions": only the hashes
// of the found transactions are kept.
struct TxLookupAnswer {
  std::string status;
  std::vector<std::string> missed_tx;
  std::vector<std::string> txs;
  bool untrusted = false;
};

std::optional<HeightResponse> read_height(std::string_view text);
std::optional<SendRawResponse> read_send_raw(std::string_view text);
std::optional<TransactionsResponse> read_transactions(std::string_view text);
std::optional<JsonRpcResponse<FeeResponse>> read_fee_estimate(std::string_view text);
std::optional<JsonRpcResponse<std::string>> read_block_hash(std::string_view text);
std::optional<JsonRpcResponse<BlockResponse>> read_block(std::string_view text);
// A JSON array of get_block answers.
std::optional<std::vector<JsonRpcResponse<BlockResponse>>> read_block_batch(
    std::string_view text);
// The node layer's two answers, read from raw bytes (keys and texts that
// are read must be UTF-8).
std::optional<GetInfoAnswer> daemon_json_get_info_visit(std::string_view text);
std::optional<TxLookupAnswer> daemon_json_get_transactions_visit(std::string_view text);

// The node-sync verdict: in sync, not in sync, or (nothing) a bad answer:
// unreadable, a status other than "OK", or untrusted.
std::optional<bool> node_in_sync(std::string_view text);

// The transaction lookup's verdict for `hash_hex` (compared ignoring ASCII
// case): known (found only), unknown (missed only), or nothing (a bad
// answer: unreadable, status not "OK", untrusted, in both lists or in
// neither).
std::optional<bool> transaction_known(std::string_view text, std::string_view hash_hex);

}  // namespace solvenby::monero_daemon_rpc
