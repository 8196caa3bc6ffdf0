// solvenby_test_bridge: the program the page tests drive (never installed).
//
// It builds a regtest AppCore in light mode over a fresh temporary folder,
// the real dispatcher and command bodies, and serves the command channel on
// 127.0.0.1 (TestBridge). On start it prints one line
//   port <port> token <token>
// and serves until its standard input closes, then stops and removes its
// folder. Approvals are scripted: SOLVENBY_TEST_APPROVE=yes approves every
// request, anything else declines.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <array>
#include <memory>
#include <string>

#include "app_core/core/app_core.h"
#include "app_core/testing/core_fixture.h"
#include "chain/testing/temp_dir.h"
#include "commands/command_pool.h"
#include "commands/dispatcher.h"
#include "commands/test_bridge.h"
#include "common/hex.h"
#include "common/random.h"
#include "light/source/light_client.h"

namespace {

using namespace solvenby;

class ScriptedApprover final : public Approver {
 public:
  explicit ScriptedApprover(bool yes) : yes_(yes) {}
  Result<bool, std::string> approve(const ApprovalRequest&) override { return yes_; }

 private:
  bool yes_;
};

int run() {
  chain_testing::TempDir dir;
  const NetworkParams& params = NetworkParams::of(Network::regtest);
  auto store = HeaderStore::open(dir.path() / "headers.db", params);
  if (!store) {
    std::fprintf(stderr, "header store: %s\n", store.error().message().c_str());
    return 1;
  }
  auto client = std::make_shared<LightClient>(std::move(*store), std::vector<NodeEndpoint>{},
                                              LightClientEnv{});
  auto core = AppCore::open_light(client, params, dir.path() / "wallet",
                                  app_core_testing::fast_kdf(),
                                  app_core_testing::loopback_services(),
                                  AppClocks{&steady_clock(), &system_wall_clock()});

  const char* approve = std::getenv("SOLVENBY_TEST_APPROVE");
  ScriptedApprover approver(approve && std::string(approve) == "yes");
  commands::CommandServices services;
  services.network_name = "regtest";
  services.approver = &approver;
  services.core.register_core(core);

  std::array<std::uint8_t, 16> secret{};
  if (!os_random(secret)) {
    std::fprintf(stderr, "no random bytes for the token\n");
    return 1;
  }
  const std::string token = hex::encode(secret);

  auto pool = std::make_unique<commands::CommandPool>();
  commands::Dispatcher dispatcher(services, *pool);
  auto bridge = commands::TestBridge::start(dispatcher, 0, token);
  if (!bridge) {
    std::fprintf(stderr, "%s\n", bridge.error().c_str());
    return 1;
  }
  std::printf("port %u token %s\n", static_cast<unsigned>((*bridge)->port()), token.c_str());
  std::fflush(stdout);
  char buf[256];
  while (::read(0, buf, sizeof buf) > 0) {
  }
  (*bridge)->stop();
  pool.reset();
  return 0;
}

}  // namespace

int main() { return run(); }
