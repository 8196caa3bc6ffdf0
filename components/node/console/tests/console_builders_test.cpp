// The console's list builders and JSON pieces, on values made here.
#include <gtest/gtest.h>

#include "common/hex.h"
#include "consensus/primitives/address.h"
#include "node/console/list_builders.h"
#include "node/console/reply.h"

namespace solvenby {
namespace {

using rpc::Json;

const NetworkParams& regtest() { return NetworkParams::of(Network::regtest); }

Coin coin_of(OutputKind kind, std::uint64_t height, bool coinbase) {
  Hash256 lock;
  lock.bytes.fill(3);
  return Coin{TxOutput{1000, lock, std::move(kind)}, height, coinbase};
}

TEST(UnspentRows, SpendableByKindAndAge) {
  // The chain holds N = 200 blocks; a coin's age is N minus its height.
  const std::uint64_t n = 200;
  ASSERT_EQ(regtest().coinbase_maturity, 100u);
  ASSERT_EQ(regtest().unlock_delay, 31u);
  struct Case {
    const char* name;
    Coin coin;
    std::optional<bool> spendable;  // none: no row
    const char* kind;
  };
  const Case cases[] = {
      {"coinbase pay, age 99", coin_of(OutputKind::Payment{}, n - 99, true), false, "pay"},
      {"coinbase pay, age 100", coin_of(OutputKind::Payment{}, n - 100, true), true, "pay"},
      {"plain pay, age 1", coin_of(OutputKind::Payment{}, n - 1, false), true, "pay"},
      {"unbonding, age 30", coin_of(OutputKind::Unbonding{}, n - 30, false), false, "unbonding"},
      {"unbonding, age 31", coin_of(OutputKind::Unbonding{}, n - 31, false), true, "unbonding"},
      {"stake, very old", coin_of(OutputKind::Stake{}, 0, false), false, "stake"},
      {"coinbase above the tip: age 0", coin_of(OutputKind::Payment{}, n + 5, true), false, "pay"},
      {"data", coin_of(OutputKind::Data{}, 1, false), std::nullopt, ""},
      {"extension", coin_of(OutputKind::Extension{}, 1, false), std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutPoint op;
    op.txid.bytes.fill(9);
    op.index = 4;
    auto row = rpc::unspent_entry_json(op, c.coin, n, regtest());
    ASSERT_EQ(row.has_value(), c.spendable.has_value());
    if (!row) continue;
    EXPECT_EQ((*row)["spendable"], *c.spendable);
    EXPECT_EQ((*row)["kind"], c.kind);
    EXPECT_EQ((*row)["amount_units"], 1000u);
    EXPECT_EQ((*row)["height"], c.coin.height);
    EXPECT_EQ((*row)["coinbase"], c.coin.coinbase);
    EXPECT_EQ((*row)["txid"], op.txid.hex());
    EXPECT_EQ((*row)["vout"], 4u);
  }
  std::vector<std::pair<OutPoint, Coin>> coins;
  for (const Case& c : cases) coins.emplace_back(OutPoint{}, c.coin);
  EXPECT_EQ(rpc::listunspent_json(coins, n, regtest()).size(), 7u);
}

TEST(ConsoleBuilders, HexWordsAndDecodedHex) {
  const std::uint64_t words[] = {0, UINT64_MAX, 0x1234};
  EXPECT_EQ(rpc::hex_words(words),
            (std::vector<std::string>{"0x0000000000000000", "0xffffffffffffffff", "0x0000000000001234"}));

  struct Case {
    const char* text;
    std::optional<Bytes> bytes;
  };
  const Case cases[] = {
      {"0aFF", Bytes{10, 255}},
      {"", Bytes{}},
      {"0aF", std::nullopt},
      {"0g", std::nullopt},
      {" 0a", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(hex::decode(c.text), c.bytes) << c.text;
}

TEST(ConsoleBuilders, UpgradeWarningsNameTheUpgradeBit) {
  const std::uint8_t bits[] = {0, 20};
  EXPECT_EQ(rpc::upgrade_warnings(bits),
            (std::vector<std::string>{
                "upgrade required: most recent blocks signal upgrade bit 0, which this node does not know",
                "upgrade required: most recent blocks signal upgrade bit 20, which this node does not "
                "know"}));
}

TEST(ConsoleBuilders, CoinsAndChainWork) {
  const std::string_view prefix = regtest().address_prefix;
  EXPECT_TRUE(rpc::coin_json(prefix, std::nullopt).is_null());
  const Coin data = coin_of(OutputKind::Data{}, 7, false);
  const Json o = rpc::coin_json(prefix, data);
  EXPECT_EQ(o["kind"], "data");
  EXPECT_EQ(o["address"], *address::encode(prefix, data.output.lock));
  EXPECT_EQ(rpc::coin_json(prefix, coin_of(OutputKind::Extension{}, 7, false))["kind"], "extension");
  // A prefix that cannot encode gives null, not a failure.
  EXPECT_TRUE(rpc::address_json("", data.output.lock).is_null());

  EXPECT_EQ(rpc::chain_work_hex(U512(1)), std::string(127, '0') + "1");
  EXPECT_EQ(rpc::chain_work_hex(U512()), std::string(128, '0'));
}

TEST(ConsoleBuilders, CheckpointSourceText) {
  ReleaseCheckpoint c;
  c.network = "mainnet";
  c.height = 14'400;
  c.final = true;
  c.id.bytes.fill(0x11);
  c.chain_work = U512(5);
  c.stake_root.voting_total = 77;
  c.stake_root.active = 1;
  c.issued = 123;
  const std::string text = rpc::checkpoint_source(c);
  EXPECT_EQ(text.rfind("    // mainnet release checkpoint: height 14400, final.\n", 0), 0u) << text;
  EXPECT_NE(text.find("\n        .hash = Hash256(hex32(\"" + std::string(64, '1') + "\")),\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n            .total = 77,\n"), std::string::npos);
  EXPECT_NE(text.find("\n            .active = true,\n"), std::string::npos);
  EXPECT_NE(text.find("\n        .issued = Amount::from_units(123),\n"), std::string::npos);
  EXPECT_NE(text.find("\n    .min_chain_work = U512{0x0000000000000005, 0x0000000000000000, "),
            std::string::npos);
  EXPECT_EQ(text.back(), '\n');
  c.final = false;
  EXPECT_EQ(rpc::checkpoint_source(c).rfind("    // mainnet release checkpoint: height 14400, not final.\n", 0),
            0u);
}

TEST(ConsoleBuilders, PeerRows) {
  PeerRow mapped;
  mapped.address = SocketAddress::v4(IpAddress::v4(10, 1, 2, 3), 39333);
  mapped.number = 4;
  mapped.height = 9;
  mapped.version = 30;
  mapped.inbound = true;
  mapped.second_role = true;
  const PeerRow rows[] = {mapped};
  const Json a = rpc::peer_rows_json(rows);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0]["address"], "10.1.2.3:39333");
  EXPECT_EQ(a[0]["chat"], true);
  EXPECT_EQ(a[0]["client"], false);
  EXPECT_EQ(a[0]["inbound"], true);
  EXPECT_EQ(a[0]["id"], 4u);
  EXPECT_EQ(a[0]["height_at_connect"], 9u);
  EXPECT_EQ(a[0]["protocol"], 30u);
  EXPECT_EQ(a[0]["key"].get<std::string>().size(), 71u);
}

}  // namespace
}  // namespace solvenby
