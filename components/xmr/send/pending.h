// What happens to a signed Monero payment: its inputs are marked pending,
// it is handed to every operator once, and its marks are later cleared
// (the payment never left) or turned into a given-up record, which the
// next payment then neutralises by spending one of its inputs
// (required_inputs, payment.h). Also the largest amount one payment can
// carry and the user's go-ahead for a new choice of decoys.
//
// Everything works on a scan state the caller holds exclusively; nothing
// here takes a lock. Nodes are asked one after another.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "xmr/node/monero_node.h"
#include "xmr/scan/scan_state.h"
#include "xmr/send/send_error.h"
#include "xmr/send/sign_payment.h"

namespace solvenby::xmr::send {

// The fee a payment is assumed to need on top of its amount when the
// wallet checks that the amount fits in one payment.
constexpr std::uint64_t fee_allowance() { return 180'000'000; }

// Marks, for each key image in input order, the first output carrying it
// as pending with (tx id, now; 0 before 1970). RecordMismatch and nothing
// marked when any key image is not the wallet's.
Result<void, XmrSendError> mark_pending(ScanState& state, const SignedXmrPayment& payment, std::int64_t now);
// Clears the marks of unspent outputs pending with `tx`; their count.
std::size_t unmark_pending(ScanState& state, const Hash32& tx);
// Clears them and records `tx` in their given_up lists (once); their count.
std::size_t give_up_pending(ScanState& state, const Hash32& tx);
// Resets ring_tries of every output without a stored ring; their count.
std::size_t allow_ring_retry(ScanState& state);

// Hands the transaction to each operator once (the first node of each
// label, in list order), whatever the others answered; the labels that
// took it, in order. RecordMismatch, no node asked, when the bytes are not
// exactly one transaction.
Result<std::vector<std::string>, XmrSendError> submit_payment(const MoneroNodeSet& nodes, ByteView transaction);

// The required inputs' amounts plus the largest others up to 16 inputs in
// all (saturating); 0 when the required inputs cannot be met.
std::uint64_t max_single_payment(const ScanState& state);

}  // namespace solvenby::xmr::send
