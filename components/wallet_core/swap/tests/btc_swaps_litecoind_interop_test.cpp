// The coin side of a swap against Debian's litecoind on regtest: the
// Litecoin wallet funds a contract with its 80-byte note, the watch finds
// the funding with its confirmations, the refund is final only from the
// lock height, a claim with the secret is replaced by one at a higher rate,
// and a wallet restored into fresh stores finds its contract again. The
// chain is taken past height 1,351, where the node enforces
// CHECKLOCKTIMEVERIFY, after the peg-in at 431 that lets it mine on.
#include <gtest/gtest.h>

#include "btc/testing/litecoind.h"
#include "btc/testing/test_signers.h"
#include "common/hashes.h"
#include "common/hex.h"
#include "common/testing/outside_program.h"
#include "wallet_core/spend/safety_operations.h"
#include "wallet_core/swap/btc_swaps.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

using btc::test::Json;

constexpr std::uint64_t kLtcPrice = 100'000'000;  // $100 a coin
constexpr std::uint64_t kRate = 1'000;
constexpr std::uint64_t kLocked = 10'000'000;  // 0.1 LTC

// Runs a real node beside the wallet. Nothing reaches the wallet by itself: a test mines, then
// calls sync, and sync only carries transactions whose ids are in known_.
class SwapLitecoind : public ::testing::Test {
 protected:
  void SetUp() override {
    auto program = daemon_harness::find_program("litecoind");
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(program.has_value(),
                                     "litecoind is not installed (Debian package litecoind)");
    // The low relay fees let the node take transactions at kRate, replacement is needed for the
    // rebuilt claim, and the transaction index lets update_for fetch confirmed transactions by id
    // alone.
    ASSERT_TRUE(node_.start(*program, {"-minrelaytxfee=0.00001", "-incrementalrelayfee=0.00001",
                                       "-mempoolreplacement=1", "-txindex=1"}))
        << node_.start_error;
    miner_ = node_.call("getnewaddress", Json::array())->get<std::string>();
    mine(431);
    const std::string mweb =
        node_.call("getnewaddress", Json::array({"", "mweb"}))->get<std::string>();
    // The peg-in has to be waiting before more blocks are mined. The loop below then goes from 431
    // in steps of at most 200: 631, 831, 1,031, 1,231, and a last step of 129 to 1,360.
    ASSERT_TRUE(node_.call("sendtoaddress", Json::array({mweb, 2.0}))) << node_.last_error;
    while (node_.height() < 1'360) mine(std::min<std::uint32_t>(200, 1'360 - node_.height()));

