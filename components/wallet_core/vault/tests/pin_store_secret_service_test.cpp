#include "wallet_core/vault/pin_store_secret_service.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "wallet_core/testing/temp_folder.h"

namespace solvenby {
namespace {

using test::TempFolder;

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  void set(const char* name, const char* value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_)
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Without a usable session bus the pins go to files under the state folder;
// a bus address nobody listens on must not be taken for a keychain.
TEST(OpenPinStore, FallsBackToPinFilesWithoutAKeychain) {
  for (const char* bus :
       {static_cast<const char*>(nullptr), "unix:path=/nonexistent/solvenby-bus"}) {
    SCOPED_TRACE(bus ? bus : "unset");
    ScopedEnv env;
    env.set("DBUS_SESSION_BUS_ADDRESS", bus);
    TempFolder dir;
    auto store = open_pin_store(dir.path(), std::chrono::milliseconds(2000));
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->kind(), 1);
    ASSERT_TRUE(store->set("wallet-main-00", "record"));
    EXPECT_EQ(test::slurp(dir / "Pins/wallet-main-00.pin"), "record");
    EXPECT_EQ(test::mode_of(dir / "Pins"), 0700u);
    auto back = store->get("wallet-main-00");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, std::optional<std::string>("record"));
  }
}

// A failing service is an error, never "no entry": the pin would otherwise
// read as missing and the wallet would treat its record as removed.
TEST(SecretServicePinStore, UnreachableServiceIsAnError) {
  ScopedEnv env;
  env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/solvenby-bus");
  SecretServicePinStore store(std::chrono::milliseconds(2000));
  auto got = store.get("install");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("keychain: ")) << got.error();
  auto put = store.set("install", "0123");
  ASSERT_FALSE(put);
  EXPECT_TRUE(put.error().starts_with("keychain: ")) << put.error();
  EXPECT_FALSE(store.clear("install"));
}

// Refused before the service is asked, so they hold without any bus.
TEST(SecretServicePinStore, RefusesBadNamesAndTexts) {
  ScopedEnv env;
  env.set("DBUS_SESSION_BUS_ADDRESS", nullptr);
  SecretServicePinStore store;
  for (std::string_view entry : {"", "Wallet", "a/b", "a.pin", "a b"}) {
    SCOPED_TRACE(entry);
    EXPECT_EQ(store.get(entry).error(), "bad account name");
    EXPECT_EQ(store.set(entry, "x").error(), "bad account name");
    EXPECT_EQ(store.clear(entry).error(), "bad account name");
  }
  using namespace std::string_view_literals;
  for (std::string_view text : {"ab\0cd"sv, "\xff\xfe"sv}) {
    auto put = store.set("install", text);
    ASSERT_FALSE(put);
    EXPECT_TRUE(put.error().starts_with("keychain: ")) << put.error();
  }
}

TEST(LocalAppDataDir, FollowsXdgStateHome) {
  struct Case {
    const char* state;
    const char* home;
    std::optional<std::filesystem::path> want;
  };
  const Case cases[] = {
      {"/srv/state", "/home/u", std::filesystem::path("/srv/state/Solvenby")},
      {nullptr, "/home/u", std::filesystem::path("/home/u/.local/state/Solvenby")},
      {"relative/state", "/home/u", std::filesystem::path("/home/u/.local/state/Solvenby")},
      {"", "/home/u", std::filesystem::path("/home/u/.local/state/Solvenby")},
      {nullptr, nullptr, std::nullopt},
      {nullptr, "relative", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.state ? c.state : "-", c.home ? c.home : "-"));
    ScopedEnv env;
    env.set("XDG_STATE_HOME", c.state);
    env.set("HOME", c.home);
    EXPECT_EQ(local_app_data_dir(), c.want);
  }
}

}  // namespace
}  // namespace solvenby
