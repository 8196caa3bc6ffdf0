// The chat opened with the wallet in a light-mode AppCore over a scratch
// folder: made at create, opened at unlock and restore, closed at lock, the
// generations of the file and the wallet moving together, an older copy of
// the file set aside, and what the status, the kept error and the relay
// lists then show.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app_core/chat/chat.h"
#include "app_core/chat/chat_files.h"
#include "app_core/core/app_core.h"
#include "app_core/settings/connection_settings.h"
#include "app_core/testing/chat_access.h"
#include "app_core/testing/core_fixture.h"
#include "app_core/testing/light_core.h"
#include "contract/catalog.h"
#include "messaging/store/chat_meta.h"
#include "messaging/store/chat_store.h"

namespace solvenby {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const std::vector<std::string> kBuiltin = {"127.0.0.1:29333", "127.0.0.2:29333"};

// The loopback services with the test network's built-in chat relays.
OutsideServices with_builtin_relays(std::vector<std::string> builtin) {
  OutsideServices services = app_core_testing::loopback_services();
  services.testnet_chat_relays = std::move(builtin);
  return services;
}

// A light-mode core of the given network over a client that is not
// started, with the chat's read-outs a test asks for.
struct ChatCore : app_core_testing::LightCore {
  explicit ChatCore(Network net = Network::regtest, std::vector<std::string> builtin = kBuiltin)
      : LightCore({}, with_builtin_relays(std::move(builtin)), net) {}

