/*
 * Asks Monero daemons for chain data and works out which height a set of nodes supports. Most node
 * calls take the lock, get the shared client from open_client and turn a client failure into an
 * Unreachable error with its text. get_info and get_transactions instead post JSON themselves and
 * judge the reply on the spot. agreed_tip lets own_node_alone choose the mode, then gathers
 * heights and settles on one that enough differently labelled nodes have reached.
 */
#include "xmr/node/monero_node.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "common/hex.h"
#include "monero_daemon_rpc/client/chain_queries.h"
#include "monero_daemon_rpc/json/answers.h"
#include "monero_daemon_rpc/client/scan_blocks.h"
#include "monero_daemon_rpc/client/transactions.h"

namespace solvenby::xmr {

std::string XmrNodeError::message() const {
  if (kind == Kind::Refused) return fmt::format("the Monero node refused the payment ({})", text);
  return fmt::format("the Monero node couldn't be reached or answered badly ({})", text);
}

// Like the other factories here, fills only the fields its kind uses. The rest keep their
// defaults, which matters because the defaulted equality compares every field.
XmrScanError XmrScanError::not_enough(std::uint64_t answered, std::uint64_t needed) {
  XmrScanError e = of(Kind::NotEnoughNodes);
  e.answered = answered;
  e.needed = needed;
  return e;
}
XmrScanError XmrScanError::of_node(XmrNodeError n) {
  XmrScanError e = of(Kind::Node);
  e.node = std::move(n);
  return e;
}
XmrScanError XmrScanError::inconsistent(std::string detail) {
  XmrScanError e = of(Kind::Inconsistent);
  e.detail = std::move(detail);
  return e;
}
XmrScanError XmrScanError::heavy(std::uint64_t height) {
  XmrScanError e = of(Kind::HeavyBlock);
  e.height = height;
  return e;
}

std::string XmrScanError::message() const {
  switch (kind) {
    case Kind::NotEnoughNodes:
      return fmt::format("not enough Monero nodes answered ({} of {} needed)", answered, needed);
    // An error built with of(Kind::Node) alone holds no node error, and its message is then empty.
    case Kind::Node: return node ? node->message() : std::string();
    case Kind::Disagree: return "Monero nodes disagree about the chain, so nothing new is shown";
    case Kind::Inconsistent:
      return fmt::format("a Monero node gave inconsistent data ({}); it will be asked again", detail);
    case Kind::DeepReorg:
      return "Monero's chain was reorganised deeper than this wallet can follow by itself; it needs "
             "to scan again from an earlier block";
    case Kind::NewerProtocol:
      return "Monero has a newer protocol than this wallet knows: update Solvenby to see new XMR";
    case Kind::HeavyBlock:
      return fmt::format(
          "Monero block {} asks for far more work to scan than usual, so scanning stopped there; "
          "you can let it scan that block anyway (it may take a while)",
          height);
    case Kind::KeysUnusable: return "the Monero keys couldn't be used";
    case Kind::TooManyOutputs: return "this wallet holds more Monero outputs than it keeps track of";
  }
  // Each kind returns inside the switch, so only a value outside the enum gets here.
  return {};
}

// Only stores its arguments; the daemon is first contacted, and the genesis hash first used, when
// a call needs it.
MoneroDaemonNode::MoneroDaemonNode(std::string label, bool own, xmr::transport::NodeTransport endpoint,
                                   xmr_tx::Hash32 expected_genesis)
    : label_(std::move(label)), own_(own), endpoint_(std::move(endpoint)), genesis_(expected_genesis) {}

// The pointer leads into client_, so it may be used only while the caller still holds the lock.
// client_ is assigned only after a successful opening, so a failure leaves it empty and the next
// call tries again.
Result<const monero_daemon_rpc::DaemonClient*, XmrNodeError> MoneroDaemonNode::open_client() {
  if (!client_) {
    auto opened = monero_daemon_rpc::block_hashes_batch(endpoint_, genesis_);
    if (!opened) return std::unexpected(XmrNodeError::unreachable(opened.error().display()));
    client_ = std::move(*opened);
  }
  return &*client_;
}

Result<std::uint64_t, XmrNodeError> MoneroDaemonNode::height() {
  // Held until the function returns, which covers both the opening and the request made through
  // the borrowed pointer. The other client calls follow the same order: lock, open, ask, translate
  // the error.
  MutexLock lock(mutex_);
  auto c = open_client();
  if (!c) return std::unexpected(c.error());
  auto h = monero_daemon_rpc::get_height(**c);
  if (!h) return std::unexpected(XmrNodeError::unreachable(h.error().display()));
  return *h;
}

Result<xmr_tx::Hash32, XmrNodeError> MoneroDaemonNode::block_hash(std::uint64_t height) {
  MutexLock lock(mutex_);
  auto c = open_client();
  if (!c) return std::unexpected(c.error());
  auto h = monero_daemon_rpc::block_hash(**c, height);
  if (!h) return std::unexpected(XmrNodeError::unreachable(h.error().display()));
  return *h;
}

Result<std::vector<monero_daemon_rpc::ScanBlock>, XmrNodeError> MoneroDaemonNode::scannable_blocks(
    std::uint64_t first, std::uint64_t last) {
  MutexLock lock(mutex_);
  auto c = open_client();
  if (!c) return std::unexpected(c.error());
  auto b = monero_daemon_rpc::scannable_blocks(**c, first, last);
  if (!b) return std::unexpected(XmrNodeError::unreachable(b.error().display()));
  // The list sits inside a Result of another type, so it is moved out explicitly; returning *b
  // would copy every block.
  return std::move(*b);
}

Result<std::uint64_t, XmrNodeError> MoneroDaemonNode::fee_estimate(monero_daemon_rpc::FeePriority priority) {
  MutexLock lock(mutex_);
  auto c = open_client();
  if (!c) return std::unexpected(c.error());
  auto f = monero_daemon_rpc::fee_estimate(**c, priority);
  if (!f) return std::unexpected(XmrNodeError::unreachable(f.error().display()));
  // Only the rate per unit of weight is passed on from the estimate.
  return f->per_weight;
}

Result<std::vector<std::uint64_t>, XmrNodeError> MoneroDaemonNode::output_distribution(std::uint64_t last) {
  MutexLock lock(mutex_);
  auto c = open_client();
  if (!c) return std::unexpected(c.error());
  auto d = monero_daemon_rpc::output_distribution(**c, last);
  if (!d) return std::unexpected(XmrNodeError::unreachable(d.error().display()));
  return std::move(*d);
}

Result<std::vector<std::optional<monero_daemon_rpc::OutputKeys>>, XmrNodeError> MoneroDaemonNode::get_outs(
    const std::vector<std::uint64_t>& indexes, monero_daemon_rpc::UnlockEvaluation eval) {
  MutexLock lock(mutex_);
  auto c = open_client();
  if (!c) return std::unexpected(c.error());
  auto o = monero_daemon_rpc::get_outs(**c, eval, indexes);
  if (!o) return std::unexpected(XmrNodeError::unreachable(o.error().display()));
  return std::move(*o);
}

Result<void, XmrNodeError> MoneroDaemonNode::send_raw_transaction(ByteView transaction) {
  MutexLock lock(mutex_);
  auto c = open_client();
  if (!c) return std::unexpected(c.error());
  auto s = monero_daemon_rpc::send_raw_transaction(**c, transaction);
  if (s) return {};
  // Only the node's own rejection becomes Refused, with its reason. Every other failure is
  // Unreachable, so a caller must not read that as the node having turned the transaction down.
  if (s.error().kind == monero_daemon_rpc::PublishError::Kind::Rejected)
    return std::unexpected(XmrNodeError::refused(s.error().reason));
  return std::unexpected(XmrNodeError::unreachable(s.error().display()));
}

Result<bool, XmrNodeError> MoneroDaemonNode::get_info() {
  auto answer = transport::post(endpoint_, "get_info", as_bytes("{}"), 65'536);
  if (!answer) return std::unexpected(XmrNodeError::unreachable(answer.error().display()));
  const std::string_view text(reinterpret_cast<const char*>(answer->data()), answer->size());
  auto info = monero_daemon_rpc::daemon_json_get_info_visit(text);
  // An answer that doesn't parse, isn't OK or is marked untrusted is an error rather than false,
  // so false keeps one meaning: the node answered and is not ready.
  if (!info || info->status != "OK" || info->untrusted)
    return std::unexpected(XmrNodeError::unreachable("a bad answer about the node's sync"));
  // Both flags count: a node that says it is synchronised but is still busy syncing gives false.
  return info->synchronized && !info->busy_syncing;
}

Result<bool, XmrNodeError> MoneroDaemonNode::get_transactions(const xmr_tx::Hash32& tx) {
  const std::string hash = hex::encode(tx);
  // The doubled braces are fmt's escape for single ones, so the body reads {"txs_hashes":["..."]}
  // with the hash inside. Hex digits need no JSON escaping.
  const std::string body = fmt::format(R"({{"txs_hashes":["{}"]}})", hash);
  auto answer = transport::post(endpoint_, "get_transactions", as_bytes(body), 1'048'576);
  if (!answer) return std::unexpected(XmrNodeError::unreachable(answer.error().display()));
  const std::string_view text(reinterpret_cast<const char*>(answer->data()), answer->size());
  auto found = monero_daemon_rpc::daemon_json_get_transactions_visit(text);
  const auto bad = [] { return std::unexpected(XmrNodeError::unreachable("a bad answer about a transaction")); };
  if (!found || found->status != "OK" || found->untrusted) return bad();
  // Looks for the hash in a list, ignoring the case of the node's spelling. Only the node's
  // characters are lowered, so this relies on hash being lower-case. The sizes are compared first
  // because std::equal gets no end for hash and would read past it on a longer entry.
  const auto holds = [&](const std::vector<std::string>& list) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& h) {
      return h.size() == hash.size() && std::equal(h.begin(), h.end(), hash.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
             });
    });
  };
  const bool known = holds(found->txs), missed = holds(found->missed_tx);
  // The hash must be in exactly one of the two lists. In both, the answer contradicts itself; in
  // neither, it says nothing about this transaction. Either way the result is an error, not a
  // guess.
  if (known == missed) return bad();
  return known;
}

