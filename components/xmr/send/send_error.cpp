/*
 * Turns a payment failure into the sentence the user reads, and decoy-selection failures into
 * payment failures. The two decoy functions depend on each other through text: one stores the
 * transport error's display string, and the other recognises particular causes by comparing that
 * string.
 */
#include "xmr/send/send_error.h"

#include <fmt/format.h>

#include "common/amount.h"
#include "monero_daemon_rpc/client/decoy_selection.h"

namespace solvenby::xmr::send {

namespace {
// Piconero as the user reads them: "2.148182 XMR".
std::string xmr_text(std::uint64_t piconero) { return amount::format_units(piconero, 12) + " XMR"; }
}  // namespace

// Only the fields belonging to the kind are read, so an error made with the plain of() for a kind
// that carries data would show zero amounts or an empty text.
std::string XmrSendError::message() const {
  switch (kind) {
    case Kind::NotEnough:
      return fmt::format("not enough XMR can be spent now: {} needed with the fee, {} spendable",
                         xmr_text(needed), xmr_text(spendable));
    case Kind::ZeroAmount: return "the amount must be more than zero";
    case Kind::Nodes: return fmt::format("not enough Monero nodes answered ({}); try again in a moment", text);
    case Kind::NodesDisagree: return "Monero nodes disagree about what a payment needs, so nothing was signed";
    case Kind::FeeTooHigh:
      return fmt::format(
          "the network fee would be {}, more than any payment should cost; nothing was signed", xmr_text(fee));
    case Kind::Build: return fmt::format("the payment couldn't be built ({}); nothing was signed", text);
    case Kind::RecordMismatch: return "the wallet's record of an output doesn't match; scan again before sending";
    case Kind::RingRetryNeeded:
      return "choosing this payment's privacy decoys failed before; trying again tells the nodes more about "
             "which coins are yours, so it needs your go-ahead";
    case Kind::Behind: return "the wallet is behind the Monero chain; let it catch up, then send";
    case Kind::NotCovered: return "the coins chosen don't cover this amount and the network fee; nothing was signed";
    case Kind::TooManyInputs:
      return fmt::format(
          "this amount needs more than {} of this wallet's coins in one payment; send less, or send it in parts",
          kMaxInputs);
    case Kind::GivenUpUnspendable:
      return "a payment given up earlier can still reach the network, so the next payment must spend one of its "
             "coins, and none of them can be spent right now; try again later";
  }
  // Reached only when kind holds a value outside the enumeration; the switch has no default, which
  // lets a compiler warn about a case that was not handled.
  return {};
}

// The transport error's kind is dropped here and only its display text survives, so that text must
// be stored unaltered for short_of_decoys to work.
XmrSendError send_error_of_decoys(const monero_daemon_rpc::DaemonTransportError& e) {
  if (e.kind == monero_daemon_rpc::DaemonTransportError::Kind::InvalidNode)
    return XmrSendError::of(XmrSendError::Kind::NodesDisagree);
  return XmrSendError::nodes(e.display());
}

// Other kinds are ruled out first because Build errors also carry text.
bool short_of_decoys(const XmrSendError& e) {
  if (e.kind != XmrSendError::Kind::Nodes) return false;
  using monero_daemon_rpc::DaemonTransportError;
  // Builds the display string each cause would have as an internal error and looks for an exact
  // match. Adding a prefix to the stored text, or raising one of these causes under another
  // transport kind with a different display, would make this return false.
  for (std::string_view t : {monero_daemon_rpc::kTooFewBlocks, monero_daemon_rpc::kTooFewCandidates,
                             monero_daemon_rpc::kRoundLimit})
    if (e.text == DaemonTransportError::internal(std::string(t)).display()) return true;
  return false;
}

}  // namespace solvenby::xmr::send
