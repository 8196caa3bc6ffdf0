// A MoneroNode for tests that answers every operation with the failure
// "not asked"; a test's node derives from it and overrides what it serves.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "xmr/node/monero_node.h"

namespace solvenby::xmr::testing {

// The overrides below give a derived node a body for each of these operations, so it writes just
// the ones its test reaches. A call the test didn't foresee comes back as an error value, not a
// crash.
struct NodeStub : MoneroNode {
  // An unreachable error makes the stub look like a node that couldn't be contacted, not like one
  // that answered with something else.
  static XmrNodeError not_asked() { return XmrNodeError::unreachable("not asked"); }
  std::string label() const override { return "stub"; }
  // False makes the stub a public operator's node; a test about the user's own node has to
  // override this.
  bool is_own() const override { return false; }
  Result<std::uint64_t, XmrNodeError> height() override { return std::unexpected(not_asked()); }
  Result<xmr_tx::Hash32, XmrNodeError> block_hash(std::uint64_t) override { return std::unexpected(not_asked()); }
  Result<std::vector<monero_daemon_rpc::ScanBlock>, XmrNodeError> scannable_blocks(std::uint64_t,
                                                                                  std::uint64_t) override {
    return std::unexpected(not_asked());
  }
  Result<std::uint64_t, XmrNodeError> fee_estimate(monero_daemon_rpc::FeePriority) override {
    return std::unexpected(not_asked());
  }
  Result<std::vector<std::uint64_t>, XmrNodeError> output_distribution(std::uint64_t) override {
    return std::unexpected(not_asked());
  }
  Result<std::vector<std::optional<monero_daemon_rpc::OutputKeys>>, XmrNodeError> get_outs(
      const std::vector<std::uint64_t>&, monero_daemon_rpc::UnlockEvaluation) override {
    return std::unexpected(not_asked());
  }
  // Success here carries no value, so the error is what keeps a payment handed to the stub from
  // looking sent.
  Result<void, XmrNodeError> send_raw_transaction(ByteView) override { return std::unexpected(not_asked()); }
  Result<bool, XmrNodeError> get_transactions(const xmr_tx::Hash32&) override {
    return std::unexpected(not_asked());
  }
  Result<bool, XmrNodeError> get_info() override { return std::unexpected(not_asked()); }
};

}  // namespace solvenby::xmr::testing
