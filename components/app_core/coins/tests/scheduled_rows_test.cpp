// The five coins' scheduled-send rows over one mixed list: which entries
// each keeps, how its amounts read, and when a row is ready.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app_core/coins/scheduled_rows.h"

namespace solvenby::app {
namespace {

using safety::UsdScheduledSend;
using Builder = std::function<std::vector<CoinScheduledSendView>(const std::vector<UsdScheduledSend>&,
                                                                 std::uint64_t, std::uint64_t)>;

// The address is made from the id, so a built row can be traced back to its entry. The value and
// created_at are fixed fillers that no check here reads.
UsdScheduledSend entry(std::uint64_t id, std::string asset, std::uint64_t units, std::uint64_t ready_at) {
  UsdScheduledSend s;
  s.id = id;
  s.asset = std::move(asset);
  s.address = "addr-" + std::to_string(id);
  s.amount_units = units;
  s.value = 123;
  s.created_at = 1;
  s.ready_at = ready_at;
  return s;
}

// Entries 7 and 8, "btc" and "BTC " with a trailing space, appear in no expected list: a code must
// match exactly. Entry 9 becomes ready later than the rest, and the one-unit entries test the
// smallest amount written.
const std::vector<UsdScheduledSend> kMixed = {
    entry(1, "BTC", 100'000'000, 1'000), entry(2, "LTC", 150'000'000, 1'000),
    entry(3, "ETH", 1'500'000'000, 1'000), entry(4, "USDC", 2'500'000, 1'000),
    entry(5, "SOL", 2'000'000'000, 1'000), entry(6, "XMR", 1'230'000'000'000, 1'000),
    entry(7, "btc", 5, 1'000), entry(8, "BTC ", 5, 1'000), entry(9, "BTC", 12'345, 2'000),
    entry(10, "SOL", 1'500'000'001, 1'000), entry(11, "ETH", 1, 1'000), entry(12, "XMR", 1, 1'000),
};

TEST(ScheduledRowsTest, EachCoinKeepsItsOwnEntriesAndWritesItsAmounts) {
  struct Case {
    const char* coin;
    Builder build;
    std::vector<std::pair<std::uint64_t, std::string>> rows;  // id, amount
  };
  // Each amount is the units divided by the coin's own scale: 12,345 BTC units over 10^8 read
  // 0.00012345, and 2,500,000 USDC units over 10^6 read 2.5. The ETH builder keeps USDC entries
  // too, so its amounts carry their code.
  const Case cases[] = {
      {"BTC", btc::scheduled_rows, {{1, "1"}, {9, "0.00012345"}}},
      {"LTC", ltc::scheduled_rows, {{2, "1.5"}}},
      {"ETH", eth::scheduled_rows, {{3, "1.5 ETH"}, {4, "2.5 USDC"}, {11, "0.000000001 ETH"}}},
      {"SOL", sol::scheduled_rows, {{5, "2"}, {10, "1.500000001"}}},
      {"XMR", xmr::scheduled_rows, {{6, "1.23 XMR"}, {12, "0.000000000001 XMR"}}},
  };
  for (const Case& c : cases) {
    // Both clocks stand past the latest ready_at in the list, 2,000.
    const auto got = c.build(kMixed, 5'000, 5'000);
    std::vector<std::pair<std::uint64_t, std::string>> rows;
    for (const auto& r : got) {
      rows.emplace_back(r.id, r.amount);
      EXPECT_EQ(r.address, "addr-" + std::to_string(r.id)) << c.coin;
      EXPECT_FALSE(r.price_note.has_value()) << c.coin;
    }
    // Compares order as well as content, so rows must follow the order of the input list.
    EXPECT_EQ(rows, c.rows) << c.coin;
    EXPECT_TRUE(c.build({}, 5'000, 5'000).empty()) << c.coin;
  }
}

TEST(ScheduledRowsTest, ARowIsReadyOnceBothClocksHaveReachedItsTime) {
  struct Case {
    const char* name;
    std::uint64_t now, chain_time;
    bool ready;
  };
  // The entry is ready at 1,000. Equality counts as reached, 999 on either clock does not, and a
  // wall clock of 0 is simply too early.
  const Case cases[] = {
      {"both at the time", 1'000, 1'000, true},
      {"both past it", 9'000, 9'000, true},
      {"wall clock past, chain time behind", 9'000, 999, false},
      {"chain time past, wall clock behind", 999, 9'000, false},
      {"wall clock unreadable", 0, 9'000, false},
  };
  const std::vector<UsdScheduledSend> one = {entry(1, "BTC", 1, 1'000)};
  for (const Case& c : cases) {
    const auto got = btc::scheduled_rows(one, c.now, c.chain_time);
    // Fatal because got[0] is read next.
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0].ready, c.ready) << c.name;
    EXPECT_EQ(got[0].ready_at, 1'000u) << c.name;
  }
}

TEST(ScheduledRowsTest, TheEthereumViewRefusesAnotherCode) {
  // An entry with another coin's code gives no view, instead of a row with its units read at the
  // wrong scale.
  EXPECT_FALSE(eth::scheduled_view(entry(1, "SOL", 1, 1), true).has_value());
  EXPECT_EQ(sol::lamports_text(0), "0");
  EXPECT_EQ(sol::lamports_text(1), "0.000000001");
}

}  // namespace
}  // namespace solvenby::app
