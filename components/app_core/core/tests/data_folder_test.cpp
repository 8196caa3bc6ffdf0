// Where the per-network data folder of a wallet folder lies.
#include "app_core/core/app_core.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace solvenby {
namespace {

TEST(DataFolderTest, TheDataFolderIsTheWalletFoldersParent) {
  struct Case {
    const char* wallet;
    const char* data;
  };
  const Case cases[] = {
      {"/home/u/.solvenby/regtest/wallet", "/home/u/.solvenby/regtest"},
      {"/home/u/.solvenby/regtest/wallet/", "/home/u/.solvenby/regtest"},
      {"regtest/wallet", "regtest"},
      {"/wallet", "/"},
      {"wallet", "wallet"},  // no parent: the wallet folder itself
  };
  for (const Case& c : cases) {
    EXPECT_EQ(data_folder_of(c.wallet), std::filesystem::path(c.data)) << c.wallet;
  }
}

}  // namespace
}  // namespace solvenby
