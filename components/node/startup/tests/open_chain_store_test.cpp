// The chain store's step of the start-up on planted stores: kept, rebuilt,
// set aside with a fresh chain, or refused with the folder untouched.
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "chain/store/chain_records.h"
#include "chain/store/chain_store.h"
#include "chain/testing/chain_builder.h"
#include "chain/testing/temp_dir.h"
#include "consensus/rules/genesis.h"
#include "node/startup/open_chain_store.h"

namespace solvenby {
namespace {

using chain_testing::TempDir;

// A store of `of`'s chain with `blocks` blocks over genesis, its meta
// "format" set to `format` when given.
void plant(const std::filesystem::path& folder, Network of, std::size_t blocks,
           std::optional<std::uint32_t> format) {
  {
    // The inner block closes the created state before the store is opened again below: RocksDB
    // locks its folder, so a second open while the first handle lives would fail.
    auto state = ChainState::create(folder, NetworkParams::of(of));
    ASSERT_TRUE(state) << state.error().message();
  }
  auto store = RocksChainStore::open(folder);
  ASSERT_TRUE(store);
  // These blocks go straight into the store rather than through ChainState, so nothing checks them
  // here. With `blocks` 0 the chain is left at genesis.
  if (blocks > 0) chain_testing::extend_from_genesis(*store, NetworkParams::of(of), blocks);
  // Written last, over the value the created store holds. Only the number changes: the records
  // around it keep the layout that the present code writes.
  if (format) {
    StoreBatch b;
    b.put(ColumnFamily::Meta, meta_key::name(meta_key::kFormat), meta::encode_u32(*format));
    ASSERT_TRUE(store->write(std::move(b)));
  }
}

// The names in the data folder other than "chain", sorted.
std::vector<std::string> others(const std::filesystem::path& data) {
  std::vector<std::string> out;
  // Looks at the top level only, so a renamed store counts as one name whatever it holds.
  for (const auto& e : std::filesystem::directory_iterator(data))
    if (e.path().filename() != "chain") out.push_back(e.path().filename().string());
  // directory_iterator gives names in no set order.
  std::sort(out.begin(), out.end());
  return out;
}

// How a store was planted doesn't settle its fate alone; the network counts too. format24, for
// one, is set aside as stale on regtest, set aside as before-reset on testnet and refused on
// mainnet.
enum class Planted { healthy, other_network, format24, format25, format23 };

TEST(OpenChainStore, PlantedStoresOnEachNetwork) {
  struct Case {
    const char* name;
    Network network;
    Planted planted;
    // The set-aside folder's pattern; empty: nothing moved.
    const char* aside;
    // The error's kind when the open fails.
    std::optional<ChainError::Kind> error;
  };
  // The format-25 names on testnet and mainnet carry the exact seconds of the manual clock below,
  // which shows that the name's time comes from the clock passed in; the other patterns take any
  // digits.
  const Case cases[] = {
      {"healthy regtest", Network::regtest, Planted::healthy, "", {}},
      {"healthy testnet", Network::testnet, Planted::healthy, "", {}},
      {"another chain on regtest", Network::regtest, Planted::other_network, R"(chain\.stale-\d+)", {}},
      {"format 25 on regtest", Network::regtest, Planted::format25, R"(chain\.stale-\d+)", {}},
      {"format 24 on regtest", Network::regtest, Planted::format24, R"(chain\.stale-\d+)", {}},
      {"format 24 on testnet", Network::testnet, Planted::format24, R"(chain\.before-reset-\d+)", {}},
      {"format 25 on testnet", Network::testnet, Planted::format25, "chain\\.format-25-1700000123", {}},
      {"format 25 on mainnet", Network::mainnet, Planted::format25, "chain\\.format-25-1700000123", {}},
      {"another chain on testnet", Network::testnet, Planted::other_network, "", ChainError::Kind::WrongChain},
      {"another chain on mainnet", Network::mainnet, Planted::other_network, "", ChainError::Kind::WrongChain},
      {"format 24 on mainnet", Network::mainnet, Planted::format24, "", ChainError::Kind::OutdatedData},
      {"format 23 on testnet", Network::testnet, Planted::format23, "", ChainError::Kind::OutdatedData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::filesystem::path data = dir.path() / "net";
    std::filesystem::create_directories(data);
    const std::filesystem::path chain = data / "chain";
    // Differs from the case's own network each time: regtest gets a testnet store, testnet and
    // mainnet get a regtest one.
    const Network other = c.network == Network::regtest ? Network::testnet : Network::regtest;
    // The older formats get three blocks so that the height check at the end means something: a
    // rebuild that carried them over would end at height 3, not 0.
    switch (c.planted) {
      case Planted::healthy: plant(chain, c.network, 0, std::nullopt); break;
      case Planted::other_network: plant(chain, other, 0, std::nullopt); break;
      case Planted::format24: plant(chain, c.network, 3, 24); break;
      case Planted::format25: plant(chain, c.network, 3, 25); break;
      case Planted::format23: plant(chain, c.network, 3, 23); break;
    }
    ManualClock clock(1'700'000'123);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    auto opened = open_chain_store(
        data, c.network, [&](std::uint64_t d, std::uint64_t t) { progress.emplace_back(d, t); },
        clock);
    if (c.error) {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().kind, *c.error);
      EXPECT_TRUE(others(data).empty());  // the folder stays where it was
      EXPECT_TRUE(std::filesystem::is_directory(chain));
      // A refused open has no state to look at, so the checks below are for successful opens.
      continue;
    }
    ASSERT_TRUE(opened) << opened.error().message();
    const std::vector<std::string> moved = others(data);
    if (std::string(c.aside).empty()) {
      EXPECT_FALSE(opened->set_aside);
      EXPECT_TRUE(moved.empty());
    } else {
      ASSERT_TRUE(opened->set_aside);
      // Exactly one new name: the old store under its new one, with no second folder left beside
      // it.
      ASSERT_EQ(moved.size(), 1u);
      // regex_match must cover the whole name, so extra text before or after the pattern fails the
      // case.
      EXPECT_TRUE(std::regex_match(moved[0], std::regex(c.aside))) << moved[0];
      EXPECT_EQ(*opened->set_aside, data / moved[0]);
    }
    // A fresh or kept chain of this network; the planted blocks, which obey
    // no rule, are not carried into a rebuilt one.
    EXPECT_EQ(opened->state.tip_height(), 0u);
    // Height 0 alone doesn't tell whose genesis is the tip; the id ties it to this case's network.
    EXPECT_EQ(opened->state.tip(), genesis::block(NetworkParams::of(c.network)).id());
  }
}

TEST(OpenChainStore, AStoreThatCannotBeOpenedIsAStorageErrorAndNothingMoves) {
  // Regtest is tried as well because it sets aside stores that other networks refuse; a failed
  // open must not be taken for one of those.
  for (Network n : {Network::regtest, Network::testnet}) {
    TempDir dir;
    const std::filesystem::path data = dir.path() / "net";
    std::filesystem::create_directories(data);
    // A plain file where the store's folder belongs. The temporary stream closes at the end of the
    // statement, so the text is on disk before the open.
    std::ofstream(data / "chain") << "not a store";
    auto opened = open_chain_store(data, n, {});
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, ChainError::Kind::Store);
    // Only the start is compared, as the rest is the storage layer's own text.
    EXPECT_EQ(opened.error().message().rfind("storage error: ", 0), 0u);
    EXPECT_TRUE(others(data).empty());
  }
}

TEST(OpenChainStore, Texts) {
  EXPECT_EQ(set_aside_error("Permission denied").message(),
            "chain data is corrupt: could not set the old chain aside: Permission denied");
  EXPECT_EQ(set_aside_notice("/d/chain.stale-5"),
            "the saved chain is from an older version; it is kept at /d/chain.stale-5, and the "
            "chain was rebuilt or started again");
  // Capturing has to begin before the calls, and GetCapturedStderr ends it. The expected text
  // shows that each call adds a line of its own, the last one (2500 of 2500) included.
  testing::internal::CaptureStderr();
  print_rebuild_progress(1000, 2500);
  print_rebuild_progress(2500, 2500);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "rebuilding the chain from its own blocks: 1000 of 2500\n"
            "rebuilding the chain from its own blocks: 2500 of 2500\n");
}

}  // namespace
}  // namespace solvenby
