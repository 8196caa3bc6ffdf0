// Readers of the Ethereum servers' answers that the reads and the sending
// take apart: a block reference, a USDC transfer log list, a receipt and an
// account's code. Each takes the "result" value of one answer (already cut
// at the size limit and parsed within the nesting bound) and gives the
// record or the server's failure; nothing here asks a server. Pure
// functions; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "eth/address.h"
#include "eth/rpc_errors.h"
#include "eth/rpc_values.h"

namespace solvenby::eth {

struct EthBlockRef {
  rpc::Word hash{};
  std::uint64_t number = 0;
  bool operator==(const EthBlockRef&) const = default;
};

// One USDC transfer. Lists are kept sorted by block number, log index and
// then the hash bytes.
struct UsdcLog {
  rpc::Word tx_hash{};
  std::uint64_t block_number = 0;
  std::uint64_t log_index = 0;
  std::uint64_t amount = 0;
  EthAddress from;
  EthAddress to;
  bool operator==(const UsdcLog&) const = default;
};

// The list order of UsdcLog: block number, log index, hash bytes.
bool log_order(const UsdcLog& a, const UsdcLog& b);

enum class LogDirection : std::uint8_t { Outgoing = 0, Incoming = 1 };

struct EthReceipt {
  rpc::U128 effective_gas_price = 0;
  std::uint64_t block_number = 0;
  std::uint64_t gas_used = 0;
  bool success = false;
  bool operator==(const EthReceipt&) const = default;
};

// What an address holds: no code, an EIP-7702 delegation (to `delegate`),
// or any other code.
// A transaction the account sent, as a block lists it: what a wallet
// that lost its own records can tell of its payments.
struct EthBlockTransfer {
  rpc::Word hash{};
  std::uint64_t nonce = 0;
  std::optional<EthAddress> to;  // none: a contract creation
  rpc::U128 value = 0;
  Bytes input;
  bool operator==(const EthBlockTransfer&) const = default;
};

// A block's number and time with the transactions the account sent in it,
// in the block's order.
struct EthBlockSent {
  std::uint64_t number = 0;
  std::uint64_t timestamp = 0;
  std::vector<EthBlockTransfer> sent;
  bool operator==(const EthBlockSent&) const = default;
};

struct EthCodeKind {
  enum class Kind : std::uint8_t { Plain = 0, Delegated = 1, Contract = 2 };
  Kind kind = Kind::Plain;
  EthAddress delegate;  // Delegated only
  bool operator==(const EthCodeKind&) const = default;
};

namespace rpc {

// Keccak-256 of Transfer(address,address,uint256).
inline constexpr std::string_view kTransferTopic =
    "0xddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef";
// The most log entries an answer may hold before it counts as a refusal.
inline constexpr std::size_t kMaxLogEntries = 200;

// "number" (u64 quantity) and "hash" (bytes32) of a block object.
Result<EthBlockRef, EthServerError> parse_block_ref(const Json& block);

// The USDC transfers of `account` in one direction among the entries of an
// eth_getLogs result: an array (else Unreadable) of at most 200 entries
// (else TooLong). Entries removed, of another contract, with other than
// three topics, of another event or not of the account in that direction
// are skipped; a missing or unreadable member of any other entry, or a
// block number outside first..last, fails the whole answer. Sorted, equal
// neighbours dropped.
Result<std::vector<UsdcLog>, EthServerError> parse_log(const Json& result,
                                                       const EthAddress& account,
                                                       LogDirection direction,
                                                       std::uint64_t first, std::uint64_t last);

// Null is "not mined yet" (nothing). Otherwise the receipt of `hash`:
// "transactionHash" equal to it, "status" 0 or 1, "blockNumber" and
// "gasUsed" u64 quantities and "effectiveGasPrice" a quantity; anything
// else is Unreadable.
Result<std::optional<EthReceipt>, EthServerError> parse_receipt(const Json& result,
                                                                const Word& hash);

// An eth_getBlockByNumber result with full transactions: "number" and
// "timestamp" u64 quantities and "transactions" an array of objects, each
// with "from" an address; of those from `account`: "hash" a bytes32,
// "nonce" a u64 quantity, "to" an address or null, "value" a quantity and
// "input" hex bytes. Anything else, null included, is Unreadable.
Result<EthBlockSent, EthServerError> parse_block_sent(const Json& result,
                                                      const EthAddress& account);

// An eth_getCode result: "0x" and an even number of hex digits (else
// Unreadable). "0x" is Plain; exactly "0xef0100" (small letters) and 40
// digits is Delegated; anything else Contract.
Result<EthCodeKind, EthServerError> classify_code(const Json& result);

}  // namespace rpc
}  // namespace solvenby::eth
