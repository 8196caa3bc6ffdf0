/*
 * Drives a BtcWallet through opening, address reveals, chain updates and balance queries, and
 * checks its answers against figures that follow from the blocks fed in, or against a second
 * wallet opened on the same file. Blocks and unconfirmed payments come from the fake chain helpers
 * and enter through apply_update or apply_and_persist. The helpers build on the wallet's current
 * tip, so the order of the calls fixes the heights and with them the confirmations expected. Tests
 * about storage use a real file, reopened or damaged through TestDb; the others use an in-memory
 * wallet.
 */
#include "btc/wallet/btc_wallet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <tuple>

#include "btc/address/address_checks.h"
#include "btc/store/wallet_store.h"
#include "btc/testing/fake_chain.h"
#include "btc/testing/memory_db.h"
#include "btc/testing/test_account.h"

namespace solvenby::btc {
namespace {

using test::empty_blocks;
using test::foreign_payment;
using test::next_block;
using test::TestAccount;
using test::TestDb;

// Removes a file left under the same name, so a call always yields a path with no store on it.
// Loops that reuse one name rely on this to start each case from nothing; calling it again between
// two opens would wipe the store under test.
std::string temp_path(const std::string& name) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "btc_wallet_test";
  std::filesystem::create_directories(dir);
  const auto path = dir / name;
  std::filesystem::remove(path);
  return path.string();
}

// Hands the connection released by TestDb to the wallet, creating the store if the file has none.
// It doesn't remove the file first, so it also serves to reopen a store, even while another wallet
// has it open.
BtcWallet open_file(const std::string& path, const BtcAccountKeys& keys) {
  TestDb db(path);
  auto w = BtcWallet::open_with_store(db.release(), keys);
  EXPECT_TRUE(w) << (w ? "" : w.error().text());
  return std::move(*w);
}

// Returns KeyDerivation when the open succeeds. The callers expect OtherWallet or Load, so an
// unexpected success fails their comparison; a test expecting KeyDerivation itself could not use
// this helper.
BtcError::Kind open_error(const std::string& path, const BtcAccountKeys& keys) {
  TestDb db(path);
  auto w = BtcWallet::open_with_store(db.release(), keys);
  return w ? BtcError::Kind::KeyDerivation : w.error().kind;
}

TEST(BtcWalletOpen, CreatesThenLoadsAndRefusesOtherWallets) {
  const TestAccount btc(BtcCoin::Bitcoin, Network::testnet, 1);
  const TestAccount ltc(BtcCoin::Litecoin, Network::testnet, 1);
  const TestAccount other(BtcCoin::Litecoin, Network::testnet, 2);
  const std::string path = temp_path("ltc.db");
  {
    BtcWallet w = open_file(path, ltc.keys());
    EXPECT_EQ(w.tip_height(), 0u);
    // The new wallet holds the genesis block alone, so asking for height 5 answers with the
    // checkpoint below it, at height 0.
    EXPECT_EQ(w.checkpoint_at(5).second, genesis_hash_of(BtcCoin::Litecoin, Network::testnet));
  }
  {
    TestDb db(path);
    EXPECT_EQ(db.text("SELECT network FROM bdk_wallet"), "testnet");
    // The look-ahead scripts are stored at creation, before any address is revealed: 25 for each
    // of the two keychains makes 50 rows.
    EXPECT_EQ(db.count("bdk_descriptor_derived_spks"), 50);
  }
  { BtcWallet again = open_file(path, ltc.keys()); }
  // The same descriptors on the test networks, but another label and genesis.
  EXPECT_EQ(btc.keys().descriptor(Keychain::External), ltc.keys().descriptor(Keychain::External));
  // Each of the three refusals changes one argument of the account that made the file: here the
  // coin, then the account number, then the network. A check dropped from the open shows up as one
  // failing line.
  EXPECT_EQ(open_error(path, btc.keys()), BtcError::Kind::OtherWallet);
  EXPECT_EQ(open_error(path, other.keys()), BtcError::Kind::OtherWallet);
  const TestAccount regtest(BtcCoin::Litecoin, Network::regtest, 1);
  EXPECT_EQ(open_error(path, regtest.keys()), BtcError::Kind::OtherWallet);
}

TEST(BtcWalletOpen, UnreadableOrIncompleteStoresAreLoadErrors) {
  const TestAccount a(BtcCoin::Bitcoin, Network::regtest, 3);
  struct Case {
    const char* what;
    const char* sql;
  };
  // Each statement damages one thing in a store that was valid. The ids are written in two pieces:
  // 32 + 32 = 64 hex digits make a whole id, so in the time case only the -1 is wrong, while 32 +
  // 31 = 63 digits is itself the damage of the next case.
  const Case cases[] = {
      {"unknown network", "UPDATE bdk_wallet SET network = 'mainnet'"},
      {"no network", "UPDATE bdk_wallet SET network = NULL"},
      {"no genesis", "DELETE FROM bdk_blocks WHERE block_height = 0"},
      {"no descriptor", "UPDATE bdk_wallet SET descriptor = NULL"},
      {"time -1",
       "INSERT INTO bdk_txs (txid, last_seen) VALUES ('"
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', -1)"},
      {"63-digit id",
       "INSERT INTO bdk_blocks VALUES (3, '"
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa')"},
      // A table remade without STRICT, holding a height of the wrong type.
      {"wrong type",
       "CREATE TABLE b2 AS SELECT * FROM bdk_blocks; DROP TABLE bdk_blocks; "
       "CREATE TABLE bdk_blocks (block_height, block_hash); "
       "INSERT INTO bdk_blocks SELECT * FROM b2; DROP TABLE b2; "
       "INSERT INTO bdk_blocks VALUES ('seven', '"
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = temp_path("bad.db");
    { BtcWallet w = open_file(path, a.keys()); }
    {
      TestDb db(path);
      // The wallet that made the store is closed by now, so the damage meets no open connection. A
      // statement that fails stops the test with the database's message instead of leaving an
      // undamaged store to be judged.
      ASSERT_TRUE(db.exec(c.sql)) << db.error();
    }
    EXPECT_EQ(open_error(path, a.keys()), BtcError::Kind::Load);
  }
  // A schema table whose version is no number: not readable as a store.
  const std::string path = temp_path("foreign.db");
  {
    TestDb db(path);
    ASSERT_TRUE(
        db.exec("CREATE TABLE bdk_schemas (name TEXT, version TEXT);"
                "INSERT INTO bdk_schemas VALUES ('bdk_wallet', 'x')"));
  }
  EXPECT_EQ(open_error(path, a.keys()), BtcError::Kind::Load);
}

TEST(BtcWalletAddresses, RevealsHandOutAndCount) {
  const TestAccount a(BtcCoin::Bitcoin, Network::testnet, 4);
  BtcWallet w = *BtcWallet::open_in_memory(a.keys());
  EXPECT_EQ(w.unused_revealed_count(), 0u);
  // An address handed out isn't offered again even though nobody has paid it: the second call
  // moves on to index 1.
  auto [i0, t0] = *w.next_unused_address();
  auto [i1, t1] = *w.next_unused_address();
  EXPECT_EQ(i0, 0u);
  EXPECT_EQ(i1, 1u);
  EXPECT_NE(t0, t1);
  EXPECT_TRUE(t0.starts_with("tb1q")) << t0;
  EXPECT_EQ(*w.reveal_address(), w.address_at(2));
  auto [text, index] = *w.reveal_receive_address();
  EXPECT_EQ(index, 3u);
  EXPECT_EQ(text, w.address_at(3));
  (void)*w.reveal_address();  // index 4
  // Indices 0 to 4 are revealed and none is paid, which makes 5. Addresses handed out by
  // next_unused_address count like those from the two reveal calls.
  EXPECT_EQ(w.unused_revealed_count(), 5u);
  // Far beyond: a text, nothing revealed.
  EXPECT_TRUE(w.address_at(1000).starts_with("tb1q"));
  // Index 1000 lies far past the look-ahead, so its script was never derived into the wallet's
  // index. address_at computes the text without recording it; the next reveal is still index 5.
  EXPECT_FALSE(w.is_mine(a.script_at(Keychain::External, 1000)));
  EXPECT_EQ(w.unused_revealed_count(), 5u);
  EXPECT_EQ(*w.reveal_address(), w.address_at(5));
  EXPECT_EQ(w.unused_revealed_count(), 6u);

  // Paying the last revealed index leaves none unused after it.
  ASSERT_TRUE(w.apply_update(
      next_block(w, {foreign_payment(a.script_at(Keychain::External, 5), 1000, 1)})));
  // The count starts after the highest paid index, so 0 to 4 drop out of it although they were
  // never paid themselves.
  EXPECT_EQ(w.unused_revealed_count(), 0u);
  // A payment to a look-ahead script reveals up to it.
  ASSERT_TRUE(w.apply_update(
      next_block(w, {foreign_payment(a.script_at(Keychain::External, 20), 1000, 2)})));
  EXPECT_EQ(w.unused_revealed_count(), 0u);
  // The payment moved the last revealed index from 5 to 20, skipping over those between, so the
  // next address is 21 and the count after it is 1.
  EXPECT_EQ(*w.reveal_address(), w.address_at(21));
  EXPECT_EQ(w.unused_revealed_count(), 1u);
  // The change keychain: P2WPKH scripts of its own.
  const Bytes change = *w.reveal_change_address();
  // The change keychain counts on its own: its first reveal is index 0 although the receive
  // keychain already stands at 21.
  EXPECT_EQ(change, a.script_at(Keychain::Internal, 0));
  EXPECT_TRUE(w.is_mine(change));
}

// A payment the wallet holds before its script is derived counts once the
// look-ahead reaches it, however it is reached, and as the same wallet
// opened again counts it.
TEST(BtcWalletAddresses, HeldPaymentsCountOnceTheirScriptIsDerived) {
  const TestAccount a(BtcCoin::Bitcoin, Network::regtest, 9);
  auto pay = [&](std::uint32_t index, std::uint8_t tag) {
    return foreign_payment(a.script_at(Keychain::External, index), 1'000, tag);
  };
  struct Case {
    const char* what;
    // ASSERT_* inside a step returns from the lambda only. The test body goes on after a failed
    // step, so later failures in the same case may just follow from the first.
    std::function<void(BtcWallet&)> steps;
    // One past the highest paid index. The first reveal after the steps must give it, and the
    // first after reopening the file must give the one following.
    std::uint32_t next_reveal;
  };
  const Case cases[] = {
      // In one update: 20 is in the look-ahead, 40 only in 20's, 60 only in 40's.
      {"one update, whatever the order",
       [&](BtcWallet& w) {
         // The payments are listed against the order in which they can be recognised. With a
         // look-ahead of 25, index 20 extends the reach to 45, which covers 40, and 40 extends it
         // to 65, which covers 60. A single pass over the list would find only 20.
         ASSERT_TRUE(w.apply_update(next_block(w, {pay(60, 1), pay(40, 2), pay(20, 3)})));
       },
       61},
      // 30 arrives while beyond the look-ahead; handing out addresses reaches it.
      {"addresses handed out",
       [&](BtcWallet& w) {
         ASSERT_TRUE(w.apply_update(next_block(w, {pay(30, 1)})));
         // These calls reveal 0 to 4 and the reveal after them takes 5, which puts the end of the
         // look-ahead at 5 + 25 = 30. The held payment then counts, marks 30 as revealed, and 31
         // comes next.
         for (int i = 0; i < 5; ++i) ASSERT_TRUE(w.next_unused_address());
         ASSERT_TRUE(w.reveal_address());
       },
       31},
      // An unconfirmed payment to 22 reveals it and reaches the held 45.
      {"an unconfirmed payment",
       [&](BtcWallet& w) {
         ASSERT_TRUE(w.apply_update(next_block(w, {pay(45, 1)})));
         // Index 22 is inside the first look-ahead of 0 to 24. Revealing it extends the reach to
         // 22 + 25 = 47, past the held 45, so 46 comes next.
         ASSERT_TRUE(w.apply_and_persist(pay(22, 2), 100));
       },
       46},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = temp_path("held_payments.db");
    {
      BtcWallet w = open_file(path, a.keys());
      c.steps(w);
      EXPECT_EQ(w.unused_revealed_count(), 0u);
      {
        // Opened while w still holds the file, so it sees what w has written, not what w merely
        // has in memory. The inner scope closes it before w writes again.
        const BtcWallet fresh = open_file(path, a.keys());
        EXPECT_EQ(fresh.unused_revealed_count(), 0u);
        EXPECT_EQ(w.balance_summary(), fresh.balance_summary());
      }
      EXPECT_EQ(*w.reveal_address(), w.address_at(c.next_reveal));
    }
    BtcWallet again = open_file(path, a.keys());
    EXPECT_EQ(*again.reveal_address(), again.address_at(c.next_reveal + 1));
  }
}

TEST(BtcWalletAddresses, CoinFormsAndRecipients) {
  const TestAccount ltc(BtcCoin::Litecoin, Network::testnet, 5);
  BtcWallet w = *BtcWallet::open_in_memory(ltc.keys());
  EXPECT_TRUE(w.reveal_address()->starts_with("tltc1q"));
  EXPECT_TRUE(w.script_to_address(*w.reveal_change_address())->starts_with("tltc1q"));
  EXPECT_EQ(w.reveal_receive_address().error().kind, BtcError::Kind::NotBitcoinWallet);
  // The refused reveal_receive_address must fail before it touches the index; the single address
  // counted is the one from reveal_address above.
  EXPECT_EQ(w.unused_revealed_count(), 1u);  // nothing more revealed
  auto bad = w.parse_recipient("bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4");
  ASSERT_FALSE(bad);
  // The kind follows the wallet's coin, not the coin of the address entered: a Litecoin wallet
  // answers LitecoinAddress even for a well-formed Bitcoin address.
  EXPECT_EQ(bad.error().kind, BtcError::Kind::LitecoinAddress);
  EXPECT_EQ(bad.error().text(), "this is a Bitcoin address, not a Litecoin address");
  const std::string mine = w.address_at(7);
  // Surrounding spaces are dropped, and the address returned is the bare text. Index 7 was never
  // revealed; parsing a recipient doesn't depend on that.
  auto r = w.parse_recipient("  " + mine + " ");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->address, mine);
  EXPECT_EQ(r->script, ltc.script_at(Keychain::External, 7));

  const TestAccount btc(BtcCoin::Bitcoin, Network::mainnet, 5);
  BtcWallet b = *BtcWallet::open_in_memory(btc.keys());
  auto other = b.parse_recipient("tb1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3q0sl5k7");
  EXPECT_EQ(other.error().text(),
            "this Bitcoin address is for another network (this wallet uses bitcoin)");
  EXPECT_TRUE(b.reveal_address()->starts_with("bc1q"));
}

TEST(BtcWalletPersist, FailedWriteKeepsChangesStagedForTheNext) {
  const TestAccount a(BtcCoin::Bitcoin, Network::regtest, 6);
  const std::string path = temp_path("busy.db");
  BtcWallet w = open_file(path, a.keys());
  TestDb blocker(path);
  // The exclusive transaction on a second connection locks the file, so the wallet's write fails
  // while its own connection stays usable.
  ASSERT_TRUE(blocker.exec("BEGIN EXCLUSIVE"));
  auto r = w.reveal_address();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, BtcError::Kind::Store);
  // The failed call has already advanced the index in memory and keeps that change staged. The
  // next reveal therefore gives index 1, not 0 again, and its write carries both.
  EXPECT_TRUE(w.has_staged());
  ASSERT_TRUE(blocker.exec("ROLLBACK"));
  ASSERT_TRUE(w.reveal_address());  // index 1, and index 0 with it
  EXPECT_FALSE(w.has_staged());
  blocker.close();
  TestDb db(path);
  auto stored = wallet_store::load(db.get());
  ASSERT_TRUE(stored);
  // Only the receive keychain was revealed, so there is one entry. It holds the last index, 1,
  // which stands for 0 as well.
  ASSERT_EQ(stored->last_revealed.size(), 1u);
  EXPECT_EQ(stored->last_revealed.begin()->second, 1u);
}

TEST(BtcWalletChain, UpdatesConnectOrChangeNothing) {
  const TestAccount a(BtcCoin::Litecoin, Network::regtest, 7);
  BtcWallet w = *BtcWallet::open_in_memory(a.keys());
  const Bytes mine = a.script_at(Keychain::External, 0);
  ASSERT_TRUE(w.apply_update(empty_blocks(w, 5)));
  const Transaction pay = foreign_payment(mine, 70'000, 9);
  ASSERT_TRUE(w.apply_update(next_block(w, {pay})));
  ASSERT_EQ(w.tip_height(), 6u);

  // Checkpoints of another chain with no point of agreement.
  ChainUpdate stray;
  // The wallet has its own block at height 3 with another hash, and nothing at 7. With no
  // checkpoint in common the update can't be placed on the wallet's chain, and the error gives
  // height 3.
  stray.checkpoints[3] = test::block_hash(3, 9);
  stray.checkpoints[7] = test::block_hash(7, 9);
  stray.txs.push_back(foreign_payment(mine, 5, 10));
  auto r = w.apply_update(stray);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, BtcError::Kind::UpdateDoesNotConnect);
  EXPECT_EQ(r.error().first, 3u);
  EXPECT_EQ(w.tip_height(), 6u);
  // A refused update leaves no part behind: the payment it carried is neither in the history nor
  // found by its id, although it pays a script of the wallet.
  EXPECT_EQ(w.transactions().size(), 1u);
  EXPECT_FALSE(w.get_tx(stray.txs[0].txid()));

  // A reorganisation from height 5: block 6 (holding the payment) replaced.
  ChainUpdate reorg;
  // Height 5 carries the hash the wallet already has and is the point of agreement. Without it
  // this update would be refused like the stray one.
  reorg.checkpoints[5] = test::block_hash(5, 0);
  reorg.checkpoints[6] = test::block_hash(6, 1);
  reorg.checkpoints[7] = test::block_hash(7, 1);
  ASSERT_TRUE(w.apply_update(reorg));
  EXPECT_EQ(w.tip_height(), 7u);
  EXPECT_EQ(w.checkpoint_at(6).second, test::block_hash(6, 1));
  const auto history = w.transactions();
  // Losing its block doesn't remove the payment. It stays in the history as unconfirmed, and its
  // 70,000 move to incoming.
  ASSERT_EQ(history.size(), 1u);
  EXPECT_FALSE(history[0].status.confirmed);
  EXPECT_EQ(w.balance_summary().incoming, 70'000u);
}

// Confirmations each coin needs, through the trust walk.
TEST(BtcWalletQueries, WaitingCoinsByCoinAndConfirmations) {
  struct Case {
    BtcCoin coin;
    std::uint32_t blocks_after;  // blocks mined after the one holding it
    std::uint32_t missing;       // 0: spendable
  };
  // A foreign coin needs 3 confirmations on Bitcoin and 6 on Litecoin, and the block holding it
  // counts as the first. Bitcoin with 1 block after has 2 and misses 1; Litecoin with 2 blocks
  // after has 3 and misses 3.
  const Case cases[] = {{BtcCoin::Bitcoin, 1, 1},  {BtcCoin::Bitcoin, 2, 0},
                        {BtcCoin::Bitcoin, 0, 2},  {BtcCoin::Litecoin, 2, 3},
                        {BtcCoin::Litecoin, 4, 1}, {BtcCoin::Litecoin, 5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.coin) * 100 + c.blocks_after);
    const TestAccount a(c.coin, Network::regtest, 8);
    BtcWallet w = *BtcWallet::open_in_memory(a.keys());
    const Transaction pay = foreign_payment(a.script_at(Keychain::External, 0), 40'000, 1);
    ASSERT_TRUE(w.apply_update(next_block(w, {pay})));
    if (c.blocks_after > 0) {
      ASSERT_TRUE(w.apply_update(empty_blocks(w, c.blocks_after)));
    }
    const auto waiting = w.waiting_outputs_now();
    const auto b = w.balance_summary();
    if (c.missing == 0) {
      EXPECT_TRUE(waiting.empty());
      EXPECT_EQ(b.spendable, 40'000u);
      EXPECT_EQ(b.waiting, 0u);
    } else {
      ASSERT_EQ(waiting.size(), 1u);
      EXPECT_EQ(waiting[0].missing, c.missing);
      EXPECT_EQ(waiting[0].outpoint, (OutPoint{pay.txid(), 0}));
      EXPECT_EQ(b.spendable, 0u);
      EXPECT_EQ(b.waiting, 40'000u);
      EXPECT_EQ(b.missing, c.missing);
      EXPECT_EQ(b.not_spendable_yet(), 40'000u);
      EXPECT_TRUE(w.transactions().at(0).waiting);
    }
  }
}

// Gives each test a wallet with one foreign coin of 100,000 at receive index 0. It is mined at
// height 1 with 10 blocks on top, so its 11 confirmations are well past the 3 required and only
// what spends it decides the results.
class OwnPayments : public ::testing::Test {
 protected:
  OwnPayments()
      : a_(BtcCoin::Bitcoin, Network::regtest, 11), w_(*BtcWallet::open_in_memory(a_.keys())) {
    deep_ = foreign_payment(a_.script_at(Keychain::External, 0), 100'000, 1);
    EXPECT_TRUE(w_.apply_update(next_block(w_, {deep_})));
    EXPECT_TRUE(w_.apply_update(empty_blocks(w_, 10)));
  }

  // Spends the deep coin (and optionally a foreign one) to a foreign script
  // with change to the change keychain.
  Transaction spend(bool with_foreign_input) {
    Transaction tx;
    TxIn in;
    in.prevout = {deep_.txid(), 0};
    tx.inputs.push_back(in);
    if (with_foreign_input) {
      TxIn f;
      f.prevout.txid.bytes.fill(0xee);
      tx.inputs.push_back(f);
    }
    tx.outputs = {{30'000, Bytes(22, 0x01)}, {69'000, a_.script_at(Keychain::Internal, 0)}};
    a_.sign(tx, 0, Keychain::External, 0, 100'000);
    // The foreign input's witness is filler, added after signing. That is possible because a
    // segwit signature doesn't cover witnesses.
    if (with_foreign_input) tx.inputs[1].witness = {Bytes(71, 0x30), Bytes(33, 0x02)};
    return tx;
  }

  // The account must stay declared before the wallet: members are initialised in this order, and
  // the wallet is opened from a_.keys().
  TestAccount a_;
  BtcWallet w_;
  Transaction deep_;
};

TEST_F(OwnPayments, ChangeOfOwnCoinsIsSpendableAtOneConfirmation) {
  const Transaction tx = spend(false);
  ASSERT_TRUE(w_.apply_and_persist(tx, 5'000));
  auto b = w_.balance_summary();
  // An unconfirmed output on the change keychain, paid from the wallet's own coin, counts as
  // change and not as incoming. The spent coin has left spendable, which is therefore 0.
  EXPECT_EQ(b.change, 69'000u);
  EXPECT_EQ(b.incoming, 0u);
  EXPECT_EQ(b.spendable, 0u);
  const auto history = w_.transactions();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_FALSE(history[0].status.confirmed);
  EXPECT_EQ(history[0].status.last_seen, 5'000u);
  EXPECT_EQ(history[0].sent, 100'000u);
  EXPECT_EQ(history[0].received, 69'000u);
  EXPECT_EQ(history[0].fee, 1'000u);
  EXPECT_FALSE(history[1].fee);  // the foreign input is unknown

  ASSERT_TRUE(w_.apply_update(next_block(w_, {tx})));
  // One confirmation is enough here because every input is the wallet's own and the coin it spent
  // was deep. A foreign coin would still miss two.
  EXPECT_TRUE(w_.waiting_outputs_now().empty());
  b = w_.balance_summary();
  EXPECT_EQ(b.spendable, 69'000u);
  EXPECT_EQ(b.change, 0u);
}

TEST_F(OwnPayments, AForeignInputMakesTheCoinWait) {
  const Transaction tx = spend(true);
  ASSERT_TRUE(w_.apply_update(next_block(w_, {tx})));
  const auto waiting = w_.waiting_outputs_now();
  ASSERT_EQ(waiting.size(), 1u);
  // One input that isn't the wallet's is enough to lose the shorter wait: the change needs the
  // usual 3 confirmations and has 1.
  EXPECT_EQ(waiting[0].missing, 2u);
  EXPECT_FALSE(w_.own_chain_trusted(tx, w_.tip_height(), 3, 25));
}

TEST_F(OwnPayments, OwnSignatureChecks) {
  Transaction good = spend(false);
  EXPECT_TRUE(w_.verify_own_signatures(good));
  EXPECT_FALSE(w_.verify_own_signatures(spend(true)));  // a foreign input besides

  Transaction other_type = good;
  // The signature is valid for its own type, but only the type that a_.sign uses by default is
  // accepted.
  a_.sign(other_type, 0, Keychain::External, 0, 100'000, 0x81);  // ALL|ANYONECANPAY
  EXPECT_FALSE(w_.verify_own_signatures(other_type));

  Transaction wrong_amount = good;
  // A segwit signature commits to the value of the coin spent. Signed for 99,999 it doesn't match
  // the 100,000 the wallet has on record.
  a_.sign(wrong_amount, 0, Keychain::External, 0, 99'999);
  EXPECT_FALSE(w_.verify_own_signatures(wrong_amount));

  Transaction wrong_key = good;
  // The coin pays the script of index 0, so a signature and key of index 1 don't fit it.
  a_.sign(wrong_key, 0, Keychain::External, 1, 100'000);
  EXPECT_FALSE(w_.verify_own_signatures(wrong_key));

  Transaction changed = good;
  changed.outputs[0].value += 1;  // signed before the change
  EXPECT_FALSE(w_.verify_own_signatures(changed));

  Transaction extra_item = good;
  // A P2WPKH witness is exactly a signature and a public key. An extra item is refused even when
  // it is empty and the first two are right.
  extra_item.inputs[0].witness.push_back({});
  EXPECT_FALSE(w_.verify_own_signatures(extra_item));

  // With no inputs there is no signature to fail, so a plain loop over them would accept it; the
  // empty transaction has to be refused explicitly.
  EXPECT_FALSE(w_.verify_own_signatures(Transaction{}));
}

TEST_F(OwnPayments, AddressActivityIgnoresTheWalletsOwnPayments) {
  const Transaction tx = spend(false);
  ASSERT_TRUE(w_.apply_update(next_block(w_, {tx})));
  const std::string change_address = *w_.script_to_address(a_.script_at(Keychain::Internal, 0));
  // The two queries differ on purpose: the activity leaves out what the wallet paid to itself,
  // while address_was_paid still reports the change address as used.
  EXPECT_TRUE(w_.address_activity(change_address)->empty());
  EXPECT_TRUE(*w_.address_was_paid(change_address));
  const std::string receive = w_.address_at(0);
  const auto activity = *w_.address_activity(receive);
  ASSERT_EQ(activity.size(), 1u);
  EXPECT_EQ(activity[0].amount, 100'000u);
  // The block holding the coin, the 10 mined in the constructor and the one holding the spend: 1 +
  // 10 + 1 = 12. The receipt stays listed although the coin has been spent.
  EXPECT_EQ(activity[0].confirmations, 12u);
  EXPECT_TRUE(activity[0].confirmed);
  EXPECT_FALSE(*w_.address_was_paid(w_.address_at(3)));
  EXPECT_EQ(w_.address_activity("nonsense").error().kind, BtcError::Kind::BitcoinAddress);
}

TEST(BtcWalletQueries, HistoryOrderAndCoinbaseMaturity) {
  const TestAccount a(BtcCoin::Bitcoin, Network::regtest, 12);
  BtcWallet w = *BtcWallet::open_in_memory(a.keys());
  Transaction coinbase;
  TxIn null_in;
  // This output number marks an input that spends no earlier output, the form a coinbase has.
  null_in.prevout.vout = 0xffffffff;
  null_in.script_sig = {0x01, 0x01};
  coinbase.inputs = {null_in};
  coinbase.outputs = {{5'000'000'000, a.script_at(Keychain::External, 1)}};
  const Transaction p1 = foreign_payment(a.script_at(Keychain::External, 0), 1, 1);
  const Transaction p2 = foreign_payment(a.script_at(Keychain::External, 0), 2, 2);
  ASSERT_TRUE(w.apply_update(next_block(w, {coinbase, p1, p2})));
  ASSERT_TRUE(w.apply_update(empty_blocks(w, 49)));
  // The coinbase is at height 1 and the tip at 50, so it has 50 confirmations. It counts as
  // maturing and, as the next line checks, not as waiting too.
  EXPECT_EQ(w.balance_summary().maturing, 5'000'000'000u);
  EXPECT_TRUE(w.waiting_outputs_now().empty());

  const Transaction u1 = foreign_payment(a.script_at(Keychain::External, 2), 3, 3);
  const Transaction u2 = foreign_payment(a.script_at(Keychain::External, 2), 4, 4);
  const Transaction u3 = foreign_payment(a.script_at(Keychain::External, 2), 5, 5);
  ChainUpdate seen;
  seen.txs = {u1, u2, u3};
  seen.seen_at = {{u1.txid(), 100}, {u2.txid(), 300}};  // u3 without a time
  ASSERT_TRUE(w.apply_update(seen));
  const Transaction later = foreign_payment(a.script_at(Keychain::External, 3), 6, 6);
  ASSERT_TRUE(w.apply_update(next_block(w, {later})));

  std::vector<Hash256> order;
  for (const BtcTxSummary& s : w.transactions()) order.push_back(s.txid);
  // Unconfirmed payments come first, the latest seen at the top: 300, then 100, then the one with
  // no time. The confirmed follow from the highest block down, height 51 before height 1.
  const std::vector<Hash256> expected = {u2.txid(),       u1.txid(), u3.txid(), later.txid(),
                                         coinbase.txid(), p1.txid(), p2.txid()};
  EXPECT_EQ(order, expected);
  // The three unconfirmed payments, 3 + 4 + 5. The 6 of the later payment is in a block and isn't
  // part of it.
  EXPECT_EQ(w.balance_summary().incoming, 12u);

  ASSERT_TRUE(w.apply_update(empty_blocks(w, 49)));  // the coinbase at 100
  const auto b = w.balance_summary();
  EXPECT_EQ(b.maturing, 0u);
  // The coinbase and the three small confirmed payments, the last of which has 50 confirmations.
  // The unconfirmed 3, 4 and 5 stay out.
  EXPECT_EQ(b.spendable, 5'000'000'000u + 1 + 2 + 6);
}

TEST(BtcWalletQueries, SpendableNeverGoesBelowZero) {
  // All confirmed coins wait, so spendable is their total minus itself.
  const TestAccount a(BtcCoin::Litecoin, Network::regtest, 13);
  BtcWallet w = *BtcWallet::open_in_memory(a.keys());
  ASSERT_TRUE(
      w.apply_update(next_block(w, {foreign_payment(a.script_at(Keychain::External, 0), 9, 1)})));
  const auto b = w.balance_summary();
  EXPECT_EQ(b.spendable, 0u);
  EXPECT_EQ(b.waiting, 9u);
  // Litecoin asks for 6 confirmations and the coin has 1.
  EXPECT_EQ(b.missing, 5u);
}

// Balances and history come from a view kept between queries: after each
// change it must answer as a wallet freshly opened on the same file does,
// whichever of the queries ran before the change.
TEST(BtcWalletQueries, EveryChangeBetweenTwoQueriesIsSeen) {
  const TestAccount a(BtcCoin::Bitcoin, Network::regtest, 14);
  const std::string path = temp_path("view_after_change.db");
  BtcWallet w = open_file(path, a.keys());
  const Transaction first = foreign_payment(a.script_at(Keychain::External, 0), 1'000, 1);
  const Transaction second = foreign_payment(a.script_at(Keychain::External, 1), 2'000, 2);
  // Paid beyond the look-ahead of index 1 (the last paid before it): the
  // wallet's once two more receive addresses are revealed.
  const Transaction far =
      foreign_payment(a.script_at(Keychain::External, kLookahead + 3), 4'000, 3);
  // Declared outside the steps because the last one fills it through a reference capture.
  ChainUpdate reorg;
  struct Step {
    const char* what;
    // How many entries the step adds to the history, not how many payments it delivers: the far
    // payment adds 0 when its block arrives and 1 once its script is derived.
    std::size_t new_in_history;
    std::function<void()> change;
  };
  // The steps run on one wallet and build on each other, so their order matters: the far payment
  // must arrive before the reveals that reach it, and the reorganisation comes last to undo all
  // the blocks.
  const Step steps[] = {
      {"a block paying", 1, [&] { ASSERT_TRUE(w.apply_update(next_block(w, {first}))); }},
      {"an unconfirmed payment", 1, [&] { ASSERT_TRUE(w.apply_and_persist(second, 50)); }},
      {"a payment not yet the wallet's", 0,
       [&] { ASSERT_TRUE(w.apply_update(next_block(w, {far}))); }},
      {"blocks moving the tip", 0, [&] { ASSERT_TRUE(w.apply_update(empty_blocks(w, 2))); }},
      {"a revealed address reaching the far payment", 1,
       [&] {
         // The payment to index 1 left that as the last revealed, so these two take 2 and 3. The
         // look-ahead then ends at kLookahead + 3, exactly the index the far payment pays.
         ASSERT_TRUE(w.reveal_address());
         ASSERT_TRUE(w.reveal_address());
       }},
      {"the block of the first payment replaced", 0,
       [&] {
         reorg.checkpoints[0] = w.checkpoint_at(0).second;
         // The old tip is 4, so heights 1 to 5 get new hashes and the new branch is one block
         // longer. Genesis, set above, is the only block the two branches share.
         for (std::uint32_t h = 1; h <= w.tip_height() + 1; ++h)
           reorg.checkpoints[h] = test::block_hash(h, 7);
         ASSERT_TRUE(w.apply_update(reorg));
       }},
  };
  auto history = [](const BtcWallet& v) {
    std::vector<std::tuple<Hash256, bool, std::uint64_t, std::uint64_t, bool>> out;
    for (const BtcTxSummary& s : v.transactions())
      out.emplace_back(s.txid, s.status.confirmed, s.status.confirmations, s.received, s.waiting);
    return out;
  };
  std::size_t before = history(w).size();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    (void)w.balance_summary();  // the view is made before the change
    step.change();
    // A new wallet at every step has no view from earlier queries and knows only what is in the
    // file. The comparison thus catches both a stale view in w and a change that was not written.
    const BtcWallet fresh = open_file(path, a.keys());
    EXPECT_EQ(w.balance_summary(), fresh.balance_summary());
    EXPECT_EQ(history(w), history(fresh));
    EXPECT_EQ(w.waiting_outputs_now(), fresh.waiting_outputs_now());
    EXPECT_EQ(w.waiting_outputs(w.tip_height(), 1), fresh.waiting_outputs(fresh.tip_height(), 1));
    // The stored payments are indexed again at the open: the same indices
    // count as paid.
    EXPECT_EQ(w.unused_revealed_count(), fresh.unused_revealed_count());
    const std::size_t now = history(w).size();
    EXPECT_EQ(now, before + step.new_in_history);
    before = now;
  }
  // The reorganisation took the blocks from the first and the far payment, so all three are
  // unconfirmed at the end: 1,000 + 2,000 + 4,000.
  EXPECT_EQ(w.balance_summary().incoming, 7'000u);
}

}  // namespace
}  // namespace solvenby::btc
