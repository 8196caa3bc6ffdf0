// Family backup pages written by the wallet: owner-only new files, clean-up
// on failure, the family record, deleting pages and checking pieces.
#include "wallet_core/family/family_backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

namespace fs = std::filesystem;

// Each test gets its own wallet restored under dir_ and an empty "pages" folder beside it, so
// entry counts start from zero. w_ is declared after dir_, so the wallet is destroyed before the
// directory object it was opened under.
class FamilyBackup : public ::testing::Test {
 protected:
  void SetUp() override {
    w_.emplace(test::restored_wallet(dir_.path()));
    pages_ = dir_.path() / "pages";
    fs::create_directory(pages_);
  }
  Wallet& w() { return *w_; }
  // Threshold and count are fixed at 2 of 3, so a call that should succeed must pass three names.
  auto write(const std::vector<std::string>& names) {
    return family::write_family_backup(w(), test::test_words(), 2, 3, names, pages_);
  }
  // Counts every entry in the folder, including files a test put there itself, which is how
  // leftovers of a failed write show up.
  std::size_t files_in_pages() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(pages_), {}));
  }
  test::WalletDir dir_;
  fs::path pages_;
  std::optional<Wallet> w_;
};

TEST_F(FamilyBackup, WritesOwnerOnlyPagesAndTheRecord) {
  // The first name holds a path separator, which must become "_" in the file name. The second is
  // markup, which must reach the page escaped.
  auto paths = write({"Ann/Bo", "<b>", "Cy"});
  ASSERT_TRUE(paths) << paths.error().message();
  ASSERT_EQ(paths->size(), 3u);
  EXPECT_EQ((*paths)[0].filename(), "Solvenby recovery piece 1 of 3 - for Ann_Bo.html");
  struct stat st {};
  ASSERT_EQ(::stat((*paths)[0].c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries, leaving the permissions to
  // compare.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in((*paths)[1]);
  const std::string page((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(page.find("For <strong>&lt;b&gt;</strong>"), std::string::npos);

  auto info = family::family_info(w());
  ASSERT_TRUE(info && *info);
  EXPECT_EQ((*info)->threshold, 2);
  EXPECT_EQ((*info)->holders.size(), 3u);
  EXPECT_EQ((*info)->files.size(), 3u);

  // Indexes count from 0: 1 is the second holder, and 3 is the first index past three pieces.
  ASSERT_TRUE(family::mark_piece_given(w(), 1, true));
  EXPECT_TRUE((*family::family_info(w()))->holders[1].given);
  EXPECT_EQ(family::mark_piece_given(w(), 3, true).error().message(), "no such piece");

  // An edited page is forgotten, not deleted.
  std::ofstream((*paths)[2]) << "edited";
  // Of three listed pages one has lost its header, so two are removed. The list still ends up
  // empty, while the holders stay on record.
  auto removed = family::delete_family_files(w());
  ASSERT_TRUE(removed) << removed.error().message();
  EXPECT_EQ(*removed, 2u);
  EXPECT_TRUE(fs::exists((*paths)[2]));
  EXPECT_TRUE((*family::family_info(w()))->files.empty());
  EXPECT_EQ((*family::family_info(w()))->holders.size(), 3u);
}

TEST_F(FamilyBackup, ExistingFileStopsAndRemovesWhatWasWritten) {
  // Takes the exact name of the second page, so the clash hits one page out of three. One entry
  // left at the end shows that no page for another holder stayed behind.
  std::ofstream(pages_ / "Solvenby recovery piece 2 of 3 - for Bo.html") << "mine";
  auto r = write({"Ann", "Bo", "Cy"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "a file named \"Solvenby recovery piece 2 of 3 - for Bo.html\" is already in that "
            "folder; choose another folder");
  EXPECT_EQ(files_in_pages(), 1u);  // only the user's own file
  EXPECT_EQ(*family::family_info(w()), std::nullopt);
}

TEST_F(FamilyBackup, Refusals) {
  struct Case {
    std::vector<std::string> names;
    const char* message;
  };
  // In order: names differing only in letter case, 41 characters against a limit of 40, an
  // invisible zero-width space, and two names for three pieces.
  const Case cases[] = {
      {{"Ann", "ann", "Cy"}, "give each person a different name"},
      {{std::string(41, 'a'), "B", "C"}, "give each person a name of 1 to 40 characters"},
      {{"A\u200Bn", "B", "C"}, "give each person a name of 1 to 40 characters"},
      {{"A", "B"}, "there must be one name per piece"},
  };
  for (const auto& c : cases) {
    auto r = write(c.names);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
  // A well-formed phrase, so the refusal comes from its not matching this wallet.
  const char* other = "legal winner thank year wave sausage worth useful legal winner thank yellow";
  auto wrong =
      family::write_family_backup(w(), test::test_words(other), 2, 3, {"A", "B", "C"}, pages_);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(), "that is not this wallet's recovery phrase");
  // The folder is shared by all the calls above, so this one count covers every refusal.
  EXPECT_EQ(files_in_pages(), 0u);
}

TEST_F(FamilyBackup, CheckPieces) {
  auto pieces = family::split_seed(test::test_words(), 2, 3);
  ASSERT_TRUE(pieces);
  // The returned view points into `pieces`, which must outlive it.
  auto text = [&](std::size_t i) {
    return std::string_view(reinterpret_cast<const char*>((*pieces)[i].view().data()),
                            (*pieces)[i].size());
  };
  // Skips the middle piece, to show that two pieces need not be neighbours.
  const std::vector<std::string_view> two = {text(0), text(2)};
  EXPECT_TRUE(*family::check_family_pieces(w(), two));
  auto others = family::split_seed(
      test::test_words("legal winner thank year wave sausage worth useful legal winner thank "
                       "yellow"),
      2, 3);
  const std::vector<std::string_view> foreign = {
      std::string_view(reinterpret_cast<const char*>((*others)[0].view().data()),
                       (*others)[0].size()),
      std::string_view(reinterpret_cast<const char*>((*others)[1].view().data()),
                       (*others)[1].size())};
  // Enough pieces of another phrase combine without error, so the answer is false, whereas a
  // single piece below the threshold is an error.
  EXPECT_FALSE(*family::check_family_pieces(w(), foreign));
  const std::vector<std::string_view> one = {text(1)};
  auto r = family::check_family_pieces(w(), one);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, WalletError::Kind::Backup);
}

}  // namespace
}  // namespace solvenby
