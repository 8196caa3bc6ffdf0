// The chat's file names (folder and group member ids against known SHA-256
// values) and setting an older chat database aside with its side files in a
// scratch folder.
#include "app_core/chat/chat_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/secret.h"
#include "common/testing/temp_template.h"

namespace solvenby::app::chat {
namespace {

namespace fs = std::filesystem;

// Holds the bytes 0, 1, 2 up to 31, all different, so a digest taken over reordered or missing key
// bytes would give another name.
std::array<std::uint8_t, 32> counting_key() {
  std::array<std::uint8_t, 32> k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i);
  return k;
}

TEST(ChatNames, FolderAndMemberIdsAreTheTaggedDigestsPrefixes) {
  struct Case {
    std::array<std::uint8_t, 32> key;
    const char* folder;
    const char* member;
  };
  std::array<std::uint8_t, 32> ones{};
  ones.fill(0xff);
  // The names are written out instead of computed, so a change to the tag, the hash or the prefix
  // length fails here. A folder is 16 hex digits (8 bytes of digest) and a member id 32 (16
  // bytes). If the folder name changed, chats already on disk would no longer be found.
  const Case cases[] = {
      {counting_key(), "3b2280119b85a195", "cacb55078c034da90f1d0faec43eba83"},
      {ones, "ca8cb4263d62b447", "7cbc695072c0d9e70ebfdb88a222c1ab"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chat_dir_name(c.key), c.folder);
    EXPECT_EQ(group_member_id(Hash256::from(c.key)), c.member);
  }
}

TEST(ChatNames, TheDatabaseLivesInTheKeysFolderUnderChat) {
  const auto key = counting_key();
  ChatKeys keys{Secret(key), Secret(Bytes(64, 1)), Secret(Bytes(32, 2))};
  EXPECT_EQ(chat_db_path("/data", keys), fs::path("/data/chat/3b2280119b85a195/chat.db"));
  // Only the store key names the folder.
  ChatKeys other{Secret(key), Secret(Bytes(64, 9)), Secret(Bytes(32, 9))};
  EXPECT_EQ(chat_db_path("/data", other), chat_db_path("/data", keys));
}

class SetAsideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this buffer, so it must be a mutable string, and dir_ is
    // taken from it only after the call.
    std::string tmpl = solvenby::test_folders::temp_template("solvenby-chat-files-");
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    db_ = dir_ / "chat.db";
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void write(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next call looks at it.
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  // Every name in the folder with its content ("->" and the target for a
  // symbolic link).
  std::map<std::string, std::string> listing() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      // Asked before opening, since opening follows the link: a dangling one would read as an
      // empty file.
      if (e.is_symlink()) {
        out[name] = "->" + fs::read_symlink(e.path()).string();
      } else {
        std::ifstream in(e.path(), std::ios::binary);
        out[name] = std::string(std::istreambuf_iterator<char>(in), {});
      }
    }
    return out;
  }

  fs::path dir_;
  fs::path db_;
};

// A fixed time, so that the expected names can be spelled out.
constexpr std::uint64_t kNow = 1767225600;

TEST_F(SetAsideTest, MovesTheDatabaseAndItsSideFilesToTheFirstFreeName) {
  struct Case {
    const char* name;
    std::vector<std::string> side;   // side files of the database present
    std::vector<std::string> taken;  // names already in the folder
    std::string expected;            // the database's new name
  };
  const std::string t = "chat.db.older-" + std::to_string(kNow);
  // A candidate is free only if the bare name and its "-wal" and "-journal" names are all unused,
  // even when the database has no such side file to move. In "two names taken", t itself exists
  // and t-1 is blocked by its "-wal", so the database goes to t-2.
  const Case cases[] = {
      {"alone", {}, {}, t},
      {"with both logs", {"-wal", "-journal"}, {}, t},
      {"with a journal only", {"-journal"}, {}, t},
      {"the time's name taken", {"-wal"}, {t}, t + "-1"},
      {"only its log name taken", {}, {t + "-wal"}, t + "-1"},
      {"only its journal name taken", {}, {t + "-journal"}, t + "-1"},
      {"two names taken", {"-wal"}, {t, t + "-1-wal"}, t + "-2"},
      {"an older time does not count", {}, {"chat.db.older-1"}, t},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share the fixture's folder; names left by the last one would count as taken.
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
    write("chat.db", "db");
    // The text carries the suffix, so two side files swapped in the move would show.
    for (const std::string& s : c.side) write("chat.db" + s, "log" + s);
    for (const std::string& n : c.taken) write(n, "kept " + n);

    const auto moved = set_aside_older_file(db_, kNow);
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(*moved, dir_ / c.expected);

    // The whole folder is compared: the old names must be gone, the side files must follow the
    // database's new name, and the files that were in the way must keep their text.
    std::map<std::string, std::string> want;
    want[c.expected] = "db";
    for (const std::string& s : c.side) want[c.expected + s] = "log" + s;
    for (const std::string& n : c.taken) want[n] = "kept " + n;
    EXPECT_EQ(listing(), want);
  }
}

TEST_F(SetAsideTest, ADanglingLinkTakesAName) {
  write("chat.db", "db");
  const std::string t = "chat.db.older-" + std::to_string(kNow);
  // An existence check that follows links would call this name free. It blocks the candidate
  // although this database has no log to move there.
  ASSERT_EQ(::symlink("nowhere", (dir_ / (t + "-wal")).c_str()), 0);
  const auto moved = set_aside_older_file(db_, kNow);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->filename(), t + "-1");
  EXPECT_EQ(listing().at(t + "-wal"), "->nowhere");
}

TEST_F(SetAsideTest, NoFreeNameMovesNothing) {
  write("chat.db", "db");
  write("chat.db-wal", "log");
  const std::string t = "chat.db.older-" + std::to_string(kNow);
  write(t, "0");
  // The candidates are the bare name and the suffixes 1 to kSetAsideNames - 1. Blocking each by
  // its journal name alone shows that the side names are checked for all of them.
  for (int n = 1; n < kSetAsideNames; ++n) write(t + "-" + std::to_string(n) + "-journal", "x");
  const auto before = listing();
  const auto moved = set_aside_older_file(db_, kNow);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), contract::Message(kSetAsideFailedSaid));
  // The free name is looked for before the first move, so a refusal leaves the database and its
  // log together.
  EXPECT_EQ(listing(), before);

  // The last candidate is still tried.
  fs::remove(dir_ / (t + "-999-journal"));
  const auto last = set_aside_older_file(db_, kNow);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->filename(), t + "-999");
  EXPECT_EQ(listing().at(t + "-999-wal"), "log");
}

TEST_F(SetAsideTest, AFailedMoveIsReportedAndMovedLogsStayMoved) {
  // No database: its log is moved, then the database's own move fails.
  write("chat.db-wal", "log");
  const auto moved = set_aside_older_file(db_, kNow);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), contract::Message(kSetAsideFailedSaid));
  const std::string t = "chat.db.older-" + std::to_string(kNow);
  // There is no rollback: after this error a log may already carry the new name.
  EXPECT_EQ(listing(), (std::map<std::string, std::string>{{t + "-wal", "log"}}));
}

}  // namespace
}  // namespace solvenby::app::chat
