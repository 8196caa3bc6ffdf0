// The header store survives its process being killed at any point of a run
// of inserts and active-chain switches: after reopening, every invariant of
// the store holds and the run can be finished from where it stopped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "light/testing/fake_engines.h"
#include "light/testing/store_check.h"

namespace solvenby {
namespace {

using light_testing::HeaderChain;

constexpr std::uint64_t kNow = 4'000'000'000;
constexpr int kOpsPerCall = 50;  // VM steps between two progress calls

// One step of the run: store a batch, or switch the active chain to a tip.
struct Step {
  std::vector<HeaderWithProof> batch;
  std::optional<Hash256> activate;
};

std::vector<Step> the_run() {
  HeaderChain main;
  std::vector<Step> steps;
  for (int i = 0; i < 6; ++i) steps.push_back({main.extend(5), {}});
  HeaderChain side = main.fork();
  steps.push_back({{}, main.tip_id()});
  for (int i = 0; i < 3; ++i) steps.push_back({main.extend(4), {}});
  steps.push_back({{}, main.tip_id()});
  // A heavier branch from height 30: weighed, then stored, then active.
  for (int i = 0; i < 4; ++i) steps.push_back({side.extend(5, i == 0 ? 11 : 0), {}});
  steps.push_back({{}, side.tip_id()});
  return steps;
}

// Runs the steps on `store`; false at the first failure.
bool run(HeaderStore& store, const std::vector<Step>& steps) {
  for (const auto& s : steps) {
    if (!s.batch.empty() && !store.accept_headers(s.batch, kNow)) return false;
    if (s.activate && !store.switch_active(*s.activate)) return false;
  }
  return true;
}

struct Countdown {
  long left = 0;
  long calls = 0;
};

int count_or_die(void* p) {
  auto* c = static_cast<Countdown*>(p);
  ++c->calls;
  if (c->left > 0 && --c->left == 0) ::kill(::getpid(), SIGKILL);
  return 0;
}

HeaderStore open_at(const std::filesystem::path& path) {
  auto s = HeaderStore::open(path, light_testing::regtest(),
                             std::make_unique<light_testing::FakeEngines>());
  EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().message());
  return std::move(*s);
}

TEST(StoreKill, EveryCutLeavesAConsistentStoreThatCanFinishTheRun) {
  const std::vector<Step> steps = the_run();
  light_testing::TempFolder folder;
  const auto path = folder.path() / "headers.db";

  // How many progress calls the whole run makes on a fresh store.
  long total = 0;
  {
    light_testing::TempFolder dry;
    HeaderStore s = open_at(dry.path() / "headers.db");
    Countdown c;
    sqlite3_progress_handler(s.raw_db(), kOpsPerCall, count_or_die, &c);
    ASSERT_TRUE(run(s, steps));
    total = c.calls;
  }
  ASSERT_GT(total, 100);

  { HeaderStore seeded = open_at(path); }
  std::mt19937_64 rng(20261227);
  int killed = 0;
  for (int round = 0; round < 24; ++round) {
    const long cut = std::uniform_int_distribution<long>(1, total)(rng);
    const pid_t pid = ::fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
      HeaderStore s = open_at(path);
      Countdown c{cut, 0};
      sqlite3_progress_handler(s.raw_db(), kOpsPerCall, count_or_die, &c);
      ::_exit(run(s, steps) ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
      ++killed;
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_EQ(WEXITSTATUS(status), 0) << "the run failed in round " << round;
    }
    {
      HeaderStore s = open_at(path);
      const auto faults = light_testing::store_faults(s.raw_db());
      EXPECT_TRUE(faults.empty()) << "round " << round << " (cut " << cut << "): " << faults.front();
      EXPECT_TRUE(s.locator().has_value());
    }
    if (round % 6 == 5) {
      // Start over on a fresh file now and then, so early cuts land on
      // early steps again.
      std::filesystem::remove_all(folder.path());
      std::filesystem::create_directories(folder.path());
      HeaderStore fresh = open_at(path);
    }
  }
  EXPECT_GT(killed, 0);

  HeaderStore s = open_at(path);
  ASSERT_TRUE(run(s, steps));
  EXPECT_TRUE(light_testing::store_faults(s.raw_db()).empty());
  EXPECT_EQ(s.active_tip().value().second, steps.back().activate.value());
  EXPECT_EQ(s.best().value(), steps.back().activate.value());
}

}  // namespace
}  // namespace solvenby
