/*
 * Exercises creation of owner-only files in a temporary folder: the mode and owner a new file
 * gets, the refusal to reuse an existing path, and reading back through the open handle. Results
 * are checked on disk through separate calls, so the handle's own word is not relied on.
 */
#include "wallet_core/vault/private_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/files.h"
#include "wallet_core/testing/temp_folder.h"

namespace solvenby {
namespace {

using test::slurp;
using test::spill;
using test::TempFolder;

TEST(PrivateFile, NewFileIsOwnerOnlyWhateverTheUmaskAndFolder) {
  TempFolder dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);  // 0777 folder
  // A zero mask strips no permission bits, so the 0600 seen below has to come from the creation
  // itself. The mask belongs to the whole process, hence it is put back before the first assertion
  // that can leave the test.
  const mode_t old = ::umask(0);
  auto f = private_file::create_owner_only(dir / "sheet.html");
  ::umask(old);
  ASSERT_TRUE(f) << f.error().message();
  ASSERT_TRUE(f->write_all("family sheet"));
  ASSERT_TRUE(f->sync_and_close());
  EXPECT_EQ(test::mode_of(dir / "sheet.html"), 0600u);
  EXPECT_TRUE(files::check_owner_only(dir / "sheet.html"));
  EXPECT_EQ(slurp(dir / "sheet.html"), "family sheet");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "sheet.html").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(*private_file::current_user_sid(), std::to_string(::geteuid()));
}

TEST(PrivateFile, ExistingFileOrLinkIsRefusedAndLeftAlone) {
  TempFolder dir;
  spill(dir / "export.txt", "keep me");
  auto again = private_file::create_owner_only_wrapper(dir / "export.txt");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), std::errc::file_exists);
  EXPECT_EQ(slurp(dir / "export.txt"), "keep me");

  // The link dangles, so creation that followed it would succeed and leave a new "target" behind.
  std::filesystem::create_symlink(dir / "target", dir / "link.txt");
  auto link = private_file::create_owner_only(dir / "link.txt");
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error(), std::errc::file_exists);
  EXPECT_FALSE(std::filesystem::exists(dir / "target"));
}

TEST(PrivateFile, HandleReadsBackWhatItWrote) {
  TempFolder dir;
  auto f = private_file::create_owner_only(dir / "links.tmp");
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->write_all("abc"));
  char buf[3] = {};
  // pread takes its own offset, so it starts at byte 0 although the write left the position at 3.
  ASSERT_EQ(::pread(f->fd(), buf, 3, 0), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
}

}  // namespace
}  // namespace solvenby
