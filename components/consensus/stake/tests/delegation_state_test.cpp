/*
 * Signed delegation items and node records are run through the rules that accept or refuse them,
 * and the resulting state, key weights, encodings and root hashes are compared with expected
 * values. The fixture keeps a set of stakes, the weights built from them and a delegation state.
 * Its helpers build records that are signed correctly unless a test asks otherwise, and `apply`
 * runs them as one transaction that changes state and weights in place. Sequence numbers therefore
 * carry on from call to call within a test. The later tests use no fixture and check derived stake
 * fields, rebuilt weights, codecs and the registry root directly.
 */
#include "consensus/stake/delegation_state.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "common/hex.h"
#include "consensus/testing/stake_fixtures.h"

namespace solvenby {
namespace {

using testing_stakes::filled;
using testing_stakes::make_entry;
using testing_stakes::Signer;

const NetworkParams& regtest() {
  return NetworkParams::of(Network::regtest);
}

// Stakes 1..4 owned by signer keys 1..4 (amounts 100 coins each unless set);
// node keys are signer keys 10 and up.
class DelegationRules : public ::testing::Test {
 protected:
  // Height at which records are applied unless a test passes another. With regtest epochs of 20
  // blocks it lies on a boundary, so the next boundary after it is 120.
  static constexpr std::uint64_t kH = 100;
  static constexpr std::uint64_t kCoin = 100'000'000;

  DelegationRules() {
    for (std::uint32_t n = 1; n <= 4; ++n) add_stake(n, n, 100 * kCoin);
  }

  // Feeds the stake to both the lookup map and the weights, since the rules read the two
  // separately. Voting key and effective key are equal, so the amount counts as self stake of
  // `owner`.
  void add_stake(std::uint32_t n, std::uint32_t owner, std::uint64_t amount) {
    StakeEntry e = make_entry(n, amount);
    e.voting_key = e.effective_voting_key = signer.key(owner);
    stakes[e.outpoint] = e;
    stake::apply_changes(weights, e);
  }
  // The amount passed here is irrelevant: the outpoint follows from `n` alone, which is why this
  // finds stakes that were added with other amounts.
  OutPoint op(std::uint32_t n) const { return make_entry(n, 0).outpoint; }

  // Builds an item for a stake already added with `add_stake`; `stakes.at` throws for an unknown
  // one. No `node` leaves the node key unset, which means a withdraw.
  DelegationItem item(std::uint32_t stake_n, std::optional<std::uint32_t> node, std::uint32_t seq,
                      std::uint64_t expiry = kH + 5,
                      std::optional<std::uint32_t> sign_with = std::nullopt) const {
    DelegationItem it;
    it.stake = op(stake_n);
    if (node) it.node_key = signer.key(*node);
    it.sequence = seq;
    it.expiry = static_cast<std::uint32_t>(expiry);
    const StakeEntry& e = stakes.at(it.stake);
    std::uint32_t who = sign_with.value_or(0);
    if (!sign_with) {
      // Without an explicit signer, the stake's owner is found by comparing its voting key with
      // signer keys 1 to 63. An owner key outside that range would leave `who` at 0 and give a
      // wrong signature.
      for (std::uint32_t k = 1; k < 64; ++k) {
        if (signer.key(k) == e.voting_key) who = k;
      }
    }
    // Signing comes last because the hash is taken over the item as filled in so far, together
    // with the network magic and the transaction's first input. Changing a field afterwards leaves
    // a signature made for different content.
    it.signature = signer.sign(who, delegation::record_hash(it, regtest().magic, first_input));
    return it;
  }

  NodeRecord node_rec(NodeAction action, std::uint32_t node, std::uint32_t seq,
                      std::uint16_t commission = 100, std::uint64_t expiry = kH + 5,
                      std::optional<std::uint32_t> sign_with = std::nullopt) const {
    NodeRecord r;
    r.action = action;
    r.node_key = signer.key(node);
    r.sequence = seq;
    r.expiry = static_cast<std::uint32_t>(expiry);
    // A retire record carries no terms, so lock, commission, extra term and name keep their
    // defaults. For the other actions the lock is derived from the node number, which gives each
    // node a distinct one.
    if (action != NodeAction::Retire) {
      r.reward_lock = filled(static_cast<std::uint8_t>(node));
      r.commission = commission;
      r.extra_term = 7;
      r.name = to_bytes("node");
    }
    r.signature = signer.sign(sign_with.value_or(node), delegation::service_node_record_hash(
                                                            r, regtest().magic, first_input));
    return r;
  }