// Decides by counting own nodes. None gives false, also for an empty set; one own node by itself
// gives true; one own and one public node, or two own nodes, give the error.
Result<bool, XmrNodeError> own_node_alone(const MoneroNodeSet& nodes) {
  const auto own = std::count_if(nodes.begin(), nodes.end(), [](const auto& n) { return n->is_own(); });
  if (own == 0) return false;
  if (own == 1 && nodes.size() == 1) return true;
  return std::unexpected(
      XmrNodeError::unreachable("your own Monero node is used alone, never beside public nodes"));
}

Result<AgreedTip, XmrScanError> agreed_tip(const MoneroNodeSet& nodes) {
  auto mode = own_node_alone(nodes);
  if (!mode) return std::unexpected(XmrScanError::of_node(mode.error()));
  AgreedTip out;
  out.own = *mode;
  const std::size_t needed = out.own ? 1 : 2;
  std::vector<std::string> claimed;
  for (const auto& n : nodes) {
    const std::string label = n->label();
    // A label is claimed only after a node with it has answered. If the first node of an operator
    // fails, a later one with the same label is still asked; once one has answered, the others are
    // skipped and cannot add a second vote.
    if (std::find(claimed.begin(), claimed.end(), label) != claimed.end()) continue;
    auto h = n->height();
    if (!h) continue;
    claimed.push_back(label);
    out.answers.push_back({n, *h});
  }
  // Also keeps the index needed - 1 below within the list.
  if (out.answers.size() < needed) return std::unexpected(XmrScanError::not_enough(out.answers.size(), needed));
  std::vector<std::uint64_t> heights;
  for (const auto& a : out.answers) heights.push_back(a.height);
  std::sort(heights.begin(), heights.end(), std::greater<>());
  // With the heights in descending order, the entry at needed - 1 is the highest block that at
  // least that many nodes have reached. In public mode, answers of 100, 103 and 101 sort to 103,
  // 101, 100 and give 101, so one node claiming a far higher block cannot raise the tip by itself.
  // In own mode it is the single node's height.
  out.tip = heights[needed - 1];
  return out;
}

}  // namespace solvenby::xmr
