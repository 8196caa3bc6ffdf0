// The staking steps a confirm sends (a stake, a helper record, a
// delegation) through a full-node AppCore on regtest with a watch on the
// submits: each is recorded as sending under the wallet lock and handed to
// the node with the lock let go, a refusal keeps its words, and a step left
// sending (the app killed between its record and its outcome) goes to the
// node again, with the same bytes, at the next unlock.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app_core/sends/sends_part.h"
#include "app_core/sends/tests/sends_access.h"
#include "app_core/settings/delegations_file.h"
#include "app_core/wallet_parts/staking_part.h"
#include "app_core/testing/mined_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/scripted_approver.h"
#include "app_core/text/helper_lookups.h"
#include "app_core/text/text_helpers.h"
#include "common/amount.h"
#include "common/hash256.h"
#include "wallet_core/spend/sending.h"
#include "wallet_core/stake/stake_records.h"
#include "wallet_core/stake/stake_sending.h"
#include "wallet_core/stake/stakes.h"

namespace solvenby {
namespace {

using amount::kCoin;
using app::SendsPart;
using app::StakingPart;
using app_core_testing::MinedCore;
using app_core_testing::PinEnv;
using app_core_testing::ScriptedAnswer;
using app_core_testing::ScriptedApprover;
using app_core_testing::SendsAccess;
using app_core_testing::WatchedSource;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

enum class Step { stake, helper_record, delegation };

std::string step_name(const ::testing::TestParamInfo<Step>& info) {
  switch (info.param) {
    case Step::stake: return "Stake";
    case Step::helper_record: return "HelperRecord";
    case Step::delegation: return "Delegation";
  }
  return "Unknown";
}

class StakingSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(core.session().restore_wallet(kPassword, kWords));
    // The finder's coinbases of the first 45 blocks, matured, pay the
    // wallet enough for a self-stake of 100 and a stake of 10.
    m.mine_to_finder(40);
    for (std::uint64_t h = 1; h <= 45; ++h) m.pay_wallet(h, 3 * kCoin);
    m.mine_to_finder(1);
    m.sync_wallet();
    door_ = SendsAccess::swap_chain_api(core.sends(), nullptr);
    watched_ = std::make_unique<WatchedSource>(door_);
    source = watched_.get();
    SendsAccess::swap_chain_api(core.sends(), watched_.get());
  }
  void TearDown() override { SendsAccess::swap_chain_api(core.sends(), door_); }

  bool wallet_lock_free() {
    bool free = false;
    std::thread probe([&] {
      if (core.session().wallet_mu_.try_lock()) {
        core.session().wallet_mu_.unlock();
        free = true;
      }
    });
    probe.join();
    return free;
  }
  std::size_t sending_count() {
    auto n = core.session().with_open([](Wallet& w) -> Result<std::size_t, std::string> {
      auto list = wallet::sending_payments(w);
      if (!list) return fail(list.error().message());
      return list->size();
    });
    EXPECT_TRUE(n) << n.error();
    return n ? *n : 0;
  }
  bool in_history(const Hash256& txid) {
    auto known = core.session().with_open([&](Wallet& w) -> Result<bool, std::string> {
      auto k = wallet::sending_in_history(w, txid);
      if (!k) return fail(k.error().message());
      return *k;
    });
    EXPECT_TRUE(known) << known.error();
    return known && *known;
  }
  std::uint32_t next_vote_index() {
    auto n = core.session().with_open([](Wallet& w) -> Result<std::uint32_t, std::string> {
      auto i = wallet::next_vote_index(w);
      if (!i) return fail(i.error().message());
      return *i;
    });
    EXPECT_TRUE(n) << n.error();
    return n ? *n : 0;
  }
  bool log_says(std::string_view text) {
    for (const LogLine& line : core.app_log().lines())
      if (line.text == text) return true;
    return false;
  }
  std::string last_log() {
    const auto lines = core.app_log().lines();
    return lines.empty() ? std::string() : lines.back().text;
  }