  // Runs the records as one transaction against the fixture's state and weights. A null `p`
  // selects regtest, and `total` is read at call time, so a test can lower it first to reach the
  // cap.
  Result<void, RecordError> apply(std::vector<delegation::TxRecord> recs, std::uint64_t h = kH,
                                  const NetworkParams* p = nullptr) {
    // The returned pointer refers to the map's own element. It stays valid because nothing adds or
    // removes stakes while the records are being applied.
    delegation::StakeLookup look = [this](const OutPoint& o) -> const StakeEntry* {
      auto it = stakes.find(o);
      return it == stakes.end() ? nullptr : &it->second;
    };
    return delegation::apply_records_light(state, recs, first_input, look, weights,
                                           p ? *p : regtest(), h, total);
  }
  static delegation::TxRecord list(std::vector<DelegationItem> items) {
    return DelegationList{std::move(items)};
  }

  // A registered node with key `node`, its self stake made from stake `n`.
  void register_node(std::uint32_t node, std::uint32_t stake_n) {
    // The stake must exist before the register record is applied, or the node would fall below the
    // minimum self stake. Registration uses number 1, so the node's next record must carry 2.
    add_stake(stake_n, node, 100 * kCoin);
    ASSERT_TRUE(apply({node_rec(NodeAction::Register, node, 1)}));
  }

