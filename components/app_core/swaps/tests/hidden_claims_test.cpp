// The swap tick's check of the coin mempools for a hidden claim of the
// taker's own Litecoin lock: which records are asked about, once a minute,
// the secret kept by the coin wallet that asked, an answer for a coin
// wallet that closed while the sources were asked dropped, and the same
// over Debian's litecoind on regtest as the one source (its RPC).
#include "app_core/swaps/hidden_claims.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_core/coins/btc_ltc/mempool_sources.h"
#include "app_core/core/app_core.h"
#include "app_core/testing/coin_wallet_probe.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/quiet_coin_chain.h"
#include "app_core/testing/swap_book_probe.h"
#include "btc/address/address_checks.h"
#include "btc/primitives/script.h"
#include "btc/testing/fake_chain.h"
#include "btc/testing/litecoind.h"
#include "btc/testing/test_signers.h"
#include "common/hashes.h"
#include "common/hex.h"
#include "common/testing/outside_program.h"
#include "wallet_core/swap/btc_swaps.h"

namespace solvenby::app {
namespace {

using app_core_testing::LightCore;
using app_core_testing::PinEnv;
using app_core_testing::QuietChain;

constexpr const char* kPassword = "correct horse battery";
constexpr std::uint64_t kLocked = 20'000'000;

// A source that answers one outpoint's spend (once the test gives it),
// counting the questions, and runs `during` once, while it is asked.
class ClaimSource final : public btc::MempoolSource {
 public:
  int asked = 0;
  int probed = 0;
  btc::OutPoint outpoint;
  std::optional<btc::Transaction> claim;
  std::function<void()> during;

  std::string name() const override { return "the test's mempool"; }
  Result<void, btc::MempoolSourceError> probe() override {
    ++probed;
    return {};
  }
  Result<std::optional<btc::Transaction>, btc::MempoolSourceError> spending_of(
      const btc::OutPoint& o) override {
    ++asked;
    if (auto once = std::exchange(during, nullptr)) once();
    if (o == outpoint && claim) return std::optional<btc::Transaction>(*claim);
    return std::optional<btc::Transaction>();
  }
};

class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~EnvVar() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class HiddenClaimsTest : public ::testing::Test {
 protected:
  void open_wallet(std::vector<std::shared_ptr<btc::MempoolSource>> sources) {
    twins().set_client_maker(TwinCoin::litecoin, [sources]() -> Result<std::unique_ptr<CoinChain>, std::string> {
      return std::unique_ptr<CoinChain>(std::make_unique<QuietChain>(TwinCoin::litecoin, sources));
    });
    ASSERT_TRUE(core().session().create_wallet(kPassword));
    ASSERT_TRUE(twins().is_open(TwinCoin::litecoin));
  }
  AppCore& core() { return *lc.core; }
  TwinWallets& twins() { return core().coins().twins(); }
  std::uint64_t now() { return lc.clock.unix_seconds(); }

