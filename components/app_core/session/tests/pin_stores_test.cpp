// The per-install store: where the pin files go, how pin_store_for layers
// the keychain and the pin files by what the keychain answered, and the
// keychain's one-call-at-a-time busy flag.
#include "app_core/session/pin_stores.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "app_core/testing/pin_env.h"
#include "common/clock.h"
#include "chain/testing/temp_dir.h"

namespace solvenby {
namespace {

namespace fs = std::filesystem;
using app_core_testing::PinEnv;

// A keychain whose every read gives one scripted outcome, and which can hold
// a call until the test lets it go.
class FakeKeychain final : public PinStore {
 public:
  enum class Answer { value, none, refuse, silent };
  explicit FakeKeychain(Answer a = Answer::value) : answer_(a) {}

  Result<std::optional<std::string>, std::string> get(std::string_view) override {
    wait_if_held();
    ++calls;
    switch (answer_) {
      case Answer::value:
        return std::optional<std::string>("keychain-id");
      case Answer::none:
        return std::optional<std::string>();
      case Answer::refuse:
        return fail(std::string("keychain: no such service"));
      case Answer::silent:
        return fail(std::string(kKeychainNoAnswer));
    }
    return std::optional<std::string>();
  }
  Result<void, std::string> set(std::string_view, std::string_view) override {
    wait_if_held();
    ++calls;
    return {};
  }
  int kind() const override { return 0; }
  std::vector<std::string> other_install_ids() override { return {}; }

  void hold() {
    std::lock_guard l(mu_);
    held_ = true;
  }
  void wait_until_inside() {
    std::unique_lock l(mu_);
    cv_.wait(l, [&] { return inside_; });
  }
  void release() {
    std::lock_guard l(mu_);
    held_ = false;
    cv_.notify_all();
  }

  std::atomic<int> calls{0};

 private:
  void wait_if_held() {
    std::unique_lock l(mu_);
    if (!held_) return;
    inside_ = true;
    cv_.notify_all();
    cv_.wait(l, [&] { return !held_; });
  }

