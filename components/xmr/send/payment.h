// Preparing a Monero payment: which of the wallet's outputs can be spent
// now, which must be spent (an input of every given-up payment that could
// still confirm), the fee margin, the choice of inputs (largest first, at
// most 16), and a ring for each input: the stored one when the output has
// one, else a new choice by the age model over the decoy nodes (the own
// node alone, or two operators that must agree). Signing the plan is
// sign_plan (sign_payment.h does the work).
//
// The ring fields of an output (ring, ring_tip, ring_tries) follow four
// states: no ring and no try (a new choice may be made); a choice running
// (ring_tries raised, the source's attempt flag set); no ring after a try
// that asked the nodes (every payment choosing it stops with
// RingRetryNeeded until allow_ring_retry); a stored ring, reused unchanged
// without asking any node, so the nodes never see a second ring for one
// output.
//
// The caller holds the scan state exclusively for a whole preparation;
// nothing here takes a lock. Secrets (the view key, masks) stay in Secret
// buffers; the stored ring record holds none.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/random.h"
#include "common/result.h"
#include "xmr/monero_keys.h"
#include "xmr/node/monero_node.h"
#include "xmr/scan/scan_state.h"
#include "xmr/send/decoy_source.h"
#include "xmr/send/fee_quote.h"
#include "xmr/send/send_error.h"
#include "xmr/send/sign_payment.h"

namespace solvenby::xmr::send {

inline constexpr std::size_t kPaymentRing = 16;
inline constexpr std::uint64_t kMaxFeeMargin = 10'000'000'000;

bool is_spendable_now(const ScanState& state, const Owned& o);
// The indexes in [first, last) whose outputs are spendable now, in list order.
std::vector<std::size_t> spendable_indexes(const ScanState& state, std::size_t first, std::size_t last);
// The amounts of the outputs spendable now and not left out, in list order.
std::vector<std::uint64_t> spendable_amounts(const ScanState& state, const std::vector<std::size_t>& leave_out);
// The ids of given-up payments that could still confirm: none of the
// outputs carrying them is spent or pending.
std::vector<Hash32> given_up_payments(const ScanState& state);
// One spendable output of each of those payments (the largest from the
// first spendable one on; the earlier of equals), at most 16.
Result<std::vector<std::size_t>, XmrSendError> required_inputs(const ScanState& state);

// 2 x the fee of a payment of n inputs (weight 3,000 + 1,500 n), at most
// kMaxFeeMargin; and the amount plus it, saturating.
std::uint64_t fee_margin(const XmrFeeQuote& quote, std::size_t inputs);
std::uint64_t amount_needed(std::uint64_t amount, const XmrFeeQuote& quote, std::size_t inputs);

// The stored ring record: the output's key (32) and amount (u64), its
// wallet record (96 bytes), the offsets (a varint count of at most 255,
// then varints), the real output's place (one byte) and the members (key
// and commitment, 64 bytes each, one per offset).
Bytes write_stored_ring(const Owned& o, const OutputWithDecoys& ring);
struct StoredRing {
  Hash32 key{};
  std::uint64_t amount = 0;
  OutputWithDecoys ring;
};
// Failure texts: "truncated", "Decoys had invalid key in ring", "Decoys
// had invalid commitment in ring", "invalid Decoys".
Result<StoredRing, std::string> read_stored_ring(ByteView record);

struct XmrPaymentPlan {
  std::vector<std::size_t> input_indexes;
  std::vector<OutputWithDecoys> inputs;
  std::uint64_t input_total = 0;
  std::uint64_t amount = 0;
  std::uint64_t fee_per_weight = 0, fee_mask = kFeeMask;
  bool fee_capped = false;
};

// The inputs of a payment and their rings (the plan without amount and
// quote). `view` opens the wallet records (the real outputs' commitments);
// `rng` drives the decoy selection; `run` starts the decoy source's workers.
Result<XmrPaymentPlan, XmrSendError> build_payment(ScanState& state, const MoneroNodeSet& nodes,
                                                   const XmrViewPair& view, std::uint64_t amount,
                                                   const XmrFeeQuote& quote, const RandomSource& rng,
                                                   RunJoined run = run_joined);

// query_nodes, then build_payment, with the amount and quote copied in.
Result<XmrPaymentPlan, XmrSendError> prepare_payment(ScanState& state, const MoneroNodeSet& nodes,
                                                     const XmrViewPair& view, std::uint64_t amount,
                                                     monero_daemon_rpc::FeePriority priority,
                                                     const RandomSource& rng);

// Build "planned for another amount" when `amount` is not the plan's; then
// sign_payment with the plan's inputs and fee rate.
Result<SignedXmrPayment, XmrSendError> sign_plan(const MoneroKeys& keys, XmrPaymentPlan&& plan,
                                                 const XmrAddress& destination, std::uint64_t amount,
                                                 const RandomSource& rng);

}  // namespace solvenby::xmr::send