    open(dir_, w_, coin_);
    for (int i = 0; i < 2; ++i) {
      auto id = node_.call("sendtoaddress", Json::array({*coin_->reveal_address(), 1.0}));
      ASSERT_TRUE(id) << node_.last_error;
      // The node prints ids in display order, so they are parsed back into the wallet's form.
      // Without an entry here the sync would never report the payment.
      known_.push_back(*btc::parse_display_hex(id->get<std::string>()));
    }
    // These blocks confirm both payments and bring the chain to 1,366, the height from which the
    // tests count their timeouts.
    mine(6);
    sync(*coin_);
  }

  // A wallet of the test words in `dir` with its Litecoin wallet in memory.
  void open(test::WalletDir& dir, std::optional<Wallet>& w, std::optional<btc::BtcWallet>& coin) {
    WalletOptions o{&clock_, &clock_};
    // Every wallet opened here comes from the same words and so derives the same keys; a second
    // call with another directory stands for a restore on a new machine. The pin store is shared
    // between them.
    auto opened = Wallet::restore(dir.path() / "regtest", Network::regtest, test::test_genesis(),
                                  test::test_words(), test::kPassword, test::kFastKdf, pins_, o);
    ASSERT_TRUE(opened) << opened.error().message();
    w.emplace(std::move(*opened));
    auto s = w->safety().state();
    ASSERT_TRUE(s);
    // The safety state takes the manual clock's time, and a Litecoin price is noted, before a test
    // prepares any payment.
    s->chain_time = clock_.unix_seconds();
    ASSERT_TRUE(w->safety().save(*s));
    ASSERT_TRUE(wallet::note_price(*w, "LTC", kLtcPrice));
    auto keys = wallet::ltc_account_key(*w);
    ASSERT_TRUE(keys) << keys.error().message();
    coin.emplace(std::move(*btc::BtcWallet::open_in_memory(*keys)));
  }

  void mine(std::uint32_t n) {
    // Block rewards go to the node's own address, so mining never changes the balance of the
    // wallet under test.
    ASSERT_TRUE(node_.call("generatetoaddress", Json::array({n, miner_}))) << node_.last_error;
  }

  // The blocks above the coin wallet's tip with the confirmed ones of the
  // test's transactions in them. (Blocks past the peg-in carry extension
  // data, so the transactions are fetched one by one.)
  std::optional<btc::ChainUpdate> update_for(const btc::BtcWallet& coin) {
    btc::ChainUpdate u;
    const std::uint32_t base = coin.tip_height();
    // The wallet's own tip is included as the point where the new blocks join the chain it already
    // has.
    u.checkpoints[base] = coin.checkpoint_at(base).second;
    for (std::uint32_t h = base + 1; h <= node_.height(); ++h) u.checkpoints[h] = node_.hash_at(h);
    for (const Hash256& txid : known_) {
      auto r = node_.call("getrawtransaction", Json::array({btc::display_hex(txid), true}));
      if (!r) return std::nullopt;
      // A transaction without a block hash is still in the mempool. It is left out of this update
      // and picked up by a later sync once mined.
      if (!r->contains("blockhash")) continue;
      // The transaction's answer names its block only by hash, so the height is read from the
      // header.
      auto header = node_.call("getblockheader", Json::array({(*r)["blockhash"]}));
      if (!header) return std::nullopt;
      const auto height = (*header)["height"].get<std::uint32_t>();
      // Anything at or below the wallet's tip was in reach of an earlier sync. With the tip at
      // 1,366, a funding mined at 1,367 is included and the first two payments are not.
      if (height <= base) continue;
      auto tx = btc::Transaction::decode(*hex::decode((*r)["hex"].get<std::string>()));
      if (!tx) return std::nullopt;
      u.txs.push_back(*tx);
      // The anchor ties the id to a block and its time; that is what makes the transaction
      // confirmed for the wallet.
      u.anchors.insert(
          btc::Anchor{height, node_.hash_at(height), (*r)["blocktime"].get<std::uint64_t>(), txid});
    }
    return u;
  }

  // The node's news into the coin wallet and, when given, the watch.
  void sync(btc::BtcWallet& coin, const btc::Htlc* contract = nullptr) {
    // The update is built once, from the coin wallet's tip, and given to both. Building it again
    // after the wallet had moved on would leave the watch without these blocks.
    auto u = update_for(coin);
    ASSERT_TRUE(u) << node_.last_error;
    if (contract != nullptr) {
      // The contract must already have been passed to watch(), as the result of find is used
      // unchecked.
      auto r = watch_.apply_update(watch_.find(*contract)->descriptor_id(), *u);
      ASSERT_TRUE(r) << r.error().message();
    }
    auto r = coin.apply_update(*u);
    ASSERT_TRUE(r) << r.error().text();
  }

  void watch(const btc::Htlc& contract) {
    // The watch starts with the coin wallet's checkpoints, so later updates, which begin at that
    // wallet's tip, join on to it.
    ASSERT_TRUE(watch_.watch(contract,
                             btc::checkpoints_through(coin_->local_chain(), coin_->tip_height())));
  }

  void broadcast(PreparedCoinPayment& p) {
    // The refusal is compared first because it gives the node's reason when a test fails; an empty
    // string means the node would accept the transaction.
    EXPECT_EQ(node_.mempool_refusal(p.tx), "");
    ASSERT_TRUE(node_.send(p.tx)) << node_.last_error;
    known_.push_back(p.tx.txid());
    EXPECT_EQ(wallet::record_btc_ltc_sent(*w_, p, *coin_).warning, std::nullopt);
  }

  bool confirmed(btc::BtcWallet& coin, const Hash256& txid) {
    // An unknown transaction and an unconfirmed one both give false.
    for (const btc::BtcTxSummary& t : coin.transactions())
      if (t.txid == txid) return t.status.confirmed;
    return false;
  }

  std::vector<const btc::BtcWallet*> wallets() { return {&*coin_}; }

  btc::test::Litecoind node_;
  std::string miner_;
  ManualClock clock_{1'800'000'000};
  test::WalletDir dir_, pin_dir_;
  std::shared_ptr<PinFileStore> pins_ = std::make_shared<PinFileStore>(pin_dir_.path());
  std::optional<Wallet> w_;
  std::optional<btc::BtcWallet> coin_;
  btc::ContractWatchSet watch_{btc::btc_network_of(Network::regtest),
                               btc::genesis_hash_of(btc::BtcCoin::Litecoin, Network::regtest)};
  btc::test::TestKeySigner other_{0x31};
  std::uint64_t now_ = 1'800'000'000;
  std::vector<Hash256> known_;  // what the syncs look for
};

