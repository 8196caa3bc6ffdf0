// What a Litecoin source gathers for the wallet: the scripts matched past
// the revealed indices, fetched blocks' transactions found and anchored,
// block ids entering the chain views, resets, the update built from all of
// it, and the height a forward pass scans after.
#include "btc_sync/litecoin/wallet_view.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "btc/testing/test_account.h"
#include "btc_sync/testing/header_miner.h"

namespace solvenby {
namespace {

using btc::Keychain;
using btc::test::TestAccount;

// Ids with the same b but another c stand for rival blocks at one height: other(7) and other(7, 1)
// differ in the first byte only.
Hash256 other(std::uint8_t b, std::uint8_t c = 0) {
  Hash256 h;
  h.bytes.fill(b);
  h.bytes[0] = c;
  return h;
}

// The keys and starting chain the tests share. The view knows blocks 0 and 7, which leaves room to
// record one between them, one above and a rival at 7.
struct Wallet {
  TestAccount account{btc::BtcCoin::Litecoin, Network::regtest, 31};
  btc::DescriptorKeys external = *btc::DescriptorKeys::make(account.keys().descriptor(Keychain::External));
  btc::DescriptorKeys internal = *btc::DescriptorKeys::make(account.keys().descriptor(Keychain::Internal));
  btc::LocalChain chain{{{0, other(0)}, {7, other(7)}}};

