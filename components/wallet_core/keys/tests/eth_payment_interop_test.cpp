// The wallet's Ethereum keys and payments against independent code and a
// real node: hardhat's development mnemonic gives the node's own accounts
// along m/44'/60'/0'/0/i; @ethereumjs/tx (pinned npm package) rebuilds each
// signed payment from our raw bytes and finds the same hash, sender and
// fields; and the local hardhat node (Sepolia's chain id) accepts and mines
// our ETH and USDC payments, whose receipts, balances and nonces come back
// through the eth client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/hex.h"
#include "common/testing/outside_program.h"
#include "eth/account_state.h"
#include "eth/http_transport.h"
#include "eth/sending.h"
#include "eth/testing/hardhat_node.h"
#include "wallet_core/keys/eth_keys.h"
#include "wallet_core/keys/recovery_phrase.h"

namespace solvenby {
namespace {

using eth::rpc::Json;
using eth::U128;

constexpr U128 kEth = 1'000'000'000'000'000'000;

// Addresses may come in mixed case, where the case is only a checksum, so they are lowered before
// comparing. The cast to unsigned char matters because tolower is undefined for negative values.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The seed is the fixed byte run 0x40 to 0x7f, so separate calls give the same account. The suite
// setup funds that account and the tests sign with it, each through its own call.
WalletKeys wallet() {
  Bytes seed;
  for (int i = 0; i < 64; ++i) seed.push_back(static_cast<std::uint8_t>(0x40 + i));
  return WalletKeys::make(Secret(seed), Network::testnet);
}

eth::EthAddress wallet_address() {
  const WalletKeys keys = wallet();
  const auto account = hd::eth_first_account(keys.seed.view());
  return *keys::eth_address(account->key);
}

// One node and one chain serve the whole suite, so a payment made in one test stays visible to the
// next. The payment test expects the USDC balance to be exactly what the setup minted; a new test
// that moves this wallet's USDC would break it, depending on the order of the tests.
class EthPayments : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Leaves node_ null; SetUp checks the same condition before a test body can use it.
    if (!eth::testing::hardhat_available()) return;
    node_ = new eth::testing::HardhatNode();
    if (!node_->start() || !node_->place_usdc()) {
      // Setup problems are kept as text, and SetUp then fails each test with the reason.
      setup_error_ = node_->error;
      return;
    }
    const std::string me = eth::rpc::hex_0x(wallet_address().bytes);
    // The value is 10^19 wei, or 10 ETH, ample for the quarter ETH sent later plus fees. The
    // minted 2,000,000 units are 2 USDC at six decimals.
    if (!node_->send(Json{{"from", node_->account(0)}, {"to", me}, {"value", "0x8ac7230489e80000"}}) ||
        !node_->mint_usdc(wallet_address(), 2'000'000)) {
      setup_error_ = "funding the wallet's account failed: " + node_->last_error;
    }
  }
  static void TearDownTestSuite() {
    delete node_;
    node_ = nullptr;
  }
  void SetUp() override {
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(eth::testing::hardhat_available(),
                                     "node or the eth npm packages are missing (scripts/setup)");
    ASSERT_TRUE(setup_error_.empty()) << setup_error_;
  }

  // Needs the started node, since the set's only server is that node's URL.
  static std::unique_ptr<eth::EthServerSet> own_node() {
    return std::make_unique<eth::EthServerSet>(
        std::vector<eth::EthServer>{eth::rpc::server_entry("your own node", node_->url(), "you")},
        std::make_unique<eth::HttpEthTransport>(), 1, true);
  }

  static inline eth::testing::HardhatNode* node_ = nullptr;
  static inline std::string setup_error_;
};

TEST_F(EthPayments, DevelopmentMnemonicGivesTheNodesAccounts) {
  const auto phrase = recovery_phrase::parse(
      "test test test test test test test test test test test junk");
  ASSERT_TRUE(phrase);
  const Secret seed = recovery_phrase::seed(*phrase);
  const auto accounts = node_->call("eth_accounts", Json::array());
  // Checked before the loop, which reads the first ten entries by index.
  ASSERT_TRUE(accounts && accounts->size() >= 10);
  for (std::int32_t i = 0; i < 10; ++i) {
    const auto key = hd::eth_account(seed.view(), i);
    ASSERT_TRUE(key);
    EXPECT_EQ(lower(keys::eth_address(key->key)->to_string()), lower((*accounts)[i])) << i;
  }
}

struct Decoded {
  Json fields;
  std::string line;
};

