// The files a killed program leaves: a wallet folder and this computer's pin
// files copied at one instant (SQLite's shared-memory files left out, as
// they are rebuilt at the next opening), put back later over whatever the
// program went on to write.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "chain/testing/temp_dir.h"

namespace solvenby::app_core_testing {

class DiskCopy {
 public:
  DiskCopy(std::filesystem::path wallet, std::filesystem::path pins)
      : wallet_(std::move(wallet)), pins_(std::move(pins)) {}

  // Copies both folders now (again: the earlier copy is replaced).
  void take() {
    std::filesystem::remove_all(dir_.path() / "wallet");
    std::filesystem::remove_all(dir_.path() / "pins");
    copy(wallet_, dir_.path() / "wallet");
    copy(pins_, dir_.path() / "pins");
    taken_ = true;
  }
  bool taken() const { return taken_; }
  // Both folders as they were at the copy.
  void put_back() const {
    ASSERT_TRUE(taken_) << "no copy was taken";
    std::filesystem::remove_all(wallet_);
    std::filesystem::remove_all(pins_);
    copy(dir_.path() / "wallet", wallet_);
    copy(dir_.path() / "pins", pins_);
  }

 private:
  static void copy(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!std::filesystem::exists(from)) return;
    std::filesystem::create_directories(to);
    for (const auto& e : std::filesystem::recursive_directory_iterator(from)) {
      const std::filesystem::path target = to / std::filesystem::relative(e.path(), from);
      if (e.is_directory()) {
        std::filesystem::create_directories(target);
      } else if (!e.path().filename().string().ends_with("-shm")) {
        std::filesystem::copy_file(e.path(), target,
                                   std::filesystem::copy_options::overwrite_existing);
      }
    }
  }

  std::filesystem::path wallet_;
  std::filesystem::path pins_;
  chain_testing::TempDir dir_;
  bool taken_ = false;
};

}  // namespace solvenby::app_core_testing
