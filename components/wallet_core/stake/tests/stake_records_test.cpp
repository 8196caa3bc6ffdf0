// Delegation and helper-node record transactions pass the consensus
// transaction and record rules on regtest, and are refused as the wallet
// says.
#include "wallet_core/stake/stake_records.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "consensus/primitives/spend_condition.h"
#include "wallet_core/testing/stake_chain.h"

namespace solvenby {
namespace {

using test::count;
using test::run_sql;

// Amounts are counted in the smallest unit, so one coin is 100,000,000 of them and 10 * kCoin is
// ten coins.
constexpr std::uint64_t kCoin = 100'000'000;

class Records : public test::StakeChain {
 protected:
  // Mines a ten-coin stake and returns its outpoint; the stake is output 0 of the transaction.
  // With no voting key given, the wallet uses its next stake key, so the first such call in a test
  // takes index 0 and the second index 1. A given key is used as it stands.
  OutPoint stake_with(std::optional<PublicKey> voting_key) {
    auto p = wallet::build_stake(w(), 10 * kCoin, voting_key);
    EXPECT_TRUE(p) << p.error().message();
    EXPECT_TRUE(wallet::record_stake_history(w(), *p, submit()));
    mine({p->transaction});
    return OutPoint{p->transaction.txid(), 0};
  }
  // The record rules: each record decodes and its signature verifies.
  void check_records(const Transaction& tx, const std::vector<PublicKey>& signers) {
    // Runs the whole transaction through consensus first, then checks the record by itself. For a
    // delegation, signers holds one key per item in item order; a helper record is checked against
    // its own node key, so its callers pass an empty list.
    auto fee = consensus_check(tx);
    ASSERT_TRUE(fee) << fee.error().message();
    auto recs = delegation::records_of_tx(tx);
    ASSERT_TRUE(recs);
    // Several delegated stakes still share one record: they are items of a single list.
    ASSERT_EQ(recs->size(), 1u);
    // The first input's outpoint goes into every record hash together with the network magic,
    // which ties a signature to this transaction's first input and to this network.
    const OutPoint first = tx.inputs.at(0).prevout;
    if (const auto* list = std::get_if<DelegationList>(&recs->front())) {
      ASSERT_EQ(list->items.size(), signers.size());
      for (std::size_t i = 0; i < signers.size(); ++i)
        EXPECT_TRUE(delegation::verify_record_signature(
            signers[i], delegation::record_hash(list->items[i], w().params().magic, first),
            list->items[i].signature));
    } else {
      const auto& rec = std::get<NodeRecord>(recs->front());
      EXPECT_TRUE(delegation::verify_record_signature(
          rec.node_key, delegation::service_node_record_hash(rec, w().params().magic, first),
          rec.signature));
    }
  }
  // Derives straight from the wallet's seed without marking the index as used, so a test can name
  // a key the wallet has not reached yet.
  PublicKey stake_key(std::uint32_t i) {
    return keys::public_key_33(*hd::derive_key(w().keys(), KeyKind::Stake, i));
  }
};

TEST_F(Records, DelegationPassesConsensusInTheGivenOrder) {
  fund(50 * kCoin);
  const OutPoint a = stake_with(std::nullopt);
  const OutPoint b = stake_with(std::nullopt);
  const PublicKey node = stake_key(100);
  // The newer stake comes first on purpose: had the builder sorted by age or key index, the signer
  // order and the item checks below would fail. The second number in each pair is the record's
  // sequence for that stake.
  const std::vector<DelegationStake> stakes = {{b, 1}, {a, 3}};
  auto p = wallet::build_delegation(w(), stakes, node, chain_.height());
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->transaction.version, 3u);
  EXPECT_EQ(p->effective_height, chain_.height() + 10);
  // Stake b was made second and so votes with key 1, while a votes with key 0; the signers
  // therefore run 1, 0 to match the order b, a.
  check_records(p->transaction, {stake_key(1), stake_key(0)});
  auto recs = delegation::records_of_tx(p->transaction);
  const auto& list = std::get<DelegationList>(recs->front());
  EXPECT_EQ(list.items[0].stake, b);
  EXPECT_EQ(list.items[1].sequence, 3u);
  auto sent = wallet::record_sent_delegation(w(), *p, submit());
  ASSERT_TRUE(sent && !sent->warning);
  // Puts sequence 3 for stake a on the chain, so the withdrawal that follows uses 4.
  mine({p->transaction});

