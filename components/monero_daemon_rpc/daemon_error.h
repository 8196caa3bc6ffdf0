// The failure of a daemon operation and of the daemon transport: a kind and
// a text. Internal: the client's own bookkeeping failed. Interface: the node
// could not be reached or answered with an HTTP failure. InvalidNode: the
// node answered something the wallet will not take (malformed, too long,
// contradicting the request).
//
// Three operations widen it: the fee estimate (FeeError), the transaction
// fetches (TransactionsError) and the publication (PublishError); each shows
// a wrapped DaemonTransportError inside "interface error (...)".
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace solvenby::monero_daemon_rpc {

struct DaemonTransportError {
  enum class Kind : std::uint8_t { Internal = 0, Interface = 1, InvalidNode = 2 };
  Kind kind = Kind::Internal;
  std::string text;

  static DaemonTransportError internal(std::string t) { return {Kind::Internal, std::move(t)}; }
  static DaemonTransportError interface(std::string t) { return {Kind::Interface, std::move(t)}; }
  static DaemonTransportError invalid_node(std::string t) {
    return {Kind::InvalidNode, std::move(t)};
  }
  // "internal error (t)", "interface error (t)" or "invalid node (t)".
  std::string display() const;
  bool operator==(const DaemonTransportError&) const = default;
};

struct FeeError {
  enum class Kind : std::uint8_t { Daemon, InvalidFee, InvalidFeePriority };
  Kind kind = Kind::Daemon;
  DaemonTransportError daemon;  // Daemon only

  static FeeError of(DaemonTransportError e) { return {Kind::Daemon, std::move(e)}; }
  // "interface error (<daemon error shown>)", "invalid fee", "invalid fee priority".
  std::string display() const;
  bool operator==(const FeeError&) const = default;
};

struct TransactionsError {
  enum class Kind : std::uint8_t { Daemon, NotFound, UnexpectedlyPruned };
  Kind kind = Kind::Daemon;
  DaemonTransportError daemon;  // Daemon only

  static TransactionsError of(DaemonTransportError e) { return {Kind::Daemon, std::move(e)}; }
  // "interface error (...)", "transaction wasn't found",
  // "transaction was unexpectedly pruned".
  std::string display() const;
  bool operator==(const TransactionsError&) const = default;
};

struct PublishError {
  enum class Kind : std::uint8_t { Daemon, Rejected };
  Kind kind = Kind::Daemon;
  DaemonTransportError daemon;  // Daemon only
  std::string reason;           // Rejected only

  static PublishError of(DaemonTransportError e) { return {Kind::Daemon, std::move(e), {}}; }
  // "interface error (...)", "transaction was rejected (<reason>)".
  std::string display() const;
  bool operator==(const PublishError&) const = default;
};

}  // namespace solvenby::monero_daemon_rpc
