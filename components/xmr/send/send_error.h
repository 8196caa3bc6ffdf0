// Why a Monero payment could not be prepared or signed: one case per
// sentence the user reads. Amounts are kept in piconero and read in XMR.
#pragma once

#include <cstdint>
#include <string>

#include "monero_daemon_rpc/daemon_error.h"

namespace solvenby::xmr::send {

inline constexpr std::uint64_t kMaxInputs = 16;

struct XmrSendError {
  enum class Kind : std::uint8_t {
    NotEnough,           // needed, spendable
    ZeroAmount,
    Nodes,               // text
    NodesDisagree,
    FeeTooHigh,          // fee
    Build,               // text
    RecordMismatch,
    RingRetryNeeded,
    Behind,
    NotCovered,
    TooManyInputs,
    GivenUpUnspendable,
  };
  Kind kind = Kind::Nodes;
  std::string text;                    // Nodes, Build
  std::uint64_t needed = 0, spendable = 0;  // NotEnough
  std::uint64_t fee = 0;               // FeeTooHigh

  static XmrSendError of(Kind k) {
    XmrSendError e;
    e.kind = k;
    return e;
  }
  static XmrSendError nodes(std::string t) {
    XmrSendError e = of(Kind::Nodes);
    e.text = std::move(t);
    return e;
  }
  static XmrSendError build(std::string t) {
    XmrSendError e = of(Kind::Build);
    e.text = std::move(t);
    return e;
  }
  static XmrSendError not_enough(std::uint64_t needed, std::uint64_t spendable) {
    XmrSendError e = of(Kind::NotEnough);
    e.needed = needed;
    e.spendable = spendable;
    return e;
  }
  static XmrSendError fee_too_high(std::uint64_t fee) {
    XmrSendError e = of(Kind::FeeTooHigh);
    e.fee = fee;
    return e;
  }
  // The case's sentence.
  std::string message() const;
  bool operator==(const XmrSendError&) const = default;
};

// A failed decoy selection as the payment reports it: an answer the nodes'
// data will not pass (invalid node) is NodesDisagree; a node's failure or
// the selection's own is Nodes with the failure's display text.
XmrSendError send_error_of_decoys(const monero_daemon_rpc::DaemonTransportError& e);
// Whether the error is Nodes for the selection finding the chain too young
// or too small to hide an output among its others, which no node caused.
bool short_of_decoys(const XmrSendError& e);

}  // namespace solvenby::xmr::send
