// The open chat's file and thin calls over a scratch data folder: opening,
// making, the storage sentences, generations, relays and their pins.
#include "app_core/chat/chat_state.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "app_core/chat/chat_files.h"
#include "common/secret.h"
#include "messaging/store/chat_meta.h"
#include "messaging/store/chat_relays.h"

namespace solvenby::app::chat {
namespace {

namespace fs = std::filesystem;
using messaging::ChatError;

// Builds a whole key set from one byte: 32 bytes of b, 64 of b+1 and 32 of b+2. Equal b gives
// equal keys, so a test can reopen its store by calling this again, while another b changes all
// three parts and so leads to another store folder.
ChatKeys keys_of(std::uint8_t b) {
  return ChatKeys{Secret(Bytes(32, b)), Secret(Bytes(64, b + 1)), Secret(Bytes(32, b + 2))};
}

// Every byte equals b, so key_of(3) and key_of(4) differ and a mixed-up pin shows.
Hash256 key_of(std::uint8_t b) {
  std::array<std::uint8_t, 32> k{};
  k.fill(b);
  return Hash256::from(k);
}

const std::vector<std::string> kBuiltin = {"127.0.0.1:29333", "127.0.0.2:29333"};

class ChatStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("chat_state_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The pid keeps parallel test processes apart and the test name keeps this fixture's tests
    // apart. Clearing the path first drops what an interrupted run with the same pid may have
    // left.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // For tests that expect success: a fixed magic, time 1000 and the built-in relays. gtest's
  // ASSERT macros need a void function, so the checks here only record a failure; on any other
  // outcome std::get then throws, which ends the test.
  Opened open(const std::optional<ChatSetup>& setup, Network net = Network::regtest,
              const ChatKeys& keys = keys_of(1)) {
    OpenOutcome out = open_store_file(dir_, keys, net, 0x4d564c53, setup, 1000, kBuiltin);
    if (auto* e = std::get_if<contract::Message>(&out)) ADD_FAILURE() << *e;
    EXPECT_TRUE(std::holds_alternative<Opened>(out));
    return std::move(std::get<Opened>(out));
  }

  fs::path dir_;
};

// Even on testnet with relays to hand, the absent setup decides: the outcome is NoChat and the
// folder isn't created.
TEST_F(ChatStateTest, NoFileWithoutSetupIsNoChatAndMakesNothing) {
  OpenOutcome out = open_store_file(dir_, keys_of(1), Network::testnet, 0, std::nullopt, 5, kBuiltin);
  EXPECT_TRUE(std::holds_alternative<NoChat>(out));
  EXPECT_FALSE(fs::exists(dir_ / kChatFolder));
}

TEST_F(ChatStateTest, ASetupMakesTheStoreOwnerOnlyThenItReopens) {
  {
    // The inner scope destroys this Opened before the second open below, so no earlier store
    // object is alive then. The setup's last value, 4, must come back as the identity number.
    Opened o = open(ChatSetup{std::vector<std::string>{}, {}, {}, 4});
    EXPECT_TRUE(o.created);
    EXPECT_EQ(*o.state.store.meta().identity_number(), 4u);
    // A new store's first round is due at once: 1000 is the time the helper passed in.
    EXPECT_EQ(o.state.next_round_at, 1000u);
    EXPECT_TRUE(o.state.regtest);
    EXPECT_EQ(o.state.network_magic, 0x4d564c53u);
    EXPECT_FALSE(o.state.backup_needed);  // not the test network
    EXPECT_TRUE(o.state.store.relays().own_relays()->empty());
  }
  const fs::path db = chat_db_path(dir_, keys_of(1));
  for (const fs::path& p : {dir_ / kChatFolder, db.parent_path()}) {
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
  }
  struct stat st {};
  ASSERT_EQ(::stat(db.c_str(), &st), 0);
  // Only the group and other bits count here, unlike the exact 0700 asked of the folders: 0600 &
  // 077 is 0, but 0644 & 077 is 044 and would fail.
  EXPECT_EQ(st.st_mode & 077, 0u);
  // Reopened without a setup, the existing file is used, not made again.
  Opened again = open(std::nullopt);
  EXPECT_FALSE(again.created);
  // No setup was given this time, so the 4 must have been read from the file.
  EXPECT_EQ(*again.state.store.meta().identity_number(), 4u);
}

TEST_F(ChatStateTest, OnlyTheTestNetworkFillsAnEmptyStoreWithTheBuiltInRelays) {
  struct Case {
    Network net;
    std::vector<std::string> builtin;
    bool filled;
  };
  // Filling needs both testnet and a non-empty list; each of the last three rows breaks one of
  // these and must leave the relays empty.
  const Case cases[] = {{Network::testnet, kBuiltin, true},
                        {Network::testnet, {}, false},
                        {Network::mainnet, kBuiltin, false},
                        {Network::regtest, kBuiltin, false}};
  // A new key for each case gives it a folder of its own under the same dir_. With one shared key,
  // the second case would find the first one's store instead of making a new one.
  std::uint8_t k = 10;
  for (const Case& c : cases) {
    OpenOutcome out = open_store_file(dir_, keys_of(k++), c.net, 0,
                                      ChatSetup{std::vector<std::string>{}, {}, {}, 1}, 7, c.builtin);
    auto& o = std::get<Opened>(out);
    // A backup falls due only when relays were really added, so testnet with an empty list leaves
    // the flag clear.
    EXPECT_EQ(o.state.backup_needed, c.filled) << static_cast<int>(c.net);
    EXPECT_EQ(*o.state.store.relays().own_relays(),
              c.filled ? kBuiltin : std::vector<std::string>{});
  }
}

TEST_F(ChatStateTest, AWrongKeyOrAnUnmakeableFolderGivesASentence) {
  { Opened o = open(ChatSetup{std::vector<std::string>{}, {}, {}, 1}); }
  // The folder is named by the store key, so copying the file into another
  // key's folder tries a wrong key on it.
  const fs::path mine = chat_db_path(dir_, keys_of(1));
  const fs::path other = chat_db_path(dir_, keys_of(50));
  fs::create_directories(other.parent_path());
  fs::copy_file(mine, other);
  // The file is there but was made with keys_of(1). That must give a message, not NoChat, although
  // no setup was passed.
  OpenOutcome out = open_store_file(dir_, keys_of(50), Network::regtest, 0, std::nullopt, 1, {});
  ASSERT_TRUE(std::holds_alternative<contract::Message>(out));
  EXPECT_FALSE(std::get<contract::Message>(out).empty());
  EXPECT_TRUE(fs::exists(other));  // nothing lost

  // A plain file where the "chat" folder goes.
  const fs::path blocked = dir_ / "blocked";
  fs::create_directories(blocked);
  // The temporary stream closes at the end of this statement, so the blocking file exists before
  // the open below tries to make a folder of that name.
  std::ofstream(blocked / kChatFolder) << "x";
  out = open_store_file(blocked, keys_of(1), Network::regtest, 0,
                        ChatSetup{std::vector<std::string>{}, {}, {}, 1}, 1, {});
  ASSERT_TRUE(std::holds_alternative<contract::Message>(out));
  EXPECT_EQ(std::get<contract::Message>(out), contract::Message(kMakeFolderFailedSaid));
}

// Three kinds of error get a sentence and phrase key of their own. NoSuchContact stands for the
// fallback: the error's own message, with no phrase.
TEST(StorageErrorText, TheOpeningCasesHaveTheirOwnSentences) {
  struct Case {
    ChatError error;
    std::string text;
    std::string key;  // the phrase's; empty for the store's own sentence
  };
  const Case cases[] = {
      {ChatError::from(std::make_error_code(std::errc::permission_denied)),
       "Chat couldn't be stored in the data folder (Permission denied). If the folder is on a "
       "FAT32 or exFAT drive, it needs one that supports links.",
       "refusals.chatStoreFailed"},
      {ChatError::of(ChatError::Kind::AlreadyExists),
       "Chat files from before are in the way in the data folder (a store or a log left behind). "
       "Move them elsewhere, then try again.",
       "refusals.chatFilesInTheWay"},
      {ChatError::of(ChatError::Kind::Locked),
       "Chat is open in another copy of Solvenby. Close it there to chat here.",
       "refusals.chatOpenElsewhere"},
      {ChatError::of(ChatError::Kind::NoSuchContact),
       ChatError::of(ChatError::Kind::NoSuchContact).message(), ""},
  };
  for (const Case& c : cases) {
    const contract::Message said = storage_error_text(c.error);
    EXPECT_EQ(said.english(), c.text);
    // A message without a phrase is compared as an empty key, so the fallback row needs no
    // separate check.
    EXPECT_EQ(said.phrase() ? said.phrase()->key : "", c.key) << c.text;
  }
}

// Each raise stores and returns the larger of current + 1 and the floor. At the largest 64-bit
// value it stays put, since wrapping round to 0 would make the generation go backwards.
TEST_F(ChatStateTest, RaisingTheGenerationTakesTheLargerOfNextAndFloor) {
  Opened o = open(ChatSetup{std::vector<std::string>{}, {}, {}, 1});
  EXPECT_EQ(*read_generation(o.state), 0u);
  struct Step {
    std::uint64_t floor;
    std::uint64_t want;
  };
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // The order matters, as each step starts from the last result: 0 gives 1, then 2; floor 9 beats
  // 3; floor 3 loses to 10; the top value is reached through the floor and then held.
  const Step steps[] = {{0, 1}, {0, 2}, {9, 9}, {3, 10}, {max, max}, {0, max}};
  for (const Step& s : steps) {
    EXPECT_EQ(*raise_generation(o.state, s.floor), s.want) << s.floor;
    EXPECT_EQ(*read_generation(o.state), s.want);
  }
}

TEST_F(ChatStateTest, AppliedRelaysAreTrimmedAndMakeARoundAndBackupDue) {
  Opened o = open(ChatSetup{std::vector<std::string>{}, {}, {}, 1});
  ASSERT_TRUE(apply_relays(o.state, {" a.example:1 ", "\tb.example:2"}, 2000));
  EXPECT_EQ(*o.state.store.relays().own_relays(), (std::vector<std::string>{"a.example:1", "b.example:2"}));
  EXPECT_TRUE(o.state.backup_needed);
  EXPECT_EQ(o.state.next_round_at, 2000u);

  // Cleared so that a refused list which still set the flag would be caught below.
  o.state.backup_needed = false;
  // One list for each ground of refusal: a repeated relay, four relays where three is the most,
  // and a name without a port.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"x:1", "x:1"}, std::vector<std::string>{"a:1", "b:2", "c:3", "d:4"},
        std::vector<std::string>{"no port here!"}}) {
    auto r = apply_relays(o.state, bad, 3000);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), contract::Message(kRelayFormatSaid));
  }
  // A refusal leaves everything as it was: no backup due, the round still at 2000 rather than
  // 3000, and both earlier relays kept.
  EXPECT_FALSE(o.state.backup_needed);
  EXPECT_EQ(o.state.next_round_at, 2000u);
  EXPECT_EQ(o.state.store.relays().own_relays()->size(), 2u);
}

