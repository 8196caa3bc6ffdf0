// A save of any settings file that fails while the new content is being
// written leaves the old file as it was, and no temporary file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app_core/settings/connection_settings.h"
#include "app_core/settings/helper_file.h"
#include "app_core/settings/preferences.h"
#include "wallet_core/testing/temp_folder.h"

namespace solvenby::app {
namespace {

using test::slurp;
using test::TempFolder;

// While alive, no write may make a file of this process longer than `bytes`
// (writes beyond fail with EFBIG instead of raising SIGXFSZ). Tests run as
// root, so permission bits cannot make a write fail; this limit does.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limited = old_;
    limited.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  sighandler_t old_handler_{};
  bool ok_ = false;
};

TEST(SettingsSave, AFailedWriteLeavesTheOldFile) {
  struct Case {
    const char* file;
    std::function<contract::Message(const std::filesystem::path&)> save_old;
    std::function<contract::Message(const std::filesystem::path&)> save_new;  // the failure
  };
  const auto error_of = [](const auto& result) {
    return result ? contract::Message("saved") : result.error();
  };
  const std::vector<Case> cases = {
      {"preferences.json",
       [&](const std::filesystem::path& dir) {
         return error_of(save_preferences(dir, Preferences{}));
       },
       [&](const std::filesystem::path& dir) {
         Preferences p;
         p.advanced = true;
         p.theme = Theme::Dark;
         return error_of(save_preferences(dir, p));
       }},
      {"connection.json",
       [&](const std::filesystem::path& dir) {
         return error_of(ConnectionSettings::save(ConnectionSettings{}, dir));
       },
       [&](const std::filesystem::path& dir) {
         ConnectionSettings s;
         s.mode = ConnectionMode::Light;
         s.nodes = {"192.0.2.7:39333"};
         return error_of(ConnectionSettings::save(s, dir));
       }},
      {"helper.json",
       [&](const std::filesystem::path& dir) {
         return error_of(HelperFile::save(dir, HelperFile{RunsOn::this_computer, "02ab", {}, {}}));
       },
       [&](const std::filesystem::path& dir) {
         return error_of(HelperFile::save(
             dir, HelperFile{RunsOn::server, std::string(66, 'c'), "/srv/helper.key", {}}));
       }},
  };
  // Each failure's sentence, and the page's words for it.
  const std::vector<std::pair<std::string, Phrase>> sentences = {
      {"Could not save your preferences.", Phrase("refusals.preferencesSaveFailed")},
      {"Could not save the connection settings.", Phrase("refusals.connectionSaveFailed")},
      {"Couldn't save the helper's settings.", Phrase("refusals.helperSaveFailed")}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.file);
    TempFolder dir;
    ASSERT_EQ(c.save_old(dir.path()).english(), "saved");
    const std::string old = slurp(dir / c.file);
    contract::Message failure;
    {
      FileSizeLimit limit(8);
      ASSERT_TRUE(limit.ok());
      failure = c.save_new(dir.path());
    }
    EXPECT_EQ(failure.english(), sentences[i].first);
    EXPECT_EQ(failure.phrase(), sentences[i].second);
    EXPECT_EQ(slurp(dir / c.file), old);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{c.file});
  }
}

}  // namespace
}  // namespace solvenby::app
