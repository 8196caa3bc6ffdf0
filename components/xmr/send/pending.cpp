/*
 * Keeps the wallet's record of a signed payment in step with what became of it. Marking stores the
 * transaction id on each input, and that id is how a later call finds those inputs again, whether
 * to free them or to give the payment up. Submitting touches no scan state, so the marks neither
 * wait for nor follow from the nodes' answers; the caller has to connect the two.
 */
#include "xmr/send/pending.h"

#include <algorithm>
#include <functional>

#include "xmr/send/payment.h"
#include "xmr_tx/monero_tx.h"

namespace solvenby::xmr::send {

// Works in two passes: every key image is looked up before any output is changed, so a failed
// lookup leaves the state as it was.
Result<void, XmrSendError> mark_pending(ScanState& state, const SignedXmrPayment& payment, std::int64_t now) {
  std::vector<std::size_t> found;
  for (const xmr_tx::Key32& image : payment.key_images) {
    auto it = std::find_if(state.outputs.begin(), state.outputs.end(),
                           [&](const Owned& o) { return o.key_image == image; });
    if (it == state.outputs.end()) return fail(XmrSendError::of(XmrSendError::Kind::RecordMismatch));
    found.push_back(static_cast<std::size_t>(it - state.outputs.begin()));
  }
  const std::uint64_t time = now < 0 ? 0 : static_cast<std::uint64_t>(now);
  // Replaces any mark the output already has, so its link to an earlier transaction id is lost.
  for (std::size_t i : found) state.outputs[i].pending = PendingMark{payment.tx_id, time};
  return {};
}

namespace {

std::size_t clear_marks(ScanState& state, const Hash32& tx, bool give_up) {
  std::size_t n = 0;
  for (Owned& o : state.outputs) {
    // A spent output keeps its mark even when the id matches, and isn't counted.
    if (o.spent || !o.pending || o.pending->tx != tx) continue;
    o.pending.reset();
    if (give_up && std::find(o.given_up.begin(), o.given_up.end(), tx) == o.given_up.end())
      o.given_up.push_back(tx);
    ++n;
  }
  return n;
}

}  // namespace

std::size_t unmark_pending(ScanState& state, const Hash32& tx) { return clear_marks(state, tx, false); }
std::size_t give_up_pending(ScanState& state, const Hash32& tx) { return clear_marks(state, tx, true); }

std::size_t allow_ring_retry(ScanState& state) {
  std::size_t n = 0;
  for (Owned& o : state.outputs) {
    // Tries on an output with a stored ring are left alone, since that ring is reused and no new
    // choice is needed.
    if (o.ring || o.ring_tries == 0) continue;
    o.ring_tries = 0;
    ++n;
  }
  return n;
}

Result<std::vector<std::string>, XmrSendError> submit_payment(const MoneroNodeSet& nodes, ByteView transaction) {
  auto read = xmr_tx::read_transaction(transaction);
  // Bytes left over after a readable transaction are refused too.
  if (!read || read->consumed != transaction.size())
    return fail(XmrSendError::of(XmrSendError::Kind::RecordMismatch));
  std::vector<std::string> asked, accepted;
  for (const auto& node : nodes) {
    std::string label = node->label();
    // The label is noted before sending, so an operator whose first node refuses isn't asked again
    // through a second node.
    if (std::find(asked.begin(), asked.end(), label) != asked.end()) continue;
    asked.push_back(label);
    if (node->send_raw_transaction(transaction)) accepted.push_back(std::move(label));
  }
  return accepted;
}

std::uint64_t max_single_payment(const ScanState& state) {
  auto required = required_inputs(state);
  if (!required) return 0;
  std::uint64_t total = 0;
  auto add = [&](std::uint64_t a) {
    std::uint64_t sum;
    // Once the total reaches UINT64_MAX it stays there: adding zero keeps it and anything more
    // overflows again.
    total = __builtin_add_overflow(total, a, &sum) ? UINT64_MAX : sum;
  };
  for (std::size_t i : *required) add(state.outputs[i].amount);
  // The required outputs are left out here because their amounts are already in the total.
  std::vector<std::uint64_t> others = spendable_amounts(state, *required);
  std::sort(others.begin(), others.end(), std::greater<>());
  // The inner min keeps the unsigned subtraction from wrapping; with 3 required inputs, 13 places
  // remain.
  const std::size_t room = kMaxInputs - std::min<std::size_t>(required->size(), kMaxInputs);
  for (std::size_t k = 0; k < std::min(room, others.size()); ++k) add(others[k]);
  return total;
}

}  // namespace solvenby::xmr::send
