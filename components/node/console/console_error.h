// ConsoleError: the console's one failure, a fixed sentence and a signed
// code (-32601 unknown method, -32602 a parameter, -1 everything else), and
// the builders every console method makes its errors with.
//
// The front door shows the sentence only; the code is for callers of
// rpc::call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app_ports/console_port.h"

namespace solvenby {

struct ChainError;
struct MempoolError;
struct BlockError;
struct MineError;
struct CheckpointError;
struct DecodeError;
struct IoError;

// The record the console port hands on as it is (app_ports/console_port.h).
using ConsoleError = ports::ConsoleError;

namespace rpc {

// A caller's fixed sentence, -1 / -32602.
ConsoleError error_text(std::string_view sentence);
ConsoleError param_error(std::string_view sentence);

// Other areas' errors by their display text (-1, except decode_param_error).
ConsoleError chain_error_text(const ChainError& e);
ConsoleError mempool_error_text(const MempoolError& e);
ConsoleError block_error_text(const BlockError& e);
ConsoleError mine_error_text(const MineError& e);
ConsoleError checkpoint_error_text(const CheckpointError& e);
ConsoleError decode_error_text(const DecodeError& e);
ConsoleError decode_param_error(const DecodeError& e);  // -32602
ConsoleError io_error_text(const IoError& e);

// "unknown method `{name}`", -32601.
ConsoleError unknown_method(std::string_view name);

// The console's fixed sentences, each with its code.
ConsoleError error_node_not_helper();   // -1
ConsoleError error_beyond_tip();        // -1
ConsoleError error_block_not_found();   // -1
ConsoleError error_output_index();      // -32602
ConsoleError error_stake_total();       // -1
ConsoleError error_balance_overflow();  // -1
ConsoleError error_tx_hex();            // -32602
ConsoleError error_algorithm();         // -32602
ConsoleError error_no_aux_address();    // -1
ConsoleError error_block_hex();         // -32602
ConsoleError error_block_hash();        // -32602
ConsoleError error_peer_address();      // -32602
ConsoleError error_block_invalid();     // -1
ConsoleError error_regtest_only();      // -1
ConsoleError error_aux_params();        // -32602

}  // namespace rpc
}  // namespace solvenby