  // Taking the votes back: the null key, and no own-key check.
  auto back = wallet::build_delegation(w(), std::vector<DelegationStake>{{a, 4}}, std::nullopt,
                                       chain_.height());
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_TRUE(std::get<DelegationList>(delegation::records_of_tx(back->transaction)->front())
                  .items[0]
                  .withdraws());
}

TEST_F(Records, DelegationRefusals) {
  fund(50 * kCoin);
  const OutPoint own = stake_with(std::nullopt);
  // Key 200 comes from this wallet's own seed but lies far past the range of indexes it searches
  // for its stake keys, so the stake counts as another key's.
  const OutPoint helper_stake = stake_with(stake_key(200));
  // No coin has this outpoint. The cases for too many stakes and for duplicates use it too, so
  // they pass only if those checks run before the stake is looked up.
  const OutPoint missing{test::filled(0x77), 0};
  // All eight entries are the same, so the expected message also shows that the count is checked
  // before duplicates.
  std::vector<DelegationStake> eight(8, DelegationStake{missing, 1});
  struct Case {
    const char* name;
    std::vector<DelegationStake> stakes;
    std::optional<PublicKey> key;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"none", {}, std::nullopt, "Choose at least one stake."},
      {"eight", eight, std::nullopt, "Choose at most 7 stakes at a time."},
      {"twice", {{missing, 1}, {missing, 2}}, std::nullopt, "The same stake was chosen twice."},
      {"not a stake",
       {{missing, 1}},
       std::nullopt,
       "that stake was not found, or is already being unlocked"},
      {"own voting key",
       {{own, 1}},
       stake_key(0),
       "A stake can't be handed to its own voting key."},
      {"another key's stake",
       {{helper_stake, 1}},
       std::nullopt,
       "This stake's votes are signed by another key, not this wallet's."},
  };
  for (const auto& c : cases) {
    auto r = wallet::build_delegation(w(), c.stakes, c.key, chain_.height());
    // An accepted case ends the test here, because the next line may read the error only from a
    // failed result.
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.message) << c.name;
  }
}

TEST_F(Records, MainNetworkRefusesDelegationAndHelperRecords) {
  test::WalletDir dir;
  auto w = Wallet::restore(dir.path(), Network::mainnet, test::test_genesis(), test::test_words(),
                           test::kPassword, test::kFastKdf, nullptr);
  ASSERT_TRUE(w);
  // The stake list is empty, yet the network message is expected instead of the one about choosing
  // a stake: the network check has to come first.
  auto d = wallet::build_delegation(*w, {}, std::nullopt, 10);
  EXPECT_EQ(d.error().message(), "Helper nodes aren't open on this network yet.");
  // Making the helper key works on the main network too; it is building a record with it that is
  // refused.
  auto key = wallet::helper_node_key_or_new(*w);
  ASSERT_TRUE(key);
  auto r = wallet::build_helper_record(*w, *key, NodeAction::Retire, std::nullopt, 0, 10);
  EXPECT_EQ(r.error().message(), "Helper nodes aren't open on this network yet.");
}

TEST_F(Records, HelperRecordPassesConsensus) {
  fund(50 * kCoin);
  auto key = wallet::helper_node_key_or_new(w());
  ASSERT_TRUE(key) << key.error().message();
  // Two things are checked: the lookup succeeded, and it holds a key. Together with the comparison
  // below this shows that the new key was stored.
  auto again = wallet::helper_node_key(w());
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((*again)->public_key, key->public_key);
  EXPECT_EQ(*wallet::helper_node_public_key(w()), key->public_key);

  // With a space at each end the name is 66 bytes, so it fits the limit of 64 only if it is
  // trimmed before it is measured. A commission of 1000 is the highest accepted, as 1001 is over
  // 10%.
  HelperRecordTerms terms{" " + std::string(64, 'n') + " ",
                          *w().addresses().first_unused(KeyKind::Receive), 1000};
  auto p = wallet::build_helper_record(w(), *key, NodeAction::Register, terms, 1, chain_.height());
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->record.name.size(), 64u);
  check_records(p->transaction, {});
  ASSERT_TRUE(wallet::record_sent_helper(w(), *p, submit()));
  mine({p->transaction});

  // Retiring takes no terms, unlike a register or update, and its number 2 follows the
  // registration's 1.
  auto retire =
      wallet::build_helper_record(w(), *key, NodeAction::Retire, std::nullopt, 2, chain_.height());
  ASSERT_TRUE(retire) << retire.error().message();
  EXPECT_TRUE(retire->record.name.empty());
  EXPECT_EQ(retire->record.reward_lock, Hash256{});
  check_records(retire->transaction, {});

  // A self-stake carries the node key as its voting key.
  auto s = wallet::prepare_helper_stake(w(), 10 * kCoin, key->public_key);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->transaction.outputs[0].kind.get<OutputKind::Stake>()->voting_key, key->public_key);
  // The votes are signed with the node key, so no wallet stake key is taken for this stake.
  EXPECT_FALSE(s->new_stake_key);
}

