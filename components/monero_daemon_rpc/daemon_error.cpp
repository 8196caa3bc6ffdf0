/*
 * Turns each error into one line of text by its kind, with a wrapped transport error shown inside
 * the outer one. A TransactionsError holding InvalidNode with "hash wasn't 32-bytes" reads
 * "interface error (invalid node (hash wasn't 32-bytes))".
 */
#include "monero_daemon_rpc/daemon_error.h"

namespace solvenby::monero_daemon_rpc {

std::string DaemonTransportError::display() const {
  switch (kind) {
    case Kind::Internal: return "internal error (" + text + ")";
    case Kind::Interface: return "interface error (" + text + ")";
    case Kind::InvalidNode: return "invalid node (" + text + ")";
  }
  // Reached only if kind holds a value outside the enumeration; the bare text is then still shown.
  return text;
}

std::string FeeError::display() const {
  switch (kind) {
    case Kind::Daemon: return "interface error (" + daemon.display() + ")";
    case Kind::InvalidFee: return "invalid fee";
    case Kind::InvalidFeePriority: return "invalid fee priority";
  }
  return {};
}

std::string TransactionsError::display() const {
  switch (kind) {
    case Kind::Daemon: return "interface error (" + daemon.display() + ")";
    case Kind::NotFound: return "transaction wasn't found";
    case Kind::UnexpectedlyPruned: return "transaction was unexpectedly pruned";
  }
  return {};
}

std::string PublishError::display() const {
  switch (kind) {
    case Kind::Daemon: return "interface error (" + daemon.display() + ")";
    case Kind::Rejected: return "transaction was rejected (" + reason + ")";
  }
  return {};
}

}  // namespace solvenby::monero_daemon_rpc