  // last_ext and last_int are the highest revealed indices. No value means none is revealed, which
  // is not the same as index 0.
  LtcFollowed follow(std::optional<std::uint32_t> last_ext, std::optional<std::uint32_t> last_int,
                     std::uint32_t lookahead = 25) const {
    return LtcFollowed::of_keys(external.id(), external, internal, last_ext, last_int, lookahead,
                                chain);
  }
  Bytes script(Keychain k, std::uint32_t i) const { return account.script_at(k, i); }
};

bool has(const std::vector<Bytes>& v, const Bytes& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(WalletScripts, RevealedIndicesPlusTheLookahead) {
  const Wallet w;
  struct Case {
    std::optional<std::uint32_t> ext, in;
    std::uint32_t lookahead;
    std::uint32_t ext_count, in_count;
  };
  // Each keychain gives last + 1 + lookahead scripts: index 4 with 25 makes 30, index 0 makes 26,
  // and nothing revealed leaves the lookahead alone.
  const Case cases[] = {
      {4, std::nullopt, 25, 30, 25},
      {std::nullopt, std::nullopt, 25, 25, 25},
      {0, 2, 25, 26, 28},
      {4, std::nullopt, 1000, 1005, 1000},
  };
  for (const Case& c : cases) {
    const auto scripts = w.follow(c.ext, c.in, c.lookahead).scripts();
    EXPECT_EQ(scripts.size(), std::size_t{c.ext_count} + c.in_count);
    // Checks both sides of the edge, the last index included and the next one left out, so a count
    // that is right with shifted indices still fails.
    EXPECT_TRUE(has(scripts, w.script(Keychain::External, c.ext_count - 1)));
    EXPECT_FALSE(has(scripts, w.script(Keychain::External, c.ext_count)));
    EXPECT_TRUE(has(scripts, w.script(Keychain::Internal, c.in_count - 1)));
    EXPECT_FALSE(has(scripts, w.script(Keychain::Internal, c.in_count)));
  }
}

btc::Transaction paying(const Bytes& script, std::uint64_t value, std::uint8_t tag) {
  btc::Transaction tx;
  btc::TxIn in;
  // The tag makes the spent outpoint unique, so two payments to one script still get different
  // txids.
  in.prevout.txid.bytes.fill(tag);
  tx.inputs.push_back(in);
  tx.outputs.push_back(btc::TxOut{value, script});
  return tx;
}

BtcBlock block_of(std::vector<btc::Transaction> txs, std::uint8_t salt) {
  BtcBlock b;
  b.header.time = 1'700'000'000 + salt;
  // The salt sets time and merkle root, so each block hashes differently. The root is not computed
  // from the transactions.
  b.header.merkle_root.bytes[0] = salt;
  for (auto& tx : txs) {
    // The txid is taken before the transaction is moved from, and txids[i] keeps belonging to
    // txs[i].
    b.txids.push_back(tx.txid());
    b.txs.push_back(std::move(tx));
  }
  return b;
}

TEST(ApplyBlock, FindsPaymentsAndSpendsAndWidensTheScripts) {
  const Wallet w;
  // Index 4 revealed plus 25 ahead watches external indices 0 to 29.
  LtcFollowed f = w.follow(4, std::nullopt);
  // Pays the very last watched script, so finding it must push the watched range further out.
  const btc::Transaction pay = paying(w.script(Keychain::External, 29), 5000, 1);
  const btc::Transaction foreign = paying(Bytes{0x51}, 7000, 2);
  const BtcBlock b1 = block_of({foreign, pay}, 1);
  f.apply_block(b1, 10);
  EXPECT_TRUE(has(f.scripts(), w.script(Keychain::External, 54))) << "29 + 1 + 25 - 1";
  EXPECT_FALSE(has(f.scripts(), w.script(Keychain::External, 55)));

  // Its output pays a foreign script, so only the spent outpoint ties it to the wallet. It can be
  // recognised because the block with pay was applied first.
  btc::Transaction spend = paying(Bytes{0x52}, 4000, 3);
  spend.inputs[0].prevout = btc::OutPoint{pay.txid(), 0};
  const BtcBlock b2 = block_of({spend}, 2);
  f.apply_block(b2, 11);

  const btc::ChainUpdate u = f.update();
  // The foreign payment shares a block with pay and is still left out.
  ASSERT_EQ(u.txs.size(), 2u);
  EXPECT_TRUE(std::any_of(u.txs.begin(), u.txs.end(), [&](auto& t) { return t.txid() == pay.txid(); }));
  EXPECT_TRUE(std::any_of(u.txs.begin(), u.txs.end(), [&](auto& t) { return t.txid() == spend.txid(); }));
  EXPECT_TRUE(u.anchors.contains(btc::Anchor{10, b1.hash(), b1.header.time, pay.txid()}));
  EXPECT_TRUE(u.anchors.contains(btc::Anchor{11, b2.hash(), b2.header.time, spend.txid()}));
  // Key 0 is the external keychain; 29 is the highest index seen in use.
  EXPECT_EQ(u.last_active, (std::map<std::uint8_t, std::uint32_t>{{0, 29}}));
  // An update clears nothing: the next one carries the same.
  EXPECT_EQ(f.update().txs.size(), 2u);

  // Everything gathered is gone: no transactions, the scripts end at index 29 again and the chain
  // view equals the one given at the start.
  f.reset();
  EXPECT_TRUE(f.update().txs.empty());
  EXPECT_FALSE(has(f.scripts(), w.script(Keychain::External, 30)));
  EXPECT_EQ(f.chain_view(), w.chain.checkpoints());
}

TEST(RecordBlock, InsertsAndReplacesWhatLiesAbove) {
  const Wallet w;
  struct Case {
    std::vector<BlockIdEntry> recorded;
    std::map<std::uint32_t, Hash256> want;
  };
  // In order: a block above is added, one in a gap goes in without touching those above, a known
  // one changes nothing, and another hash at 7 replaces the old one and drops 9, which was built
  // on it.
  const Case cases[] = {
      {{{9, other(9)}}, {{0, other(0)}, {7, other(7)}, {9, other(9)}}},
      {{{5, other(5)}}, {{0, other(0)}, {5, other(5)}, {7, other(7)}}},
      {{{7, other(7)}}, {{0, other(0)}, {7, other(7)}}},
      {{{9, other(9)}, {7, other(7, 1)}}, {{0, other(0)}, {7, other(7, 1)}}},
  };
  for (const Case& c : cases) {
    LtcFollowed f = w.follow(std::nullopt, std::nullopt);
    for (const auto& id : c.recorded) f.record_block(id);
    // The live view and the update must agree, since both describe the same recorded blocks.
    EXPECT_EQ(f.chain_view(), c.want);
    EXPECT_EQ(f.update().checkpoints, c.want);
  }
}

TEST(ViewSet, WatchesFollowAlongInTheirOrder) {
  const Wallet w;
  const Bytes contract = {0x00, 0x20, 0xab};
  const btc::LocalChain watch_chain{{{0, other(0)}, {3, other(3)}}};
  LtcWalletViewSet set(w.follow(std::nullopt, std::nullopt),
                       {LtcFollowed::of_watch(other(0xd1), contract, watch_chain)});
  const auto scripts = set.collect_scripts();
  // 25 external and 25 internal lookahead scripts, then the contract's one, which comes last
  // because watches follow the wallet.
  EXPECT_EQ(scripts.size(), 51u);
  EXPECT_EQ(scripts.back(), contract);
  // Pays the contract only. The block goes to each followed view, but just the one whose script
  // matches keeps the transaction.
  set.apply_block(block_of({paying(contract, 100, 4)}, 3), 12);
  set.record_block({12, other(12)});
  const LtcWalletUpdate u = set.make_update();
  EXPECT_TRUE(u.wallet.txs.empty());
  ASSERT_EQ(u.contracts.size(), 1u);
  EXPECT_EQ(u.contracts[0].first, other(0xd1));
  EXPECT_EQ(u.contracts[0].second.txs.size(), 1u);
  // A recorded block enters the wallet's view and the watch's alike, whichever of them it paid.
  EXPECT_TRUE(u.contracts[0].second.checkpoints.contains(12));
  EXPECT_TRUE(u.wallet.checkpoints.contains(12));
  set.reset();
  EXPECT_EQ(set.collect_scripts().size(), 51u) << "the contract's script stays after a reset";
  EXPECT_TRUE(set.make_update().contracts[0].second.txs.empty());
}

TEST(StartHeight, ByTheStartAndTheWatches) {
  const auto params = btc_sync_test::easy_params(false, false);
  const LtcCheckpoint cp =
      btc_sync_test::made_checkpoint(params, 100, 1'700'000'000, 0x207fffff, 1'600'000'000);
  HeaderChain chain = HeaderChain::from_checkpoint(params, cp);
  // The chain now holds heights 100 to 110, the range the cases below refer to.
  ASSERT_TRUE(chain.connect_headers(btc_sync_test::extend(chain, 10), 2'000'000'000));
  // The real hash at a held height, for entries that are meant to agree with the chain.
  const auto at = [&](std::uint32_t h) { return chain.entry_at(h)->hash; };
  using K = LtcStartPoint::Kind;
  struct Case {
    const char* name;
    LtcStartPoint start;
    std::map<std::uint32_t, Hash256> wallet;
    std::optional<std::map<std::uint32_t, Hash256>> watch;
    std::optional<std::uint32_t> want;  // none: LitecoinBirthdayTooEarly
  };
  // A wallet resumes at its highest block the chain agrees with: 104 matches and 108 does not, so
  // 104. If none agrees but the wallet reaches into the chain, the start is the first height, 100.
  // A wallet ending at 99 lies wholly below and is refused. Watches can only lower the result:
  // min(110, 103) = 103.
  const Case cases[] = {
      {"new: the tip", LtcStartPoint::of(K::New), {{0, other(0)}}, std::nullopt, 110},
      {"rescan: the first height", LtcStartPoint::of(K::Rescan), {{0, other(0)}}, std::nullopt, 100},
      {"from a held block", LtcStartPoint::from_block(105, at(105)), {{0, other(0)}}, std::nullopt,
       105},
      {"from a block with another hash", LtcStartPoint::from_block(105, other(1)), {{0, other(0)}},
       std::nullopt, std::nullopt},
      {"from a block not held", LtcStartPoint::from_block(99, other(1)), {{0, other(0)}},
       std::nullopt, std::nullopt},
      {"wallet below the chain", LtcStartPoint::of(K::FromWallet), {{0, other(0)}, {99, other(9)}},
       std::nullopt, std::nullopt},
      {"wallet meeting the chain", LtcStartPoint::of(K::FromWallet),
       {{0, other(0)}, {104, at(104)}, {108, other(8)}}, std::nullopt, 104},
      {"wallet on another branch", LtcStartPoint::of(K::FromWallet),
       {{0, other(0)}, {108, other(8)}}, std::nullopt, 100},
      {"a watch lowers it", LtcStartPoint::of(K::New), {{0, other(0)}},
       std::map<std::uint32_t, Hash256>{{0, other(0)}, {103, at(103)}}, 103},
      {"a watch on another branch", LtcStartPoint::of(K::New), {{0, other(0)}},
       std::map<std::uint32_t, Hash256>{{0, other(0)}, {103, other(3)}}, 100},
  };
  const Wallet w;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<LtcFollowed> watches;
    if (c.watch) watches.push_back(LtcFollowed::of_watch(other(5), Bytes{1}, btc::LocalChain(*c.watch)));
    // The set is built anew for each case, because start_height records a block in it.
    LtcWalletViewSet set(LtcFollowed::of_keys(w.external.id(), w.external, w.internal, std::nullopt,
                                              std::nullopt, 25, btc::LocalChain(c.wallet)),
                         std::move(watches));
    auto got = ltc_source::start_height(chain, c.start, set);
    // Without an expected height the one accepted outcome is this error kind, both for a start
    // that is not held and for one whose hash differs.
    if (!c.want) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind, BtcSyncError::Kind::LitecoinBirthdayTooEarly);
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, *c.want);
    // A successful call also puts block 100 into the wallet's view, whatever height it returns.
    EXPECT_EQ(set.wallet().chain_view().at(100), cp.header.hash()) << "the first block recorded";
  }
}

}  // namespace
}  // namespace solvenby
