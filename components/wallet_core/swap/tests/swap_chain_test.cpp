// Swaps on a consensus-built regtest chain: two wallets lock, claim and
// refund with real transactions checked by the consensus rules, follow the
// locks through the block scan, rescans and reorganisations, and a wallet
// restored from its words finds its swaps again from the notes.
#include <gtest/gtest.h>

#include <functional>

#include "common/hashes.h"
#include "wallet_core/spend/safety_operations.h"
#include "wallet_core/swap/swap_notes.h"
#include "wallet_core/swap/swap_numbers.h"
#include "wallet_core/swap/swap_payments.h"
#include "wallet_core/swap/swap_watch.h"
#include "wallet_core/testing/stake_chain.h"

namespace solvenby {
namespace {

// B is restored from words other than the ones `test_words()` gives by default, so the two wallets
// derive different keys and neither can spend for the other.
constexpr const char* kOtherWords = "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong";
// A twentieth of the 1'000'000'000 that B is funded with, so B's lock payment always has room for
// its fee and leaves change.
constexpr std::uint64_t kLocked = 50'000'000;

// The prepare calls take the secret as a plain 32-byte array held in an optional, while the wallet
// hands out a `Secret`. The copy has no bound of its own, so it relies on the view being no longer
// than 32 bytes.
std::array<std::uint8_t, 32> secret_bytes(const Secret& s) {
  std::array<std::uint8_t, 32> out{};
  std::copy(s.view().begin(), s.view().end(), out.begin());
  return out;
}

// `w()` (A) makes the secret; `b()` (B) locks SLVB for A to claim.
class SwapChain : public test::StakeChain {
 protected:
  // The base set-up comes first because B's restore needs the chain's genesis row. Both wallets
  // then get 1'000'000'000 each, in separate blocks, and the closing sync lets each see its own
  // coin before a test body starts.
  void SetUp() override {
    StakeChain::SetUp();
    auto opened =
        Wallet::restore(b_dir_.path(), net_, chain_.genesis_row(), test::test_words(kOtherWords),
                        test::kPassword, test::kFastKdf, nullptr);
    ASSERT_TRUE(opened) << opened.error().message();
    b_.emplace(std::move(*opened));
    fund(1'000'000'000, 1);
    const Hash256 b_lock = *b().addresses().derived_lock(KeyKind::Receive, 0);
    chain_.append({test::TestChain::pay(b_lock, 1'000'000'000, 2)});
    sync_both();
  }
  Wallet& b() { return *b_; }
  // A and B keep separate sync states, so each follows the same chain at its own pace. Tests that
  // want only A to move call `sync()` instead.
  void sync_both() {
    sync();
    auto r = wallet::sync_blocks_a(b(), chain_, b_state_);
    ASSERT_TRUE(r) << r.error().message();
  }
  // `empty` counts blocks on top of the one that carries `txs`, and that one is mined even when
  // `txs` is empty: `mine_both({})` adds one block and `mine_both({}, 2)` adds three.
  void mine_both(std::vector<Transaction> txs, std::uint64_t empty = 0) {
    chain_.append(std::move(txs));
    for (std::uint64_t i = 0; i < empty; ++i) chain_.append();
    sync_both();
  }

  // B locks `kLocked` for A's secret of A's number `n`, B's number `m`.
  void lock_for_a(std::uint32_t wait = 10, std::uint64_t locked = kLocked) {
    // Each number comes from its own wallet's reservations. `n_` means something only together
    // with `w()` and `m_` only with `b()`, even if the two happen to be equal.
    n_ = *wallet::reserve_swap_keys(w(), {});
    m_ = *wallet::reserve_swap_keys(b(), {});
    // The deal is written from B's side: the hash and `their_key` come from A, and `our_timeout`
    // is the wait on B's own lock, after which B can take a refund.
    deal_.hash = wallet::swap_secret_hash(w(), n_);
    deal_.amount = 7'000;
    deal_.our_timeout = wait;
    deal_.their_timeout = 5;
    deal_.their_key = *wallet::swap_public_key(w(), n_);
    deal_.taker = true;
    // Both sides use this one contract later: its lock id is what they watch, and the claim and
    // the refund are checked against it.
    contract_ = *wallet::swap_contract(b(), m_, deal_);
    auto prepared = wallet::prepare_swap_lock_payment(b(), m_, deal_, locked, {});
    ASSERT_TRUE(prepared) << prepared.error().message();
    // Kept so that a test can compare it with the fee reckoned before the lock was made.
    lock_fee_ = prepared->fee;
    ASSERT_TRUE(swap_consensus_check(prepared->tx));
    lock_tx_ = prepared->tx;
    mine_both({prepared->tx});
    // Read straight after mining, while the tip is still the block holding the lock. Any block
    // added earlier would make every height derived from it wrong.
    lock_height_ = chain_.height();
    // The lock is expected at output 0 of the payment; the change and the note come in other
    // outputs.
    lock_out_ = OutPoint{lock_tx_.txid(), 0};
  }
  // Returns the verdict as a bool so that callers can stop on it with `ASSERT_TRUE`. The message
  // reads `error()`, which is fine for a passing transaction because gtest evaluates the streamed
  // text only on failure.
  bool swap_consensus_check(const Transaction& tx) {
    auto verdict = consensus_check(tx);
    EXPECT_TRUE(verdict) << "consensus refuses: " << static_cast<int>(verdict.error().kind);
    return verdict.has_value();
  }

  // Declared before `b_`, so it outlives the wallet opened in it: members are destroyed in reverse
  // order.
  test::WalletDir b_dir_;
  std::optional<Wallet> b_;
  SyncState b_state_;
  std::uint32_t n_ = 0, m_ = 0;
  SwapDeal deal_;
  HashLockCondition contract_;
  Transaction lock_tx_;
  std::uint64_t lock_height_ = 0;
  std::uint64_t lock_fee_ = 0;
  OutPoint lock_out_;
};

TEST_F(SwapChain, LockThenClaimRevealsTheSecretToTheLocker) {
  lock_for_a();
  // B follows its own lock from the block sync.
  auto own = wallet::swap_coins_of_lock(b(), contract_.lock_id(), 0);
  ASSERT_TRUE(own) << own.error().message();
  ASSERT_EQ(own->size(), 1u);
  EXPECT_EQ((*own)[0].output.amount, kLocked);
  EXPECT_EQ((*own)[0].confirmations, 1u);
  EXPECT_EQ(b().safety().state()->is_swap_locked(m_), true);

  // A registers the already-synced lock: the rescan finds the coin.
  ASSERT_TRUE(wallet::watch_swap_lock(w(), contract_.lock_id(), lock_height_));
  // A synced past the lock's block before it was watching, so registering the lock leaves a mark
  // to scan again from. The next sync does that scan and removes the mark.
  EXPECT_TRUE(w().meta().get("swap_rescan_from")->has_value());
  sync();
  EXPECT_FALSE(w().meta().get("swap_rescan_from")->has_value());
  auto seen = wallet::swap_coins_of_lock(w(), contract_.lock_id(), chain_.height() + 1);
  ASSERT_TRUE(seen && seen->size() == 1u);
  EXPECT_TRUE((*seen)[0].coin_before_ref == false);  // the tip has not reached the reference

  const Secret secret = wallet::swap_secret_key(w(), n_);
  // Everything here is right except the agreed amount, one unit above what B locked, so the
  // refusal can only come from comparing the amounts.
  auto claim = wallet::prepare_swap_claim_or_refund(
      w(), n_, contract_, lock_out_, secret_bytes(secret), kLocked + 1, std::nullopt, chain_);
  ASSERT_FALSE(claim);  // the amount on chain is not the agreed one
  EXPECT_EQ(claim.error().message(),
            "the other side's lock isn't on the chain as agreed; not claiming it");
  claim = wallet::prepare_swap_claim_or_refund(w(), n_, contract_, lock_out_, secret_bytes(secret),
                                               kLocked, std::nullopt, chain_);
  ASSERT_TRUE(claim) << claim.error().message();
  EXPECT_TRUE(claim->claim);
  // With no rate given the fee is 2 base units per byte. A claim of 300 bytes would pay 600 and
  // leave A 49'999'400 of the 50'000'000.
  EXPECT_EQ(claim->fee, claim->tx.encoded_size() * 2);
  EXPECT_EQ(claim->amount + claim->fee, kLocked);
  ASSERT_TRUE(swap_consensus_check(claim->tx));
  auto sent = wallet::record_swap_payment(w(), *claim, submit());
  ASSERT_TRUE(sent) << sent.error().message();
  EXPECT_FALSE(sent->warning);
  mine_both(submitted_);

  // B reads the secret back from the claim.
  auto revealed = wallet::swap_secret_for_hash(b(), deal_.hash);
  // B looks the secret up by hash alone. It reached B through the claim's block in `mine_both`,
  // not through any message from A.
  ASSERT_TRUE(revealed && revealed->has_value());
  EXPECT_TRUE((*revealed)->equals(secret.view()));
  auto after = wallet::swap_coins_of_lock(b(), contract_.lock_id(), 0);
  ASSERT_TRUE(after && after->size() == 1u && (*after)[0].spend);
  EXPECT_EQ((*after)[0].spend->height, chain_.height());
  ASSERT_TRUE((*after)[0].spend->secret);
  EXPECT_EQ(*(*after)[0].spend->secret, secret_bytes(secret));
  // The claim paid A.
  EXPECT_GT(w().coins().balances()->total, 1'000'000'000u);
}

// The fees reckoned before a start are what the lock and the claim then
// pay: the lock's from the coins it spends, the claim's from its size.
TEST_F(SwapChain, TheFeesReckonedBeforeAStartAreWhatTheLockAndClaimPay) {
  // Must be reckoned before `lock_for_a`, which spends the coins this fee is worked out from. The
  // claim's fee below needs only the contract, so it is reckoned before A has even seen the coin.
  const auto lock_reckoned = wallet::swap_lock_fee(b(), kLocked);
  ASSERT_TRUE(lock_reckoned) << lock_reckoned.error().message();
  lock_for_a();
  const auto claim_reckoned = wallet::swap_claim_fee(w(), n_, contract_, kLocked);
  ASSERT_TRUE(claim_reckoned) << claim_reckoned.error().message();
  ASSERT_TRUE(wallet::watch_swap_lock(w(), contract_.lock_id(), lock_height_));
  sync();
  const Secret secret = wallet::swap_secret_key(w(), n_);
  const auto claim = wallet::prepare_swap_claim_or_refund(
      w(), n_, contract_, lock_out_, secret_bytes(secret), kLocked, std::nullopt, chain_);
  ASSERT_TRUE(claim) << claim.error().message();
  const struct {
    const char* what;
    std::uint64_t reckoned;
    std::uint64_t paid;
  } cases[] = {
      {"lock", *lock_reckoned, lock_fee_},
      {"claim", *claim_reckoned, claim->fee},
  };
  for (const auto& c : cases) {
    // Without this, two fees of zero would pass the equality below.
    EXPECT_GT(c.paid, 0u) << c.what;
    EXPECT_EQ(c.reckoned, c.paid) << c.what;
  }
}

// A refund has to be valid in the next block, not in the tip. With the lock at height 100 and a
// wait of 4 the first refund block is 104, so tips 100, 101 and 102 are refused and tip 103 is
// accepted.
TEST_F(SwapChain, RefundOnlyAfterTheWait) {
  lock_for_a(4);
  const std::uint64_t from = lock_height_ + 4;
  for (std::uint64_t tip = chain_.height(); tip + 1 < from; ++tip) {
    auto early = wallet::prepare_swap_claim_or_refund(b(), m_, contract_, lock_out_, std::nullopt,
                                                      std::nullopt, std::nullopt, chain_);
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().message(), "the refund can be made from block " + std::to_string(from));
    mine_both({});
  }
  // Passing no secret is what makes this a refund; the agreed amount is left out too, since only a
  // claim checks it. The rate of 5 shows that a given rate replaces the default of 2.
  auto refund = wallet::prepare_swap_claim_or_refund(b(), m_, contract_, lock_out_, std::nullopt,
                                                     std::nullopt, 5, chain_);
  ASSERT_TRUE(refund) << refund.error().message();
  EXPECT_FALSE(refund->claim);
  EXPECT_EQ(refund->fee, refund->tx.encoded_size() * 5);
  ASSERT_TRUE(swap_consensus_check(refund->tx));
  mine_both({refund->tx});
  // B learns of the spend from its own sync of the refund's block, so the same request is now
  // turned down before anything is built.
  auto spent = wallet::prepare_swap_claim_or_refund(b(), m_, contract_, lock_out_, std::nullopt,
                                                    std::nullopt, std::nullopt, chain_);
  ASSERT_FALSE(spent);
  EXPECT_EQ(spent.error().message(), "that swap coin is already spent");
}

TEST_F(SwapChain, ClaimAndRefundRefusals) {
  lock_for_a();
  const Secret secret = wallet::swap_secret_key(w(), n_);
  // A has to know the coin first, so that the refusals below come from each row's own mistake and
  // not from an unseen coin.
  ASSERT_TRUE(wallet::watch_swap_lock(w(), contract_.lock_id(), lock_height_));
  sync();
  struct Case {
    const char* name;
    OutPoint outpoint;
    bool with_secret;
    std::optional<std::uint64_t> agreed;
    std::optional<std::uint64_t> rate;
    const char* error;
  };
  // Each row spoils one argument of an otherwise good claim. The rates 0 and 1001 sit just outside
  // the allowed range of 1 to 1000.
  const Case cases[] = {
      {"rate 0", lock_out_, true, kLocked, 0,
       "the fee must be between 1 and 1000 base units per byte"},
      {"rate 1001", lock_out_, true, kLocked, 1001,
       "the fee must be between 1 and 1000 base units per byte"},
      {"unknown coin", OutPoint{lock_out_.txid, 5}, true, kLocked, std::nullopt,
       "that swap coin hasn't been seen at a watched lock"},
      {"no agreed amount", lock_out_, true, std::nullopt, std::nullopt,
       "a claim needs the agreed amount to check"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::array<std::uint8_t, 32>> s;
    if (c.with_secret) s = secret_bytes(secret);
    auto r = wallet::prepare_swap_claim_or_refund(w(), n_, contract_, c.outpoint, s, c.agreed,
                                                  c.rate, chain_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.error);
  }
  HashLockCondition other = contract_;
  // One more block of waiting gives a different lock id, so the coin no longer belongs to the
  // contract being claimed.
  other.refund_wait += 1;
  auto wrong_lock = wallet::prepare_swap_claim_or_refund(
      w(), n_, other, lock_out_, secret_bytes(secret), kLocked, std::nullopt, chain_);
  ASSERT_FALSE(wrong_lock);
  EXPECT_EQ(wrong_lock.error().message(), "that coin isn't at this swap's lock");
  std::array<std::uint8_t, 32> bad = secret_bytes(secret);
  // One flipped bit is enough to change the hash, while the coin, the contract and the amount all
  // still match.
  bad[0] ^= 1;
  auto wrong_secret = wallet::prepare_swap_claim_or_refund(w(), n_, contract_, lock_out_, bad,
                                                           kLocked, std::nullopt, chain_);
  ASSERT_FALSE(wrong_secret);
  EXPECT_EQ(wrong_secret.error().message(), "that secret doesn't match the hash lock");
}

// A never watches the lock here: the check reads the named block from the chain itself. It needs
// the transaction in that very block, an output at that index, the contract's lock and the exact
// amount, and it gives one message whichever of them fails.
TEST_F(SwapChain, LockCheckBeforeClaiming) {
  lock_for_a();
  struct Case {
    const char* name;
    OutPoint outpoint;
    std::uint64_t height;
    std::uint64_t amount;
  };
  // The coinbase row names a real output in the right block, but one that pays another lock, so
  // finding the transaction is not enough.
  const Case cases[] = {
      {"index past the outputs", OutPoint{lock_out_.txid, 9}, lock_height_, kLocked},
      {"other amount", lock_out_, lock_height_, kLocked - 1},
      {"not in that block", lock_out_, lock_height_ - 1, kLocked},
      {"no such block", lock_out_, lock_height_ + 50, kLocked},
      {"the coinbase", OutPoint{chain_.at(lock_height_).transactions[0].txid(), 0}, lock_height_,
       kLocked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r =
        wallet::check_swap_lock_on_chain(w(), chain_, c.outpoint, c.height, contract_, c.amount);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "the other side's lock isn't on the chain as agreed; not claiming it");
  }
  EXPECT_TRUE(
      wallet::check_swap_lock_on_chain(w(), chain_, lock_out_, lock_height_, contract_, kLocked));
  // Done last because it spoils the lock's block for good. The call that has just passed must fail
  // once the chain source lists that block as rejected, although nothing else has changed.
  chain_.rejected.insert(chain_.at(lock_height_).id());
  EXPECT_FALSE(
      wallet::check_swap_lock_on_chain(w(), chain_, lock_out_, lock_height_, contract_, kLocked));
}

TEST_F(SwapChain, RefusedSubmitRecordsNothing) {
  lock_for_a(2);
  // Three blocks on top of the lock, which is past its wait of 2, so the refund can be prepared.
  mine_both({}, 2);
  auto refund = wallet::prepare_swap_claim_or_refund(b(), m_, contract_, lock_out_, std::nullopt,
                                                     std::nullopt, std::nullopt, chain_);
  ASSERT_TRUE(refund) << refund.error().message();
  const SubmitStep refuse = [](const Transaction&) -> Result<void, std::string> {
    return fail(std::string("mempool is full"));
  };
  auto sent = wallet::record_swap_payment(b(), *refund, refuse);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message(), "could not reach the network: mempool is full");
  EXPECT_EQ(test::count(test::raw_db(b()),
                        "SELECT COUNT(*) FROM history WHERE label = 'swap'"),
            0);
  // The same prepared refund is handed in again: a refused submit leaves it usable, and only the
  // accepted one adds the history row.
  sent = wallet::record_swap_payment(b(), *refund, submit());
  ASSERT_TRUE(sent) << sent.error().message();
  EXPECT_EQ(sent->txid, refund->tx.txid());
  EXPECT_EQ(test::count(test::raw_db(b()),
                        "SELECT COUNT(*) FROM history WHERE label = 'swap'"),
            1);
}

TEST_F(SwapChain, ClaimWhoseFeeEatsTheCoin) {
  // A coin of 2'000 at the top rate of 1000 per byte is used up by a transaction of just two
  // bytes, so whatever size the claim has, nothing would be left to pay A.
  lock_for_a(10, 2'000);
  ASSERT_TRUE(wallet::watch_swap_lock(w(), contract_.lock_id(), lock_height_));
  sync();
  const Secret secret = wallet::swap_secret_key(w(), n_);
  auto r = wallet::prepare_swap_claim_or_refund(w(), n_, contract_, lock_out_, secret_bytes(secret),
                                                2'000, 1000, chain_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "the fee is as large as the coin");
}

TEST_F(SwapChain, LockPaymentRefusals) {
  const std::uint32_t m = *wallet::reserve_swap_keys(b(), {});
  SwapDeal d;
  d.hash = wallet::swap_secret_hash(b(), m);
  d.amount = 1;
  d.our_timeout = 10;
  d.their_key = *wallet::swap_public_key(w(), 0);
  EXPECT_EQ(wallet::prepare_swap_lock_payment(b(), m, d, 0, {}).error().message(),
            "the amount must be more than zero");
  // The limit itself is already refused, so the largest amount allowed is one less.
  EXPECT_EQ(wallet::prepare_swap_lock_payment(b(), m, d, kSwapAmountLimit, {}).error().message(),
            "that swap amount is too large");
  // A number whose secret the chain has revealed: refused, nothing recorded.
  const Secret s = wallet::swap_secret_key(b(), m);
  ASSERT_TRUE(wallet_detail::parts(b()).swaps.record_secret(s.view()));
  // The safety state is compared before and after, because a refused lock must neither count as a
  // spend nor mark its number as locked.
  const auto before = *b().safety().state();
  EXPECT_EQ(wallet::prepare_swap_lock_payment(b(), m, d, 1, {}).error().message(),
            "that swap number was used before; start the swap again for a new one");
  EXPECT_EQ(b().safety().state()->spends.size(), before.spends.size());
  EXPECT_FALSE(b().safety().state()->is_swap_locked(m));
  // A large lock to a new lock id waits like any large payment to a new address.
  auto limits = *b().safety().state();
  // B holds 1'000'000'000, so the 900'000'000 asked for below is affordable and the refusal comes
  // from the large-payment rule, not from a lack of money. A fresh number is needed because the
  // chain has revealed the secret of `m`.
  limits.settings.large_send = 100'000'000;
  ASSERT_TRUE(b().safety().save(limits));
  const std::uint32_t m2 = *wallet::reserve_swap_keys(b(), {m});
  d.hash = wallet::swap_secret_hash(b(), m2);
  auto large = wallet::prepare_swap_lock_payment(b(), m2, d, 900'000'000, {});
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().kind, WalletError::Kind::Safety);
}

TEST_F(SwapChain, OfferFeePaysTheFundWithTheOfferId) {
  const Hash256 offer = test::filled(0x4F);
  auto fee = wallet::prepare_swap_offer_payment(w(), offer, 100'000);
  ASSERT_TRUE(fee) << fee.error().message();
  ASSERT_TRUE(swap_consensus_check(fee->tx));
  const Hash256 fund = w().params().dev_fund_lock;
  EXPECT_TRUE(offers::pays_offer_fee(fee->tx, fund, offer, 100'000));
  EXPECT_FALSE(offers::pays_offer_fee(fee->tx, fund, offer, 100'001));
  EXPECT_FALSE(offers::pays_offer_fee(fee->tx, fund, test::filled(0x50), 1));
  // A transaction with no outputs must not pass even when the fee asked for is zero.
  EXPECT_FALSE(offers::pays_offer_fee(Transaction{}, fund, offer, 0));
  for (std::size_t len : {31u, 33u}) {
    Transaction t = fee->tx;
    Bytes id(offer.bytes.begin(), offer.bytes.end());
    // The shorter note is the id without its last byte and the longer one is the whole id plus a
    // byte, so a check that compared only the leading bytes would wrongly accept them.
    id.resize(len, 0x4F);
    for (auto& o : t.outputs)
      if (DataOutput::payload(o)) o = *DataOutput::create(id);
    EXPECT_FALSE(offers::pays_offer_fee(t, fund, offer, 1)) << len;
  }
  EXPECT_EQ(wallet::prepare_swap_offer_payment(w(), offer, 0).error().message(),
            "the amount must be more than zero");

  // What the history recognises as a posting fee: the fund paid the
  // offer's fee beside its 32-byte id; not another lock paid, nor a note of
  // another length, another id or another amount.
  const offers::OwnOfferFee own[] = {{offer, 100'000}};
  EXPECT_TRUE(offers::is_offer_fee(fee->tx, fund, own));
  // The payment has only been prepared, not submitted, and the wallet already knows the offer as
  // its own.
  EXPECT_TRUE(offers::is_own_offer_fee(w(), fee->tx));
  EXPECT_FALSE(offers::is_offer_fee(fee->tx, test::filled(0x51), own));
  EXPECT_FALSE(offers::is_offer_fee(Transaction{}, fund, own));
  EXPECT_FALSE(offers::is_offer_fee(fee->tx, fund, {}));
  const offers::OwnOfferFee other_id[] = {{test::filled(0x50), 100'000}};
  const offers::OwnOfferFee other_amount[] = {{offer, 100'001}};
  EXPECT_FALSE(offers::is_offer_fee(fee->tx, fund, other_id));
  EXPECT_FALSE(offers::is_offer_fee(fee->tx, fund, other_amount));
  Transaction long_note = fee->tx;
  for (auto& o : long_note.outputs)
    if (DataOutput::payload(o)) o = *DataOutput::create(Bytes(33, 0x4F));
  EXPECT_FALSE(offers::is_offer_fee(long_note, fund, own));
}

TEST_F(SwapChain, AnOfferFeeIsThatInTheHistorySentAndMined) {
  // An empty result means the transaction is not in the history at all, so comparing with `false`
  // also proves that the row exists.
  const auto offer_fee_row = [](Wallet& who, const Hash256& txid) -> std::optional<bool> {
    auto entries = who.history().entries(100);
    EXPECT_TRUE(entries) << entries.error().message();
    if (!entries) return std::nullopt;
    for (const HistoryEntry& e : *entries)
      if (e.txid == txid) return e.offer_fee;
    return std::nullopt;
  };
  auto fee = wallet::prepare_swap_offer_payment(w(), test::filled(0x4F), 100'000);
  ASSERT_TRUE(fee) << fee.error().message();
  const Hash256 txid = fee->tx.txid();
  SafetyLimits limits;
  std::vector<UnrecordedPayment> unrecorded;
  auto sent = wallet::record_sent_with_notes(w(), *fee, submit(), limits, unrecorded);
  ASSERT_TRUE(sent) << sent.error().message();
  EXPECT_EQ(offer_fee_row(w(), txid), true);  // on its way
  mine(submitted_);
  // Cleared so that a later `mine(submitted_)` does not try to mine this payment a second time.
  submitted_.clear();
  EXPECT_EQ(offer_fee_row(w(), txid), true);  // in a block

  // A wallet brought back from its words never knew the offer, whose key
  // was drawn at random: it reads a plain send to the fund.
  test::WalletDir again;
  auto restored = Wallet::restore(again.path(), net_, chain_.genesis_row(), test::test_words(),
                                  test::kPassword, test::kFastKdf, nullptr);
  ASSERT_TRUE(restored) << restored.error().message();
  SyncState st;
  ASSERT_TRUE(wallet::sync_blocks_a(*restored, chain_, st));
  EXPECT_EQ(offer_fee_row(*restored, txid), false);

  // The swap's lock payment is no posting fee.
  lock_for_a();
  EXPECT_EQ(offer_fee_row(b(), lock_tx_.txid()), false);
}

// Only this wallet's own offers' posting fees are called so, sent or found
// in a block: a payment to the fund with another 32-byte note, or with
// the offer's id but not its fee, is a plain send.
TEST_F(SwapChain, OnlyAnOwnOffersFeeIsAPostingFee) {
  const Hash256 fund = w().params().dev_fund_lock;
  const Hash256 own = test::filled(0x61);
  // A payment to the fund carrying `note`, built as the posting fee is.
  const auto to_fund = [&](const Hash256& note, std::uint64_t amount) -> PreparedPayment {
    // The extra bytes make room for the note, so the fee chosen here covers the transaction that
    // `build_spend` makes with it.
    auto sel = wallet::select_coins(w(), amount, kOfferFeeExtraBytes, {});
    EXPECT_TRUE(sel) << sel.error().message();
    SafetyState state = *w().safety().state();
    // The hold covers the amount and the fee together, and the state is saved before the spend is
    // built with that hold. The checks inside are `EXPECT` because gtest's `ASSERT` returns
    // without a value, which a function returning a payment cannot do.
    auto hold = state.check_own_chain_send(amount + sel->fee, fund.bytes, true, w().wall_clock().unix_seconds(),
                                           *w().coins().sent_since(state.chain_time));
    EXPECT_TRUE(hold);
    EXPECT_TRUE(w().safety().save(state));
    auto built = wallet::build_spend(w(), fund, amount, sel->coins, sel->fee, sel->change,
                                     {*DataOutput::create(note.view())}, *hold, std::nullopt);
    EXPECT_TRUE(built) << built.error().message();
    return std::move(*built);
  };
  struct Row {
    const char* name;
    // A function rather than a ready payment, so each row picks its coins only after the previous
    // row's payment has been mined.
    std::function<PreparedPayment()> payment;
    bool offer_fee;
  };
  // The order matters: the first row makes the wallet know `own` as its offer with a fee of
  // 100'000. The last row then carries a known id and fails on its 5'000'000 alone, which shows
  // that the amount must match exactly and that paying more does not count.
  const Row rows[] = {
      {"the own offer's fee",
       [&] {
         auto fee = wallet::prepare_swap_offer_payment(w(), own, 100'000);
         EXPECT_TRUE(fee) << fee.error().message();
         return std::move(*fee);
       },
       true},
      {"another 32-byte note", [&] { return to_fund(test::filled(0x62), 100'000); }, false},
      {"the own id, another amount", [&] { return to_fund(own, 5'000'000); }, false},
  };
  const auto offer_fee_row = [&](const Hash256& txid) -> std::optional<bool> {
    auto entries = w().history().entries(100);
    if (!entries) return std::nullopt;
    for (const HistoryEntry& e : *entries)
      if (e.txid == txid) return e.offer_fee;
    return std::nullopt;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PreparedPayment payment = row.payment();
    const Hash256 txid = payment.tx.txid();
    SafetyLimits limits;
    std::vector<UnrecordedPayment> unrecorded;
    auto sent = wallet::record_sent_with_notes(w(), std::move(payment), submit(), limits, unrecorded);
    ASSERT_TRUE(sent) << sent.error().message();
    EXPECT_EQ(offer_fee_row(txid), row.offer_fee) << "on its way";
    // Its change spendable for the next row.
    mine(submitted_);
    submitted_.clear();
    EXPECT_EQ(offer_fee_row(txid), row.offer_fee) << "in a block";
  }
}

TEST_F(SwapChain, ReorganisationTakesCoinsAndNotesBack) {
  lock_for_a();
  ASSERT_EQ(wallet::swap_coins_of_lock(b(), contract_.lock_id(), 0)->size(), 1u);
  ASSERT_EQ(test::count(test::raw_db(b()), "SELECT COUNT(*) FROM swap_notes"), 1);
  // Takes away the lock's block and puts two empty ones in its place, so the new branch ends one
  // block higher than the old and both wallets have to switch to it.
  chain_.rewind(1);
  chain_.append({}, 99);
  chain_.append({}, 98);
  sync_both();
  EXPECT_TRUE(wallet::swap_coins_of_lock(b(), contract_.lock_id(), 0)->empty());
  EXPECT_EQ(test::count(test::raw_db(b()), "SELECT COUNT(*) FROM swap_notes"), 0);
  // The lock stays watched: the payment mined again is found again.
  mine_both({lock_tx_});
  EXPECT_EQ(wallet::swap_coins_of_lock(b(), contract_.lock_id(), 0)->size(), 1u);
}

TEST_F(SwapChain, RestoreFromWordsFindsLockedSwaps) {
  lock_for_a();
  // A second directory, so this wallet shares only the words with B and has none of B's stored
  // swap data.
  test::WalletDir again;
  auto restored =
      Wallet::restore(again.path(), net_, chain_.genesis_row(), test::test_words(kOtherWords),
                      test::kPassword, test::kFastKdf, nullptr);
  ASSERT_TRUE(restored) << restored.error().message();
  SyncState st;
  // The sync has to come before the recovery, which works from the notes found in the blocks.
  ASSERT_TRUE(wallet::sync_blocks_a(*restored, chain_, st));
  auto found = wallet::recover_swap_notes(*restored);
  ASSERT_TRUE(found) << found.error().message();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].number, m_);
  // The whole deal has to come back, with its timeouts, A's key and the taker flag, because the
  // contract and its lock id are rebuilt from it.
  EXPECT_EQ((*found)[0].deal, deal_);
  EXPECT_EQ((*found)[0].contract.lock_id(), contract_.lock_id());
  EXPECT_EQ((*found)[0].txid, lock_tx_.txid());
  EXPECT_EQ((*found)[0].vout, 0u);
  EXPECT_EQ((*found)[0].height, lock_height_);
  // The lock is watched again, and new numbers start past the floor.
  EXPECT_EQ(wallet::swap_coins_of_lock(*restored, contract_.lock_id(), 0)->size(), 1u);
  EXPECT_EQ(*wallet::ensure_swap_floor(*restored), m_ + 1 + kSwapRestoreJump);
}

}  // namespace
}  // namespace solvenby