  // A self-stake of 100 confirmed and mined; the helper's key text.
  std::string self_stake() {
    EXPECT_TRUE(core.staking().prepare_helper_stake("100", app::RunsOn::this_computer, {}, {}));
    ScriptedApprover yes({ScriptedAnswer::approve()});
    auto sent = core.sends().confirm_staking(yes);
    EXPECT_TRUE(sent) << sent.error();
    EXPECT_TRUE(core.mining().dev_mine(1));
    auto key = core.session().with_open([](Wallet& w) -> Result<std::string, std::string> {
      auto k = wallet::helper_node_public_key(w);
      if (!k || !*k) return fail(std::string("no helper key"));
      return app::helpers::key_text(**k);
    });
    EXPECT_TRUE(key) << key.error();
    return key.value_or("");
  }
  // Holds the step of the test's kind, ready to confirm, with whatever it
  // needs on the chain first.
  void prepare(Step step) {
    switch (step) {
      case Step::stake:
        ASSERT_TRUE(core.staking().prepare_stake("10"));
        return;
      case Step::helper_record: {
        self_stake();
        auto r = core.staking().prepare_helper_record("register", "Oak", " 2.5 ", {}, {});
        ASSERT_TRUE(r) << r.error();
        return;
      }
      case Step::delegation: {
        helper = self_stake();
        ASSERT_TRUE(core.staking().prepare_helper_record("register", "Oak", " 2.5 ", {}, {}));
        ScriptedApprover yes({ScriptedAnswer::approve()});
        ASSERT_TRUE(core.staking().confirm_helper_record(yes));
        ASSERT_TRUE(core.mining().dev_mine(1));
        ASSERT_TRUE(core.staking().prepare_stake("10"));
        ScriptedApprover again({ScriptedAnswer::approve()});
        ASSERT_TRUE(core.sends().confirm_staking(again));
        ASSERT_TRUE(core.mining().dev_mine(1));
        ASSERT_TRUE(core.mining().dev_mine(21));  // the stake comes of age
        auto list = core.staking().helper_nodes();
        ASSERT_TRUE(list) << list.error();
        for (const app::DelegableStake& s : list->stakes)
          if (s.delegable) stake_id = s.id;
        ASSERT_FALSE(stake_id.empty());
        auto d = core.staking().prepare_delegation({stake_id}, helper);
        ASSERT_TRUE(d) << d.error();
        return;
      }
    }
  }
  MessageOr<std::string> confirm(Step step, Approver& approver) {
    switch (step) {
      case Step::stake: return core.sends().confirm_staking(approver);
      case Step::helper_record: return core.staking().confirm_helper_record(approver);
      case Step::delegation: return core.staking().confirm_delegation(approver);
    }
    return fail(contract::Message("no such step"));
  }
  // The held step taken out and recorded as sending, as its confirm does
  // just before the submit.
  Transaction record_held_as_sending(Step step) {
    MessageOr<Transaction> tx = fail(contract::Message("nothing held"));
    auto recorded = [](Result<void, WalletError> r, Transaction t) -> Result<Transaction, std::string> {
      if (!r) return fail(r.error().message());
      return t;
    };
    if (step == Step::stake) {
      tx = core.session().with_open<SendsPart>(
          [&](Wallet& w, SendsPart& sends) -> Result<Transaction, std::string> {
            if (!sends.prepared_stake) return fail(std::string("nothing held"));
            PreparedStaking p = std::move(sends.prepared_stake->staking);
            sends.drop_stake();
            new_stake_key = p.new_stake_key;
            return recorded(wallet::record_stake_sending(w, p), p.transaction);
          });
    } else {
      tx = core.session().with_open<StakingPart>(
          [&](Wallet& w, StakingPart& steps) -> Result<Transaction, std::string> {
            if (step == Step::helper_record) {
              if (!steps.prepared_helper_record) return fail(std::string("nothing held"));
              PreparedHelperRecord p = std::move(steps.prepared_helper_record->record.prepared);
              steps.prepared_helper_record.reset();
              return recorded(wallet::record_helper_sending(w, p), p.transaction);
            }
            if (!steps.prepared_delegation) return fail(std::string("nothing held"));
            PreparedDelegation p = std::move(steps.prepared_delegation->delegation);
            steps.prepared_delegation.reset();
            return recorded(wallet::record_delegation_sending(w, p), p.transaction);
          });
    }
    EXPECT_TRUE(tx) << tx.error();
    return tx ? *tx : Transaction{};
  }
  static std::string_view sent_line(Step step) {
    switch (step) {
      case Step::stake: return "Stake sent to the network";
      case Step::helper_record: return "Helper node record sent to the network";
      case Step::delegation: return "Helper node change sent to the network";
    }
    return {};
  }

