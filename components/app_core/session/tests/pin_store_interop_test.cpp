// The app core's per-install record in a real Secret Service: the test
// binary starts itself again inside a private session bus
// (dbus-run-session) with a gnome-keyring daemon unlocked by a throw-away
// password, under a home of its own so no real keyring is touched. Inside,
// wallets keep their record in the keychain, and a keychain that stops
// answering costs the first call its 5-second wait and, while it stays
// hung, every later call (an unlock's among them) nothing.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <algorithm>
#include <thread>

#include "app_core/session/pin_stores.h"
#include "app_core/testing/full_node_core.h"
#include "chain/testing/temp_dir.h"
#include "common/testing/outside_program.h"

namespace solvenby {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kPassword = "correct horse battery";

bool on_path(const std::string& program) {
  return std::system(fmt::format("command -v {} >/dev/null 2>&1", program).c_str()) == 0;
}

TEST(PinStoreInterop, WalletsKeepTheirRecordInTheKeyringAndOutliveAHungOne) {
  for (const char* program : {"dbus-run-session", "gnome-keyring-daemon", "dbus-send", "timeout"}) {
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(on_path(program), program << " is not installed");
  }
  chain_testing::TempDir home;
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // The daemon forks before it owns its bus name, hence the bounded wait.
  const std::string script =
      "printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 91; "
      "i=0; until dbus-send --session --print-reply --dest=org.freedesktop.DBus "
      "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets "
      "| grep -q true; do i=$((i+1)); [ $i -lt 100 ] || exit 92; sleep 0.1; done; "
      "SOLVENBY_KEYRING_PID=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus "
      "/org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID "
      "string:org.freedesktop.secrets | awk \"/uint32/ {print \\$2}\"); export "
      "SOLVENBY_KEYRING_PID; "
      "exec \"$0\" --gtest_also_run_disabled_tests "
      "--gtest_filter=PinStoreInterop.DISABLED_Inside";
  const std::string dir = home.path().string();
  const std::string command = fmt::format(
      "HOME='{0}' XDG_DATA_HOME='{0}/data' XDG_CONFIG_HOME='{0}/config' XDG_CACHE_HOME='{0}/cache' "
      "XDG_STATE_HOME='{0}/state' XDG_RUNTIME_DIR='{0}/run' "
      "timeout -k 5 120 dbus-run-session -- sh -c '{1}' '{2}'",
      dir, script, self);
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "91: daemon failed, 92: no secrets service, 124: timed out";
  EXPECT_TRUE(fs::exists(home / "inside-ran")) << "the inner test did not run";
}

std::vector<std::string> log_texts(AppCore& core) {
  std::vector<std::string> out;
  for (const LogLine& l : core.app_log().lines()) out.push_back(l.text);
  return out;
}

// Runs only inside the session made above.
TEST(PinStoreInterop, DISABLED_Inside) {
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
  const char* state = std::getenv("XDG_STATE_HOME");
  ASSERT_NE(state, nullptr);
  const fs::path pins = fs::path(state) / "Solvenby" / "Pins";

  // A first wallet: its record goes to the keychain, so nothing is weaker.
  app_core_testing::FullNodeCore first;
  ASSERT_TRUE(first.core->session().create_wallet(kPassword));
  EXPECT_EQ(first.core->session().pin_store()->kind(), 0);
  EXPECT_TRUE(first.core->settings().notices().empty());
  EXPECT_FALSE(fs::exists(pins / "install.pin"));
  EXPECT_FALSE(fs::exists(pins / "weaker-said.pin"));
  app::KeychainStore keychain;
  auto install = keychain.get("install");
  ASSERT_TRUE(install) << install.error();
  ASSERT_TRUE(install->has_value());

  // A second AppCore finds the keychain's install id and copies it to the
  // pins folder, where a session without the keychain accepts it.
  app_core_testing::FullNodeCore second;
  EXPECT_EQ(second.core->session().pin_store()->kind(), 0);
  auto copied = rollback_pin::read_pin_file(pins, "install-keychain");
  ASSERT_TRUE(copied);
  EXPECT_EQ(*copied, *install);

  // The keychain stops answering. A third AppCore's store is still built,
  // after the 5-second bound and no more, and stays on the keychain.
  first.core->session().lock_wallet();
  const char* pid_text = std::getenv("SOLVENBY_KEYRING_PID");
  ASSERT_NE(pid_text, nullptr);
  const pid_t daemon = static_cast<pid_t>(std::atoi(pid_text));
  ASSERT_GT(daemon, 1);
  ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
  app_core_testing::FullNodeCore third;
  // Both cores use the wallet folder of `first`: the third opens it.
  auto hung = AppCore::open_full_node(third.node.node, first.folder.wallet(),
                                      app_core_testing::fast_kdf(),
                                      app_core_testing::loopback_services(),
                                      AppClocks{&third.clock, &third.clock});
  const auto start = std::chrono::steady_clock::now();
  const std::shared_ptr<PinStore> store = hung->session().pin_store();
  const auto built = std::chrono::steady_clock::now() - start;
  EXPECT_GE(built, 4500ms);
  EXPECT_LT(built, 15s);
  EXPECT_EQ(store->kind(), 0);

  // The store's own call is still in flight: two calls at once both answer
  // "no answer" at once instead of each waiting out the bound again.
  std::chrono::steady_clock::duration took[2]{};
  std::string errors[2];
  {
    std::jthread calls[2];
    for (int i = 0; i < 2; ++i) {
      calls[i] = std::jthread([&, i] {
        const auto asked = std::chrono::steady_clock::now();
        auto r = store->get("install");
        took[i] = std::chrono::steady_clock::now() - asked;
        errors[i] = r ? std::string("answered") : r.error();
      });
    }
  }
  for (const std::string& e : errors) EXPECT_TRUE(app::is_no_answer(e)) << e;
  EXPECT_LT(std::max(took[0], took[1]), 1s);

  // The unlock goes on without the keychain, without waiting for it, and
  // says so in the log.
  const auto unlocking = std::chrono::steady_clock::now();
  auto opened = hung->session().unlock(kPassword);
  const auto unlocked = std::chrono::steady_clock::now() - unlocking;
  ::kill(daemon, SIGCONT);
  EXPECT_LT(unlocked, 4500ms);
  ASSERT_TRUE(opened) << opened.error();
  const std::vector<std::string> log = log_texts(*hung);
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "The computer's keychain didn't answer: rollback protection is on the "
                      "wallet folder alone this session"),
            log.end());
  EXPECT_EQ(log.back(), "Wallet opened");

  // Nothing of the record went to the pin files.
  EXPECT_FALSE(fs::exists(pins / "install.pin"));
  if (!HasFailure()) std::ofstream(fs::path(std::getenv("HOME")) / "inside-ran") << "";
}

}  // namespace
}  // namespace solvenby
