// An open wallet for the Ethereum payment tests: a manual clock, a synced
// safety state with a settled ETH price of $2,000, an account view the
// tests shape, and helpers that prepare and sign payments through the
// wallet. FileWritesFail makes every file write of the process fail while
// it lives (reads still work), so a save can fail after a good load.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>

#include "common/clock.h"
#include "eth/payment.h"
#include "wallet_core/spend/eth_payments.h"
#include "wallet_core/spend/eth_tracking.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby::test {

inline constexpr eth::U128 kEth = 1'000'000'000'000'000'000;
inline constexpr eth::U128 kGwei = 1'000'000'000;
inline constexpr std::uint64_t kEthPrice = 2'000'000'000;  // $2,000

inline eth::EthAddress eth_stranger(std::uint8_t b = 0x5c) {
  eth::EthAddress a;
  a.bytes.fill(b);
  return a;
}

class FileWritesFail {
 public:
  FileWritesFail() {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = old_;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_FSIZE, &none);
  }
  ~FileWritesFail() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, previous_);
  }
  FileWritesFail(const FileWritesFail&) = delete;
  FileWritesFail& operator=(const FileWritesFail&) = delete;

 private:
  rlimit old_{};
  void (*previous_)(int) = SIG_DFL;
};

class EthWalletTest : public ::testing::Test {
 protected:
  void SetUp() override { open(Network::regtest); }

  void open(Network net) {
    w_.reset();
    pins_ = std::make_shared<PinFileStore>(pin_dir_.path());
    WalletOptions o{&clock_, &clock_};
    auto w = Wallet::restore(dir_.path() / network_name(net), net, test_genesis(), test_words(),
                             kPassword, kFastKdf, pins_, o);
    ASSERT_TRUE(w) << w.error().message();
    w_.emplace(std::move(*w));
    edit([&](safety::SafetyState& s) {
      s.chain_time = clock_.unix_seconds();
      s.usd.latest.clear();
    });
    set_eth_price(kEthPrice);
    set_price("USDC", 1'000'000);
    view_.state.finalized_eth = 10 * kEth;
    view_.state.latest_eth = 10 * kEth;
    view_.state.finalized_usdc = 1'000'000'000;  // 1,000 USDC
    view_.state.latest_usdc = 1'000'000'000;
    view_.state.finalized_nonce = 5;
    view_.state.latest_nonce = 5;
    view_.state.latest_nonce_max = 5;
  }

  Wallet& w() { return *w_; }

  safety::SafetyState load() {
    auto s = w().safety().state();
    EXPECT_TRUE(s) << s.error().message();
    return s ? *s : safety::SafetyState{};
  }

  void edit(const std::function<void(safety::SafetyState&)>& change) {
    auto s = w().safety().state();
    ASSERT_TRUE(s) << s.error().message();
    change(*s);
    ASSERT_TRUE(w().safety().save(*s));
  }

  // An ETH price mark `age` seconds old, settled (not young).
  void set_eth_price(std::uint64_t price, std::uint64_t age = 0, bool disputed = false) {
    set_price("ETH", price, age, disputed);
  }
  void set_price(const std::string& asset, std::uint64_t price, std::uint64_t age = 0,
                 bool disputed = false) {
    edit([&](safety::SafetyState& s) {
      std::erase_if(s.usd.latest, [&](const safety::PriceMark& m) { return m.asset == asset; });
      safety::PriceMark m;
      m.asset = asset;
      m.per_coin = price;
      m.time = clock_.unix_seconds() - age;
      m.seen_wall = clock_.unix_seconds() - age;
      m.disputed = disputed;
      m.first_seen = 0;
      s.usd.latest.push_back(m);
    });
  }

  eth::EthAddress own() { return *wallet::eth_account_ready(w()); }

  EthSendRequest request(eth::U128 amount, eth::EthAsset asset = eth::EthAsset::Eth,
                         const eth::EthAddress& to = eth_stranger()) {
    EthSendRequest r;
    r.max_fee_per_gas = 10 * kGwei;
    r.tip = kGwei;
    r.amount = amount;
    r.address = to.to_string();
    r.asset = asset;
    return r;
  }

  Result<PreparedEthPayment, WalletError> prepare(const EthSendRequest& r) {
    return wallet::prepare_eth_send_new(w(), r, view_, {});
  }

  // A payment prepared and signed; fails the test when either step fails.
  eth::EthSignedTransfer sign_new(const EthSendRequest& r) {
    auto p = prepare(r);
    EXPECT_TRUE(p) << p.error().message();
    if (!p) return {};
    auto tx = wallet::sign_eth_payment(w(), *p, view_);
    EXPECT_TRUE(tx) << tx.error().message();
    return tx ? *tx : eth::EthSignedTransfer{};
  }

  WalletDir dir_, pin_dir_;
  ManualClock clock_{1'700'000'000};
  std::shared_ptr<PinFileStore> pins_;
  std::optional<Wallet> w_;
  EthAccountView view_;
};

}  // namespace solvenby::test
