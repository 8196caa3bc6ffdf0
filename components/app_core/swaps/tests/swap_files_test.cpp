/*
 * Drives saving and loading of a wallet's swap book against a real directory and a restored
 * wallet. A save seals the whole book into one file and keeps a small plain-text due file beside
 * it, holding the number of open swaps and their act-by times. The tests read both files back from
 * disk, so they pin exact bytes, size limits and what a failed save leaves behind. Within a test
 * the saves build on each other, so their order matters.
 */
#include "app_core/swaps/swap_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "common/files.h"
#include "wallet_core/swap/swap_notes.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby::swaps {
namespace {

namespace fs = std::filesystem;

// Leaving the outcome out makes an open swap. Passing one makes an ended swap, which the due file
// ignores even if it has an act-by time.
SwapRecord record(std::uint32_t counter, std::optional<std::uint64_t> act_by,
                  std::optional<Outcome> outcome = std::nullopt) {
  SwapRecord r;
  r.counter = counter;
  r.act_by = act_by;
  r.outcome = outcome;
  return r;
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void write_text(const fs::path& p, const std::string& text) {
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // caller loads it.
  std::ofstream(p, std::ios::binary) << text;
}

class SwapFiles : public ::testing::Test {
 protected:
  // Must stay declared before the wallet, which is restored into this directory and so has to be
  // destroyed first.
  test::WalletDir dir;
  Wallet w = test::restored_wallet(dir.path());
  fs::path due() const { return dir.path() / kDueFile; }
};

TEST_F(SwapFiles, SaveSealsTheBookAndFollowsWithTheDueFile) {
  SwapBook b;
  b.records.push_back(record(1, 50));
  b.records.push_back(record(2, std::nullopt));
  // Ended, so it is not counted and its 70 stays out: three records give open 2 and act_by [50].
  b.records.push_back(record(3, 70, Outcome::lost));
  b.offer.emplace();
  b.offer->key = Secret::from_text("ab");
  ASSERT_TRUE(save_swap_book(w, b));
  auto sealed = wallet::read_swap_records(w);
  ASSERT_TRUE(sealed && *sealed);
  const std::string text(sealed->value().begin(), sealed->value().end());
  auto read = SwapBook::parse(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, b);
  EXPECT_EQ(read_text(due()), R"({"open":2,"act_by":[50]})");
  EXPECT_EQ(load_swaps_due(dir.path()), (SwapsDue{2, {50}}));
  // The sealed file holds nothing readable, the key included.
  EXPECT_EQ(read_text(dir.path() / kBookFile).find("\"key\""), std::string::npos);

  // A save that leaves what is due as it was doesn't rewrite the due file;
  // one that changes it does.
  const auto inode = [&] {
    // The inode number tells a replaced file from an untouched one, which comparing the text could
    // not do.
    struct stat st {};
    EXPECT_EQ(::stat(due().c_str(), &st), 0);
    return st.st_ino;
  };
  const auto before = inode();
  struct stat mode {};
  ASSERT_EQ(::stat(due().c_str(), &mode), 0);
  EXPECT_EQ(mode.st_mode & 0777, 0600u);
  // This field goes into the book but not into the due file, so the due text stays the same.
  b.records[2].problem = "changed";
  ASSERT_TRUE(save_swap_book(w, b));
  EXPECT_EQ(inode(), before);
  // The open count stays at 2, but a second time joins the list, which is enough to force a
  // rewrite.
  b.records[1].act_by = 60;
  ASSERT_TRUE(save_swap_book(w, b));
  EXPECT_NE(inode(), before);
  EXPECT_EQ(read_text(due()), R"({"open":2,"act_by":[50,60]})");

  // One open swap without an act-by time.
  b.records = {record(4, std::nullopt)};
  ASSERT_TRUE(save_swap_book(w, b));
  EXPECT_EQ(read_text(due()), R"({"open":1,"act_by":[]})");

  // Every swap ended: the due file goes.
  b.records = {record(4, 9, Outcome::swapped)};
  ASSERT_TRUE(save_swap_book(w, b));
  EXPECT_FALSE(fs::exists(due()));
  EXPECT_EQ(load_swaps_due(dir.path()), std::nullopt);
  // No temporaries are left beside the files.
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(SwapFiles, AFailedSealLeavesBothFilesAsTheyWere) {
  SwapBook b;
  b.records.push_back(record(1, 50));
  ASSERT_TRUE(save_swap_book(w, b));

  // A book of exactly 4,194,304 bytes of JSON is saved; one byte more isn't.
  SwapBook big;
  big.records.push_back(record(2, 60));
  // An empty string, not an absent one, so that the measured size already includes the field's
  // name and quotes. Each x then adds exactly one byte.
  big.records.back().problem = "";
  const std::size_t bare = big.serialize()->size();
  big.records.back().problem = std::string(kMaxBookJson - bare, 'x');
  ASSERT_EQ(big.serialize()->size(), kMaxBookJson);
  ASSERT_TRUE(save_swap_book(w, big));
  // Puts the small book back, so that a time of 60 in the due file after the refused save would
  // show that it had been written too early.
  ASSERT_TRUE(save_swap_book(w, b));
  const std::string sealed_before = read_text(dir.path() / kBookFile);
  big.records.back().problem->push_back('x');
  const auto r = save_swap_book(w, big);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().english(), "swaps.sealed would be too large");
  ASSERT_TRUE(r.error().phrase());
  EXPECT_EQ(r.error().phrase()->key, "refusals.swapBookTooLarge");
  EXPECT_EQ(read_text(dir.path() / kBookFile), sealed_before);
  EXPECT_EQ(read_text(due()), R"({"open":1,"act_by":[50]})");
}

TEST_F(SwapFiles, AnUnreadableBookIsSetAsideBeforeTheFirstSave) {
  write_text(dir.path() / kBookFile, "not sealed");
  SwapBook b;
  b.records.push_back(record(1, 50));
  // The last argument asks for the existing book file to be moved aside, keeping its bytes, before
  // the new one is written.
  ASSERT_TRUE(save_swap_book(w, b, true));
  std::size_t aside = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    if (e.path().filename().string().starts_with("swaps.sealed.damaged-")) {
      ++aside;
      EXPECT_EQ(read_text(e.path()), "not sealed");
    }
  }
  EXPECT_EQ(aside, 1u);
  EXPECT_TRUE(wallet::read_swap_records(w));
  // With no file to move, the save goes ahead.
  fs::remove(dir.path() / kBookFile);
  EXPECT_TRUE(save_swap_book(w, b, true));
}

TEST_F(SwapFiles, LoadingTheDueFile) {
  std::string times;
  for (int i = 0; i < 64; ++i) times += (i ? "," : "") + std::to_string(1'700'000'000 + i);
  const std::string sixty_four = R"({"open":64,"act_by":[)" + times + "]}";
  // Key order, unknown keys, trailing spaces and the positional array form are accepted. Refused
  // are a count or list above 64, a missing, repeated or mistyped field, a negative count,
  // trailing text and an empty file.
  const std::pair<std::string, std::optional<SwapsDue>> cases[] = {
      {R"({"open":2,"act_by":[5]})", SwapsDue{2, {5}}},
      {R"({"act_by":[5],"extra":{"a":1},"open":2} )", SwapsDue{2, {5}}},
      {R"([3,[1,2]])", SwapsDue{3, {1, 2}}},
      {sixty_four, std::nullopt},  // replaced below by its parse
      {R"({"open":65,"act_by":[]})", std::nullopt},
      {R"({"open":1,"act_by":[)" + times + ",1]}", std::nullopt},
      {R"({"open":1})", std::nullopt},
      {R"({"open":1,"act_by":"5"})", std::nullopt},
      {R"({"open":1,"open":1,"act_by":[]})", std::nullopt},
      {R"({"open":-1,"act_by":[]})", std::nullopt},
      {R"({"open":1,"act_by":[]}x)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    write_text(due(), text);
    // Only the list's length is checked here; the nullopt in the table is skipped, not expected.
    if (text == sixty_four) {
      const auto got = load_swaps_due(dir.path());
      ASSERT_TRUE(got);
      EXPECT_EQ(got->act_by.size(), 64u);
      continue;
    }
    EXPECT_EQ(load_swaps_due(dir.path()), want) << text;
  }
  // Size: 4,096 bytes read, 4,097 don't.
  const std::string base = R"({"open":1,"act_by":[]})";
  // The base is 22 bytes, so 4,074 spaces fill the file to the limit. Trailing spaces parse, which
  // leaves size as the only reason for the next refusal.
  write_text(due(), base + std::string(4'096 - base.size(), ' '));
  EXPECT_TRUE(load_swaps_due(dir.path()));
  write_text(due(), base + std::string(4'097 - base.size(), ' '));
  EXPECT_FALSE(load_swaps_due(dir.path()));
  fs::remove(due());
  // A missing file gives the same empty result as a refused one.
  EXPECT_FALSE(load_swaps_due(dir.path()));
}

}  // namespace
}  // namespace solvenby::swaps
