// The console's parameter readers. Every failure carries -32602 and names
// the parameter by its position (from 0) and its name in the method table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/hash256.h"
#include "common/result.h"
#include "consensus/base/pow_algo.h"
#include "node/console/console_error.h"
#include "node/console/console_node.h"
#include "node/console/reply.h"

namespace solvenby::rpc {

// "parameter {index} ({name}) must be a string" / "... must be a number".
ConsoleError must_be_string(std::size_t index, std::string_view name);
ConsoleError must_be_number(std::size_t index, std::string_view name);

// Position 0: a string of exactly 64 hex digits, either case.
Result<Hash256, ConsoleError> param_hash(Params params, std::string_view name);
// Position 0: a string.
Result<std::string, ConsoleError> param_string(Params params, std::string_view name);
// A non-negative integer up to 2^64 - 1, without fraction or exponent.
Result<std::uint64_t, ConsoleError> param_number(Params params, std::size_t index,
                                                 std::string_view name);
// An own-chain address of the network with `prefix`: its 32-byte payload.
// A string that does not decode gives the address decoder's sentence.
Result<Hash256, ConsoleError> param_address(std::string_view prefix, Params params,
                                            std::size_t index);
// Position 1: absent or null gives the node's merged-mining lane (its
// setting's, else SHA-256d); "sha256d" lane 0, "scrypt" lane 1.
Result<PowAlgo, ConsoleError> param_algorithm(const ConsoleNode& node, Params params);

}  // namespace solvenby::rpc
