/*
 * Turns the errors of the chain, mempool, block, codec and transport areas, and the console's own
 * fixed sentences, into ConsoleError records. Each builder except unknown_method goes through
 * failed or bad_param, so the choice between those two sets the code a caller sees. The includes
 * supply the full error types, which the header only declares, because message() can't be called
 * on an incomplete type.
 */
#include "node/console/console_error.h"

#include "chain/finality/release_checkpoint.h"
#include "chain/store/chain_error.h"
#include "common/codec.h"
#include "consensus/base/consensus_errors.h"
#include "node/mempool/mempool_error.h"
#include "transport/io_error.h"
#include "work_api/work_source.h"

namespace solvenby::rpc {
namespace {

// Both helpers fill the record by position, text first and code second, so they depend on the
// field order of ports::ConsoleError.
ConsoleError failed(std::string text) { return {std::move(text), ConsoleError::kFailed}; }
ConsoleError bad_param(std::string text) { return {std::move(text), ConsoleError::kBadParameter}; }

}  // namespace

// The sentence is copied into the record, so the caller's view need only live until the call
// returns.
ConsoleError error_text(std::string_view sentence) { return failed(std::string(sentence)); }
ConsoleError param_error(std::string_view sentence) { return bad_param(std::string(sentence)); }

ConsoleError chain_error_text(const ChainError& e) { return failed(e.message()); }
ConsoleError mempool_error_text(const MempoolError& e) { return failed(e.message()); }
ConsoleError block_error_text(const BlockError& e) { return failed(e.message()); }
ConsoleError mine_error_text(const MineError& e) { return failed(e.message()); }
ConsoleError checkpoint_error_text(const CheckpointError& e) { return failed(e.message()); }
ConsoleError decode_error_text(const DecodeError& e) { return failed(e.message()); }
// Gives the same text as decode_error_text and differs only in the code, so the call site decides
// whether the failure counts as a bad parameter.
ConsoleError decode_param_error(const DecodeError& e) { return bad_param(e.message()); }
ConsoleError io_error_text(const IoError& e) { return failed(e.message()); }

// Built by appending, since std::string has no operator+ for a string_view here; the name `foo`
// gives "unknown method `foo`".
ConsoleError unknown_method(std::string_view name) {
  std::string text = "unknown method `";
  text.append(name);
  text += '`';
  return {std::move(text), ConsoleError::kUnknownMethod};
}

ConsoleError error_node_not_helper() { return failed("this node isn't running as a helper node"); }
// A height past the tip carries the general code, while an output index out of range, below,
// counts as a bad parameter; code that tests the number sees the two differently.
ConsoleError error_beyond_tip() { return failed("height is beyond the chain tip"); }
ConsoleError error_block_not_found() { return failed("block not found"); }
ConsoleError error_output_index() { return bad_param("output index out of range"); }
ConsoleError error_stake_total() { return failed("stake total overflow"); }
ConsoleError error_balance_overflow() { return failed("balance overflow"); }
ConsoleError error_tx_hex() { return bad_param("transaction is not valid hex"); }
ConsoleError error_algorithm() {
  return bad_param("parameter 1 (algorithm) must be sha256d, scrypt, randomx or kawpow");
}
// The two literals join into one sentence, so the space that ends the first must stay.
ConsoleError error_no_aux_address() {
  return failed(
      "no payout address for getauxblock: start the node with --aux-address, or call "
      "createauxblock <address>");
}
ConsoleError error_block_hex() { return bad_param("block is not valid hex"); }
ConsoleError error_block_hash() { return bad_param("block hash must be 64 hex digits"); }
ConsoleError error_peer_address() {
  return bad_param("peer address must look like 127.0.0.1:39333");
}
ConsoleError error_block_invalid() { return failed("block is invalid"); }
ConsoleError error_regtest_only() {
  return failed("in-process block generation is only available on regtest");
}
ConsoleError error_aux_params() {
  return bad_param("getauxblock takes no parameters, or a hash and an auxpow");
}

}  // namespace solvenby::rpc
