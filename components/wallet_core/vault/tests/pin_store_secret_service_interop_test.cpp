// Stores, reads and clears pins in a real Secret Service: the test binary
// starts itself again inside a private session bus (dbus-run-session) with a
// gnome-keyring daemon unlocked by a throw-away password, under a home of
// its own so no real keyring is touched.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/testing/outside_program.h"
#include "wallet_core/testing/temp_folder.h"
#include "wallet_core/vault/pin_store_secret_service.h"

namespace solvenby {
namespace {

using test::TempFolder;

bool on_path(const std::string& program) {
  return std::system(fmt::format("command -v {} >/dev/null 2>&1", program).c_str()) == 0;
}

TEST(SecretServiceInterop, PinsLiveInTheKeyring) {
  for (const char* program : {"dbus-run-session", "gnome-keyring-daemon", "dbus-send", "timeout"}) {
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(on_path(program), program << " is not installed");
  }
  TempFolder home;
  std::filesystem::create_directories(home / "run");
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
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
      "--gtest_filter=SecretServiceInterop.DISABLED_Inside";
  const std::string dir = home.path().string();
  const std::string command = fmt::format(
      "HOME='{0}' XDG_DATA_HOME='{0}/data' XDG_CONFIG_HOME='{0}/config' XDG_CACHE_HOME='{0}/cache' "
      "XDG_STATE_HOME='{0}/state' XDG_RUNTIME_DIR='{0}/run' SOLVENBY_STATE_DIR='{0}/state' "
      "timeout -k 5 60 dbus-run-session -- sh -c '{1}' '{2}'",
      dir, script, self);
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "91: daemon failed, 92: no secrets service, 124: timed out";
  EXPECT_TRUE(std::filesystem::exists(home / "inside-ran")) << "the inner test did not run";
}

// Runs only inside the session made above.
TEST(SecretServiceInterop, DISABLED_Inside) {
  const char* state = std::getenv("SOLVENBY_STATE_DIR");
  ASSERT_NE(state, nullptr);
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);

  auto chosen = open_pin_store(state);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->kind(), 0);

  SecretServicePinStore store;
  const std::string entry = "wallet-test-00112233445566778899aabbccddeeff";
  auto none = store.get(entry);
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, std::nullopt);

  ASSERT_TRUE(store.set(entry, R"({"v":3,"sealed":false})"));
  ASSERT_TRUE(store.set(entry + "-groups", "groups"));
  ASSERT_TRUE(store.set(entry, R"({"v":3,"sealed":true})"));  // replaces, never adds a second item
  // Another handle sees the same item; the groups entry stays apart.
  SecretServicePinStore other;
  auto back = other.get(entry);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, std::optional<std::string>(R"({"v":3,"sealed":true})"));
  EXPECT_EQ(*other.get(entry + "-groups"), std::optional<std::string>("groups"));

  const std::string long_text(2048, 'x');
  ASSERT_TRUE(store.set("install", long_text));
  EXPECT_EQ(*store.get("install"), std::optional<std::string>(long_text));

  ASSERT_TRUE(store.clear(entry));
  EXPECT_EQ(*store.get(entry), std::nullopt);
  EXPECT_TRUE(store.clear(entry));  // already gone: still fine
  EXPECT_EQ(*store.get(entry + "-groups"), std::optional<std::string>("groups"));

  // A service that stops answering costs the caller the timeout, no more.
  const char* pid_text = std::getenv("SOLVENBY_KEYRING_PID");
  ASSERT_NE(pid_text, nullptr);
  const pid_t daemon = static_cast<pid_t>(std::atoi(pid_text));
  ASSERT_GT(daemon, 1);
  ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
  SecretServicePinStore hasty(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  auto stalled = hasty.get("install");
  const auto waited = std::chrono::steady_clock::now() - start;
  ::kill(daemon, SIGCONT);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(), "the keychain did not answer in time");
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_EQ(*store.get(entry + "-groups"),
            std::optional<std::string>("groups"));  // and it recovers

  // Nothing went to the pin-file folder.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(state) / "Pins"));
  if (!HasFailure()) test::spill(std::filesystem::path(std::getenv("HOME")) / "inside-ran", "");
}

}  // namespace
}  // namespace solvenby
