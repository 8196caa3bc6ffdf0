// The helper list's pieces: totals that count a stake once per helper and
// saturate, names cleaned and kept from posing as the maker, the status
// words and the list order, and the readers of stake ids and helper keys.
#include "app_core/text/helper_lookups.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "common/amount.h"

namespace solvenby::app::helpers {
namespace {

using amount::kCoin;

// Feeds small hand-made records to the helper-list functions and compares what comes back with
// worked values. The builders set just the fields a case depends on, and keys or outpoints differ
// in a single byte, so a wrong match shows up as a wrong total or row. Data runs from stakes to
// totals, then from helpers and totals to display rows, which are sorted afterwards; each stage is
// tested alone with its input built directly. Most tests walk a table of cases and share no state,
// so a case can be added without touching the others. ASSERT checks guard the dereferences that
// follow them.
PublicKey key_of(std::uint8_t b) {
  PublicKey k{};
  k[0] = 0x02;
  k[1] = b;
  return k;
}
OutPoint op(std::uint8_t b, std::uint32_t i = 0) {
  OutPoint o;
  o.txid.bytes[0] = b;
  o.index = i;
  return o;
}
// Leaves the sequence at 1 unless told otherwise, because the checks here depend on the current
// node and the pending change alone.
DelegationRecord entry(std::optional<PublicKey> current, PendingChange pending,
                       std::uint32_t seq = 1) {
  DelegationRecord r;
  r.sequence = seq;
  r.current_node = current;
  r.pending = pending;
  return r;
}
// Sets just the key. A test must set each other field it relies on, such as seats or liveness, or
// it gets the type's defaults.
RegisteredHelper helper(std::uint8_t b) {
  RegisteredHelper h;
  h.key = key_of(b);
  return h;
}
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(HelperTotals, CountEachStakeOncePerHelperAndSaturate) {
  const PublicKey a = key_of(1), b = key_of(2), c = key_of(3), stranger = key_of(9);
  // The stranger is left out of this list on purpose: owning stakes earns a key no total unless it
  // is registered.
  const std::vector<RegisteredHelper> registered{helper(1), helper(2), helper(3)};
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // Each stake is its outpoint, amount, owner key and optional delegation entry. The small amounts
  // double from 10 to 160, so any sum shows exactly which stakes went into it.
  const std::vector<ChainStake> stakes{
      // delegated to A with a pending move to A: once for A
      {op(1), 10, stranger, entry(a, PendingChange::to(a))},
      // delegated to A, moving to B: both
      {op(2), 20, stranger, entry(a, PendingChange::to(b))},
      // B's own self-stake, with a pending hand-over to C
      {op(3), 40, b, entry(std::nullopt, PendingChange::to(c))},
      // a plain stake of nobody's, pending to C
      {op(4), 80, stranger, entry(std::nullopt, PendingChange::to(c))},
      // a plain stake with no entry: nowhere
      {op(5), 160, stranger, std::nullopt},
      // C's self-stake twice at the top of u64: the second leaves it as it was
      {op(6), max - 100, c, std::nullopt},
      {op(7), max - 100, c, std::nullopt},
  };
  const StakeTotals t = stake_totals(stakes, registered);
  // 10 + 20: the first stake names A as both current and pending yet adds its 10 once, and the
  // second still counts for A while its move to B is pending.
  EXPECT_EQ(t.claimed.at(a), 30u);
  // 20 pending from A plus B's own 40, which stays with B although a hand-over to C is pending.
  EXPECT_EQ(t.claimed.at(b), 60u);
  EXPECT_EQ(t.self_stake.at(b), 40u);
  // A helper without a self-stake has no map entry at all, not a zero, so a reader must look
  // before using at().
  EXPECT_FALSE(t.self_stake.contains(a));
  // 40 + 80 pending, then the self-stakes would pass the top: left at 120
  EXPECT_EQ(t.claimed.at(c), 120u);
  // The first self-stake fits, and adding the second would pass 64 bits. A sum that doesn't fit is
  // skipped whole, so the total stays at max - 100 and is not raised to max.
  EXPECT_EQ(t.self_stake.at(c), max - 100);
  // The stranger owns four of the stakes, and the 160 with no entry reaches no total.
  EXPECT_FALSE(t.claimed.contains(stranger));
}

TEST(HelperNames, AreCleanedAndNeverPoseAsTheMaker) {
  struct Case {
    std::string raw;
    std::string shown;
  };
  // The maker's name empties the whole name in any letter case and anywhere in the text, while
  // control and zero-width characters are merely dropped. The literal with the invalid byte is
  // split in two because "\xffb" would be read as one longer hex escape.
  const Case cases[] = {
      {"Oak", "Oak"},
      {"  Official Solvenby Node  ", ""},
      {"SOLVENBY", ""},
      {"Bob\a's node", "Bob's node"},
      {"  padded  ", "padded"},
      {"a\xff" "b", "a\xef\xbf\xbd" "b"},  // an invalid byte reads as U+FFFD
      {"zero\u200bwidth", "zerowidth"},
      {std::string(70, 'x'), std::string(64, 'x')},
      // the cut comes before the trim: 63 spaces, then "ab" keeps only "a"
      {std::string(63, ' ') + "ab", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(helper_name(std::nullopt, bytes(c.raw)), c.shown);
  }
  // A fixed name passed first wins over the registered bytes and skips the ban on the maker's
  // name; otherwise this one would come out empty.
  EXPECT_EQ(helper_name("Solvenby seed 1 (New Jersey)", bytes("ignored")),
            "Solvenby seed 1 (New Jersey)");
}

TEST(HelperRows, NameSeedsOnTheTestNetworkOnly) {
  auto seed = parse_helper_key("02c645e3c8d041dca22d2ea1d479859505dae0066c71a9512f36329984bcab689c");
  // Stops the test here if the key doesn't parse, since the next use dereferences it.
  ASSERT_TRUE(seed);
  RegisteredHelper h;
  h.key = *seed;
  // A name of the helper's own, so the cases can tell the built-in seed name from the fallback to
  // what was registered.
  h.name = bytes("my own words");
  const struct {
    Network network;
    std::string name;
    bool founder;
  } cases[] = {{Network::testnet, "Solvenby seed 1 (New Jersey)", true},
               {Network::regtest, "my own words", false},
               {Network::mainnet, "my own words", false}};
  for (const auto& c : cases) {
    const auto rows = helper_rows(std::vector{h}, StakeTotals{}, 100, c.network);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, c.name);
    EXPECT_EQ(rows[0].founder_run, c.founder);
  }
}

TEST(HelperRows, FillStatusPercentCarriedAndRoom) {
  RegisteredHelper h = helper(1);
  // Commission counts hundredths of a percent, so the largest 16-bit value, 65,535, reads
  // "655.35". Nothing caps it at 100.
  h.commission = 65'535;
  h.pending_commission = PendingCommission{250, 2'880};
  h.seats = 5;
  h.carried = 9;  // more than its seats: shown as 5
  h.liveness_known = true;
  StakeTotals t;
  // Exactly the cap passed to helper_rows below. Equality already closes the helper.
  t.claimed[h.key] = 10 * kCoin;
  t.self_stake[h.key] = 4 * kCoin;
  auto rows = helper_rows(std::vector{h}, t, 10 * kCoin, Network::regtest);
  ASSERT_EQ(rows.size(), 1u);
  // A reference into the vector, so rows must stay unchanged while r is in use.
  const HelperNodeView& r = rows[0];
  EXPECT_EQ(r.key, key_text(h.key));
  EXPECT_EQ(r.commission_percent, "655.35");
  EXPECT_EQ(r.pending_commission_percent, "2.50");
  EXPECT_EQ(r.pending_commission_from, 2'880u);
  EXPECT_EQ(r.status, "working");
  EXPECT_EQ(r.carried, 5u);
  EXPECT_EQ(r.self_stake, "4");
  EXPECT_EQ(r.claimed, "10");
  EXPECT_FALSE(r.open);  // claimed has reached the cap

  struct Flags {
    bool retiring, starting, known, degraded;
    const char* word;
  };
  // Each line clears the flag that decided the one before, which pins the order: retiring, then
  // starting, then liveness. Degraded counts only while liveness is known, so the last line reads
  // "not working" although its degraded flag is set.
  const Flags flags[] = {{true, true, true, true, "retiring"},
                         {false, true, true, true, "starting"},
                         {false, false, true, true, "degraded"},
                         {false, false, true, false, "working"},
                         {false, false, false, true, "not working"}};
  for (const Flags& f : flags) {
    RegisteredHelper g = helper(2);
    g.retiring = f.retiring;
    g.starting = f.starting;
    g.liveness_known = f.known;
    g.degraded = f.degraded;
    EXPECT_EQ(status_word(g), f.word);
  }
}

TEST(HelperOrder, SortsByStatusLoadCommissionFounderClaimedKey) {
  // Commission and claimed are text here as in the view, so the sort has to read them back as
  // numbers and cope with text that isn't one.
  auto row = [](std::string key, std::string status, std::uint32_t seats, std::uint32_t carried,
                std::string commission, bool founder, std::string claimed) {
    HelperNodeView v;
    v.key = std::move(key);
    v.status = std::move(status);
    v.seats = seats;
    v.carried = carried;
    v.commission_percent = std::move(commission);
    v.founder_run = founder;
    v.claimed = std::move(claimed);
    return v;
  };
  // Listed in the reverse of the wanted order. Neighbours differ in the rule that separates them:
  // "e" at 655.35 still comes before "f", whose commission can't be read, and "b" with 0 of 0
  // seats ties with "a" at 10 of 10, which leaves the key to decide.
  std::vector<HelperNodeView> rows{
      row("k", "retiring", 10, 10, "0.00", false, "0"),
      row("j", "not working", 10, 10, "0.00", false, "0"),
      row("i", "degraded", 10, 10, "0.00", false, "0"),
      row("h", "starting", 10, 10, "0.00", false, "0"),
      row("g", "working", 10, 5, "0.00", false, "0"),        // half carried: after full
      row("f", "working", 10, 10, "bad", false, "0"),        // unreadable commission last
      row("e", "working", 10, 10, "655.35", false, "0"),
      row("d", "working", 10, 10, "1.00", true, "0"),        // founder after others
      row("c", "working", 10, 10, "1.00", false, "5"),       // more claimed after less
      row("b", "working", 0, 0, "1.00", false, "1"),         // no seats: as if all carried
      row("a", "working", 10, 10, "1.00", false, "1"),       // key breaks the tie
  };
  sort_rows(rows);
  std::string order;
  for (const auto& r : rows) order += r.key;
  EXPECT_EQ(order, "abcdefghijk");
}

TEST(HelperReaders, StakeIds) {
  const std::string id(64, 'a');
  const std::string upper(64, 'A');
  struct Case {
    std::string text;
    std::optional<std::uint32_t> index;
  };
  // One plus sign before the index is accepted, a minus or a space is not. The index must fit 32
  // bits: 4294967295 is the last that does, and one more is refused instead of wrapping to 0.
  const Case cases[] = {
      {id + ":0", 0},
      {upper + ":7", 7},
      {id + ":+5", 5},
      {id + ":4294967295", 4'294'967'295u},
      {id + ":4294967296", std::nullopt},
      {id + ":-5", std::nullopt},
      {id + ":", std::nullopt},
      {id + ":+", std::nullopt},
      {id + ":5x", std::nullopt},
      {id + ": 5", std::nullopt},
      {id, std::nullopt},
      {std::string(63, 'a') + ":1", std::nullopt},
      {std::string(63, 'a') + "g:1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_stake_id(c.text);
    if (!c.index) {
      ASSERT_FALSE(r);
      // Every malformed id gets the same sentence, whichever part was wrong.
      EXPECT_EQ(r.error(), contract::Message(kStakeNotFoundSaid));
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->index, *c.index);
    // Compared with the lowercase id, so writing an id back normalises it: capitals become small
    // letters and ":+5" becomes ":5".
    EXPECT_EQ(stake_id_text(*r), id + ":" + std::to_string(*c.index));
  }
}

TEST(HelperReaders, HelperKeys) {
  const std::string key = "02" + std::string(64, 'a');
  struct Case {
    std::string text;
    bool ok;
  };
  // A key is 33 bytes, 66 hex digits. Blanks around it are trimmed and capitals accepted, but the
  // text read back is always the plain lowercase form.
  const Case cases[] = {
      {key, true},
      {"  " + key + "\t", true},
      {"02" + std::string(64, 'A'), true},
      {key.substr(1), false},          // 65 digits
      {key + "00", false},             // 34 bytes
      {key.substr(2), false},          // 32 bytes
      {"zz" + key.substr(2), false},   // not hex
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_helper_key(c.text);
    ASSERT_EQ(r.has_value(), c.ok);
    if (c.ok)
      EXPECT_EQ(key_text(*r), key);
    else
      EXPECT_EQ(r.error(), contract::Message(kBadHelperKeySaid));
  }
}

TEST(HelperReaders, DelegationTargetsAndStakeRows) {
  const PublicKey a = key_of(1), b = key_of(2);
  struct Case {
    DelegationRecord entry;
    std::optional<std::string> target;
    std::optional<std::string> current;
    std::optional<std::string> pending;
  };
  // A pending change decides the target before the current node does: moving from A to B gives B,
  // and a withdrawal gives "revoke". With neither there is no target.
  const Case cases[] = {
      {entry(a, PendingChange::withdraw()), "revoke", key_text(a), "revoke"},
      {entry(a, PendingChange::to(b)), key_text(b), key_text(a), key_text(b)},
      {entry(a, PendingChange::none()), key_text(a), key_text(a), std::nullopt},
      {entry(std::nullopt, PendingChange::none()), std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(delegation_target_text(c.entry), c.target);
    const std::vector<WalletStake> stakes{{op(1, 2), 150'000'000, c.entry}, {op(2), 1, {}}};
    // Flags pair with stakes by position. One flag for two stakes leaves the second without one,
    // and that reads as not delegable.
    const auto rows = delegable_rows(stakes, {true});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].amount, "1.5");
    EXPECT_EQ(rows[0].current, c.current);
    EXPECT_EQ(rows[0].pending, c.pending);
    EXPECT_TRUE(rows[0].delegable);
    EXPECT_FALSE(rows[1].delegable);  // no flag given
    EXPECT_EQ(rows[1].current, std::nullopt);
  }
}

TEST(HelperLabels, NameAndKeyHead) {
  const std::string key = "02ab34cd56ef" + std::string(54, '0');
  struct Case {
    std::string name, key, label;
  };
  // The label shows the first 12 characters of the key and an ellipsis. Without a name, the word
  // "helper" stands in and the middle dot goes too.
  const Case cases[] = {
      {"Oak", key, "Oak \u00b7 02ab34cd56ef\u2026"},
      {"", key, "helper 02ab34cd56ef\u2026"},
      {"Zo\u00eb's node", key, "Zo\u00eb's node \u00b7 02ab34cd56ef\u2026"},
      {"Oak", "02ab", "Oak \u00b7 02ab\u2026"},  // a short key is not read past its end
  };
  for (const Case& c : cases) EXPECT_EQ(helper_label(c.name, c.key), c.label) << c.name;
  EXPECT_EQ(percent_text(250), "2.50");
  EXPECT_EQ(percent_text(1000), "10.00");
  // Hundredths keep their leading zero: 5 is "0.05", not "0.5".
  EXPECT_EQ(percent_text(5), "0.05");
}

TEST(HelperCap, RefusesPastTheCapWithTheRoomLeft) {
  constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  const std::string label = "Oak \u00b7 02ab34cd56ef\u2026";
  auto refusal = [&](std::string_view room) {
    return label + " can take at most " + std::string(room) +
           " SLVB more right now (no helper may hold too much of the stake). Choose fewer "
           "stakes, or another helper.";
  };
  struct Case {
    const char* what;
    std::uint64_t total;
    std::string claimed, cap;
    std::optional<std::string> text;
  };
  // The room is the cap less what is claimed, 1000 - 900 = 100, and the refusal quotes that room,
  // not the excess. Claimed above the cap gives 0 instead of wrapping below zero. In the last case
  // the total plus one unit would wrap to 0 and look as if it fitted, so the sum needs an overflow
  // check.
  const Case cases[] = {
      {"60 and 50 past a room of 100", 110 * amount::kCoin, "900", "1000", refusal("100")},
      {"exactly the room", 100 * amount::kCoin, "900", "1000", std::nullopt},
      {"one base unit past it", 100 * amount::kCoin + 1, "900", "1000", refusal("100")},
      {"claimed already past the cap", 1, "1000.5", "1000", refusal("0")},
      {"an unreadable claimed counts as 0", 5 * amount::kCoin, "lots", "10", std::nullopt},
      {"an unreadable cap counts as 0", 1, "0", "\u2014", refusal("0")},
      {"a sum past 64 bits", top, "0.00000001", "1000", refusal("999.99999999")},
  };
  for (const Case& c : cases) {
    const std::optional<contract::Message> refused = over_cap_refusal(label, c.total, c.claimed, c.cap);
    EXPECT_EQ(refused ? std::optional<std::string>(refused->english()) : std::nullopt, c.text) << c.what;
    // Its phrase, for the page to say in the user's language.
    if (refused) {
      EXPECT_EQ(refused->phrase()->key, "refusals.helperOverCap") << c.what;
    }
  }
}

TEST(DelegationBoundary, IsTheNextEpochMultipleAboveTheTip) {
  constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t tip, epoch;
    Boundary want;
  };
  // Wanted values are the boundary height and the blocks left to it. The boundary lies strictly
  // above the tip: 1,439 gives 1,440 with 1 to go, but 1,440 gives 2,880. Near the top, the next
  // multiple of 20 after top - 5 would not fit 64 bits.
  const Case cases[] = {
      {1'439, 1'440, {1'440, 1}},
      {1'440, 1'440, {2'880, 1'440}},
      {0, 1'440, {1'440, 1'440}},
      {0, 20, {20, 20}},
      {19, 20, {20, 1}},
      {20, 20, {40, 20}},
      {7, 0, {8, 1}},                   // no epoch: every block is a boundary
      {top - 5, 20, {top, 5}},          // no multiple above: the top height
      {top, 20, {top, 1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(next_boundary(c.tip, c.epoch), c.want) << c.tip << " / " << c.epoch;
}

// A change sent now is in the next block at the earliest, and a boundary
// block's own records wait for the boundary after it.
TEST(DelegationBoundary, AChangeSentNowCountsFromTheFirstBoundaryAboveTheNextBlock) {
  constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t tip, epoch;
    Boundary want;
  };
  // Blocks are still counted from the tip, not from the next block: tip 19 gives 40 - 19 = 21. At
  // the top height, tip + 1 would wrap to 0, so the answer stays at the top with 1 block left.
  const Case cases[] = {
      {18, 20, {20, 2}},
      {19, 20, {40, 21}},  // the next block is the boundary: the one after it
      {20, 20, {40, 20}},
      {1'439, 1'440, {2'880, 1'441}},
      {0, 1'440, {1'440, 1'440}},
      {top - 1, 20, {top, 1}},
      {top, 20, {top, 1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(change_effective(c.tip, c.epoch), c.want) << c.tip << " / " << c.epoch;
}

}  // namespace
}  // namespace solvenby::app::helpers
