// The JSON-RPC values of the Ethereum client as it reads and writes them.
//
// Readers take a JSON value from a server's answer and give the value or
// EthServerError Unreadable (kind 2):
//   quantity     a string "0x" and 1 to 32 hex digits of either case, no
//                leading zero unless the quantity is "0x0"; u128
//   u64 quantity a quantity below 2^64
//   bytes32      a string of exactly 66 characters, "0x" and 64 hex digits
//   word as u64  bytes32 whose first 24 bytes are zero; the last 8, big-endian
//   topic        bytes32 whose first 12 bytes are zero; the last 20 an address
// Writers give lower-case text. Pure functions; safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "common/amount.h"
#include "common/bytes.h"
#include "common/result.h"
#include "eth/address.h"
#include "eth/rpc_errors.h"

namespace solvenby::eth::rpc {

using Json = nlohmann::json;
using U128 = amount::U128;
using Word = std::array<std::uint8_t, 32>;

Result<U128, EthServerError> parse_quantity(const Json& value);
Result<U128, EthServerError> parse_quantity_u128(const Json& value);
Result<std::uint64_t, EthServerError> parse_quantity_u64(const Json& value);
Result<Word, EthServerError> parse_bytes32(const Json& value);
Result<std::uint64_t, EthServerError> parse_word_u64(const Json& value);
Result<EthAddress, EthServerError> address_of_topic(const Json& value);

// "0x" and lower-case hex without leading zeros; "0x0" for zero.
std::string format_quantity(U128 value);
// "0x" and two lower-case digits per byte; "0x" for no bytes.
std::string hex_0x(ByteView data);
// 12 zero bytes and the address, as hex_0x writes them.
std::string topic_of_address(const EthAddress& address);

}  // namespace solvenby::eth::rpc
