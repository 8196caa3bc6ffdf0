// The coin side of swaps over a real Bitcoin wallet fed by made-up blocks:
// the terms refused in their order before anything is built, the funding
// found only on the wallet's own chain and with its confirmations, and the
// recovery scan reading every 80-byte note of a signed transaction.
#include "wallet_core/swap/btc_swaps.h"

#include <gtest/gtest.h>

#include <functional>

#include "btc/chain_data/tx_builder.h"
#include "btc/primitives/script.h"
#include "btc/testing/fake_chain.h"
#include "btc/testing/test_signers.h"
#include "wallet_core/keys/btc_account_keys.h"
#include "wallet_core/spend/safety_operations.h"
#include "wallet_core/swap/swap_notes.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

constexpr std::uint64_t kNow = 1'700'000'000;
// The rate is per 1,000 weight units, as at_rate further down reckons it: a weight of 600 costs
// 600 at this rate.
constexpr std::uint64_t kRate = 1'000;
constexpr std::uint64_t kLocked = 100'000;
constexpr const char* kNotOnChain =
    "the Bitcoin lock isn't on the chain as agreed; not spending it";

// Gives each test a restored wallet with a noted price, a Bitcoin wallet in memory holding one
// confirmed coin of 2,000,000, and one reserved swap number. Blocks are made up from the coin
// wallet's own tip, so each must be applied before the next is made.
class BtcSwaps : public ::testing::Test {
 protected:
  void SetUp() override {
    pins_ = std::make_shared<PinFileStore>(pin_dir_.path());
    WalletOptions o{&clock_, &clock_};
    auto w = Wallet::restore(dir_.path() / "regtest", Network::regtest, test::test_genesis(),
                             test::test_words(), test::kPassword, test::kFastKdf, pins_, o);
    ASSERT_TRUE(w) << w.error().message();
    w_.emplace(std::move(*w));
    auto s = w_->safety().state();
    ASSERT_TRUE(s);
    s->chain_time = kNow;
    ASSERT_TRUE(w_->safety().save(*s));
    // Prices are in millionths of a dollar, so this is $50,000 a coin.
    ASSERT_TRUE(wallet::note_price(*w_, "BTC", 50'000'000'000));
    coin_.emplace(std::move(*btc::BtcWallet::open_in_memory(*wallet::btc_account_key(*w_))));
    const auto [address, index] = *coin_->reveal_receive_address();
    (void)index;
    ASSERT_TRUE(coin_->apply_update(btc::test::next_block(
        *coin_,
        {btc::test::foreign_payment(coin_->parse_recipient(address)->script, 2'000'000, 1)})));
    // Three empty blocks on top leave the coin with four confirmations.
    ASSERT_TRUE(coin_->apply_update(btc::test::empty_blocks(*coin_, 3)));
    n_ = *wallet::reserve_swap_keys(*w_, {});
  }

  Wallet& w() { return *w_; }
  btc::BtcWallet& coin() { return *coin_; }
  std::vector<const btc::BtcWallet*> wallets() { return {&*coin_}; }
  // A valid deal for swap number n with this wallet as the maker: the hash is the wallet's own for
  // that number, and its timeout of 500 lies after the other side's 400. Tests change single
  // fields to get a deal that must be refused.
  SwapDeal deal_of(std::uint32_t n) {
    SwapDeal d;
    d.hash = wallet::swap_secret_hash(w(), n);
    d.amount = 5'000;
    d.our_timeout = 500;
    d.their_timeout = 400;
    d.their_key = other_.public_key();
    return d;
  }

  test::WalletDir dir_, pin_dir_;
  ManualClock clock_{kNow};
  std::shared_ptr<PinFileStore> pins_;
  std::optional<Wallet> w_;
  std::optional<btc::BtcWallet> coin_;
  btc::test::TestKeySigner other_{0x31};
  std::uint32_t n_ = 0;
};

TEST_F(BtcSwaps, FundingRefusesBadTermsInOrderBeforeBuilding) {
  constexpr std::uint64_t kLimit = 1ull << 48;
  // Rows with two faults fix the order of the checks: the error expected is the one that must be
  // found first. Swapping two checks in the funding code would change the text of such a row.
  const struct {
    const char* name;
    std::function<void(SwapDeal&)> edit;
    std::uint64_t amount;
    const char* error;
  } cases[] = {
      {"a lock of 2^48, before the hash", [](SwapDeal& d) { d.hash.bytes[0] ^= 1; }, kLimit,
       "that swap amount is too large"},
      {"a deal of 2^48", [](SwapDeal& d) { d.amount = kLimit; }, kLocked,
       "that swap amount is too large"},
      {"another hash, before the leg",
       [](SwapDeal& d) {
         // Both the hash and the leg are wrong here, and the hash must be the one reported.
         d.hash.bytes[0] ^= 1;
         d.litecoin_leg = 1;
       },
       kLocked, "that swap's hash is not this wallet's secret for it"},
      {"the other leg is Litecoin", [](SwapDeal& d) { d.litecoin_leg = 1; }, kLocked,
       "a coin lock's other side is the SLVB lock"},
      {"a key that is no point", [](SwapDeal& d) { d.their_key.fill(0x07); }, kLocked,
       "malformed public key"},
      {"a taker's hash is not compared; 2^48 - 1 is a size",
       [](SwapDeal& d) {
         // A taker doesn't hold the secret, so its changed hash passes. 2^48 - 1 passes the size
         // check for both amounts, and the funding fails only because the wallet has no more than
         // 2,000,000 to spend.
         d.taker = true;
         d.hash.bytes[0] ^= 1;
         d.amount = kLimit - 1;
       },
       kLimit - 1, "not enough spendable bitcoin"},
      {"the lock height out of range", [](SwapDeal& d) { d.our_timeout = 0; }, kLocked,
       "the timelock must be a block height from 1 to 499,999,999, or 1 to 65,535 blocks"},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh valid deal, so an edit never carries over to the next row.
    SwapDeal d = deal_of(n_);
    c.edit(d);
    const auto got = wallet::fund_btc_swap(w(), coin(), wallets(), n_, d, c.amount, kRate);
    ASSERT_FALSE(got) << c.name;
    // Only the start is compared, which leaves room for a message that goes on after the expected
    // text.
    EXPECT_TRUE(got.error().message().starts_with(c.error))
        << c.name << ": " << got.error().message();
    // Only a funding of more than can be spent carries its figures.
    EXPECT_EQ(got.error().short_of.has_value(), std::string_view(c.error).starts_with("not enough spendable"))
        << c.name;
    // A refused funding must leave no trace: the number stays free and no spend is counted. That
    // is also why n_ can serve every row.
    EXPECT_FALSE(w().safety().state()->is_swap_locked(n_)) << c.name;
    EXPECT_TRUE(w().safety().state()->usd.spends.empty()) << c.name;
  }

  // A number locked in the safety state is refused.
  auto s = *w().safety().state();
  // The deal used here is valid, so the lock on the number is the only reason left for the
  // refusal.
  s.lock_swap_number(n_);
  ASSERT_TRUE(w().safety().save(s));
  const auto used = wallet::fund_btc_swap(w(), coin(), wallets(), n_, deal_of(n_), kLocked, kRate);
  ASSERT_FALSE(used);
  EXPECT_EQ(used.error().message(),
            "that swap number was used before; start the swap again for a new one");
}

TEST_F(BtcSwaps, FundingCarriesTheNoteAndPaysTheContract) {
  const SwapDeal d = deal_of(n_);
  const auto p = wallet::fund_btc_swap(w(), coin(), wallets(), n_, d, kLocked, kRate);
  ASSERT_TRUE(p) << p.error().message();
  const btc::Htlc contract = *wallet::swap_htlc(w(), btc::BtcCoin::Bitcoin, n_, d, true);
  // In the wallet's own lock the refund key is its own and the claim key the other side's; the
  // timelock is our_timeout, 500.
  EXPECT_EQ(contract.terms().refund_key, wallet::swap_key_pair(w(), n_)->second);
  EXPECT_EQ(contract.terms().claim_key, other_.public_key());
  EXPECT_EQ(contract.terms().timelock, btc::HtlcTimelock::after(500));
  const auto notes = btc::op_return_payloads(p->tx.outputs);
  ASSERT_EQ(notes.size(), 1u);
  // The note opens with the wallet's keys and the swap number alone and gives back the full deal,
  // which is what recovery depends on.
  EXPECT_EQ(swap_note::open_note(w().keys(), n_, notes[0]), d);
  // The contract output is searched for by script and value, as its position among the outputs is
  // not fixed.
  EXPECT_TRUE(std::ranges::any_of(p->tx.outputs, [&](const btc::TxOut& o) {
    return o.script == contract.script_pubkey() && o.value == kLocked;
  }));
  const auto s = *w().safety().state();
  EXPECT_TRUE(s.is_swap_locked(n_));
  // The next number to give out has moved past this one, so a later reservation cannot return it.
  EXPECT_GT(s.swap_next, n_);
  EXPECT_EQ(s.usd.spends.size(), 1u);
}

TEST_F(BtcSwaps, FundingIsFoundOnlyOnTheWalletsChainWithItsConfirmations) {
  const btc::Htlc contract = *wallet::swap_htlc(w(), btc::BtcCoin::Bitcoin, n_, deal_of(n_), true);
  const btc::BtcNetwork net = btc::btc_network_of(Network::regtest);
  const Hash256 genesis = coin().checkpoint_at(0).second;
  btc::ContractWatchSet watch(net, genesis);
  ASSERT_TRUE(
      watch.watch(contract, btc::checkpoints_through(coin().local_chain(), coin().tip_height())));
  const auto u = btc::test::next_block(
      coin(), {btc::test::foreign_payment(contract.script_pubkey(), kLocked, 9)});
  // Watch and coin wallet get the same block. The watch goes first, though the funding is found
  // only once both have it.
  ASSERT_TRUE(watch.apply_update(watch.find(contract)->descriptor_id(), u));
  ASSERT_TRUE(coin().apply_update(u));

  // At the tip the funding has one confirmation.
  for (std::uint32_t m : {0u, 1u}) {
    const auto f = wallet::find_swap_funding(coin(), watch, contract, kLocked, m);
    ASSERT_TRUE(f) << m << ": " << f.error().message();
    EXPECT_TRUE(f->confirmed);
    EXPECT_EQ(f->height, coin().tip_height());
    EXPECT_EQ(f->amount, kLocked);
  }
  Hash256 other_genesis = genesis;
  // One flipped bit makes another genesis, and so another chain under the same network name.
  other_genesis.bytes[0] ^= 1;
  const btc::ContractWatchSet other_net(btc::BtcNetwork::Testnet, genesis);
  const btc::ContractWatchSet other_chain(net, other_genesis);
  const btc::ContractWatchSet empty(net, genesis);
  SwapDeal later = deal_of(n_);
  // Moving the timeout by one block changes the contract's script, so the watch that knows the
  // contract for 500 doesn't know this one.
  later.our_timeout = 501;
  const btc::Htlc unwatched = *wallet::swap_htlc(w(), btc::BtcCoin::Bitcoin, n_, later, true);
  const struct {
    const char* name;
    const btc::ContractWatchSet* watch;
    const btc::Htlc* contract;
    std::uint64_t agreed;
    std::uint32_t confirmations;
  } cases[] = {
      {"two confirmations", &watch, &contract, kLocked, 2},
      {"another amount", &watch, &contract, kLocked - 1, 0},
      {"a watch of another network", &other_net, &contract, kLocked, 0},
      {"a watch of another chain", &other_chain, &contract, kLocked, 0},
      {"a contract not watched", &empty, &contract, kLocked, 0},
      {"another contract", &watch, &unwatched, kLocked, 0},
  };
  // All rows must give the same message, whichever condition failed.
  for (const auto& c : cases) {
    const auto got =
        wallet::find_swap_funding(coin(), *c.watch, *c.contract, c.agreed, c.confirmations);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message(), kNotOnChain) << c.name;
  }
  // A refund needs no confirmation, a claim at least one.
  btc::ContractWatchSet pending(net, genesis);
  ASSERT_TRUE(
      pending.watch(contract, btc::checkpoints_through(coin().local_chain(), coin().tip_height())));
  // This watch knows the funding only as an unconfirmed transaction, so the two calls below differ
  // just in what they demand of it.
  pending.add_unconfirmed(btc::test::foreign_payment(contract.script_pubkey(), kLocked, 10), kNow);
  EXPECT_TRUE(wallet::refund_btc_swap(w(), coin(), pending, n_, contract, kLocked, kRate));
  const auto claim =
      wallet::claim_btc_swap(w(), coin(), pending, n_, contract, kLocked, 0, Bytes(32, 1), kRate);
  ASSERT_FALSE(claim);
  EXPECT_EQ(claim.error().message(), kNotOnChain);
}

// The fee reckoned before a swap starts is what the built lock and claim
// then pay, and that fee is the signed transaction's weight at the rate,
// up to the signature's rounding.
TEST_F(BtcSwaps, TheFeesReckonedBeforeAStartAreWhatTheBuiltLockAndClaimPay) {
  const btc::BtcNetwork net = btc::btc_network_of(Network::regtest);
  // Small enough that three locks stay under the day's limits.
  constexpr std::uint64_t kSmall = 20'000;
  const auto at_rate = [](std::uint64_t rate, const btc::Transaction& tx) {
    // Adding 999 before dividing rounds up: weight 561 at rate 250 is 140.25 and costs 141.
    return (rate * btc::tx_weight(tx) + 999) / 1000;
  };
  for (const std::uint64_t rate : {250ull, 1'000ull, 7'777ull}) {
    SCOPED_TRACE(rate);
    // Funding locks a swap number, so each rate needs a new one.
    const std::uint32_t n = *wallet::reserve_swap_keys(w(), {});
    const SwapDeal d = deal_of(n);
    // Both fees are reckoned before the contract is funded or anything is signed, from the deal
    // and the rate.
    const auto lock_fee = wallet::btc_swap_lock_fee(w(), coin(), n, d, kSmall, rate);
    ASSERT_TRUE(lock_fee) << lock_fee.error().message();
    const auto claim_fee = wallet::btc_swap_claim_fee(w(), btc::BtcCoin::Bitcoin, n, d, rate);
    ASSERT_TRUE(claim_fee) << claim_fee.error().message();

    // The other side's contract, funded and confirmed, claimed with the secret.
    const btc::Htlc theirs = *wallet::swap_htlc(w(), btc::BtcCoin::Bitcoin, n, d, false);
    btc::ContractWatchSet watch(net, coin().checkpoint_at(0).second);
    ASSERT_TRUE(
        watch.watch(theirs, btc::checkpoints_through(coin().local_chain(), coin().tip_height())));
    const auto u = btc::test::next_block(
        coin(), {btc::test::foreign_payment(theirs.script_pubkey(), kSmall, 20 + n)});
    ASSERT_TRUE(watch.apply_update(watch.find(theirs)->descriptor_id(), u));
    ASSERT_TRUE(coin().apply_update(u));
    // The deal's hash belongs to this wallet's secret for n, so the same secret also opens the
    // contract built for the other side.
    const Secret secret = wallet::swap_secret_key(w(), n);
    const auto claim =
        wallet::claim_btc_swap(w(), coin(), watch, n, theirs, kSmall, 1, secret.view(), rate);
    ASSERT_TRUE(claim) << claim.error().message();
    ASSERT_EQ(claim->outputs.size(), 1u);
    // The claim has one input of kSmall and one output, so the difference between them is the fee.
    const std::uint64_t claim_paid = kSmall - claim->outputs[0].value;

    const auto lock = wallet::fund_btc_swap(w(), coin(), wallets(), n, d, kSmall, rate);
    ASSERT_TRUE(lock) << lock.error().message();

    // The rows refer to the transactions without copying them; lock and claim both outlive the
    // table.
    const struct {
      const char* what;
      std::uint64_t reckoned;
      std::uint64_t paid;
      const btc::Transaction& tx;
    } cases[] = {
        {"lock", *lock_fee, lock->fee, lock->tx},
        {"claim", *claim_fee, claim_paid, *claim},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(c.reckoned, c.paid) << c.what;
      // A signature a byte shorter than the longest, and the witness count.
      EXPECT_GE(c.paid, at_rate(rate, c.tx)) << c.what;
      // The slack is four weight units at the rate, rounded up: 1 at rate 250, 4 at 1,000 and 32
      // at 7,777.
      EXPECT_LE(c.paid, at_rate(rate, c.tx) + (4 * rate + 999) / 1000) << c.what;
    }
  }
}

TEST_F(BtcSwaps, RecoveryReadsEveryNoteOfASignedTransaction) {
  // The numbers already reserved are passed along, so that the three contracts get three different
  // ones.
  const std::uint32_t n2 = *wallet::reserve_swap_keys(w(), {n_});
  const std::uint32_t n3 = *wallet::reserve_swap_keys(w(), {n_, n2});
  SwapDeal leg = deal_of(n3);
  // The third deal names Litecoin as its other leg, which a coin lock doesn't allow. Its note is
  // well formed, so recovery has to drop it because of the terms.
  leg.litecoin_leg = 1;
  const struct {
    std::uint32_t n;
    SwapDeal deal;
  } locks[] = {{n_, deal_of(n_)}, {n2, deal_of(n2)}, {n3, leg}};

  // One payment funding three contracts, each with its note; the change
  // pays for the two added.
  const btc::Htlc first = *wallet::swap_htlc(w(), btc::BtcCoin::Bitcoin, n_, locks[0].deal, true);
  auto built = coin().build_payment(*first.address(), kLocked, kRate, false,
                                    ByteView(*swap_note::make_note(locks[0].deal, w().keys(), n_)));
  ASSERT_TRUE(built) << built.error().text();
  // The outputs added below go at the end, so this index stays right.
  const std::size_t change = *built->change_output;
  for (std::size_t i = 1; i < 3; ++i) {
    const btc::Htlc c =
        *wallet::swap_htlc(w(), btc::BtcCoin::Bitcoin, locks[i].n, locks[i].deal, true);
    const auto note = *swap_note::make_note(locks[i].deal, w().keys(), locks[i].n);
    // The change gives up 100,000 for each contract added, so inputs and outputs still balance and
    // the fee stays as built.
    built->tx.outputs.at(change).value -= kLocked;
    built->tx.outputs.push_back({kLocked, c.script_pubkey()});
    // An 80-byte note is too long for a direct push, which ends at 75 bytes, so the 0x4c opcode
    // comes first, followed by the length in one byte.
    Bytes data{btc::script::kOpReturn, 0x4c, static_cast<std::uint8_t>(note.size())};
    data.insert(data.end(), note.begin(), note.end());
    built->tx.outputs.push_back({0, data});
  }
  auto signer = hd::btc_signer(w().keys().seed.view(), Network::regtest, btc::BtcCoin::Bitcoin);
  ASSERT_TRUE(signer);
  // Signing has to come after the outputs are final, as the signatures cover them.
  auto signed_tx = coin().sign_payment(std::move(*built), **signer);
  ASSERT_TRUE(signed_tx) << signed_tx.error().text();

  for (bool signed_here : {false, true}) {
    btc::Transaction tx = signed_tx->tx;
    // The filler has the shape of a signature and a public key but proves nothing. Witness data
    // isn't part of the txid, so both passes use the same id and the same notes.
    if (!signed_here)
      for (btc::TxIn& in : tx.inputs) in.witness = {Bytes(71, 0x30), Bytes(33, 0x02)};
    btc::BtcWallet fresh = *btc::BtcWallet::open_in_memory(coin().keys());
    // The new wallet first gets the earlier transactions, so that it knows the coins this payment
    // spends.
    for (const auto& t : coin().transactions())
      ASSERT_TRUE(fresh.apply_and_persist(*coin().get_tx(t.txid), kNow));
    ASSERT_TRUE(fresh.apply_and_persist(tx, kNow));
    const auto swaps = wallet::recover_btc_swaps(w(), fresh);
    ASSERT_TRUE(swaps) << swaps.error().message();
    if (!signed_here) {
      // Notes in a transaction this wallet's keys didn't sign are ignored, even when they open
      // correctly.
      EXPECT_TRUE(swaps->empty());
      continue;
    }
    // Three notes went in and two swaps come out, in the order of their outputs; the one with the
    // Litecoin leg is left out.
    ASSERT_EQ(swaps->size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ((*swaps)[i].number, locks[i].n);
      EXPECT_EQ((*swaps)[i].deal, locks[i].deal);
      EXPECT_EQ((*swaps)[i].txid, tx.txid());
      EXPECT_EQ((*swaps)[i].amount, kLocked);
      EXPECT_EQ(tx.outputs.at((*swaps)[i].vout).script, (*swaps)[i].contract.script_pubkey());
      EXPECT_TRUE(w().safety().state()->is_swap_locked(locks[i].n));
    }
    // A note that was passed over must not use up its number either.
    EXPECT_FALSE(w().safety().state()->is_swap_locked(n3));
  }
}

}  // namespace
}  // namespace solvenby
