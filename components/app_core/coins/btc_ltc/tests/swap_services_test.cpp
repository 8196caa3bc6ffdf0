// The swap services of the twin coin wallets: reading a swap amount, the
// fee rate a swap's own claim or refund pays and what the sync step's
// re-announce leaves to the swap machinery (over a light-mode core whose
// Bitcoin wallet is funded by fake blocks and whose chain client is
// scripted), and the coin paid to a swap's own-chain lock (over a wallet's
// swap tables).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app_core/coins/btc_ltc/swap_services.h"
#include "app_core/coins/btc_ltc/twin_payments.h"
#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/testing/coin_wallet_probe.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/scripted_approver.h"
#include "app_core/testing/scripted_coin_chain.h"
#include "btc/address/address_checks.h"
#include "btc/contract/htlc.h"
#include "btc/testing/fake_chain.h"
#include "btc/testing/test_signers.h"
#include "common/hashes.h"
#include "contract/message.h"
#include "wallet_core/keys/input_signing.h"
#include "wallet_core/swap/swap_numbers.h"
#include "wallet_core/swap/swap_watch.h"
#include "wallet_core/testing/test_chain.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby::app {
namespace {

using app_core_testing::LightCore;
using app_core_testing::PayChain;
using app_core_testing::PayScript;
using app_core_testing::PinEnv;
using app_core_testing::ScriptedAnswer;
using app_core_testing::ScriptedApprover;
using app_core_testing::SentBook;

// A row with units expects that exact count of the coin's smallest unit; a row without expects one
// and the same refusal, whatever made the text unfit. The refusal is checked in both of its forms,
// the English sentence and the phrase key with its values, so a change to one form alone fails
// here.
TEST(SwapServicesTest, SwapAmountsReadOnlyFromOneUnitTo48Bits) {
  struct Case {
    swaps::Asset asset;
    const char* text;
    std::optional<std::uint64_t> units;  // none: refused
  };
  // With eight decimals to a coin, "1.5" is 1.5 x 100,000,000 = 150,000,000 units, and the blanks
  // around it are ignored. Nine decimals are refused rather than rounded to zero, and "1e3" is
  // refused rather than read as 1,000. The two long amounts differ by a single unit and sit on
  // either side of the upper bound.
  const Case cases[] = {
      {swaps::Asset::btc, "0.00000001", 1},
      {swaps::Asset::btc, "  1.5 ", 150'000'000},
      {swaps::Asset::btc, "2814749.76710655", 281'474'976'710'655},  // 2^48 - 1
      {swaps::Asset::btc, "2814749.76710656", std::nullopt},         // 2^48
      {swaps::Asset::btc, "0", std::nullopt},
      {swaps::Asset::btc, "-1", std::nullopt},
      {swaps::Asset::btc, "one", std::nullopt},
      {swaps::Asset::btc, "0.000000001", std::nullopt},
      {swaps::Asset::ltc, "", std::nullopt},
      {swaps::Asset::slvb, "1e3", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = swaps::parse_swap_amount(c.asset, c.text);
    if (c.units) {
      ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error();
      EXPECT_EQ(*got, *c.units) << c.text;
    } else {
      ASSERT_FALSE(got.has_value()) << c.text;
      EXPECT_EQ(got.error().english(), "Enter the " + std::string(swaps::short_name(c.asset)) +
                                           " amount as a number above zero.")
          << c.text;
      // The coin's short name travels as a value beside the key, not baked into it, so one phrase
      // serves the three assets tried here.
      const PhraseValue unit = PhraseValue::of_text(std::string(swaps::short_name(c.asset)));
      EXPECT_EQ(got.error().phrase(), Phrase("refusals.offerAmount", {unit})) << c.text;
    }
  }
}

// A usable estimate wins outright, even when the other two figures are larger: 1,000 is expected
// beside 9,000 and 20,000. Without one, the start is the last good estimate, raised to at least
// 250, or 2,500 if there is none; a partial rate counts when it is higher than that start. So 200
// gives 250, while a lone partial rate of 1,000 loses to 2,500.
TEST(SwapServicesTest, TheSwapFeeRateFallsBackToTheLastGoodEstimate) {
  struct Case {
    const char* name;
    // The rows fill this by position: usable, last good, partial. The three have like types, so
    // swapping members in the struct would still compile and quietly change what the rows test.
    SwapFeeFacts facts;
    std::uint64_t rate;
  };
  const Case cases[] = {
      {"a usable estimate", {1'000, 9'000, 20'000}, 1'000},
      {"never an estimate, nothing returned", {std::nullopt, std::nullopt, std::nullopt}, 2'500},
      {"an old good estimate below the floor", {std::nullopt, 200, std::nullopt}, 250},
      {"an old good estimate above it", {std::nullopt, 4'000, std::nullopt}, 4'000},
      {"a partial rate above the fallback", {std::nullopt, 4'000, 5'000}, 5'000},
      {"a partial rate below the fallback", {std::nullopt, std::nullopt, 1'000}, 2'500},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(swap_fee_rate(c.facts), c.rate) << c.name;
    // Only the bare default is no known rate: a figure shown before a swap
    // never rests on it.
    const bool knows = c.facts.usable || c.facts.last_good || c.facts.partial;
    EXPECT_EQ(known_swap_fee_rate(c.facts), knows ? std::optional(c.rate) : std::nullopt) << c.name;
  }
}

// An open Bitcoin wallet with four funded coins in a light-mode core.
class SwapCoinWalletTest : public ::testing::Test {
 protected:
  // The client maker and the swap view are set before the wallet is restored, because the restore
  // is what opens the Bitcoin wallet: the check right after it expects it open, and from then on a
  // client may be wanted. Prices and coins come last, as they need the open wallet.
  void SetUp() override {
    ::setenv("SOLVENBY_BTC", "1", 1);
    twins().set_client_maker(TwinCoin::bitcoin,
                             [s = script]() -> Result<std::unique_ptr<CoinChain>, std::string> {
                               return std::unique_ptr<CoinChain>(
                                   std::make_unique<PayChain>(TwinCoin::bitcoin, s));
                             });
    twins().set_swap_view(std::make_shared<SentBook>());
    ASSERT_TRUE(lc.core->session().restore_wallet(kPassword, kWords));
    ASSERT_TRUE(twins().is_open(TwinCoin::bitcoin));
    auto priced = app_core_testing::price_twins(*lc.core, lc.clock.unix_seconds(), 50'000'000'000);
    ASSERT_TRUE(priced) << priced.error();
    // Separate coins of 2,000,000 units, told apart by tag. A payment of 10,000 units fits in one
    // of them, so a second payment does not have to rest on the unconfirmed change of the first.
    for (std::uint8_t tag = 1; tag <= 4; ++tag)
      app_core_testing::fund_coin_wallet(twins(), TwinCoin::bitcoin, 2'000'000, tag);
  }
  // The environment belongs to the whole process, so a value left behind would reach tests that
  // run later in it.
  void TearDown() override { ::unsetenv("SOLVENBY_BTC"); }

  TwinWallets& twins() { return lc.core->coins().twins(); }
  TwinPayments& pay() { return lc.core->coins().payments(); }
  template <class F>
  void in_wallet(F&& f) {
    // An ASSERT inside the lambda leaves just the lambda. If the wallet is missing, f is skipped
    // and the failure is recorded, but the calling test runs on; the same holds for an ASSERT
    // within f.
    app_core_testing::with_coin_wallet(twins(), TwinCoin::bitcoin, [&](CoinWalletState* cw) {
      ASSERT_NE(cw, nullptr);
      f(*cw);
    });
  }

  // Pays 0.0001 BTC to `address` through the prepare and the approved
  // confirm; the sent transaction.
  btc::Transaction send_to(const std::string& address) {
    // The checks here are EXPECTs because ASSERT needs a function that returns void. A refused
    // prepare or confirm is therefore reported, but does not stop the helper.
    auto preview = pay().prepare_btc_send(address, "0.0001", std::nullopt);
    EXPECT_TRUE(preview) << preview.error();
    EXPECT_FALSE(preview->needs_wait) << address;
    ScriptedApprover yes({ScriptedAnswer::approve()});
    auto sent = pay().confirm_btc_send(yes);
    EXPECT_TRUE(sent) << sent.error();
    // The confirm hands the transaction to the scripted client, so the newest broadcast is this
    // payment. That holds only while nothing else is broadcast between the confirm and this line.
    return script->broadcasts.back();
  }

  static constexpr const char* kPassword = "correct horse battery";
  static constexpr const char* kWords =
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
      "about";
  // Members are built in this order and destroyed in reverse: the pins are in place before the
  // core is built and outlast it. The script is built last, but still before SetUp hands it to the
  // client maker.
  PinEnv pins;
  LightCore lc;
  std::shared_ptr<PayScript> script = std::make_shared<PayScript>();
};

// A contract made wholly from one tag: the claim key from the tag, the refund key from the tag
// plus one, the secret from 32 bytes of the tag. Tags must lie at least two apart to share no key;
// 0x30 and 0x40 use 0x30, 0x31 and 0x40, 0x41.
btc::Htlc contract_of(std::uint8_t tag) {
  const btc::test::TestKeySigner claim(tag), refund(static_cast<std::uint8_t>(tag + 1));
  const Secret secret(Bytes(32, tag));
  return *btc::Htlc::make(
      btc::HtlcTerms{btc::HtlcTimelock::after(500), hashes::sha256(secret.view()),
                     claim.public_key(), refund.public_key()},
      btc::BtcNetwork::Regtest);
}

// The swap pass's held set leaves out its unsafe locks and every contract
// transaction it did not find safe; until a pass has chosen, the sync step
// leaves out every contract transaction; and a held set is what is left
// out, never the only ones offered.
TEST_F(SwapCoinWalletTest, ReAnnouncingLeavesOutWhatTheSwapPassHoldsBack) {
  const btc::Htlc ours = contract_of(0x30), theirs = contract_of(0x40);
  in_wallet([&](CoinWalletState& cw) {
    ASSERT_TRUE(cw.watch_contract(ours, 0));
    ASSERT_TRUE(cw.watch_contract(theirs, 0));
  });
  const btc::Transaction plain = send_to(app_core_testing::stranger_address(TwinCoin::bitcoin, 9));
  // The lock is an ordinary payment to the contract's own address, made through the same path as
  // the plain one. What sets them apart later is the watched script, not how they were sent.
  const btc::Transaction lock = send_to(
      *btc::btc_address::from_script(ours.script_pubkey(), btc::btc_network_of(Network::regtest)));
  // From here on, a is the plain payment, b this wallet's own lock and d the claim, whose id is
  // filled in once it is built below.
  const Hash256 a = plain.txid(), b = lock.txid();
  Hash256 d;
  in_wallet([&](CoinWalletState& cw) {
    // The other side's lock pays `theirs`; only its watch sees it. A claim
    // of it pays this wallet.
    btc::Transaction funding = btc::test::foreign_payment(theirs.script_pubkey(), 50'000, 0x51);
    cw.contract_watches.add_unconfirmed(funding, 1'000);
    btc::Transaction claim;
    claim.inputs.push_back(btc::TxIn{});
    claim.inputs[0].prevout = {funding.txid(), 0};
    // The signature and the secret are filler bytes. A transaction id leaves witness data out, so
    // d does not depend on them.
    claim.inputs[0].witness = {Bytes(72, 0x30), Bytes(32, 0x40), Bytes{1}, ours.witness_script()};
    auto own = cw.wallet.reveal_address();
    ASSERT_TRUE(own);
    // The output pays a freshly revealed address of this wallet, which makes the claim a wallet
    // transaction although its input is foreign. Of the 50,000 units locked, 49,000 arrive and
    // 1,000 are the fee.
    claim.outputs = {{49'000, cw.wallet.parse_recipient(*own)->script}};
    ASSERT_TRUE(cw.wallet.apply_and_persist(claim, 1'000));
    d = claim.txid();
    EXPECT_FALSE(cw.touches_watched_contract(plain));
    // The set holds the wallet's transactions that touch a watched contract, by paying one (b) or
    // by spending from one (d). The other side's funding is known to the watch but is not among
    // them.
    EXPECT_EQ(cw.contract_txids(), (std::set<Hash256>{b, d}));
  });

  struct Case {
    const char* name;
    SwapLockSets sets;
    std::set<Hash256> held;
  };
  // Slot 0 of each set is Bitcoin here and slot 1 the other coin. The held set comes out as the
  // contract transactions, less the safe ones, plus the unsafe ones. With a marked unsafe, {b, d}
  // becomes {a, b, d} though a touches no contract; with b marked safe, {d} is left. Marks in slot
  // 1 change nothing for Bitcoin.
  SwapLockSets b_safe, a_unsafe, other_coin, all_safe;
  b_safe.safe[0] = {b};
  a_unsafe.unsafe[0] = {a};
  other_coin.safe[1] = {b, d};
  other_coin.unsafe[1] = {a};
  all_safe.safe[0] = {b, d};
  const Case cases[] = {
      {"no lock the pass judged", {}, {b, d}},
      {"the own lock safe", b_safe, {d}},
      {"a lock no longer safe, whatever it pays", a_unsafe, {a, b, d}},
      {"the other coin's sets", other_coin, {b, d}},
      {"everything safe", all_safe, {}},
  };
  in_wallet([&](CoinWalletState& cw) {
    for (const Case& c : cases)
      EXPECT_EQ(cw.rebroadcast_set(c.sets, TwinCoin::bitcoin), c.held) << c.name;
  });

  // The sync step offers again the unconfirmed own ones that are not held
  // (the claim's input is not the wallet's own, so it is never offered).
  struct Offer {
    const char* name;
    // None and an empty set mean opposite things. None says no choice has been made, so contract
    // transactions stay back; an empty set is a choice that holds nothing, so the lock goes out
    // too.
    std::optional<std::set<Hash256>> held;
    std::set<Hash256> offered;
  };
  const Offer offers[] = {
      {"no pass has chosen", std::nullopt, {a}},
      {"nothing held", std::set<Hash256>{}, {a, b}},
      {"the own lock held", std::set<Hash256>{b}, {a}},
      {"only the plain payment held", std::set<Hash256>{a}, {b}},
  };
  script->updates = true;
  for (const Offer& o : offers) {
    in_wallet([&](CoinWalletState& cw) {
      cw.rebroadcast_ids = o.held;
      // Forgets when the last re-announce took place, so that the sync of this round is due for
      // one and is not put off by the round before.
      cw.last_rebroadcast_at.reset();
    });
    // Without clearing, ids from earlier rounds would stay in the list: the last round expects b
    // alone and would still find a.
    script->offered_again.clear();
    twins().sync(TwinCoin::bitcoin);
    std::set<Hash256> offered;
    for (const auto& tx : script->offered_again) offered.insert(tx.txid());
    EXPECT_EQ(offered, o.offered) << o.name;
  }
}

// A swap's fee rate over the coin wallet's cached estimate: what the
// client answers when it is asked, and what the cache already holds.
TEST_F(SwapCoinWalletTest, TheSwapFeeRateComesFromTheCachedEstimate) {
  using Estimate = FeeEstimateCache::Estimate;
  using Answer = MessageOr<std::pair<std::uint64_t, std::uint32_t>>;
  // Read once and shared by the cached estimates and the direct calls below, so the ages in the
  // table are exact against the scripted clock.
  const std::uint64_t now = lc.clock.unix_seconds();
  const auto ago = [&](std::uint64_t secs) { return now - secs; };
  const Answer down = fail(std::string("no peer answered"));
  struct Case {
    const char* name;
    FeeEstimateCache cache;
    Answer answer;
    std::uint64_t rate;
    // How often the client must be asked. A row that gets the right rate at the cost of a needless
    // call still fails.
    int asked;
  };
  // The ages pick the path. At five minutes the fresh estimate is reused without a call. At one
  // hour the client is asked, and if that fails the last good 3,000 serves unchanged. At seven
  // hours it is just a fallback, lifted to the floor of 250 when lower, so 200 becomes 250 and
  // 4,000 stays.
  FeeEstimateCache fresh, old_low, old_high, recent;
  fresh.fresh_estimate = fresh.last_good_estimate = Estimate{1'200, ago(300)};
  old_low.last_good_estimate = Estimate{200, ago(7 * 3'600)};
  old_high.last_good_estimate = Estimate{4'000, ago(7 * 3'600)};
  recent.last_good_estimate = Estimate{3'000, ago(3'600)};
  // Each pair is a rate and the number of blocks it rests on. A rate on no block is merely
  // partial: 4,000 beats the default of 2,500, 1,000 does not, and 300 loses to an old good 4,000.
  // The same 1,000 resting on three blocks is taken as it is.
  const std::pair<std::uint64_t, std::uint32_t> on_blocks{1'000, 3}, on_no_block{4'000, 0},
      low_on_no_block{1'000, 0}, small_on_no_block{300, 0};
  const Case cases[] = {
      {"never an estimate, a failed call", {}, down, 2'500, 1},
      {"a fresh estimate", {}, on_blocks, 1'000, 1},
      {"a rate on no block above the fallback", {}, on_no_block, 4'000, 1},
      {"a rate on no block below the fallback", {}, low_on_no_block, 2'500, 1},
      {"a good estimate seven hours old below the floor", old_low, down, 250, 1},
      {"a good estimate seven hours old above a rate on no block", old_high, small_on_no_block,
       4'000, 1},
      {"a guess from an hour ago", recent, down, 3'000, 1},
      {"a fresh estimate reused", fresh, down, 1'200, 0},
  };
  for (const Case& c : cases) {
    // The whole cache is replaced, since the call in the round before may have stored its own
    // answer there.
    in_wallet([&](CoinWalletState& cw) { cw.fee_cache = c.cache; });
    script->estimate = c.answer;
    script->estimates = 0;
    // Called outside in_wallet, because this is the path that may ask the client. It leaves its
    // result in the cache, which the second check of the round then reads.
    auto rate = pay().swap_fee_rate(TwinCoin::bitcoin);
    ASSERT_TRUE(rate) << c.name << ": " << rate.error();
    EXPECT_EQ(*rate, c.rate) << c.name;
    EXPECT_EQ(script->estimates, c.asked) << c.name;
    // Under the slot, without asking, the cache now gives the same rate.
    in_wallet([&](CoinWalletState& cw) { EXPECT_EQ(cw.swap_fee_rate(now), c.rate) << c.name; });
  }
  // Under the slot the client is never asked, even when an estimate is due:
  // the last good one serves as its guess.
  script->estimates = 0;
  in_wallet([&](CoinWalletState& cw) {
    cw.fee_cache = recent;
    EXPECT_EQ(cw.swap_fee_rate(now), 3'000u);
    // An empty cache is no reason to ask either: the default comes back and the count below stays
    // at zero.
    cw.fee_cache = {};
    EXPECT_EQ(cw.swap_fee_rate(now), 2'500u);
  });
  EXPECT_EQ(script->estimates, 0);
}

// The coin paid to a swap's own-chain lock, in a wallet whose swap tables
// are filled the way the block sync fills them; its tip is at 20.
class OwnLockCoinTest : public ::testing::Test {
 protected:
  // With the tip at 20, a coin in block 20 has one confirmation and one in block 19 has two, which
  // is where the expected 21 - height comes from.
  void SetUp() override { test::set_tip(test::raw_db(w), 20); }

  // A lock of its own for each case, by the secret its claim reveals.
  HashLockCondition lock_of(std::uint8_t tag) {
    const std::array<std::uint8_t, 32> secret = secret_of(tag);
    auto lock = swaps::contract_lock(hashes::sha256(ByteView(secret.data(), 32)),
                                     *wallet::swap_public_key(w, 1), *wallet::swap_public_key(w, 2),
                                     kWait);
    EXPECT_TRUE(lock);
    // The watch is set before any coin is recorded. The recorder is handed a transaction and its
    // block but no lock, so the watched ids are what ties an output to this lock.
    EXPECT_TRUE(wallet::watch_swap_lock(w, lock->lock_id(), 25));
    return *lock;
  }
  static std::array<std::uint8_t, 32> secret_of(std::uint8_t tag) {
    std::array<std::uint8_t, 32> s;
    s.fill(static_cast<std::uint8_t>(0x80 + tag));
    return s;
  }

  // One coin paid to the lock, as the block sync records it.
  struct Coin {
    std::uint64_t amount = kAgreed;
    std::uint64_t height = 10;
    bool coinbase = false;
    bool stake = false;
    enum Spend { none, claim, refund } spend = none;
    // Above the final height of 12 that most rows use, so a spend left at this default is not yet
    // settled there.
    std::uint64_t spent_at = 18;
  };
  void record(const HashLockCondition& lock, std::uint8_t tag, std::uint8_t n, const Coin& c) {
    Transaction pay;
    if (!c.coinbase) pay.inputs.push_back(TxInput{OutPoint{test::filled(tag), n}, Witness{}});
    TxOutput out = test::payment(c.amount, lock.lock_id());
    if (c.stake) out.kind = OutputKind::Stake{};
    pay.outputs.push_back(out);
    // Keeps the transaction ids apart. A coinbase has no input to make it unique, so two alike in
    // amount would otherwise share one id; tag 10 with coin 0 gives 1,000.
    pay.lock_time = static_cast<std::uint32_t>(tag * 100 + n);
    ASSERT_TRUE(wallet::record_swap_coins(w, pay, pay.txid(), c.height));
    if (c.spend == Coin::none) return;
    Transaction spend;
    spend.version = 3;  // the version that carries program witnesses
    // A claim witness carries the secret, which the test later expects back; a refund witness has
    // none to give.
    Witness witness = c.spend == Coin::claim ? lock.claim_witness(secret_of(tag), {})
                                             : lock.refund_witness({});
    spend.inputs.push_back(TxInput{OutPoint{pay.txid(), 0}, std::move(witness)});
    spend.outputs.push_back(test::payment(c.amount - 10, test::filled(0x70)));
    // The spend goes through the same call as the payment, and must come second: it refers to an
    // output that has to be on record first.
    ASSERT_TRUE(wallet::record_swap_coins(w, spend, spend.txid(), c.spent_at));
  }

  static constexpr std::uint64_t kAgreed = 5'000;
  static constexpr std::uint32_t kWait = 30;
  // Declared before the wallet, so the directory exists when the wallet is restored into it and is
  // removed only after the wallet is gone.
  test::WalletDir dir;
  Wallet w = test::restored_wallet(dir.path());
};

TEST_F(OwnLockCoinTest, TheAgreedCoinWithItsRefundSpendAndFinalMark) {
  using Found = swaps::OwnLockCoin::Found;
  using swaps::LockSpend;
  // The refund height expected when there is no coin to count from: with no block to start the
  // wait, no height is ever reached.
  constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* name;
    std::vector<Coin> coins;
    std::uint64_t final_height;
    bool regtest;
    bool sent_by_me;
    // What comes back.
    Found found;
    std::uint64_t height;  // as_agreed
    // The coin's block plus the wait of 30: a coin in block 10 can be refunded from 40. When no
    // coin is as agreed, the first recorded one counts, so block 7 gives 37.
    std::uint64_t refund_from;
    LockSpend spent;
    bool settled;
    // The spend's block, settled the same way as the coin's.
    bool spend_settled = false;
  };
  // Off regtest a coin is settled when its block is at or below the final height: 12 passes, 13
  // does not, and a final height of 0 settles nothing. On regtest two confirmations do, so block
  // 19 passes and block 20 does not. A spend is judged by the same rule on its own block, so a
  // settled coin may have an unsettled spend. A coin not as agreed is not settled, even in block
  // 7.
  const Case cases[] = {
      {"no coin, sent by this wallet", {}, 12, false, true, Found::no_coin, 0, kNever,
       LockSpend::unspent, false},
      {"no coin, not sent", {}, 12, false, false, Found::no_coin, 0, kNever, LockSpend::unspent,
       false},
      {"below the final height", {{.height = 10}}, 12, false, true, Found::as_agreed, 10, 40,
       LockSpend::unspent, true},
      {"at the final height", {{.height = 12}}, 12, false, false, Found::as_agreed, 12, 42,
       LockSpend::unspent, true},
      {"above the final height", {{.height = 13}}, 12, false, false, Found::as_agreed, 13, 43,
       LockSpend::unspent, false},
      {"no final height known", {{.height = 10}}, 0, false, false, Found::as_agreed, 10, 40,
       LockSpend::unspent, false},
      {"regtest: two confirmations settle it", {{.height = 19}}, 0, true, false, Found::as_agreed,
       19, 49, LockSpend::unspent, true},
      {"regtest: one does not", {{.height = 20}}, 0, true, false, Found::as_agreed, 20, 50,
       LockSpend::unspent, false},
      {"two confirmations off regtest", {{.height = 19}}, 0, false, false, Found::as_agreed, 19, 49,
       LockSpend::unspent, false},
      {"a coinbase, a stake and a wrong amount come first",
       {{.height = 8, .coinbase = true},
        {.height = 9, .stake = true},
        {.amount = kAgreed - 1, .height = 9},
        {.height = 11, .spend = Coin::refund}},
       12, false, false, Found::as_agreed, 11, 41, LockSpend::refunded, true},
      {"none as agreed: the first coin's spend and refund",
       {{.amount = 4'000, .height = 7, .spend = Coin::claim}, {.amount = 6'000, .height = 9}}, 12,
       false, true, Found::not_as_agreed, 0, 37, LockSpend::claimed, false},
      {"claimed", {{.height = 10, .spend = Coin::claim}}, 12, false, false, Found::as_agreed, 10,
       40, LockSpend::claimed, true},
      {"claimed at the final height", {{.height = 10, .spend = Coin::claim, .spent_at = 12}},
       12, false, false, Found::as_agreed, 10, 40, LockSpend::claimed, true, true},
      {"refunded above the final height", {{.height = 10, .spend = Coin::refund, .spent_at = 13}},
       12, false, false, Found::as_agreed, 10, 40, LockSpend::refunded, true, false},
      {"regtest: a claim two blocks deep is settled",
       {{.height = 10, .spend = Coin::claim, .spent_at = 19}}, 0, true, false, Found::as_agreed, 10,
       40, LockSpend::claimed, true, true},
      {"regtest: one block deep it is not", {{.height = 10, .spend = Coin::claim, .spent_at = 20}},
       0, true, false, Found::as_agreed, 10, 40, LockSpend::claimed, true, false},
  };
  std::uint8_t tag = 0;
  for (const Case& c : cases) {
    // The rows share one wallet, so a new tag gives each its own secret and lock, and coins of
    // earlier rows cannot be found again.
    ++tag;
    const HashLockCondition lock = lock_of(tag);
    for (std::size_t i = 0; i < c.coins.size(); ++i)
      record(lock, tag, static_cast<std::uint8_t>(i), c.coins[i]);
    // The agreed amount is passed in rather than read from the lock, which says nothing of
    // amounts. That is how a coin of 4,999 can pay the right lock and still be passed over.
    auto got = swaps::own_lock_coin(w, lock, kAgreed, c.final_height, c.regtest, c.sent_by_me);
    ASSERT_TRUE(got) << c.name << ": " << got.error();
    EXPECT_EQ(got->found, c.found) << c.name;
    EXPECT_EQ(got->refund_from, c.refund_from) << c.name;
    EXPECT_EQ(got->spent, c.spent) << c.name;
    EXPECT_EQ(got->settled, c.settled) << c.name;
    EXPECT_EQ(got->spend_settled, c.spend_settled) << c.name;
    // The flag passed in comes back only while there is no coin. Once one is on record it reads
    // false, even in the rows that passed true.
    EXPECT_EQ(got->sent_by_me, c.found == Found::no_coin && c.sent_by_me) << c.name;
    if (c.found == Found::as_agreed) {
      EXPECT_EQ(got->height, c.height) << c.name;
      EXPECT_EQ(got->confirmations, 21 - c.height) << c.name;
      EXPECT_EQ(got->outpoint.index, 0u) << c.name;
    }
    // The secret comes only with the agreed coin's claim.
    const bool claimed = c.found == Found::as_agreed && c.spent == LockSpend::claimed;
    // An ASSERT, since the comparison below reads the secret. The row with a claimed coin of 4,000
    // expects none: its spend is reported as a claim, but the coin was not the agreed one.
    ASSERT_EQ(got->secret.has_value(), claimed) << c.name;
    if (claimed) {
      const auto s = secret_of(tag);
      EXPECT_TRUE(got->secret->equals(ByteView(s.data(), s.size()))) << c.name;
    }
  }
}

}  // namespace
}  // namespace solvenby::app
