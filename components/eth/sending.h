// The operations that follow a payment and guard its recipient, through
// the server set (rpc_client.h): handing a signed payment to every
// server, reading its receipt, asking whether any server knows it, and
// reading what code an address holds. All requests of one call are made
// one after another on the caller's thread, each after the server's chain
// check.
#pragma once

#include <optional>

#include "common/result.h"
#include "eth/address.h"
#include "eth/payment.h"
#include "eth/rpc_answers.h"
#include "eth/rpc_client.h"
#include "eth/rpc_errors.h"

namespace solvenby::eth::rpc {

// Hands the payment to every server, also after one accepted. Success when
// any answered with the payment's hash (letter case aside). Otherwise the
// first failure, except that an Unreachable gives way to the next failure
// of any kind; Unreachable for an empty set.
Result<void, EthServerError> send_raw_transaction(const EthServerSet& set,
                                                  const EthSignedTransfer& transfer);

// The receipt, asked in turn: nothing while not mined. Unreadable answers
// (a wrong hash included) are skipped.
Result<std::optional<EthReceipt>, EthQuorumError> get_receipt(const EthServerSet& set,
                                                              const Word& hash);

// True as soon as one server answers with an object; false when at least
// `needed` servers answered null; NotEnough otherwise.
Result<bool, EthQuorumError> get_transaction_by_hash(const EthServerSet& set, const Word& hash);

// The first Delegated or Contract answer at once; Plain when at least
// `needed` servers said so; NotEnough otherwise.
Result<EthCodeKind, EthQuorumError> get_code(const EthServerSet& set, const EthAddress& address);

// What a wallet that lost its own records can ask of its account's past:
// the account's transaction count after block `number`, and that block
// with the transactions the account sent in it. Each is asked in turn and
// taken once enough servers gave the same answer; a server that keeps no
// state that old answers with an error and counts as no answer.
Result<std::uint64_t, EthQuorumError> transaction_count_at(const EthServerSet& set,
                                                           const EthAddress& account,
                                                           std::uint64_t number);
Result<EthBlockSent, EthQuorumError> sent_in_block(const EthServerSet& set,
                                                   const EthAddress& account, std::uint64_t number);

}  // namespace solvenby::eth::rpc
