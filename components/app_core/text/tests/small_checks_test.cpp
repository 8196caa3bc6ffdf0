// The Solana history checks and the Ethereum earlier-payment check, each
// over a table of histories or payments.
#include "app_core/text/small_checks.h"

#include <gtest/gtest.h>

#include <map>

namespace solvenby::app {
namespace {

using E = SolHistoryEntry;
using List = std::vector<SolHistoryEntry>;

// A stand-in for the Solana client's check: ids of the form "sig" and a
// letter or digit, at most 128 characters.
bool fake_signature(std::string_view id) {
  // With the three letters of "sig" counted in, the bounds admit 1 to 125 further characters, so
  // the bare prefix is refused and the 128 and 129 character rows below sit on either side of the
  // upper limit.
  return id.size() >= 4 && id.size() <= 128 && id.starts_with("sig");
}

// The three lists form one set of ids: a repeat inside one list and a repeat across two lists both
// count. Only the id matters, so sigA at slot 1 and again at slot 9 is still a repeat.
TEST(SolHistoryChecks, RefuseBadOrRepeatedIdsAcrossTheLists) {
  struct Case {
    const char* name;
    List seen, listed, unavailable;
    bool bad;
  };
  const Case cases[] = {
      {"all empty", {}, {}, {}, false},
      {"distinct", {{"sigA", 1, {}}}, {{"sigB", 2, {}}}, {{"sigC", 3, {}}}, false},
      {"seen and unavailable", {{"sigA", 1, {}}}, {}, {{"sigA", 9, {}}}, true},
      {"twice in listed", {}, {{"sigB", 2, {}}, {"sigB", 2, {}}}, {}, true},
      {"not a signature", {}, {{"nope", 2, {}}}, {}, true},
      {"129 characters", {}, {}, {{"sig" + std::string(126, 'x'), 2, {}}}, true},
      {"128 characters", {}, {}, {{"sig" + std::string(125, 'x'), 2, {}}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sol_history::has_bad_or_repeated_id(c.seen, c.listed, c.unavailable,
                                                  fake_signature),
              c.bad)
        << c.name;
  }
  // Without the Solana client's check no entry is vouched for.
  const List one{{"sigA", 1, {}}};
  EXPECT_TRUE(sol_history::has_bad_or_repeated_id(one, {}, {}, {}));
  // With no entries there is nothing to vouch for, so the empty check alone does not make the
  // history bad.
  EXPECT_FALSE(sol_history::has_bad_or_repeated_id({}, {}, {}, {}));
}

// Both limits are inclusive: 1'500'000'000 and 4'102'444'800 pass, and one second beyond either is
// refused. A missing time passes, but a time of 0 does not, so the two must stay distinct. The
// last row has a good listed time and a bad unavailable one, which shows that the second list is
// checked as well.
TEST(SolHistoryChecks, RefuseImplausibleListedTimes) {
  struct Case {
    List listed, unavailable;
    bool implausible;
  };
  const Case cases[] = {
      {{}, {}, false},
      {{{"sigA", 1, 4'102'444'800}}, {}, false},
      {{{"sigA", 1, 1'500'000'000}}, {}, false},
      {{{"sigA", 1, 4'102'444'801}}, {}, true},
      {{{"sigA", 1, 1'499'999'999}}, {}, true},
      {{{"sigA", 1, std::nullopt}}, {{"sigB", 1, std::nullopt}}, false},
      {{{"sigA", 1, 1'700'000'000}}, {{"sigB", 1, 0}}, true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The rows have no names here, so a failure is labelled with the row's index.
    EXPECT_EQ(sol_history::has_implausible_listed_time(cases[i].listed, cases[i].unavailable),
              cases[i].implausible)
        << i;
  }
}

TEST(SolHistoryChecks, FindTheLargestSlotOfTheWholeHistory) {
  // The largest slot comes last in both of these lists. The table further down has rows with it
  // first, such as 50 then 10, so taking simply the first or the last entry would fail somewhere.
  const List a{{"sigA", 5, {}}, {"sigB", 40, {}}};
  const List b{{"sigC", 7, {}}, {"sigD", 90, {}}};
  // An absent list and an empty one behave alike: neither raises the starting slot of 3. A
  // starting slot above every entry, such as 100 against 40 and 90, is kept too.
  EXPECT_EQ(sol_history::largest_listed_slot(3, std::nullopt, std::nullopt), 3u);
  EXPECT_EQ(sol_history::largest_listed_slot(3, List{}, List{}), 3u);
  EXPECT_EQ(sol_history::largest_listed_slot(100, a, b), 100u);
  EXPECT_EQ(sol_history::largest_listed_slot(3, a, std::nullopt), 40u);
  EXPECT_EQ(sol_history::largest_listed_slot(3, std::nullopt, b), 90u);

  struct Case {
    List seen, listed, unavailable;
    std::uint64_t largest;
  };
  // Here the result comes from the three lists alone, with 0 for a history without entries. In the
  // third row the seen slot 99 beats 40 from a and 90 from b, so later lists must not overwrite a
  // larger earlier slot.
  const Case cases[] = {
      {{}, {}, {}, 0},
      {{{"s", 12, {}}, {"t", 30, {}}}, a, {}, 40},
      {{{"s", 99, {}}}, a, b, 99},
      {{}, {{"sigA", 50, {}}, {"sigB", 10, {}}}, {}, 50},  // the first listed starts it
      {{}, a, b, 90},
      {{}, {}, {{"sigC", 70, {}}, {"sigD", 8, {}}}, 70},  // the first unavailable starts it
      {{}, {}, b, 90},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(sol_history::largest_history_slot(cases[i].seen, cases[i].listed,
                                                cases[i].unavailable),
              cases[i].largest)
        << i;
  }
}

// The number goes into the first byte only, which is also the byte FakeServers looks up. Tests
// must give different numbers to hashes they want told apart.
Hash256 h(std::uint8_t n) {
  Hash256 x;
  x.bytes[0] = n;
  return x;
}

// Servers that know some hashes, fail for others, and count the questions.
struct FakeServers {
  // Three outcomes matter: true is known, false is not known, and an empty optional is a question
  // the servers failed to answer. A number missing from the map gives false, not a failure.
  std::map<std::uint8_t, std::optional<bool>> answers;  // missing: not known
  std::vector<std::uint8_t> asked;
  EthHashLookup lookup() {
    // The lookup holds a pointer to this object, so the object must stay alive and in place while
    // the lookup is used.
    return [this](const Hash256& hash) -> std::optional<bool> {
      // The question is recorded before the answer is found, so failed and unknown hashes appear
      // in the list too, in the order asked.
      asked.push_back(hash.bytes[0]);
      const auto it = answers.find(hash.bytes[0]);
      return it == answers.end() ? std::optional<bool>(false) : it->second;
    };
  }
};

TEST(EarlierEthPayment, IsKnownInAnyOfItsVersions) {
  EthPending p;
  p.hash = h(3);
  p.replaced = {h(1), h(2)};
  // Replaced versions come first in their own order and the current hash last. The expected
  // question lists below rely on this order.
  EXPECT_EQ(eth::version_hashes(p), (std::vector<Hash256>{h(1), h(2), h(3)}));

  struct Case {
    const char* name;
    std::map<std::uint8_t, std::optional<bool>> answers;
    bool known;
    std::vector<std::uint8_t> asked;
  };
  // Questions stop at the first known version, and a failed one does not end the search. In the
  // fourth row hash 1 fails, hash 2 is known and hash 3 is never asked, so the list is 1, 2. When
  // every question fails the result is false, the same as not known.
  const Case cases[] = {
      {"none known", {}, false, {1, 2, 3}},
      {"replaced version known", {{1, true}}, true, {1}},
      {"current only", {{3, true}}, true, {1, 2, 3}},
      {"too few answers move on", {{1, std::nullopt}, {2, true}}, true, {1, 2}},
      {"every server fails", {{1, std::nullopt}, {2, std::nullopt}, {3, std::nullopt}}, false,
       {1, 2, 3}},
  };
  for (const Case& c : cases) {
    // Each row gets its own servers with an empty question list, so questions from one row cannot
    // leak into the next.
    FakeServers servers{c.answers, {}};
    EXPECT_EQ(eth::any_version_known(eth::version_hashes(p), servers.lookup()), c.known) << c.name;
    EXPECT_EQ(servers.asked, c.asked) << c.name;
  }
  EXPECT_FALSE(eth::any_version_known(eth::version_hashes(p), {}));  // no lookup yet
}

TEST(EarlierEthPayment, RefusesTheNextSendUntilTheServersKnowIt) {
  EthPending waiting;
  waiting.hash = h(7);
  waiting.nonce = 4;
  const std::vector<EthPending> list{waiting};

  // Without answers this fake says false for hash 7, which is what leads to the refusal.
  FakeServers unknown;
  // Nonce 4 with 4 transactions counted: still waiting, unknown: refused.
  EXPECT_EQ(eth::earlier_payment_refusal(list, 4, unknown.lookup()),
            contract::Message(kEarlierEthPaymentSaid));
  // Below the transaction count: not asked about.
  FakeServers not_asked;
  // A count of 5 is above nonce 4, so this payment no longer holds up the next send. The fake
  // would have called it unknown, so both the missing refusal and the empty question list show
  // that it was skipped.
  EXPECT_EQ(eth::earlier_payment_refusal(list, 5, not_asked.lookup()), std::nullopt);
  EXPECT_TRUE(not_asked.asked.empty());
  // Known: the send goes on.
  FakeServers knows{{{7, true}}, {}};
  EXPECT_EQ(eth::earlier_payment_refusal(list, 4, knows.lookup()), std::nullopt);
  // With no earlier payments nothing can be refused, even without a lookup.
  EXPECT_EQ(eth::earlier_payment_refusal({}, 0, {}), std::nullopt);
}

}  // namespace
}  // namespace solvenby::app