  Answer answer_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
  bool inside_ = false;
};

void write_pin(const fs::path& folder, const std::string& entry, const std::string& text) {
  ASSERT_TRUE(rollback_pin::write_pin_file(folder, entry, text));
}

TEST(PinsFolder, LocalAppDataUnlessOneFolderHoldsTheOtherElseBesideTheWallet) {
  PinEnv env;
  const fs::path s = env.state();
  struct Case {
    const char* what;
    std::optional<std::string> state_home;  // XDG_STATE_HOME; none: unset
    std::optional<std::string> home;        // HOME; none: unset
    fs::path wallet;
    std::optional<fs::path> pins;
  };
  const Case cases[] = {
      {"local app data", s.string(), "/home/u", "/data/wallet", s / "Solvenby" / "Pins"},
      {"HOME's state folder", std::nullopt, "/home/u", "/data/wallet",
       fs::path("/home/u/.local/state/Solvenby/Pins")},
      {"local app data inside the wallet folder", "/data/wallet/state", "/home/u", "/data/wallet",
       fs::path("/data/wallet-pins")},
      {"the wallet folder inside local app data", s.string(), "/home/u",
       s / "Solvenby" / "Pins" / "w", s / "Solvenby" / "Pins" / "w-pins"},
      {"the wallet folder is local app data", s.string(), "/home/u", s / "Solvenby",
       s / "Solvenby-pins"},
      {"no absolute state folder", "relative/state", "relative/home", "/data/wallet",
       fs::path("/data/wallet-pins")},
      {"nothing set", std::nullopt, std::nullopt, "/data/wallet/", fs::path("/data/wallet-pins")},
      {"the root has no place beside it", std::nullopt, std::nullopt, "/", std::nullopt},
  };
  const char* home = std::getenv("HOME");
  const std::optional<std::string> kept_home = home ? std::optional<std::string>(home) : std::nullopt;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.state_home) {
      ::setenv("XDG_STATE_HOME", c.state_home->c_str(), 1);
    } else {
      ::unsetenv("XDG_STATE_HOME");
    }
    if (c.home) {
      ::setenv("HOME", c.home->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
    EXPECT_EQ(app::pins_folder_for(c.wallet), c.pins);
  }
  if (kept_home) {
    ::setenv("HOME", kept_home->c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

TEST(PinStoreFor, LayersByWhatTheKeychainAnswered) {
  using A = FakeKeychain::Answer;
  struct Case {
    const char* what;
    A answer;
    int kind;                              // of the store built
    std::vector<std::string> other_ids;    // with "folder-id" and "copied-id" in the folder
    std::optional<std::string> copied;     // "install-keychain" in the folder afterwards
  };
  const Case cases[] = {
      {"a value: the keychain, the folder's id beside it, the value copied", A::value, 0,
       {"folder-id"}, "keychain-id"},
      {"none: the keychain, the folder's id beside it", A::none, 0, {"folder-id"}, "copied-id"},
      {"refused: the pin files, the copy of the keychain's id beside them", A::refuse, 1,
       {"copied-id"}, "copied-id"},
      {"no answer: still the keychain, the folder's id beside it", A::silent, 0, {"folder-id"},
       "copied-id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PinEnv env;
    write_pin(env.pins(), "install", "folder-id");
    write_pin(env.pins(), "install-keychain", "copied-id");
    auto keychain = std::make_shared<FakeKeychain>(c.answer);
    auto store = app::pin_store_for("/data/wallet", keychain);
    EXPECT_EQ(store->kind(), c.kind);
    EXPECT_EQ(store->other_install_ids(), c.other_ids);
    EXPECT_EQ(*rollback_pin::read_pin_file(env.pins(), "install-keychain"), c.copied);
    // Reads and writes go to the store of that kind.
    const int before = keychain->calls;
    ASSERT_TRUE(store->set("weaker-said", "1"));
    EXPECT_EQ(keychain->calls - before, c.kind == 0 ? 1 : 0);
    EXPECT_EQ(rollback_pin::read_pin_file(env.pins(), "weaker-said")->has_value(), c.kind == 1);
  }

  // An empty pins folder adds no ids.
  PinEnv env;
  auto bare = app::pin_store_for("/data/wallet", std::make_shared<FakeKeychain>(A::none));
  EXPECT_TRUE(bare->other_install_ids().empty());

  // Refused with nowhere for pin files: no store at all, which says so.
  auto none = app::pin_store_for("/", std::make_shared<FakeKeychain>(A::refuse));
  EXPECT_EQ(none->kind(), 1);
  EXPECT_TRUE(none->other_install_ids().empty());
  ASSERT_FALSE(none->get("install"));
  EXPECT_EQ(none->get("install").error(), app::kNoPinPlace);
  ASSERT_FALSE(none->set("install", "x"));
  EXPECT_EQ(none->set("install", "x").error(), app::kNoPinPlace);
}

TEST(KeychainStore, ACallInFlightMakesEveryOtherAnswerNoAnswerAtOnce) {
  auto inner = std::make_shared<FakeKeychain>();
  auto busy = std::make_shared<std::atomic<bool>>(false);
  app::KeychainStore first(inner, busy, false);
  app::KeychainStore second(inner, busy, false);  // another copy, the same flag

  inner->hold();
  std::optional<Result<std::optional<std::string>, std::string>> got;
  std::thread caller([&] { got = first.get("install"); });
  inner->wait_until_inside();
  for (app::KeychainStore* store : {&first, &second}) {
    auto read = store->get("install");
    ASSERT_FALSE(read);
    EXPECT_TRUE(app::is_no_answer(read.error()));
    auto write = store->set("install", "x");
    ASSERT_FALSE(write);
    EXPECT_TRUE(app::is_no_answer(write.error()));
  }
  EXPECT_EQ(inner->calls, 0);  // none of them reached the keychain
  inner->release();
  caller.join();
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, std::optional<std::string>("keychain-id"));

  // Once it ended, calls go through again.
  EXPECT_TRUE(second.get("install"));
  EXPECT_EQ(inner->calls, 2);
}

TEST(KeychainStore, AHungCallCostsItsCallerTheWaitAndLaterCallersNothingUntilItEnds) {
  auto inner = std::make_shared<FakeKeychain>();
  auto busy = std::make_shared<std::atomic<bool>>(false);
  ManualClock clock;
  app::KeychainStore store(inner, busy, false, clock, std::chrono::seconds(5));

  // The keychain holds the first call: its caller gets "no answer" once the
  // wait is over on the store's clock, not before.
  inner->hold();
  std::atomic<bool> answered{false};
  std::optional<Result<std::optional<std::string>, std::string>> got;
  std::thread caller([&] {
    got = store.get("install");
    answered = true;
  });
  inner->wait_until_inside();
  clock.advance(std::chrono::milliseconds(4'900));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(answered);
  clock.advance(std::chrono::milliseconds(100));
  caller.join();
  ASSERT_TRUE(got);
  ASSERT_FALSE(*got);
  EXPECT_TRUE(app::is_no_answer(got->error()));

  // The hung call goes on and keeps the flag: every later call, an unlock's
  // say, answers at once without waiting and without reaching the keychain.
  EXPECT_TRUE(busy->load());
  for (int i = 0; i < 3; ++i) {
    auto read = store.get("install");
    ASSERT_FALSE(read);
    EXPECT_TRUE(app::is_no_answer(read.error()));
    auto write = store.set("install", "x");
    ASSERT_FALSE(write);
    EXPECT_TRUE(app::is_no_answer(write.error()));
  }
  EXPECT_EQ(inner->calls, 0);

  // Once the keychain lets it go, the flag goes down and calls answer again.
  inner->release();
  while (busy->load()) std::this_thread::yield();
  auto read = store.get("install");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, std::optional<std::string>("keychain-id"));
  EXPECT_EQ(inner->calls, 2);
}

TEST(KeychainStore, WithoutASessionBusEveryCallFailsAtOnceWithoutLaunchingOne) {
  PinEnv env;  // no DBUS_SESSION_BUS_ADDRESS, no XDG_RUNTIME_DIR
  auto inner = std::make_shared<FakeKeychain>();
  app::KeychainStore store(inner, std::make_shared<std::atomic<bool>>(false), true);
  EXPECT_FALSE(app::session_bus_present());
  auto read = store.get("install");
  ASSERT_FALSE(read);
  EXPECT_FALSE(app::is_no_answer(read.error()));  // a refusal: the pin files are taken
  EXPECT_EQ(inner->calls, 0);

  // $XDG_RUNTIME_DIR/bus counts only as a socket.
  chain_testing::TempDir run;
  ::setenv("XDG_RUNTIME_DIR", run.path().c_str(), 1);
  { std::ofstream(run.path() / "bus") << "not a socket"; }
  EXPECT_FALSE(app::session_bus_present());
  fs::remove(run.path() / "bus");
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = (run.path() / "bus").string();
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_TRUE(app::session_bus_present());
  EXPECT_TRUE(store.get("install"));
  EXPECT_EQ(inner->calls, 1);
  ::close(fd);

  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nowhere", 1);
  EXPECT_TRUE(app::session_bus_present());
}

}  // namespace
}  // namespace solvenby