  // The taker's record giving Litecoin, its lock sent.
  swaps::SwapRecord taker_record(std::uint32_t counter) {
    swaps::SwapRecord r;
    r.counter = counter;
    r.maker = false;
    r.give = swaps::Asset::ltc;
    r.coin = swaps::Asset::ltc;
    r.give_amount = kLocked;
    r.get_amount = 5'000;
    r.their_key = hex::encode(claimer.public_key());
    r.hash = hex::encode(hashes::sha256(secret.view()).view());
    r.our_timeout = 400;
    r.their_timeout = 1'440;
    r.our_lock_txid = std::string(64, '7');
    return r;
  }
  btc::Htlc contract_of(const swaps::SwapRecord& r) {
    std::optional<btc::Htlc> out;
    EXPECT_TRUE(core().session().with_open([&](Wallet& w) {
      auto c = wallet::swap_htlc(w, btc::BtcCoin::Litecoin, r.counter, *swap_deal_of(r), true);
      ASSERT_TRUE(c) << c.error().message();
      out = *c;
    }));
    return *out;
  }
  // Watches the record's contract in the open Litecoin wallet and funds it
  // (unconfirmed) with `value`, or with `funding` when given.
  btc::HtlcFunding watch_and_fund(const btc::Htlc& c, std::uint64_t value,
                                  std::optional<btc::Transaction> funding = std::nullopt) {
    if (!funding) funding = btc::test::foreign_payment(c.script_pubkey(), value, 0x51);
    app_core_testing::with_coin_wallet(twins(), TwinCoin::litecoin, [&](CoinWalletState* cw) {
      ASSERT_NE(cw, nullptr);
      ASSERT_TRUE(cw->watch_contract(c, 0));
      cw->contract_watches.add_unconfirmed(*funding, now());
    });
    return *c.match_funding(*funding, value);
  }
  void put_in_book(const swaps::SwapRecord& r) {
    // The records here are made up: the pass leaves them as they are, so
    // only the tick's mempool questions act on them.
    core().swaps().set_legs([](Wallet&, const swaps::SwapRecord&) -> swaps::LegActions* { return nullptr; });
    app_core_testing::with_book(core().swaps(), [&](SwapBookSlot* slot) {
      ASSERT_NE(slot, nullptr);
      slot->book.known.insert(r.counter);  // as a start records it
      slot->book.records.push_back(r);
    });
  }
  const Secret* found_secret() {
    const Hash256 hash = hashes::sha256(secret.view());
    return app_core_testing::with_coin_wallet(twins(), TwinCoin::litecoin,
                                              [&](CoinWalletState* cw) -> const Secret* {
                                                return cw ? cw->mempool_secret(hash) : nullptr;
                                              });
  }
  std::optional<MempoolRound> last_round() {
    return app_core_testing::with_coin_wallet(
        twins(), TwinCoin::litecoin,
        [&](CoinWalletState* cw) { return cw ? cw->last_mempool_round : std::nullopt; });
  }

