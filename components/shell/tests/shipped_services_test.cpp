// The installed program's price services: every coin is priced by three
// different services over HTTPS, so its sending limits can be checked; and
// nothing else outside is named.
#include "shell/start/shipped_services.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app_core/prices/price_feed.h"

namespace solvenby::shell {
namespace {

TEST(ShippedServices, EveryCoinHasThreeDistinctHttpsServices) {
  const OutsideServices s = shipped_services();
  for (price::Coin coin : {price::Coin::bitcoin, price::Coin::litecoin, price::Coin::solana,
                           price::Coin::ether, price::Coin::usdc, price::Coin::monero}) {
    SCOPED_TRACE(static_cast<int>(coin));
    const auto sources = price::sources(coin, s.prices);
    ASSERT_EQ(sources.size(), 3u);
    std::set<std::string> names;
    for (const auto& source : sources) {
      EXPECT_TRUE(source.url.starts_with("https://")) << source.url;
      // A host before the request path.
      EXPECT_GT(source.url.find('/', 8), 8u) << source.url;
      EXPECT_FALSE(source.name.empty());
      names.insert(source.name);
    }
    EXPECT_EQ(names.size(), 3u);
  }
  EXPECT_FALSE(s.ca_file.has_value());
}

TEST(ShippedServices, NoServiceOfOurOwnIsNamed) {
  const OutsideServices s = shipped_services();
  EXPECT_TRUE(s.update_host.empty());
  EXPECT_TRUE(s.release_key.empty());
  EXPECT_TRUE(s.testnet_announcement_key.empty());
  EXPECT_TRUE(s.regtest_announcement_key.empty());
  EXPECT_TRUE(s.stats_base.empty());
  EXPECT_TRUE(s.download_host.empty());
  EXPECT_TRUE(s.official_pool.stats_url.empty());
  EXPECT_TRUE(s.official_pool.host.empty());
}

}  // namespace
}  // namespace solvenby::shell