  Signer signer;
  std::map<OutPoint, StakeEntry> stakes;
  KeyWeights weights;
  DelegationState state;
  OutPoint first_input{filled(0xf1), 0};
  // One million coins puts even the T / 20 part of the cap at 50,000 coins, far above the few
  // hundred used here, so the cap stays out of the way unless a test lowers this value.
  std::uint64_t total = 1'000'000 * kCoin;
};

TEST_F(DelegationRules, DelegateThenSequenceGrows) {
  register_node(10, 50);
  ASSERT_TRUE(apply({list({item(1, 10, 1)})}));
  const DelegationRecord* d = state.find(op(1));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->sequence, 1u);
  // Applying an item only records a pending change. The current node stays empty until an epoch
  // boundary carries out the move.
  EXPECT_EQ(d->current_node, std::nullopt);
  EXPECT_EQ(d->pending, PendingChange::to(signer.key(10)));
  // The pending move counts for the node already; the owner keeps self stake.
  EXPECT_EQ(weights.delegated(signer.key(10)), 100 * kCoin);
  EXPECT_EQ(weights.self_stake(signer.key(1)), 100 * kCoin);
  // The same stake again in a later transaction with the next number.
  EXPECT_EQ(apply({list({item(1, 10, 1)})}).error(), RecordError::BadSequence);
  // An item without a node is a withdraw and uses the same number series as a move, so after 1 it
  // needs 2. It replaces the pending move, and the node loses the 100 coins at once, without
  // waiting for the boundary.
  ASSERT_TRUE(apply({list({item(1, std::nullopt, 2)})}));
  EXPECT_EQ(state.find(op(1))->pending, PendingChange::withdraw());
  EXPECT_EQ(weights.delegated(signer.key(10)), 0u);
}

TEST_F(DelegationRules, ItemRefusals) {
  register_node(10, 50);
  register_node(11, 51);
  // Node 11 stays in the state but is marked as retiring, which is what the last case needs: a
  // node that is still present and yet no longer accepts delegations.
  ASSERT_TRUE(apply({node_rec(NodeAction::Retire, 11, 2)}));
  // With an epoch of 20 and height 100, accepted expiries run from 100 to 120. The cases below
  // probe 99 and 121, one step outside each end.
  const std::uint64_t e = regtest().stake_epoch;
  struct Case {
    const char* name;
    DelegationItem it;
    RecordError want;
  };
  // Each item is meant to break one rule and keep the others, so that the error names the rule
  // under test. Stake 50 belongs to key 10, which makes it the one that would delegate to itself.
  const Case cases[] = {
      {"expiry below height", item(1, 10, 1, kH - 1), RecordError::Expired},
      {"expiry past one epoch", item(1, 10, 1, kH + e + 1), RecordError::Expired},
      {"not a stake",
       [&] {
         // The index is changed after signing, so the signature no longer fits the item either.
         // Expecting `NotAStake` therefore also fixes the order: the stake is looked up before the
         // signature is judged.
         DelegationItem it = item(1, 10, 1);
         it.stake.index = 77;
         return it;
       }(),
       RecordError::NotAStake},
      {"first sequence 2", item(1, 10, 2), RecordError::BadSequence},
      {"signed by another key", item(1, 10, 1, kH + 5, 3), RecordError::BadSignature},
      {"to its own key, a node", item(50, 10, 1), RecordError::SelfDelegation},
      {"unknown node", item(1, 12, 1), RecordError::UnknownNode},
      {"retiring node", item(1, 11, 1), RecordError::UnknownNode},
  };
  for (const Case& c : cases) {
    // The saved copy is put back after each case, so a case cannot use up a sequence number or
    // leave a pending change that the next one would trip over.
    DelegationState before = state;
    EXPECT_EQ(apply({list({c.it})}).error(), c.want) << c.name;
    state = before;
  }
  // An expiry of exactly h + E passes.
  EXPECT_TRUE(apply({list({item(1, 10, 1, kH + e)})}));
}

TEST_F(DelegationRules, ItemBeforeActivationAndAtSequenceLimit) {
  NetworkParams late = regtest();
  // Activation one block above the applied height tests the near side of the limit: at 100 with
  // activation at 101, items are still refused.
  late.delegation_height = kH + 1;
  EXPECT_EQ(apply({list({item(1, std::nullopt, 1)})}, kH, &late).error(),
            RecordError::NotYetActive);
  EXPECT_TRUE(apply({}, kH, &late));  // no records: nothing to check
  DelegationRecord full;
  full.sequence = std::numeric_limits<std::uint32_t>::max();
  // The record is written directly, since reaching the highest 32-bit number through items is not
  // practical. The next number would wrap to 0, and the item below carries exactly that 0, so an
  // unchecked addition would accept it.
  state.upsert(op(1), full);
  EXPECT_EQ(apply({list({item(1, std::nullopt, 0)})}).error(), RecordError::Overflow);
}

TEST_F(DelegationRules, ConcentrationCap) {
  register_node(10, 50);
  // cap = max(T / 20, 2T / 100) with 100 nodes: 5 % of T.
  state.set_totals({10'000'000'000, 100});
  total = 4'000 * kCoin;  // cap 200 coins; the node holds 100 of its own
  // The node's own 100 coins plus these 100 come to 200, equal to the cap, which is still allowed.
  // The next 100 would make 300 and is refused.
  ASSERT_TRUE(apply({list({item(1, 10, 1)})}));
  EXPECT_EQ(apply({list({item(2, 10, 1)})}).error(), RecordError::OverCap);
  // A withdraw is never capped.
  EXPECT_TRUE(apply({list({item(1, std::nullopt, 2)})}));
}

TEST_F(DelegationRules, NodeRecordRefusals) {
  register_node(10, 50);
  // Registration needs 100 coins of self stake under the default totals, so 10 coins lead to
  // `BelowMinimum` while signature and number are in order.
  add_stake(60, 20, 10 * kCoin);  // key 20 holds too little to register
  struct Case {
    const char* name;
    NodeRecord r;
    RecordError want;
  };
  // Node 10 was registered with number 1, so the cases that test something else use 2 and cannot
  // fail on the sequence. The repeated number is the one that sends 1 again.
  const Case cases[] = {
      {"update of an unknown node", node_rec(NodeAction::Update, 12, 1), RecordError::UnknownNode},
      {"retire of an unknown node", node_rec(NodeAction::Retire, 12, 1), RecordError::UnknownNode},
      {"second register", node_rec(NodeAction::Register, 10, 2), RecordError::AlreadyRegistered},
      {"repeated number", node_rec(NodeAction::Update, 10, 1), RecordError::BadSequence},
      {"wrong signer", node_rec(NodeAction::Update, 10, 2, 100, kH + 5, 3),
       RecordError::BadSignature},
      {"expired", node_rec(NodeAction::Update, 10, 2, 100, kH - 1), RecordError::Expired},
      {"below the minimum", node_rec(NodeAction::Register, 20, 1), RecordError::BelowMinimum},
  };
  for (const Case& c : cases) {
    DelegationState before = state;
    EXPECT_EQ(apply({c.r}).error(), c.want) << c.name;
    state = before;
  }
  ASSERT_TRUE(apply({node_rec(NodeAction::Retire, 10, 2)}));
  // Retiring only sets a flag; the record itself remains until the epoch boundary removes it. The
  // update that follows has the right number, 3, and is still refused as if the node were unknown.
  EXPECT_TRUE(state.node(signer.key(10))->retiring);
  EXPECT_EQ(apply({node_rec(NodeAction::Update, 10, 3)}).error(), RecordError::UnknownNode);
}

TEST_F(DelegationRules, RegisterAfterTomb) {
  add_stake(50, 10, 100 * kCoin);
  // A tomb keeps the last sequence number of a node that has left. A new registration must
  // continue from it, here with 5 after 4, so an old register record with number 1 cannot be used
  // again.
  state.put_tomb(signer.key(10), 4);
  EXPECT_EQ(apply({node_rec(NodeAction::Register, 10, 1)}).error(), RecordError::BadSequence);
  ASSERT_TRUE(apply({node_rec(NodeAction::Register, 10, 5)}));
  EXPECT_EQ(state.tomb(signer.key(10)), 4u);  // the tomb stays until the boundary
  const ServiceNodeRecord& n = *state.node(signer.key(10));
  EXPECT_EQ(n.sequence, 5u);
  // A fresh node is active but not yet qualified. Qualification is decided at an epoch boundary,
  // from the self stake found there.
  EXPECT_TRUE(n.active);
  EXPECT_FALSE(n.qualified);
  // With the tomb at the highest number there is no next one. Number 0 is what wrapping would
  // give, and it must report `Overflow` instead of passing.
  state.put_tomb(signer.key(11), std::numeric_limits<std::uint32_t>::max());
  add_stake(51, 11, 100 * kCoin);
  EXPECT_EQ(apply({node_rec(NodeAction::Register, 11, 0)}).error(), RecordError::Overflow);
}

TEST_F(DelegationRules, UpdateSetsPendingTermsAndCommission) {
  register_node(10, 50);
  ASSERT_TRUE(apply({node_rec(NodeAction::Update, 10, 2, 150)}));
  const ServiceNodeRecord& n = *state.node(signer.key(10));
  // The commission in force does not change when an update is applied. The new rate waits in
  // `pending_commission` with its own height, while the other terms wait in `pending_terms`
  // without one.
  EXPECT_EQ(n.commission, 100);
  ASSERT_TRUE(n.pending_terms);
  EXPECT_EQ(n.pending_terms->extra_term, 7u);
  ASSERT_TRUE(n.pending_commission);
  // Regtest raise at 100: next boundary 120, then max(7 * 20, 31) = 140 on.
  EXPECT_EQ(n.pending_commission->effective_height, 260u);
  EXPECT_EQ(n.pending_commission->commission, 150);
}

TEST(CommissionEffectiveHeight, CutsAtNextBoundaryRaisesSevenEpochsLater) {
  const NetworkParams& main = NetworkParams::of(Network::mainnet);
  // The arguments are the present rate, the new rate, the height and the network. An unchanged
  // rate is treated like a cut and takes effect at the next multiple of 1,440.
  EXPECT_EQ(delegation::commission_effective_height(500, 500, 100, main), 1'440u);
  EXPECT_EQ(delegation::commission_effective_height(500, 400, 1'439, main), 1'440u);
  // The boundary must lie strictly after the height: 1,439 still gives 1,440, but 1,440 itself
  // gives 2,880.
  EXPECT_EQ(delegation::commission_effective_height(500, 400, 1'440, main), 2'880u);
  // A raise waits seven further epochs after the next boundary: 1,440 + 7 * 1,440 = 11,520.
  EXPECT_EQ(delegation::commission_effective_height(500, 600, 100, main), 11'520u);
  // Near the top of the range the result stays at the maximum. Wrapping would produce a small
  // height, and the raise would be due at once.
  EXPECT_EQ(delegation::commission_effective_height(0, 1, std::numeric_limits<std::uint64_t>::max(),
                                                    main),
            std::numeric_limits<std::uint64_t>::max());
}

TEST_F(DelegationRules, PooledCheckWritesNothingAndReadsCoins) {
  register_node(10, 50);
  const DelegationState before = state;
  // The pooled check reads coins, not stake entries, so the stakes are turned into coins here.
  // Stake 2 is presented as a plain payment, which tests that the output kind matters and not
  // merely the coin's existence.
  delegation::CoinLookup coins = [this](const OutPoint& o) -> std::optional<Coin> {
    auto it = stakes.find(o);
    if (it == stakes.end()) return std::nullopt;
    Coin c;
    c.output.amount = it->second.amount;
    OutputKind::Stake s;
    s.voting_key = it->second.voting_key;
    c.output.kind.value = s;
    if (o == op(2)) c.output.kind.value = OutputKind::Payment{};
    return c;
  };
  StateDelegationView tip(state);
  // Two items for one stake in two records of one transaction: the second
  // sees the first.
  std::vector<delegation::TxRecord> recs = {list({item(1, 10, 1)}), list({item(1, 10, 2)})};
  // The stored state has no record for stake 1, so number 2 is acceptable only if the first item's
  // number 1 is remembered during the check.
  EXPECT_TRUE(delegation::check_records_node(tip, recs, first_input, coins, regtest(), kH));
  recs = {list({item(2, 10, 1)})};
  EXPECT_EQ(delegation::check_records_node(tip, recs, first_input, coins, regtest(), kH).error(),
            RecordError::NotAStake);
  // No self-stake minimum in the pooled check.
  recs = {node_rec(NodeAction::Register, 30, 1)};
  // Key 30 owns no stake at all in this fixture, so applying the same record in a block would fail
  // with `BelowMinimum`.
  EXPECT_TRUE(delegation::check_records_node(tip, recs, first_input, coins, regtest(), kH));
  EXPECT_EQ(state, before);
}

TEST(FillDelegationFields, ByNodeState) {
  const PublicKey node = testing_stakes::key_of(500);
  struct Case {
    const char* name;
    bool registered, qualified, retiring, offline;
    bool through_node;
    std::uint16_t commission;
  };
  // A stake votes through its node only if the node is known, qualified and not retiring;
  // otherwise it falls back to its own key, a zero lock and no commission. An offline node still
  // votes for the stake but earns 0 instead of 300.
  const Case cases[] = {
      {"unknown node", false, false, false, false, false, 0},
      {"unqualified", true, false, false, false, false, 0},
      {"retiring", true, true, true, false, false, 0},
      {"offline", true, true, false, true, true, 0},
      {"serving", true, true, false, false, true, 300},
  };
  for (const Case& c : cases) {
    DelegationState s;
    StakeEntry e = make_entry(1, 5);
    e.commission = 999;  // stale fields are reset first
    DelegationRecord d;
    d.sequence = 1;
    d.current_node = node;
    s.upsert(e.outpoint, d);
    if (c.registered) {
      ServiceNodeRecord n;
      n.qualified = c.qualified;
      n.retiring = c.retiring;
      n.offline = c.offline;
      n.commission = 300;
      n.reward_lock = filled(0x77);
      s.put_node(node, n);
    }
    const StakeEntry f = stake::fill_delegation_fields_light(s, e);
    EXPECT_EQ(f.effective_voting_key, c.through_node ? node : e.voting_key) << c.name;
    EXPECT_EQ(f.commission, c.commission) << c.name;
    EXPECT_EQ(f.node_reward_lock, c.through_node ? filled(0x77) : Hash256{}) << c.name;
    StateDelegationView v(s);
    // The version that reads through a view must give the same entry as the one that reads the
    // state directly.
    EXPECT_EQ(stake::fill_delegation_fields(v, e), f) << c.name;
  }
}

TEST(ApplyDelegations, RebuildMatchesIncremental) {
  DelegationState s;
  const PublicKey node = testing_stakes::key_of(500);
  std::vector<StakeEntry> all;
  // Distinct amounts, 10 to 15, let the sums below show which stakes were counted.
  for (std::uint32_t i = 0; i < 6; ++i) all.push_back(make_entry(i, 10 + i));
  DelegationRecord cur;
  cur.current_node = node;
  s.upsert(all[1].outpoint, cur);
  DelegationRecord moving;
  moving.pending = PendingChange::to(node);
  s.upsert(all[2].outpoint, moving);
  const KeyWeights w = stake::apply_delegations_light(s, all);
  // Stake 1 (11) is already at the node and stake 2 (12) has only a pending move there, yet both
  // count for it. Stake 2 also still counts for its owner, whereas stake 1 does not.
  EXPECT_EQ(w.delegated(node), 11u + 12u);
  EXPECT_EQ(w.self_stake(all[1].voting_key), 0u);
  EXPECT_EQ(w.self_stake(all[2].voting_key), 12u);
  StateDelegationView v(s);
  EXPECT_EQ(stake::apply_delegations_node(v, all), w);
  KeyWeights spent = w;
  // Removing stake 1 must take away its 11 and leave the pending 12 in place.
  stake::merge_delegation(spent, v, all[1]);
  EXPECT_EQ(spent.delegated(node), 12u);
}

TEST(RemoveSpent, DropsOnlyNamedEntries) {
  DelegationState s;
  s.upsert(make_entry(1, 0).outpoint, DelegationRecord{});
  s.upsert(make_entry(2, 0).outpoint, DelegationRecord{});
  StateDelegationView v(s);
  // The third outpoint has no delegation entry. Naming it must be harmless, since a spent output
  // need not have been delegated.
  const OutPoint spent[] = {make_entry(1, 0).outpoint, make_entry(3, 0).outpoint};
  delegation::remove_spent(v, spent);
  EXPECT_EQ(s.entries().size(), 1u);
  EXPECT_NE(s.find(make_entry(2, 0).outpoint), nullptr);
}

// ---- encodings and commitment ----

TEST(DelegationRecordCodec, RoundTripAndRefusals) {
  DelegationRecord d;
  d.sequence = 9;
  d.current_node = testing_stakes::key_of(1);
  d.pending = PendingChange::to(testing_stakes::key_of(2));
  codec::Writer w;
  d.encode(w);
  ASSERT_EQ(w.size(), DelegationRecord::kEncodedSize);
  EXPECT_EQ(codec::decode_whole(w.view(), DelegationRecord::decode), d);
  const Bytes good = w.bytes();
  auto with = [&](std::uint8_t kind, bool null_key) {
    Bytes b = good;
    // The layout is 4 bytes of sequence, 33 of current node key, the pending kind at offset 37 and
    // the pending key from 38 on.
    b[37] = kind;
    if (null_key) std::fill(b.begin() + 38, b.end(), 0);
    return b;
  };
  const DecodeError bad = DecodeError::invalid("bad pending delegation");
  struct Case {
    Bytes b;
    bool ok;
  };
  // Kind 1 needs a key, kinds 0 and 2 must have a zero one, and 3 is unknown. Refusing a stray key
  // keeps one encoding per value, which matters because the encodings are hashed.
  const Case cases[] = {{with(3, false), false}, {with(1, true), false}, {with(0, false), false},
                        {with(2, false), false}, {with(0, true), true},  {with(2, true), true}};
  for (const Case& c : cases) {
    auto r = codec::decode_whole(c.b, DelegationRecord::decode);
    EXPECT_EQ(bool(r), c.ok) << int(c.b[37]);
    if (!c.ok) {
      EXPECT_EQ(r.error(), bad);
    }
  }
  Bytes no_node = good;
  // A current node key of 33 zero bytes stands for no node.
  std::fill(no_node.begin() + 4, no_node.begin() + 37, 0);
  EXPECT_EQ(codec::decode_whole(no_node, DelegationRecord::decode)->current_node, std::nullopt);
}

// Fills both pending changes and the grace epoch, so that the optional parts are encoded too, and
// gives the numbers distinct values so that swapped fields show up.
ServiceNodeRecord full_node() {
  ServiceNodeRecord n;
  n.sequence = 3;
  n.reward_lock = filled(1);
  n.commission = 250;
  n.extra_term = 9;
  n.name = to_bytes("alpha");
  n.pending_terms = PendingTerms{filled(2), 4, to_bytes("beta")};
  n.pending_commission = PendingCommission{300, 1440};
  n.qualified = true;
  n.required_self_stake = 77;
  n.grace_epoch = 12;
  n.low_stake_epochs = 200;
  n.drawn = 5;
  n.signed_count = 4;
  n.offline = true;
  n.offline_streak = 255;
  return n;
}

TEST(ServiceNodeRecordCodec, RoundTripAndFlagCheck) {
  const ServiceNodeRecord n = full_node();
  const Bytes b = n.encode();
  EXPECT_EQ(codec::decode_whole(b, ServiceNodeRecord::decode), n);
  EXPECT_EQ(codec::decode_whole(ServiceNodeRecord{}.encode(), ServiceNodeRecord::decode),
            ServiceNodeRecord{});
  // The active flag sits 12 bytes before the end in the default record.
  Bytes d = ServiceNodeRecord{}.encode();
  // The sum is 48 and holds only for a record with an empty name and no pending changes; either
  // would move the flag further back.
  const std::size_t active_at = 4 + 32 + 2 + 4 + 4 + 1 + 1;
  d[active_at] = 2;
  EXPECT_EQ(codec::decode_whole(d, ServiceNodeRecord::decode).error(),
            DecodeError::invalid("flag must be 0 or 1"));
}

TEST(DelegationStateCodec, RoundTripAndOrder) {
  DelegationState s;
  // Keys are inserted in descending order on purpose: the encoded order must not depend on the
  // order of insertion.
  s.put_node(testing_stakes::key_of(2), full_node());
  s.put_node(testing_stakes::key_of(1), ServiceNodeRecord{});
  s.upsert(make_entry(1, 0).outpoint, DelegationRecord{1, testing_stakes::key_of(1), {}});
  s.upsert(make_entry(2, 0).outpoint, DelegationRecord{2, std::nullopt, PendingChange::withdraw()});
  s.put_tomb(testing_stakes::key_of(3), 6);
  s.set_totals({123, 2});
  const Bytes b = s.encode();
  EXPECT_EQ(codec::decode_whole(b, DelegationState::decode), s);

  // Two nodes with one key.
  DelegationState one;
  one.put_node(testing_stakes::key_of(1), ServiceNodeRecord{});
  Bytes dup = one.encode();
  // The first four bytes are the node count, low byte first. Raising it to 2 and inserting a copy
  // of the 33-byte key and its record gives two equal neighbours, so keys must strictly increase.
  dup[0] = 2;
  const Bytes rec(dup.begin() + 4, dup.begin() + 4 + 33 + ServiceNodeRecord{}.encode().size());
  dup.insert(dup.begin() + 4, rec.begin(), rec.end());
  EXPECT_EQ(codec::decode_whole(dup, DelegationState::decode).error(),
            DecodeError::invalid("delegation state out of order"));
  // Nothing follows the count, so getting `too_long` shows that the limit is checked before any
  // node is read.
  Bytes huge = {0xc1, 0x91, 0x21, 0x00};  // 2,200,001 nodes
  EXPECT_EQ(codec::decode_whole(huge, DelegationState::decode).error(),
            DecodeError::too_long(2'200'001, 2'200'000));
}

TEST(RegistryHash, EmptyStateMatchesIndependentHash) {
  const DelegationState s;
  // tagged_hash("SLVB/sn-registry/v2", three empty list roots, 10^10, 0),
  // computed with Python's hashlib.
  EXPECT_EQ(s.root_light().hex(),
            "578e276e05a522702642447144f99d8f0475cc4b62bab1b06526b5f29ce9e238");
  const auto [h, count] = delegation::registry_hash(s.root());
  EXPECT_EQ(h, s.root_light());
  EXPECT_EQ(count, 0u);
}

TEST(RegistryHash, ViewAndValueAgree) {
  DelegationState s;
  // One node, one delegation and one tomb give each of the three lists an entry, so the fixed hash
  // below changes if the encoding of one of them does.
  s.put_node(testing_stakes::key_of(2), full_node());
  s.upsert(make_entry(1, 0).outpoint, DelegationRecord{1, testing_stakes::key_of(2), {}});
  s.put_tomb(testing_stakes::key_of(3), 6);
  s.set_totals({123, 1});
  StateDelegationView v(s);
  EXPECT_EQ(delegation::root_of(v), s.root());
  EXPECT_EQ(s.root().nodes.count, 1u);
  // Record encodings, leaf, chunk and list hashes rebuilt with Python's
  // struct and hashlib from the field tables.
  EXPECT_EQ(s.root_light().hex(),
            "4f8e6dfa07ae1a3edd627aa17576d07d21d8293bf41f7149707fed379a8607e8");
}

}  // namespace
}  // namespace solvenby
