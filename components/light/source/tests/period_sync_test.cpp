// The period sync and the branch check on regtest (periods of 10, unlock
// delay 31): a heavier branch is followed only as far as its votes are
// checked and its periods derived, headers proven wrong are marked, a deep
// reorganisation waits for the user's approval, and pruning keeps what the
// branches still need. Tails are stored up front, so the checks run on
// what the store holds; no node serves a stake diff.
#include <gtest/gtest.h>

#include <atomic>

#include "consensus/testing/block_fixtures.h"
#include "light/branch/branch_walk.h"
#include "light/testing/client_fixture.h"
#include "light/testing/header_chain.h"
#include "light/testing/store_fixture.h"

namespace solvenby {
namespace {

using namespace std::chrono_literals;
using light_testing::HeaderChain;
using test::NodeSession;
using test::ScriptedNode;

class PeriodSyncTest : public light_testing::ClientTest {
 protected:
  // A client following `main`, with `side` (sharing main's first `fork`
  // heights) stored beside it.
  std::unique_ptr<LightClient> over(const HeaderChain& main, const HeaderChain* side = nullptr,
                                    std::uint64_t fork = 0,
                                    const std::vector<const ScriptedNode*>& nodes = {}) {
    auto client = client_for(nodes);
    client->with_store([&](HeaderStore& s) {
      ASSERT_TRUE(s.accept_headers(main.headers(), clock.unix_seconds()));
      ASSERT_TRUE(s.switch_active(main.tip_id()));
      if (side != nullptr) {
        const std::vector<HeaderWithProof> above(
            side->headers().begin() + static_cast<std::ptrdiff_t>(fork), side->headers().end());
        ASSERT_TRUE(s.accept_headers(above, clock.unix_seconds()));
      }
    });
    return client;
  }
  // Silent tails for the chain's blocks in [from, to].
  static void tails(LightClient& c, const HeaderChain& chain, std::uint64_t from,
                    std::uint64_t to) {
    c.with_store([&](HeaderStore& s) {
      for (std::uint64_t h = from; h <= to; ++h) ASSERT_TRUE(s.save_tail(chain.id_at(h), h, {}));
    });
  }
  static void state(LightClient& c, const HeaderChain& chain, std::uint64_t h) {
    c.with_store([&](HeaderStore& s) {
      ASSERT_TRUE(s.save_period(chain.id_at(h), h, PeriodState::empty()));
    });
  }
  static std::pair<std::uint64_t, Hash256> active(LightClient& c) { return c.active_tip().value(); }
  static bool invalid(LightClient& c, const Hash256& id) {
    return c.with_store([&](HeaderStore& s) { return s.is_invalid(id).value(); });
  }
};

TEST_F(PeriodSyncTest, AHeavierBranchIsFollowedOnlyAsFarAsItIsChecked) {
  // Forked at 9, 3 below the tip: within both windows.
  HeaderChain main;
  main.extend(9);
  HeaderChain side = main.fork();
  main.extend(3);      // 12
  side.extend(16, 3);  // 25
  auto client = over(main, &side, 9);
  EXPECT_EQ(client->sync_status().tag, SyncStatus::UpToDate);  // before any sync
  tails(*client, main, 0, 12);
  tails(*client, side, 10, 25);
  state(*client, side, 10);

  // Votes checked throughout, periods derived up to the one from 10: the
  // branch is followed to 19, the best header stays at 25.
  ASSERT_TRUE(client->sync_periods());
  EXPECT_EQ(active(*client), (std::pair{std::uint64_t{19}, side.id_at(19)}));
  EXPECT_EQ(client->with_store([](HeaderStore& s) { return s.best().value(); }), side.tip_id());
  SyncStatus pending;
  pending.tag = SyncStatus::HeavierPending;
  pending.count = 25;
  EXPECT_EQ(client->sync_status(), pending);

  // The next period arrives: the rest follows.
  state(*client, side, 20);
  ASSERT_TRUE(client->sync_periods());
  EXPECT_EQ(active(*client), (std::pair{std::uint64_t{25}, side.tip_id()}));
  EXPECT_EQ(client->sync_status(), SyncStatus{});
  EXPECT_EQ(client->upgrade_height(), std::nullopt);
}

TEST_F(PeriodSyncTest, ProvenFaultsMarkHeadersAndAMismatchedRootIsNeverFollowed) {
  struct Case {
    const char* name;
    std::uint64_t refused_votes_at;  // a branch block carrying votes before voting; 0: none
    std::uint8_t verdict;            // on the branch's period from 10; 0: none
    std::uint64_t invalid_at;        // the branch header marked invalid; 0: none
    std::optional<std::uint64_t> upgrade;
    std::uint64_t status;
  };
  const Case cases[] = {
      {"refused votes", 8, 0, 8, std::nullopt, SyncStatus::UpToDate},
      {"a rule broken", 0, 2, 10, std::nullopt, SyncStatus::UpToDate},
      {"a root that differs", 0, 3, 0, 10, SyncStatus::HeavierPending},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderChain main;
    main.extend(5);
    HeaderChain side = main.fork();
    main.extend(7);
    side.extend(20, 3);
    auto client = over(main, &side, 5);
    tails(*client, main, 0, 12);
    tails(*client, side, 6, 25);
    state(*client, side, 10);
    if (c.refused_votes_at != 0) {
      BlockTail carrying;
      carrying.votes.push_back(block_fixtures::vote(4));
      client->with_store([&](HeaderStore& s) {
        ASSERT_TRUE(s.save_tail(side.id_at(c.refused_votes_at), c.refused_votes_at, carrying));
      });
    }
    if (c.verdict != 0) {
      client->with_store([&](HeaderStore& s) {
        ASSERT_TRUE(s.clear_derivation(side.id_at(10)));
        ASSERT_TRUE(s.save_derivation(side.id_at(10), 10, c.verdict, "detail"));
      });
    }
    for (int call = 0; call < 2; ++call) {
      ASSERT_TRUE(client->sync_periods());
      // The branch is never followed past its faulty block; the blocks
      // below it do not outweigh the active chain.
      EXPECT_EQ(active(*client), (std::pair{std::uint64_t{12}, main.tip_id()}));
      for (std::uint64_t h = 6; h <= 25; ++h) {
        EXPECT_EQ(invalid(*client, side.id_at(h)), h == c.invalid_at) << h;
      }
      EXPECT_EQ(client->upgrade_height(), c.upgrade);
      EXPECT_EQ(client->sync_status().tag, c.status);
    }
  }
}

TEST_F(PeriodSyncTest, AReorganisationBeyondTheWindowsWaitsForApproval) {
  // Regtest: a fork more than 10 blocks below the tip is too deep; a branch
  // verified more than 10 blocks past its fork is too far past it.
  struct Case {
    const char* name;
    std::uint64_t main_height;
    std::uint64_t tag;
    std::uint64_t count;
  };
  const Case cases[] = {
      {"too deep", 20, SyncStatus::TooDeep, 15},
      {"too far past the fork", 12, SyncStatus::TooFarPastFork, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderChain main;
    main.extend(5);
    HeaderChain side = main.fork();
    main.extend(c.main_height - 5);
    side.extend(25, 3);  // 30
    auto client = over(main, &side, 5);
    tails(*client, main, 0, c.main_height);
    tails(*client, side, 6, 30);
    state(*client, side, 10);
    state(*client, side, 20);
    const Hash256 fork = main.id_at(5);

    ASSERT_TRUE(client->sync_periods());
    SyncStatus waiting{c.tag, c.count, fork, 5, side.id_at(29), 29};
    EXPECT_EQ(client->sync_status(), waiting);
    EXPECT_EQ(active(*client).second, main.tip_id());

    // An approval whose tip lies above the verified height does not count
    // (and stays); one at or below it does, and approvals empty.
    client->approve_fork(fork, side.id_at(30));
    client->approve_fork(fork, side.id_at(30));
    EXPECT_EQ(client->approvals().size(), 1u);
    ASSERT_TRUE(client->sync_periods());
    EXPECT_EQ(client->sync_status(), waiting);
    EXPECT_EQ(active(*client).second, main.tip_id());

    client->approve_fork(fork, side.id_at(25));
    EXPECT_EQ(client->approvals().size(), 2u);
    ASSERT_TRUE(client->sync_periods());
    EXPECT_EQ(active(*client), (std::pair{std::uint64_t{29}, side.id_at(29)}));
    EXPECT_TRUE(client->approvals().empty());
    EXPECT_EQ(client->sync_status().tag, SyncStatus::HeavierPending);
  }
}

TEST_F(PeriodSyncTest, OneCallSwitchesAtMostFourTimes) {
  // Five branches forked at 9: the heavier a branch's tip, the less of it is
  // checked, so each round follows the next branch a block further up.
  HeaderChain main;
  main.extend(9);
  std::vector<HeaderChain> sides;
  for (std::uint64_t k = 0; k < 5; ++k) {
    sides.push_back(main.fork());
    sides.back().extend(21 - k, 10 + k);  // tips 30, 29, ... 26
  }
  main.extend(3);  // 12
  auto client = client_for({});
  client->with_store([&](HeaderStore& s) {
    ASSERT_TRUE(s.accept_headers(main.headers(), clock.unix_seconds()));
    ASSERT_TRUE(s.switch_active(main.tip_id()));
    for (std::size_t k = sides.size(); k-- > 0;) {  // lightest first, so each is stored
      const std::vector<HeaderWithProof> above(sides[k].headers().begin() + 9,
                                               sides[k].headers().end());
      ASSERT_TRUE(s.accept_headers(above, clock.unix_seconds()));
    }
  });
  tails(*client, main, 0, 12);
  for (std::uint64_t k = 0; k < 5; ++k) {
    tails(*client, sides[k], 10, 13 + k);  // checked up to 13, 14, ... 17
    state(*client, sides[k], 10);
  }
  ASSERT_TRUE(client->sync_periods());
  EXPECT_EQ(active(*client), (std::pair{std::uint64_t{16}, sides[3].id_at(16)}));
  ASSERT_TRUE(client->sync_periods());
  EXPECT_EQ(active(*client), (std::pair{std::uint64_t{17}, sides[4].id_at(17)}));
}

TEST_F(PeriodSyncTest, AThinlyBackedSwitchAfterALongAbsenceRestsOnWorkAlone) {
  // Regtest's figures under another network's name, where the age of the
  // followed tip counts: its headers lie days before the clock, and no node
  // announced the branch.
  static const NetworkParams aged = [] {
    NetworkParams p = regtest_params();
    p.network = Network::testnet;
    return p;
  }();
  for (const NetworkParams* params : {&regtest_params(), &aged}) {
    SCOPED_TRACE(network_name(params->network));
    HeaderChain main;  // the same headers either way
    main.extend(9);
    HeaderChain side = main.fork();
    main.extend(3);
    side.extend(6, 3);  // 15
    auto client = client_for({}, *params);
    client->with_store([&](HeaderStore& s) {
      ASSERT_TRUE(s.accept_headers(main.headers(), clock.unix_seconds()));
      ASSERT_TRUE(s.switch_active(main.tip_id()));
      const std::vector<HeaderWithProof> above(side.headers().begin() + 9, side.headers().end());
      ASSERT_TRUE(s.accept_headers(above, clock.unix_seconds()));
    });
    tails(*client, main, 0, 12);
    tails(*client, side, 10, 15);
    state(*client, side, 10);
    ASSERT_TRUE(client->sync_periods());
    EXPECT_EQ(active(*client).second, side.tip_id());
    const std::optional<std::uint64_t> work_only =
        client->with_store([](HeaderStore& s) { return s.meta("work_only_from").value(); });
    EXPECT_EQ(work_only, params == &aged ? std::optional<std::uint64_t>{13} : std::nullopt);
  }
}

TEST_F(PeriodSyncTest, PruningKeepsWhatEveryCheckedBranchStillNeeds) {
  // The active chain at 50 needs its tails from 20 on; a heavier branch
  // forked at 15 whose period from 20 is not derived yet needs them from
  // 10 on.
  for (const bool with_branch : {true, false}) {
    SCOPED_TRACE(with_branch);
    HeaderChain main;
    main.extend(15);
    HeaderChain side = main.fork();
    main.extend(35);     // 50
    side.extend(37, 3);  // 52
    auto client = over(main, with_branch ? &side : nullptr, 15);
    tails(*client, main, 0, 50);
    if (with_branch) tails(*client, side, 16, 52);
    for (std::uint64_t h = 10; h <= 50; h += 10) state(*client, main, h);

    ASSERT_TRUE(client->sync_periods());
    EXPECT_EQ(active(*client).second, main.tip_id());
    const auto has_tail = [&](std::uint64_t h) {
      return client->with_store([&](HeaderStore& s) { return s.tail(main.id_at(h)).value(); })
          .has_value();
    };
    const std::uint64_t keep = with_branch ? 10 : 20;
    EXPECT_FALSE(has_tail(keep - 1));
    EXPECT_TRUE(has_tail(keep));
    EXPECT_EQ(has_tail(15), with_branch);
    EXPECT_EQ(client->with_store([](HeaderStore& s) {
      return light_testing::sql_int(s.raw_db(), "SELECT min(height) FROM tails");
    }),
              static_cast<std::int64_t>(keep));
  }
}

TEST_F(PeriodSyncTest, AFailedPeriodWaitsTenSecondsBeforeItIsDerivedAgain) {
  HeaderChain chain;
  chain.extend(15);
  std::atomic<int> asked{0};
  ScriptedNode node(
      [&](const Message& m, NodeSession& s) {
        if (m.get<Message::GetTxPage>()) ++asked;  // no diff to give
        if (auto* p = m.get<Message::Ping>()) s.send(Message::Pong{p->nonce});
      },
      on_network());
  auto client = over(chain, nullptr, 0, {&node});
  tails(*client, chain, 0, 15);
  const HeaderBranch b = client->with_store(
      [&](HeaderStore& s) { return *branch::walk_to_active(s, chain.tip_id()).value(); });

  ASSERT_TRUE(client->check_branch(b));
  EXPECT_EQ(asked.load(), 1);
  // Every pair's votes are checked, the window's and the rest up to the tip.
  EXPECT_EQ(client->vote_check(chain.id_at(15)).value(), std::optional<std::uint8_t>{0});
  clock.advance(5s);
  ASSERT_TRUE(client->check_branch(b));
  EXPECT_EQ(asked.load(), 1);
  clock.advance(5s);
  ASSERT_TRUE(client->check_branch(b));
  EXPECT_EQ(asked.load(), 2);
}

TEST_F(PeriodSyncTest, FinalHeightComesFromTheNearestPeriodsWithFinality) {
  // Regtest looks at 4 period starts below the tip: at tip 45, 40 to 10.
  struct Case {
    std::uint64_t at;  // the period start holding a finalized epoch
    std::uint64_t epoch;
    std::uint64_t want;
  };
  const Case cases[] = {
      {10, 3, 15},
      {40, 7, 35},
      {10, std::uint64_t{1} << 63, ~std::uint64_t{0}},
  };
  HeaderChain chain;
  chain.extend(55);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    auto client = over(chain);
    client->with_store([&](HeaderStore& s) {
      ASSERT_TRUE(s.switch_active(chain.id_at(45)));
      PeriodState st = PeriodState::empty();
      st.finality.emplace();
      st.finality->finalized.epoch = c.epoch;
      ASSERT_TRUE(s.save_period(chain.id_at(c.at), c.at, st));
    });
    EXPECT_EQ(client->final_height().value(), c.want);
    // From tip 55 the period at 10 lies too far down.
    client->with_store([&](HeaderStore& s) { ASSERT_TRUE(s.switch_active(chain.id_at(55))); });
    EXPECT_EQ(client->final_height().value(), c.at == 10 ? 0 : c.want);
  }
}

TEST_F(PeriodSyncTest, StakeHoldersComeFromThePeriodTheTipIsIn) {
  // A helper registered as "Oak" at 2.5 % holds the first stake; the second
  // names a helper whose record is gone; the third votes with its own key.
  const OutPoint held{Hash256{{0x01}}, 0}, orphan{Hash256{{0x02}}, 1}, own{Hash256{{0x03}}, 0};
  PublicKey oak{}, gone{};
  oak[0] = 0x02;
  oak[1] = 0xaa;
  gone[0] = 0x03;
  gone[1] = 0xbb;
  PeriodState st = PeriodState::empty();
  ServiceNodeRecord node;
  node.name = Bytes{'O', 'a', 'k'};
  node.commission = 250;
  st.delegation.put_node(oak, node);
  DelegationRecord to_oak, to_gone;
  to_oak.current_node = oak;
  to_gone.current_node = gone;
  st.delegation.upsert(held, to_oak);
  st.delegation.upsert(orphan, to_gone);

  HeaderChain chain;
  chain.extend(35);
  auto client = over(chain);
  client->with_store([&](HeaderStore& s) {
    ASSERT_TRUE(s.switch_active(chain.id_at(27)));
    ASSERT_TRUE(s.save_period(chain.id_at(20), 20, st));
  });
  const std::vector<OutPoint> asked{own, held, orphan};
  auto got = client->stake_holders(asked);
  ASSERT_TRUE(got);
  ASSERT_TRUE(*got);
  EXPECT_EQ((*got)->height, 20u);
  ASSERT_EQ((*got)->held.size(), 2u);
  EXPECT_EQ((*got)->held[0],
            (ports::StakeHolder{held, oak, Bytes{'O', 'a', 'k'}, std::uint16_t{250}}));
  EXPECT_EQ((*got)->held[1], (ports::StakeHolder{orphan, gone, {}, std::nullopt}));

  // In the next period, whose state is not stored yet, the client can't
  // tell: an older period's holders may have changed at its start.
  client->with_store([&](HeaderStore& s) { ASSERT_TRUE(s.switch_active(chain.id_at(31))); });
  got = client->stake_holders(asked);
  ASSERT_TRUE(got);
  EXPECT_FALSE(*got);
}

}  // namespace
}  // namespace solvenby