  PinEnv env;
  MinedCore m;
  AppCore& core = *m.core;
  WatchedSource* source = nullptr;
  std::string helper;    // the delegation's helper key text
  std::string stake_id;  // the delegated stake
  std::optional<std::uint32_t> new_stake_key;

 private:
  NodeApi* door_ = nullptr;  // the core's own, put back at the end
  std::unique_ptr<WatchedSource> watched_;
};

class StakingSending : public StakingSteps, public ::testing::WithParamInterface<Step> {};

// The node's admission (its chain and pool locks) never runs under the
// wallet lock: from inside the submit another thread takes the lock, and a
// wallet read finds the step recorded as sending; afterwards it is settled
// and in the history.
TEST_P(StakingSending, TheSubmitRunsWithoutTheWalletLock) {
  const Step step = GetParam();
  prepare(step);
  if (HasFatalFailure()) return;
  source->submitted.clear();
  bool lock_free = false;
  std::optional<std::size_t> sending_during;
  source->during_submit = [&] {
    lock_free = wallet_lock_free();
    // Only read when free: with the lock held here this would deadlock.
    if (lock_free) sending_during = sending_count();
  };
  ScriptedApprover approver({ScriptedAnswer::approve()});
  auto txid = confirm(step, approver);
  source->during_submit = nullptr;
  ASSERT_TRUE(txid) << txid.error();
  ASSERT_EQ(source->submitted.size(), 1u);
  EXPECT_TRUE(lock_free);
  EXPECT_EQ(sending_during, std::optional<std::size_t>(1));
  EXPECT_EQ(sending_count(), 0u);
  EXPECT_TRUE(in_history(*hashes::parse_hash_hex(*txid)));
  EXPECT_EQ(last_log(), sent_line(step));
  if (step == Step::delegation) {
    const auto file = app::Delegations::load(m.folder.wallet());
    ASSERT_EQ(file.state, app::Delegations::State::read);
    EXPECT_EQ(file.record.signed_changes.at(stake_id),
              (std::pair<std::uint32_t, std::string>(1, helper)));
  }
}

// A refusal reaches the page in the words it always had and nothing stays
// recorded.
TEST_P(StakingSending, ARefusedSubmitKeepsItsWordsAndLeavesNothingSending) {
  const Step step = GetParam();
  prepare(step);
  if (HasFatalFailure()) return;
  source->refusal = "mempool is full";
  ScriptedApprover approver({ScriptedAnswer::approve()});
  auto txid = confirm(step, approver);
  source->refusal.reset();
  ASSERT_FALSE(txid);
  EXPECT_EQ(txid.error().english(), "Could not reach the network: mempool is full");
  ASSERT_TRUE(txid.error().phrase());
  EXPECT_EQ(txid.error().phrase()->key, "refusals.networkUnreachable");
  EXPECT_EQ(sending_count(), 0u);
  if (step == Step::stake) {
    EXPECT_EQ(last_log(), "Stake was refused by the network");
  }
  if (step == Step::delegation) {
    EXPECT_EQ(last_log(), "A helper node change was refused by the network");
  }
}

// A step recorded as sending whose submit never happened goes to the node
// at the next unlock, once, with the same bytes, and is recorded as its
// confirm would have: in the history, a stake's key index moved on, a
// delegation noted in the delegations file.
TEST_P(StakingSending, AStepLeftSendingIsSubmittedAgainAtUnlock) {
  const Step step = GetParam();
  prepare(step);
  if (HasFatalFailure()) return;
  const std::uint32_t index_before = next_vote_index();
  const Transaction tx = record_held_as_sending(step);
  core.session().lock_wallet();
  source->submitted.clear();
  ASSERT_TRUE(core.session().unlock(kPassword));
  ASSERT_EQ(source->submitted.size(), 1u);
  EXPECT_EQ(source->submitted[0], tx.encode());
  EXPECT_EQ(sending_count(), 0u);
  EXPECT_TRUE(in_history(tx.txid()));
  EXPECT_TRUE(log_says("A staking step interrupted while it was being sent reached the network"));
  EXPECT_EQ(last_log(), "Wallet opened");
  if (step == Step::stake) {
    ASSERT_TRUE(new_stake_key);
    EXPECT_EQ(next_vote_index(), std::max(index_before, *new_stake_key + 1));
  }
  if (step == Step::delegation) {
    const auto file = app::Delegations::load(m.folder.wallet());
    ASSERT_EQ(file.state, app::Delegations::State::read);
    EXPECT_EQ(file.record.signed_changes.at(stake_id),
              (std::pair<std::uint32_t, std::string>(1, helper)));
  }
  // A later unlock has no sending record to settle; the step, still on its
  // way, is offered to the node again with the same bytes.
  source->submitted.clear();
  core.session().lock_wallet();
  ASSERT_TRUE(core.session().unlock(kPassword));
  EXPECT_EQ(source->submitted, std::vector<Bytes>{tx.encode()});
  EXPECT_EQ(sending_count(), 0u);
}