// Our signed transfers as @ethereumjs/tx reads them, one JSON object each.
std::vector<Json> decode_all(const std::vector<eth::EthSignedTransfer>& txs) {
  // The tool takes one transaction per line in hex and answers line by line, so results pair with
  // inputs by position. If it cannot run, the list comes back empty and the caller's size check
  // fails.
  std::string input;
  for (const auto& t : txs) input += hex::encode(t.raw) + "\n";
  const auto out = eth::testing::run_eth_tools("decode", input);
  std::vector<Json> decoded;
  if (!out) return decoded;
  std::size_t start = 0;
  while (start < out->size()) {
    const std::size_t end = out->find('\n', start);
    // Without a final newline, end is npos and the length is far too large, but substr stops at
    // the end of the text, so the last line is still parsed. With a final newline, start reaches
    // the size and no empty entry is added.
    decoded.push_back(Json::parse(out->substr(start, end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return decoded;
}

// Expected numbers are put into the hex quantity form in which the decoder reports them, so both
// sides compare as strings.
std::string q(U128 v) { return eth::rpc::format_quantity(v); }

TEST_F(EthPayments, IndependentDecoderAgreesOnBytesHashAndSender) {
  const WalletKeys keys = wallet();
  eth::EthAddress to;
  to.bytes = {0x00, 0x00, 0x12, 0x34};  // leading zero bytes in the address
  const eth::EthFees fees{30'000'000'000, 1'500'000'000};
  // The entries reach for the edges of RLP's integer encoding: nonce 0 is an empty string, 300
  // takes two bytes (01 2c), amount 1 is a single byte, and 2^127 - 1 fills sixteen.
  std::vector<eth::EthTransfer> transfers = {
      eth::build_transfer({eth::EthAsset::Eth, 1, to}, 0, fees).value(),
      eth::build_transfer({eth::EthAsset::Eth, kEth / 2, to}, 1, {1, 1}).value(),
      eth::build_transfer({eth::EthAsset::Eth, ~static_cast<U128>(0) >> 1, to}, 300, fees).value(),
      eth::build_transfer({eth::EthAsset::Usdc, 1'500'000, to}, 2, fees).value(),
      // The highest nonce a transaction may carry (2^64 - 2).
      eth::build_transfer({eth::EthAsset::Usdc, 0, to}, 0xfffffffffffffffeull,
                          {eth::kMaxFeePerGas, eth::kMaxFeePerGas})
          .value(),
  };
  // Payments until both r and s have come out with a leading zero byte, so
  // the shortened encodings are checked too.
  bool short_r = false, short_s = false;
  // Only the nonce changes, which is enough to give a new hash and signature. A leading zero byte
  // in r turns up about once in 256 signatures, so up to 2,000 tries are allowed. Seed, nonces and
  // signing are deterministic, so each run finds the same ones.
  for (std::uint64_t n = 1000; n < 3000 && !(short_r && short_s); ++n) {
    const eth::EthTransfer t = eth::build_transfer({eth::EthAsset::Eth, 7, to}, n, fees).value();
    const auto s = keys::eth_account_for_wallet(keys, t);
    ASSERT_TRUE(s);
    // The tail is 0x80|len r, 0x80|len s: s is last.
    const Bytes& raw = s->raw;
    // A full 32-byte value is prefixed with 0x80 + 32 = 0xa0. With s full, its prefix is 33 bytes
    // from the end and a full r's prefix another 33 before that, at 66. A short s shifts r's
    // prefix, so r is looked at only when s is full.
    const bool s_short = raw[raw.size() - 33] != 0xa0;
    const bool r_short = !s_short && raw[raw.size() - 66] != 0xa0;
    // Keeps just the first example of each kind, so at most two transfers are added.
    if ((s_short && !short_s) || (r_short && !short_r)) {
      transfers.push_back(t);
      short_s = short_s || s_short;
      short_r = short_r || r_short;
    }
  }
  EXPECT_TRUE(short_r && short_s);

  std::vector<eth::EthSignedTransfer> signed_txs;
  // Signs in list order, so index i means the same payment in transfers, signed_txs and decoded.
  for (const auto& t : transfers) signed_txs.push_back(*keys::eth_account_for_wallet(keys, t));
  const std::vector<Json> decoded = decode_all(signed_txs);
  ASSERT_EQ(decoded.size(), transfers.size());
  const std::string sender = lower(wallet_address().to_string());
  for (std::size_t i = 0; i < transfers.size(); ++i) {
    const Json& d = decoded[i];
    const eth::EthTransfer& t = transfers[i];
    ASSERT_FALSE(d.contains("error")) << i << " " << d.dump();
    // Type 2 is the EIP-1559 transaction, the kind with a priority fee and a maximum fee.
    EXPECT_EQ(d["type"], 2) << i;
    EXPECT_EQ(d["valid"], true) << i;
    EXPECT_EQ(d["hash"], eth::rpc::hex_0x(signed_txs[i].hash)) << i;
    EXPECT_EQ(d["from"], sender) << i;
    // 0xaa36a7 is 11155111, Sepolia's chain id.
    EXPECT_EQ(d["chainId"], "0xaa36a7") << i;
    EXPECT_EQ(d["nonce"], q(t.nonce)) << i;
    EXPECT_EQ(d["maxPriorityFeePerGas"], q(t.max_priority_fee_per_gas)) << i;
    EXPECT_EQ(d["maxFeePerGas"], q(t.max_fee_per_gas)) << i;
    EXPECT_EQ(d["gasLimit"], q(t.gas_limit)) << i;
    EXPECT_EQ(d["to"], eth::rpc::hex_0x(t.to.bytes)) << i;
    EXPECT_EQ(d["value"], q(t.value)) << i;
    EXPECT_EQ(d["data"], eth::rpc::hex_0x(t.data)) << i;
    EXPECT_EQ(d["accessList"], Json::array()) << i;
  }
}

TEST_F(EthPayments, NodeMinesOurEthAndUsdcPayments) {
  auto set = own_node();
  const WalletKeys keys = wallet();
  const eth::EthAddress me = wallet_address();
  const auto before = eth::rpc::account_state(*set, me);
  ASSERT_TRUE(before) << before.error().message();
  EXPECT_EQ(before->finalized_usdc.value(), 2'000'000u);
  const auto fee_data = eth::rpc::fee_data(*set);
  ASSERT_TRUE(fee_data) << fee_data.error().message();

  eth::EthAddress friend_;
  friend_.bytes.fill(0x5a);
  struct Pay {
    eth::EthAsset asset;
    U128 amount;
    eth::EthSpeed speed;
  };
  const Pay pays[] = {
      {eth::EthAsset::Eth, kEth / 4, eth::EthSpeed::Low},
      {eth::EthAsset::Usdc, 750'000, eth::EthSpeed::Medium},
      {eth::EthAsset::Eth, 1, eth::EthSpeed::High},
  };
  // Read once and then counted up locally, so it must rise by one for each accepted payment; the
  // final check compares it with the nonce the node reports.
  std::uint64_t nonce = before->next_nonce({});
  U128 spent_fees = 0, sent_eth = 0;
  std::uint64_t sent_usdc = 0;
  for (const Pay& p : pays) {
    const eth::EthFees fees = eth::fees_for_speed(*fee_data, p.speed);
    const eth::EthTransfer t =
        eth::build_transfer({p.asset, p.amount, friend_}, nonce, fees).value();
    const auto signed_tx = keys::eth_account_for_wallet(keys, t);
    ASSERT_TRUE(signed_tx);
    const auto sent = eth::rpc::send_raw_transaction(*set, *signed_tx);
    ASSERT_TRUE(sent) << sent.error().message() << " " << node_->logs();
    // Asked for at once, without polling, which relies on the node mining a transaction as soon as
    // it arrives.
    const auto receipt = eth::rpc::get_receipt(*set, signed_tx->hash);
    ASSERT_TRUE(receipt && *receipt) << "not mined";
    EXPECT_TRUE((*receipt)->success);
    EXPECT_LE((*receipt)->effective_gas_price, fees.max_fee_per_gas);
    EXPECT_EQ(eth::rpc::get_transaction_by_hash(*set, signed_tx->hash).value(), true);
    // The sender is charged for gas used at the effective price, not for the gas limit at the
    // maximum fee. Summing the real charge lets the final ETH balance be checked to the wei.
    spent_fees += (*receipt)->effective_gas_price * (*receipt)->gas_used;
    if (p.asset == eth::EthAsset::Eth) {
      sent_eth += p.amount;
    } else {
      sent_usdc += static_cast<std::uint64_t>(p.amount);
      // 21,000 gas is the base cost of a plain ETH transfer, so a token contract call must use
      // more.
      EXPECT_GT((*receipt)->gas_used, 21'000u);
    }
    ++nonce;
    // The same payment again is refused by the node (known or nonce too
    // low), and the refusal comes back as the node's code.
    const auto again = eth::rpc::send_raw_transaction(*set, *signed_tx);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, eth::EthServerError::Kind::Refused);
  }
  const auto after = eth::rpc::account_state(*set, me);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->finalized_nonce, nonce);
  // 2,000,000 - 750,000 leaves 1,250,000 units; fees are paid in ETH, so they show only in the
  // next check.
  EXPECT_EQ(after->finalized_usdc.value(), 2'000'000u - sent_usdc);
  EXPECT_TRUE(after->finalized_eth == before->finalized_eth - sent_eth - spent_fees);
  // The three payments are mined one after another in blocks of their own, and the refused repeats
  // add none. The last three blocks therefore hold them all, with the USDC payment in the middle
  // one, and leave out the mint from the suite setup.
  const auto usdc_logs = eth::rpc::usdc_transfers(
      *set, me, after->finalized_block.number - 2, after->finalized_block.number);
  ASSERT_TRUE(usdc_logs);
  ASSERT_EQ(usdc_logs->logs.size(), 1u);
  EXPECT_EQ(usdc_logs->logs[0].amount, 750'000u);
  EXPECT_EQ(usdc_logs->logs[0].to, friend_);
}

}  // namespace
}  // namespace solvenby