TEST_F(SwapLitecoind, FundedContractRefundsAtItsLockHeightAndIsFoundAfterARestore) {
  const std::uint32_t n = *wallet::reserve_swap_keys(*w_, {});
  SwapDeal deal;
  deal.hash = wallet::swap_secret_hash(*w_, n);
  deal.amount = 5'000'000;
  // From height 1,366 this wallet's refund opens at 1,370, and the other side's timeout is 1,368.
  deal.our_timeout = node_.height() + 4;
  deal.their_timeout = node_.height() + 2;
  deal.their_key = other_.public_key();
  // The last argument picks the side: true is the lock this wallet funds and can refund, false the
  // one it claims.
  const auto contract = wallet::swap_htlc(*w_, btc::BtcCoin::Litecoin, n, deal, true);
  ASSERT_TRUE(contract) << contract.error().message();
  watch(*contract);

  auto p = wallet::fund_btc_swap(*w_, *coin_, wallets(), n, deal, kLocked, kRate);
  ASSERT_TRUE(p) << p.error().message();
  // The number is already locked once the funding is prepared, before anything is broadcast.
  EXPECT_TRUE(w_->safety().state()->is_swap_locked(n));
  broadcast(*p);
  // Funded once: the same number again is refused.
  const auto again = wallet::fund_btc_swap(*w_, *coin_, wallets(), n, deal, kLocked, kRate);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(),
            "that swap number was used before; start the swap again for a new one");

  mine(1);
  sync(*coin_, &*contract);
  // One block was mined on top of the broadcast, so the funding sits at the tip and has exactly
  // the one confirmation asked for.
  const auto found = wallet::find_swap_funding(*coin_, watch_, *contract, kLocked, 1);
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_TRUE(found->confirmed);
  EXPECT_EQ(found->height, node_.height());
  EXPECT_EQ(found->outpoint.txid, p->tx.txid());
  const struct {
    const char* name;
    std::uint64_t agreed;
    std::uint32_t confirmations;
  } missing[] = {
      {"more confirmations than the tip gives", kLocked, 2},
      {"another amount", kLocked + 1, 0},
  };
  // Each row changes one condition of the search that succeeded above, and both fail with the same
  // text.
  for (const auto& c : missing) {
    const auto got =
        wallet::find_swap_funding(*coin_, watch_, *contract, c.agreed, c.confirmations);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message(),
              "the Litecoin lock isn't on the chain as agreed; not spending it")
        << c.name;
  }

  // The refund is signed now but final only from the lock height.
  const auto early = wallet::refund_btc_swap(*w_, *coin_, watch_, n, *contract, kLocked, kRate);
  ASSERT_TRUE(early) << early.error().message();
  // The tip is 1,367 here and the lock height 1,370. The wallet signs without waiting; it is the
  // node that refuses.
  EXPECT_EQ(node_.mempool_refusal(*early), "non-final");
  while (node_.height() < deal.our_timeout) mine(1);
  // At tip 1,370 the next block is 1,371, the first that may hold a transaction locked to 1,370,
  // so the node now takes the refund.
  sync(*coin_, &*contract);
  const auto refund = wallet::refund_btc_swap(*w_, *coin_, watch_, n, *contract, kLocked, kRate);
  ASSERT_TRUE(refund) << refund.error().message();
  EXPECT_EQ(node_.mempool_refusal(*refund), "");
  ASSERT_TRUE(node_.send(*refund)) << node_.last_error;
  known_.push_back(refund->txid());
  mine(1);
  sync(*coin_);
  EXPECT_TRUE(confirmed(*coin_, refund->txid()));

  // Restored into fresh stores, the wallet finds the contract by its note.
  test::WalletDir fresh_dir;
  std::optional<Wallet> restored;
  std::optional<btc::BtcWallet> restored_coin;
  open(fresh_dir, restored, restored_coin);
  // The new wallet starts with no history, so this one sync brings it everything in known_: the
  // two payments, the funding and the refund.
  sync(*restored_coin);
  const auto swaps = wallet::recover_btc_swaps(*restored, *restored_coin);
  ASSERT_TRUE(swaps) << swaps.error().message();
  ASSERT_EQ(swaps->size(), 1u);
  const RestoredCoinSwap& r = (*swaps)[0];
  EXPECT_EQ(r.number, n);
  // The terms come back from the note in the funding transaction, as the fresh stores hold nothing
  // about this swap.
  EXPECT_EQ(r.deal, deal);
  EXPECT_EQ(r.txid, p->tx.txid());
  EXPECT_EQ(r.amount, kLocked);
  EXPECT_EQ(p->tx.outputs.at(r.vout).script, contract->script_pubkey());
  EXPECT_EQ(r.contract.script_pubkey(), contract->script_pubkey());
  // Recovery also marks the number as used; otherwise the restored wallet could fund a second
  // contract with the same keys and secret.
  EXPECT_TRUE(restored->safety().state()->is_swap_locked(n));
  EXPECT_FALSE(wallet::check_swap_number_unused(*restored, n));
  // A second scan lists it once again, nothing added.
  EXPECT_EQ(wallet::recover_btc_swaps(*restored, *restored_coin)->size(), 1u);
}