// The wallet locked while the node admits the step (the session ended
// between the submit and its outcome): the page still hears the step went
// out, the record stays sending, and the next unlock sends the same bytes
// once more, finds the node holding them and records the step.
TEST_P(StakingSending, AWalletLockedDuringTheSubmitSettlesTheStepAtTheNextUnlock) {
  const Step step = GetParam();
  prepare(step);
  if (HasFatalFailure()) return;
  source->submitted.clear();
  // Locked only when free: with the lock held here this would deadlock.
  bool lock_free = false;
  source->during_submit = [&] {
    lock_free = wallet_lock_free();
    if (lock_free) core.session().lock_wallet();
  };
  ScriptedApprover approver({ScriptedAnswer::approve()});
  auto txid = confirm(step, approver);
  source->during_submit = nullptr;
  ASSERT_TRUE(lock_free);
  ASSERT_TRUE(txid) << txid.error();
  ASSERT_EQ(source->submitted.size(), 1u);
  const Bytes first = source->submitted[0];
  ASSERT_FALSE(core.session().wallet_open());
  ASSERT_TRUE(core.session().unlock(kPassword));
  ASSERT_EQ(source->submitted.size(), 2u);
  EXPECT_EQ(source->submitted[1], first);
  EXPECT_EQ(sending_count(), 0u);
  EXPECT_TRUE(in_history(*hashes::parse_hash_hex(*txid)));
  EXPECT_TRUE(log_says("A staking step interrupted while it was being sent reached the network"));
}

INSTANTIATE_TEST_SUITE_P(Steps, StakingSending,
                         ::testing::Values(Step::stake, Step::helper_record, Step::delegation),
                         step_name);

// The stake left sending meets the chain in each state it can be in at the
// unlock: the node holds it already (in its pool or a block), which counts
// as sent, or refuses it, which records nothing and frees its coins.
TEST_F(StakingSteps, AStakeLeftSendingSettlesAsTheNodeAnswers) {
  struct Case {
    const char* what;
    std::function<void(const Transaction&)> before_unlock;
    std::optional<std::string> refusal;
    bool sent;
  };
  const Case cases[] = {
      {"already in the pool",
       [&](const Transaction& tx) { ASSERT_TRUE(m.api->submit_transaction(tx)); }, std::nullopt,
       true},
      {"already in a block",
       [&](const Transaction& tx) {
         ASSERT_TRUE(m.api->submit_transaction(tx));
         m.mine_to_finder(1);
       },
       std::nullopt, true},
      {"refused for another reason", [](const Transaction&) {}, "mempool is full", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!core.session().wallet_open()) {
      ASSERT_TRUE(core.session().unlock(kPassword));
    }
    m.sync_wallet();
    prepare(Step::stake);
    if (HasFatalFailure()) return;
    const Transaction tx = record_held_as_sending(Step::stake);
    core.session().lock_wallet();
    c.before_unlock(tx);
    source->submitted.clear();
    source->refusal = c.refusal;
    ASSERT_TRUE(core.session().unlock(kPassword));
    source->refusal.reset();
    ASSERT_EQ(source->submitted.size(), 1u);
    EXPECT_EQ(source->submitted[0], tx.encode());
    EXPECT_EQ(sending_count(), 0u);
    EXPECT_EQ(in_history(tx.txid()), c.sent);
    EXPECT_TRUE(log_says(
        c.sent ? "A staking step interrupted while it was being sent reached the network"
               : "A staking step interrupted while it was being sent was refused by the "
                 "network: Could not reach the network: mempool is full"));
    // Settle the case's stake so the next case starts from spendable coins.
    if (c.sent) m.mine_to_finder(1);
  }
}

}  // namespace
}  // namespace solvenby