  EnvVar ltc_on{"SOLVENBY_LTC", "1"};
  PinEnv pins;
  LightCore lc;
  const btc::test::TestKeySigner claimer{0x91};
  const Secret secret{Bytes(32, 0x93)};
};

TEST_F(HiddenClaimsTest, TheTakersLockIsAskedAboutOnceAMinuteAndTheSecretKept) {
  auto source = std::make_shared<ClaimSource>();
  open_wallet({source});
  const swaps::SwapRecord r = taker_record(3);
  const btc::Htlc c = contract_of(r);
  const btc::HtlcFunding f = watch_and_fund(c, kLocked);
  source->outpoint = f.outpoint;
  put_in_book(r);

  core().swaps().swap_tick();
  EXPECT_EQ(source->asked, 1);
  EXPECT_EQ(last_round(), (MempoolRound{1, 1, now()}));
  EXPECT_EQ(found_secret(), nullptr);

  // 59 seconds on: not yet asked again.
  lc.clock.set_unix_seconds(now() + 59);
  core().swaps().swap_tick();
  EXPECT_EQ(source->asked, 1);

  // The maker's claim waits in the mempool: a minute after the last round
  // it is found, and the coin wallet keeps the secret.
  source->claim = *c.claim_tx(f, btc::script::p2wpkh(btc::Hash160{}), 1'000, secret, claimer);
  lc.clock.set_unix_seconds(now() + 1);
  core().swaps().swap_tick();
  EXPECT_EQ(source->asked, 2);
  const Secret* kept = found_secret();
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(kept->equals(secret.view()));

  // With the secret known the lock is not asked about again.
  lc.clock.set_unix_seconds(now() + 600);
  core().swaps().swap_tick();
  EXPECT_EQ(source->asked, 2);
}

TEST_F(HiddenClaimsTest, OnlyAFundedUnspentOwnTakerLockIsAsked) {
  open_wallet({});
  const swaps::SwapRecord base = taker_record(3);
  const btc::Htlc c = contract_of(base);
  const btc::HtlcFunding f = watch_and_fund(c, kLocked);
  struct Row {
    const char* name;
    std::function<void(swaps::SwapRecord&)> change;
    std::size_t asked;
  };
  const Row rows[] = {
      {"the taker's lock", [](swaps::SwapRecord&) {}, 1},
      {"the maker's", [](swaps::SwapRecord& r) { r.maker = true; }, 0},
      {"gives SLVB", [](swaps::SwapRecord& r) { r.give = swaps::Asset::slvb; }, 0},
      {"lock not sent", [](swaps::SwapRecord& r) { r.our_lock_txid.reset(); }, 0},
      {"ended", [](swaps::SwapRecord& r) { r.outcome = swaps::Outcome::refunded; }, 0},
      {"damaged", [](swaps::SwapRecord& r) { r.hash = "not hex"; }, 0},
      {"another contract, not watched", [](swaps::SwapRecord& r) { r.counter = 4; }, 0},
      {"funded with another amount", [](swaps::SwapRecord& r) { r.give_amount = kLocked + 1; }, 0},
  };
  auto job_for = [&](const swaps::SwapRecord& r) {
    HiddenClaimJob job;
    core().session().with_open([&](Wallet& w) {
      twins().with_swap_coin(TwinCoin::litecoin, [&](SwapCoinAccess* cw) {
        gather_hidden_claims(w, *cw, TwinCoin::litecoin, {r}, job);
      });
    });
    return job;
  };
  for (const Row& row : rows) {
    swaps::SwapRecord r = base;
    row.change(r);
    const HiddenClaimJob job = job_for(r);
    ASSERT_EQ(job.watches.size(), row.asked) << row.name;
    ASSERT_EQ(job.hashes.size(), row.asked) << row.name;
    if (row.asked == 1) {
      EXPECT_EQ(job.watches[0].outpoint, f.outpoint) << row.name;
      EXPECT_EQ(job.hashes[0], hashes::sha256(secret.view())) << row.name;
    }
  }
  // A spend the coin wallet already knows: nothing hidden is left to find.
  app_core_testing::with_coin_wallet(twins(), TwinCoin::litecoin, [&](CoinWalletState* cw) {
    cw->contract_watches.add_unconfirmed(
        *c.claim_tx(f, btc::script::p2wpkh(btc::Hash160{}), 1'000, secret, claimer), now());
  });
  EXPECT_TRUE(job_for(base).watches.empty());
}

// The sources are asked with no lock held, so the wallet or its coin
// wallets can close while they answer (a closing that waited on the tick
// would hang here); what they said then reaches no coin wallet.
class ClosedMeanwhile : public HiddenClaimsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ClosedMeanwhile, TheAnswerIsDropped) {
  const bool lock_the_wallet = GetParam();  // else the coin wallets close and Litecoin's opens anew
  auto source = std::make_shared<ClaimSource>();
  open_wallet({source});
  const swaps::SwapRecord r = taker_record(3);
  const btc::Htlc c = contract_of(r);
  const btc::HtlcFunding f = watch_and_fund(c, kLocked);
  source->outpoint = f.outpoint;
  source->claim = *c.claim_tx(f, btc::script::p2wpkh(btc::Hash160{}), 1'000, secret, claimer);
  source->during = [&] {
    if (lock_the_wallet) {
      core().session().lock_wallet();
    } else {
      twins().close();
      twins().open(TwinCoin::litecoin);
    }
  };
  put_in_book(r);
  core().swaps().swap_tick();
  EXPECT_EQ(source->asked, 1);
  EXPECT_EQ(twins().is_open(TwinCoin::litecoin), !lock_the_wallet);
  EXPECT_EQ(found_secret(), nullptr);
  EXPECT_FALSE(last_round());
  EXPECT_TRUE(core().swaps().checked());
}

INSTANTIATE_TEST_SUITE_P(HiddenClaims, ClosedMeanwhile, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "WalletLocked" : "CoinWalletOpenedAnew";
                         });

TEST(HiddenClaimAnswer, KeptOnlyByTheCoinWalletThatAsked) {
  HiddenClaimAnswer answer;
  answer.hashes = {Hash256{}};
  answer.report.found.emplace_back(0, Secret(Bytes(32, 0x93)));
  EXPECT_FALSE(apply_mempool_answer(nullptr, answer, 1));
  EXPECT_TRUE(answer.report.found.empty());
  EXPECT_TRUE(answer.hashes.empty());
}

TEST_F(HiddenClaimsTest, ALockAboutToBeSentHasItsSourcesCountedOnceAMinute) {
  auto source = std::make_shared<ClaimSource>();
  open_wallet({source});
  swaps::SwapRecord r = taker_record(3);
  r.our_lock_txid.reset();
  put_in_book(r);
  core().swaps().swap_tick();
  EXPECT_EQ(source->probed, 1);
  EXPECT_EQ(source->asked, 0);
  lc.clock.set_unix_seconds(now() + 59);
  core().swaps().swap_tick();
  EXPECT_EQ(source->probed, 1);
  lc.clock.set_unix_seconds(now() + 1);
  core().swaps().swap_tick();
  EXPECT_EQ(source->probed, 2);
  // No round ran, so the first lock's round is not held back.
  EXPECT_FALSE(last_round());
}

TEST_F(HiddenClaimsTest, LitecoindsRpcFindsTheClaimWaitingInItsMempool) {
  auto program = daemon_harness::find_program("litecoind");
  SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(program.has_value(),
                                   "litecoind is not installed (Debian package litecoind)");
  btc::test::Litecoind node;
  ASSERT_TRUE(node.start(*program, {"-minrelaytxfee=0.00001"})) << node.start_error;
  const std::string miner = node.call("getnewaddress", btc::test::Json::array())->get<std::string>();
  ASSERT_TRUE(node.call("generatetoaddress", btc::test::Json::array({101, miner})));

  const std::string url = "http://" + std::string(node.kRpcCredentials) + "@127.0.0.1:" +
                          std::to_string(node.rpc_port()) + "/";
  MempoolSourceEnv env;
  env.getenv = [&](const char* name) -> std::optional<std::string> {
    if (std::string(name) == "SOLVENBY_LTC_RPC") return url;
    return std::nullopt;
  };
  env.http = std::make_shared<http::HttpClient>();
  auto sources = node_rpc_clients(TwinCoin::litecoin, Network::regtest, env);
  ASSERT_EQ(sources.size(), 1u);
  open_wallet(sources);

  const swaps::SwapRecord r = taker_record(3);
  const btc::Htlc c = contract_of(r);
  const std::string address = *btc::ltc_address::from_script(c.script_pubkey(), btc::LtcNetwork::Regtest);
  const Hash256 funding_id = *btc::parse_display_hex(
      node.call("sendtoaddress", btc::test::Json::array({address, 0.2}))->get<std::string>());
  const btc::HtlcFunding f = watch_and_fund(c, kLocked, *node.wallet_tx(funding_id));
  put_in_book(r);

  // Nothing spends the lock yet.
  core().swaps().swap_tick();
  EXPECT_EQ(last_round(), (MempoolRound{1, 1, now()}));
  EXPECT_EQ(found_secret(), nullptr);

  const btc::Transaction claim =
      *c.claim_tx(f, *btc::ltc_address::parse(miner, btc::LtcNetwork::Regtest), 1'000, secret, claimer);
  ASSERT_TRUE(node.send(claim)) << node.last_error;
  lc.clock.set_unix_seconds(now() + 60);
  core().swaps().swap_tick();
  const Secret* kept = found_secret();
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(kept->equals(secret.view()));
  EXPECT_EQ(node.height(), 101u);
}

}  // namespace
}  // namespace solvenby::app
