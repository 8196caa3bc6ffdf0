// A loopback operator in front of a real daemon for the agreement tests:
// it forwards each request as it came and hands the daemon's answer back,
// changed by the test's rewrite when one is given (a lying operator), or it
// stalls until the client gives up, or it passes everything on but a
// signed payment, whose hand-over it answers as a gateway that failed (an
// operator that never takes a payment). Its requests are recorded by the
// scripted daemon underneath.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "consensus/testing/daemon_harness.h"
#include "monero_daemon_rpc/testing/scripted_daemon.h"
#include "xmr/node/monero_node.h"

namespace solvenby::xmr::testing {

struct OperatorProxy {
  enum class Mode : std::uint8_t { Forward, Stall, DropPayments };
  // The answer's body as it goes back to the client.
  using Rewrite =
      std::function<std::string(const monero_daemon_rpc::testing::ScriptedRequest&, std::string body)>;

  explicit OperatorProxy(int daemon_port, Mode mode = Mode::Forward, Rewrite rewrite = {})
      : daemon([daemon_port, mode, rewrite](const monero_daemon_rpc::testing::ScriptedRequest& r) {
          using monero_daemon_rpc::testing::ScriptedReply;
          if (mode == Mode::Stall) return ScriptedReply(200, "", "", ScriptedReply::Mode::StallBeforeHead);
          if (mode == Mode::DropPayments && r.path.find("send_raw_transaction") != std::string::npos)
            return ScriptedReply(502, "held back");
          auto reply = daemon_harness::http_post(daemon_port, r.path, r.body);
          if (!reply.error.empty()) return ScriptedReply(502, reply.error);
          return ScriptedReply(reply.status, rewrite ? rewrite(r, std::move(reply.body)) : reply.body);
        }) {}

  // A public node of operator `label` reached through this proxy; a stalled
  // request gives up after 1.5 seconds.
  std::shared_ptr<MoneroNode> node(std::string label, const xmr_tx::Hash32& genesis) const {
    return std::make_shared<MoneroDaemonNode>(
        std::move(label), false,
        transport::make(daemon.url()).with_timeout(std::chrono::milliseconds(1500)), genesis);
  }

  monero_daemon_rpc::testing::ScriptedDaemon daemon;
};

}  // namespace solvenby::xmr::testing