TEST_F(Records, HelperRecordRefusals) {
  fund(50 * kCoin);
  auto key = *wallet::helper_node_key_or_new(w());
  const Hash256 lock = *w().addresses().first_unused(KeyKind::Receive);
  // U+2010 directly follows the refused U+200F, so this name catches a check whose range reaches
  // one character too far.
  const std::string hyphen = "a\u2010b";
  struct Case {
    const char* name;
    std::uint32_t number;
    std::optional<HelperRecordTerms> terms;
    std::string message;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"number 0", 0, HelperRecordTerms{"n", lock, 0}, "A record's number starts at 1."},
      {"no terms", 1, std::nullopt, "A register or update needs its terms."},
      {"65 bytes", 1, HelperRecordTerms{std::string(65, 'n'), lock, 0},
       "The name is at most 64 bytes."},
      {"22 three-byte characters", 1,
       HelperRecordTerms{[] {
                           std::string s;
                           // 22 characters of three bytes each make 66 bytes, so the limit counts
                           // bytes, not characters.
                           for (int i = 0; i < 22; ++i) s += "\u20ac";
                           return s;
                         }(),
                         lock, 0},
       "The name is at most 64 bytes."},
      {"U+200F", 1, HelperRecordTerms{"a\u200Fb", lock, 0},
       "The name can't hold control or text-direction characters."},
      {"U+2067", 1, HelperRecordTerms{"a\u2067b", lock, 0},
       "The name can't hold control or text-direction characters."},
      {"broken UTF-8", 1, HelperRecordTerms{"a\xC3", lock, 0},
       "The name can't hold control or text-direction characters."},
      {"hyphen", 1, HelperRecordTerms{hyphen, lock, 0}, ""},
      {"commission 1001", 1, HelperRecordTerms{"n", lock, 1001}, "The commission is at most 10%."},
      {"payout to the node key", 1,
       HelperRecordTerms{"n", SpendCondition::single(key.public_key).lock_v0(), 5},
       "Commission can't be paid to the helper's own key: choose one of your wallet's "
       "addresses."},
  };
  for (const auto& c : cases) {
    auto r = wallet::build_helper_record(w(), key, NodeAction::Update, c.terms, c.number,
                                         chain_.height());
    if (c.message.empty()) {
      EXPECT_TRUE(r) << c.name << ": " << r.error().message();
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().message(), c.message) << c.name;
    }
  }
}

TEST_F(Records, DamagedHelperKeyIsNeverReplaced) {
  // The 62 hex digits store 31 bytes. Finding that length again at the end shows the row was left
  // alone. A fresh key would have another public key and could not sign for a node registered
  // under the old one.
  run_sql(db(), "INSERT INTO meta VALUES ('helper_node_key', x'" + std::string(62, '1') + "')");
  auto r = wallet::helper_node_key_or_new(w());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "wallet data is damaged: the helper's key is damaged");
  EXPECT_EQ(count(db(), "SELECT length(value) FROM meta WHERE key = 'helper_node_key'"), 31);
}

TEST_F(Records, HelperBalanceCountsTheCommissionCoinsOnly) {
  // A found block's share and a stake's reward paid to the payout address
  // are not commission; a commission spent since still is.
  const Hash256 own = *w().addresses().first_unused(KeyKind::Receive);
  // A lock the wallet does not own gives no balance at all, which differs from the zero of an
  // owned lock without coins.
  EXPECT_EQ(*wallet::helper_node_balance(w(), test::filled(0x99)), std::nullopt);
  EXPECT_EQ(*wallet::helper_node_balance(w(), own), 0u);
  const struct {
    std::uint8_t txid;
    std::int64_t amount;
    bool coinbase;
    int reward;
  } coins[] = {{1, 700, true, 0}, {2, 50, false, 0}, {3, 9'000, true, 1}, {4, 41, true, 2},
               {5, 17, true, 2}};
  for (const auto& c : coins) {
    test::CoinRow row = test::coin(test::filled(c.txid), 0, test::payment(c.amount, own));
    row.coinbase = c.coinbase;
    if (c.txid == 5) row.spent_txid = test::filled(0x77);
    test::insert_coin(db(), row);
    // Rows are matched by amount, so each coin in the table needs a different one; a repeated
    // amount would change the reward of an earlier row.
    run_sql(db(), fmt::format("UPDATE coins SET reward = {} WHERE amount = {}", c.reward, c.amount));
  }
  // Only the coins with reward 2 count: 41 + 17 = 58, the 17 included although it is spent.
  EXPECT_EQ(*wallet::helper_node_balance(w(), own), 58u);
}

}  // namespace
}  // namespace solvenby
