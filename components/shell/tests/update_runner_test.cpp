// The update runner over a testnet app core whose update host is a loopback
// HTTPS server, on a manual clock: the first pass checks at once, the next
// ones only once the 12-hour rhythm comes round (a failed check is written
// once and tried again then), nothing runs while automatic checks are off,
// and the runner stops in its pause at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app_core/core/app_core.h"
#include "app_core/updates/updater.h"
#include "app_core/testing/core_fixture.h"
#include "common/testing/eventually.h"
#include "contract/catalog.h"
#include "http/testing/loopback_https.h"
#include "miner/guards/machine_monitor.h"
#include "shell/start/update_runner.h"

namespace solvenby::shell {
namespace {

using namespace std::chrono_literals;
using common_testing::eventually;

int occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class UpdateRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pki.ok() && server.ok());
    OutsideServices services = app_core_testing::loopback_services();
    // Any key turns updates on; no download is reached here.
    services.release_key = "key";
    services.update_host = server.url("");
    std::filesystem::create_directories(folder.wallet());  // where the choice is saved
    AppCoreParts parts;
    parts.params = &NetworkParams::of(Network::testnet);
    parts.wallet_folder = folder.wallet();
    parts.kdf = app_core_testing::fast_kdf();
    parts.machine_monitor = std::make_shared<guards::NullMonitor>();
    parts.clocks = AppClocks{&clock, &clock};
    parts.services = std::move(services);
    core = AppCore::create(std::move(parts));
    updates::UpdaterOptions o;
    o.ca_file = pki.ca("a");
    updater.emplace(clock, std::move(o));
  }
  void TearDown() override { runner.reset(); }

  void start() { runner = std::make_unique<UpdateRunner>(*core, *updater, clock, clock); }
  // Moves the clock on by `d` and waits for the pass that follows.
  void pass_after(std::chrono::nanoseconds d) {
    const std::uint64_t before = runner->passes();
    clock.advance(d);
    ASSERT_TRUE(eventually([&] { return runner->passes() > before; }));
  }
  int manifest_requests() { return occurrences(server.log(), "/testnet/latest.json"); }

  http_testing::TestPki pki;
  http_testing::TestServer server{http_testing::TestServer::Tls{pki.cert("a"), pki.key("a")}};
  ManualClock clock{1'700'000'000};
  app_core_testing::DataFolder folder;
  std::shared_ptr<AppCore> core;
  std::optional<updates::Updater> updater;
  std::unique_ptr<UpdateRunner> runner;
};

TEST_F(UpdateRunnerTest, ChecksAtStartThenOncePerTwelveHoursWritingAFailureOnce) {
  ASSERT_TRUE(server.answer("/testnet/latest.json", 500, "down"));
  ::testing::internal::CaptureStderr();
  start();
  ASSERT_TRUE(eventually([&] { return runner->passes() >= 1; }));
  EXPECT_EQ(runner->checks(), 1u);
  EXPECT_EQ(manifest_requests(), 1);
  EXPECT_EQ(core->updates().update_status().problem, std::string(contract::english_of("refusals.updateCheckFailed")));

  // Passes every minute up to just before the 12 hours: none checks, and
  // the failure is not written again.
  for (int i = 0; i < 3; ++i) pass_after(kUpdatePass);
  pass_after(12h - 4 * kUpdatePass);
  EXPECT_EQ(runner->checks(), 1u);
  EXPECT_EQ(manifest_requests(), 1);

  // The 12 hours are up: the next pass tries again, and this time the host
  // answers that there is no update.
  ASSERT_TRUE(server.answer("/testnet/latest.json", 204, ""));
  pass_after(kUpdatePass);
  EXPECT_EQ(runner->checks(), 2u);
  EXPECT_EQ(manifest_requests(), 2);
  EXPECT_EQ(core->updates().update_status().problem, std::nullopt);
  runner.reset();
  EXPECT_EQ(occurrences(::testing::internal::GetCapturedStderr(), "update check failed: "), 1);
}

TEST_F(UpdateRunnerTest, ChecksNothingWhileAutomaticChecksAreOffAndAtTheNextPassOnceOn) {
  ASSERT_TRUE(server.answer("/testnet/latest.json", 204, ""));
  ASSERT_TRUE(core->updates().set_update_auto_check(false));
  start();
  ASSERT_TRUE(eventually([&] { return runner->passes() >= 1; }));
  pass_after(13h);
  EXPECT_EQ(runner->checks(), 0u);
  EXPECT_EQ(manifest_requests(), 0);

  ASSERT_TRUE(core->updates().set_update_auto_check(true));
  pass_after(kUpdatePass);
  EXPECT_EQ(runner->checks(), 1u);
  EXPECT_EQ(manifest_requests(), 1);
}

TEST_F(UpdateRunnerTest, AStopEndsThePauseAndNoPassFollows) {
  ASSERT_TRUE(server.answer("/testnet/latest.json", 204, ""));
  start();
  ASSERT_TRUE(eventually([&] { return runner->passes() >= 1; }));
  // In its pause with the clock standing still: the stop alone ends it.
  runner->stop();
  clock.advance(13h);
  runner.reset();  // joins
  EXPECT_EQ(manifest_requests(), 1);
}

}  // namespace
}  // namespace solvenby::shell