// The two pin calls record different things. Only the key given to pin_relay_key comes back as the
// second half of a target; a relay pinned through pin_relay is still listed, with that half empty.
// Targets keep the order in which the relays were applied.
TEST_F(ChatStateTest, RelayTargetsCarryTheirPinnedServerKeys) {
  Opened o = open(ChatSetup{std::vector<std::string>{}, {}, {}, 1});
  ASSERT_TRUE(apply_relays(o.state, {"a.example:1", "b.example:2"}, 1));
  ASSERT_TRUE(pin_relay(o.state, "a.example:1", key_of(3)));
  ASSERT_TRUE(pin_relay_key(o.state, "b.example:2", key_of(4)));
  auto t = o.state.relay_targets();
  ASSERT_TRUE(t) << t.error();
  ASSERT_EQ(t->size(), 2u);
  EXPECT_EQ((*t)[0].first, "a.example:1");
  EXPECT_FALSE((*t)[0].second);  // an identity pin is not a server key
  EXPECT_EQ((*t)[1].first, "b.example:2");
  EXPECT_EQ((*t)[1].second, key_of(4));
}

// Unlike apply_relays, which refuses a whole list for one bad entry, this skips bad entries and
// keeps going. A skipped entry uses up none of the three places: "bad name" is passed over, so c:3
// still fits and d:4 is the one left out.
TEST(RelayNodes, TheFirstThreeValidNodesInOrder) {
  EXPECT_EQ(relay_nodes({"a:1", "bad name", "b:2", "c:3", "d:4"}),
            (std::vector<std::string>{"a:1", "b:2", "c:3"}));
  EXPECT_TRUE(relay_nodes({}).empty());
  EXPECT_EQ(relay_nodes({std::string(101, 'a'), "[::1]:5"}), (std::vector<std::string>{"[::1]:5"}));
}

}  // namespace
}  // namespace solvenby::app::chat