TEST_F(SwapLitecoind, ClaimNeedsAConfirmationAndARebuildReplacesIt) {
  const std::uint32_t n = *wallet::reserve_swap_keys(*w_, {});
  const Bytes secret(32, 0x6b);
  SwapDeal deal;
  // As taker the wallet doesn't own the secret, so the hash is made from a fixed 32-byte value and
  // not from swap number n.
  deal.hash = hashes::sha256(secret);
  deal.amount = kLocked;
  deal.our_timeout = node_.height() + 50;
  deal.their_timeout = node_.height() + 100;
  deal.their_key = other_.public_key();
  deal.taker = true;
  const auto contract = wallet::swap_htlc(*w_, btc::BtcCoin::Litecoin, n, deal, false);
  ASSERT_TRUE(contract) << contract.error().message();
  watch(*contract);

  // The other side's lock, paid here from the wallet so the sync carries it.
  const std::string address = *coin_->script_to_address(contract->script_pubkey());
  // An ordinary payment to the contract's address serves as the other side's funding; it carries
  // no swap note.
  auto lock = wallet::prepare_btc_ltc_send(*w_, *coin_, wallets(), address, kLocked, kRate);
  ASSERT_TRUE(lock) << lock.error().message();
  broadcast(*lock);
  // The watch is told of the payment before it is mined, so the refusal below is about the missing
  // confirmation and not about an unknown coin.
  watch_.add_unconfirmed(lock->tx, ++now_);
  const auto unconfirmed =
      wallet::claim_btc_swap(*w_, *coin_, watch_, n, *contract, kLocked, 0, secret, kRate);
  ASSERT_FALSE(unconfirmed);
  EXPECT_EQ(unconfirmed.error().message(),
            "the Litecoin lock isn't on the chain as agreed; not spending it");

  mine(1);
  sync(*coin_, &*contract);
  const auto wrong =
      wallet::claim_btc_swap(*w_, *coin_, watch_, n, *contract, kLocked, 0, Bytes(31, 0x6b), kRate);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(), "the swap secret must be exactly 32 bytes, not 31");
  const auto claim =
      wallet::claim_btc_swap(*w_, *coin_, watch_, n, *contract, kLocked, 0, secret, kRate);
  ASSERT_TRUE(claim) << claim.error().message();
  EXPECT_EQ(node_.mempool_refusal(*claim), "");
  ASSERT_TRUE(node_.send(*claim)) << node_.last_error;

  // Only a spend paying this wallet alone is rebuilt.
  const auto foreign = wallet::rebuild_btc_swap_spend(*w_, *coin_, watch_, n, *contract, kLocked,
                                                      {{claim->outputs[0].value, Bytes(22, 0x01)}},
                                                      secret, 4 * kRate);
  // The output offered keeps the claim's value but has a script the wallet doesn't own, which
  // alone is enough for the refusal.
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().message(), "that spend doesn't pay this wallet; not replacing it");

  const auto faster = wallet::rebuild_btc_swap_spend(*w_, *coin_, watch_, n, *contract, kLocked,
                                                     claim->outputs, secret, 4 * kRate);
  ASSERT_TRUE(faster) << faster.error().message();
  // The replacement spends the same contract coin to the same script. Four times the rate is paid
  // out of the output, so its value must fall.
  EXPECT_EQ(faster->outputs[0].script, claim->outputs[0].script);
  EXPECT_LT(faster->outputs[0].value, claim->outputs[0].value);
  EXPECT_EQ(node_.mempool_refusal(*faster), "");
  ASSERT_TRUE(node_.send(*faster)) << node_.last_error;
  // Only the replacement is listed for the sync; the first claim conflicts with it and can no
  // longer be mined on this chain.
  known_.push_back(faster->txid());
  EXPECT_FALSE(node_.in_mempool(claim->txid()));
  mine(1);
  sync(*coin_);
  EXPECT_TRUE(confirmed(*coin_, faster->txid()));
}

}  // namespace
}  // namespace solvenby