  app::Chat& chat() { return core->chat(); }
  fs::path db() {
    std::optional<fs::path> p;
    (void)core->session().with_open<>([&](Wallet& w) {
      p = app::chat::chat_db_path(core->data_folder(), w.chat_keys());
    });
    if (!p) throw std::runtime_error("no wallet open");
    return *p;
  }
  std::optional<std::uint64_t> wallet_generation() {
    std::optional<std::uint64_t> g;
    (void)core->session().with_open<>([&](Wallet& w) { g = *w.safety().chat_generation(); });
    return g;
  }
  void set_wallet_generation(std::uint64_t g) {
    (void)core->session().with_open<>([&](Wallet& w) { (void)w.safety().set_chat_generation(g); });
  }
  // The generation stored in the closed chat file.
  std::uint64_t file_generation(const fs::path& db, const ChatKeys& keys) {
    auto s = messaging::ChatStore::open(db, keys.store.view());
    if (!s) throw std::runtime_error(s.error().message());
    return *s->meta().generation();
  }
  ChatKeys keys() {
    std::optional<ChatKeys> k;
    (void)core->session().with_open<>([&](Wallet& w) { k = w.chat_keys(); });
    return std::move(*k);
  }
};

TEST(ChatOpen, CreatingAWalletMakesItsChatAndLockingRaisesTheGeneration) {
  ChatCore c;
  ASSERT_TRUE(c.core->session().create_wallet(kPassword));
  ASSERT_TRUE(c.chat().filled());
  EXPECT_TRUE(c.chat().on());
  const fs::path db = c.db();
  const ChatKeys keys = c.keys();
  EXPECT_EQ(c.wallet_generation(), 1u);
  app::ChatStatus s = c.chat().status();
  EXPECT_TRUE(s.ready);
  EXPECT_FALSE(s.can_set_up);
  EXPECT_TRUE(s.needs_relays);  // regtest has no built-in relays
  EXPECT_TRUE(s.project_relays.empty());
  EXPECT_TRUE(c.chat().chat_relays().empty());

  c.core->session().lock_wallet();
  EXPECT_FALSE(c.chat().filled());
  EXPECT_FALSE(c.chat().on());
  EXPECT_EQ(c.chat().status(), app::ChatStatus{});
  EXPECT_EQ(c.file_generation(db, keys), 2u);

  // Unlocking opens the same file and raises both again.
  ASSERT_TRUE(c.core->session().unlock(kPassword));
  ASSERT_TRUE(c.chat().filled());
  EXPECT_EQ(c.wallet_generation(), 3u);
  c.core->session().lock_wallet();
  EXPECT_EQ(c.file_generation(db, keys), 4u);
}

// What a chat operation meets: the open chat, or the reason there is none.
TEST(ChatOpen, OperationsReachTheOpenChatOrAnswerWhyNoneIsOpen) {
  auto reach = [](ChatCore& c) -> std::string {
    auto r = app_core_testing::ChatAccess::with_open(c.chat(), [](app::chat::ChatState&) -> Result<int, std::string> { return 7; });
    return r ? std::to_string(*r) : r.error().english();
  };
  ChatCore c;
  EXPECT_EQ(reach(c), contract::english_of("refusals.walletLocked"));
  ASSERT_TRUE(c.core->session().restore_wallet(kPassword, kWords));
  EXPECT_EQ(reach(c), contract::english_of("refusals.chatNotSetUp"));
  c.core->session().lock_wallet();
  EXPECT_EQ(reach(c), contract::english_of("refusals.walletLocked"));

  ChatCore made;
  ASSERT_TRUE(made.core->session().create_wallet(kPassword));
  EXPECT_EQ(reach(made), "7");
}

TEST(ChatOpen, OnTheTestNetworkANewChatTakesConfiguredNodesElseTheBuiltInRelays) {
  struct Case {
    std::vector<std::string> nodes;
    std::vector<std::string> relays;
  };
  const Case cases[] = {
      {{}, kBuiltin},
      {{"a.example:1", "b.example:2", "c.example:3", "d.example:4"},
       {"a.example:1", "b.example:2", "c.example:3"}},
  };
  for (const Case& cs : cases) {
    ChatCore c(Network::testnet);
    if (!cs.nodes.empty()) {
      app::ConnectionSettings settings;
      settings.nodes = cs.nodes;
      ASSERT_TRUE(app::ConnectionSettings::save(settings, c.core->data_folder()));
    }
    ASSERT_TRUE(c.core->session().create_wallet(kPassword));
    app::ChatStatus s = c.chat().status();
    EXPECT_TRUE(s.ready);
    EXPECT_EQ(s.relays, cs.relays);
    EXPECT_FALSE(s.needs_relays);
    EXPECT_EQ(s.project_relays, kBuiltin);
    EXPECT_EQ(c.chat().chat_relays(), cs.relays);
    auto targets = c.chat().relay_targets();
    ASSERT_TRUE(targets && *targets);
    EXPECT_EQ((*targets)->size(), cs.relays.size());
    EXPECT_EQ(c.wallet_generation(), 1u);
  }
}

TEST(ChatOpen, ATestNetworkBuildWithoutBuiltInRelaysStartsWithNone) {
  ChatCore c(Network::testnet, {});
  ASSERT_TRUE(c.core->session().create_wallet(kPassword));
  app::ChatStatus s = c.chat().status();
  EXPECT_TRUE(s.ready);
  EXPECT_TRUE(s.needs_relays);
  EXPECT_TRUE(s.project_relays.empty());
  EXPECT_TRUE(c.chat().chat_relays().empty());
}

TEST(ChatOpen, RestoringOrUnlockingWithoutAChatFileLeavesItToBeSetUp) {
  ChatCore c;
  ASSERT_TRUE(c.core->session().restore_wallet(kPassword, kWords));
  EXPECT_FALSE(c.chat().filled());
  app::ChatStatus s = c.chat().status();
  EXPECT_FALSE(s.ready);
  EXPECT_TRUE(s.can_set_up);
  EXPECT_TRUE(s.problems.empty());
  EXPECT_EQ(c.chat().open_error(), contract::Message(app::kChatOnDeviceNotOpenedSaid));
  EXPECT_FALSE(fs::exists(c.core->data_folder() / "chat"));

  c.core->session().lock_wallet();
  EXPECT_FALSE(c.chat().no_chat_file());
  ASSERT_TRUE(c.core->session().unlock(kPassword));
  EXPECT_FALSE(c.chat().filled());
  EXPECT_TRUE(c.chat().status().can_set_up);
  EXPECT_EQ(c.wallet_generation(), std::nullopt);
}

// The wallet's recorded generation against the file's, at unlock. The
// wallet is restored (which makes no chat), given the case's generation and
// locked; then a chat file of the case's generation is put in place.
TEST(ChatOpen, AFileOlderThanTheWalletIsSetAsideAndOthersOpenRaised) {
  struct Case {
    std::optional<std::uint64_t> wallet;
    std::uint64_t file;
    bool opens;
    std::uint64_t after;  // both generations once opened
  };
  const Case cases[] = {
      {7, 6, false, 0},
      {7, 7, true, 8},
      {7, 9, true, 10},
      {std::nullopt, 5, true, 6},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.file);
    ChatCore c;
    c.clock.set_unix_seconds(1'800'000'000);
    ASSERT_TRUE(c.core->session().restore_wallet(kPassword, kWords));
    const fs::path db = c.db();
    const ChatKeys keys = c.keys();
    if (cs.wallet) c.set_wallet_generation(*cs.wallet);
    c.core->session().lock_wallet();
    {
      fs::create_directories(db.parent_path());
      auto made = messaging::ChatStore::create_new(db, keys.store.view(), 1);
      ASSERT_TRUE(made);
      ASSERT_EQ(*made->meta().set_generation(cs.file), cs.file);
    }
    std::ofstream(db.string() + "-journal") << "";  // a side file goes with it
    ASSERT_TRUE(c.core->session().unlock(kPassword));
    app::ChatStatus s = c.chat().status();
    EXPECT_EQ(c.chat().filled(), cs.opens);
    if (cs.opens) {
      EXPECT_TRUE(s.ready);
      EXPECT_EQ(c.wallet_generation(), cs.after);
      c.core->session().lock_wallet();
      EXPECT_EQ(c.file_generation(db, keys), cs.after + 1);
      continue;
    }
    const std::string aside = db.string() + ".older-1800000000";
    EXPECT_FALSE(fs::exists(db));
    EXPECT_TRUE(fs::exists(aside));
    EXPECT_TRUE(fs::exists(aside + "-journal"));
    EXPECT_FALSE(s.ready);
    EXPECT_TRUE(s.can_set_up);
    ASSERT_EQ(s.problems.size(), 1u);
    EXPECT_EQ(s.problems[0],
              "This chat file is older than the one this wallet last used, so it wasn't opened "
              "(an old copy can make messages unreadable). It has been set aside. Bring your "
              "chats back from your relays, or start fresh.");
    EXPECT_EQ(s.problem_phrases,
              std::vector<std::optional<Phrase>>{Phrase("chat.problem.olderSetAside")});
    EXPECT_EQ(c.chat().open_error().english(), s.problems[0]);
    EXPECT_EQ(c.wallet_generation(), cs.wallet);
    EXPECT_EQ(c.file_generation(aside, keys), cs.file);  // kept as it was
  }
}

TEST(ChatOpen, OpeningWhileAChatIsOpenChangesNothing) {
  ChatCore c;
  ASSERT_TRUE(c.core->session().create_wallet(kPassword));
  const ChatKeys keys = c.keys();
  EXPECT_EQ(c.chat().open_chat_store(keys, 1, app::chat::ChatSetup{std::vector<std::string>{}, {}, {}, 5}),
            std::nullopt);
  EXPECT_TRUE(c.chat().filled());
  EXPECT_EQ(c.wallet_generation(), 1u);
}

TEST(ChatOpen, AChatFileThatWillNotOpenKeepsItsReason) {
  ChatCore c;
  ASSERT_TRUE(c.core->session().restore_wallet(kPassword, kWords));
  const fs::path db = c.db();
  c.core->session().lock_wallet();
  fs::create_directories(db.parent_path());
  std::ofstream(db) << "not a chat store";
  ASSERT_TRUE(c.core->session().unlock(kPassword));
  EXPECT_FALSE(c.chat().filled());
  app::ChatStatus s = c.chat().status();
  EXPECT_FALSE(s.can_set_up);  // the file is there
  ASSERT_EQ(s.problems.size(), 1u);
  EXPECT_EQ(c.chat().open_error().english(), s.problems[0]);
  EXPECT_EQ(c.chat().access_error().english(), s.problems[0]);
  // The kept line comes with the phrase the status gives it.
  EXPECT_EQ(c.chat().access_error().phrase(), s.problem_phrases[0]);
  EXPECT_EQ(std::ifstream(db).rdbuf() != nullptr, true);
  EXPECT_TRUE(fs::exists(db));  // nothing lost
}

}  // namespace
}  // namespace solvenby
