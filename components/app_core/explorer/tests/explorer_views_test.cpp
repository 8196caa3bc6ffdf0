// The explorer's views over a scripted chain source: reading a search,
// each row's lane, source, tally and status, the page's bounds, the
// search's answers, and the summary's halving and figures. The views over
// the real node and light client are in the app core's own tests.
#include "app_core/explorer/explorer_views.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app_core/text/text_helpers.h"
#include "contract/catalog.h"

namespace solvenby::explorer {
namespace {

using Kind = QueryKind::Kind;

// Gives each height its own id: 0xB0 in the first byte and the height, high byte first, in the
// last eight. Height 5 ends in 0x05, so a test can work out a block's id without asking the
// source.
Hash256 id_of(std::uint64_t h) {
  Hash256 id;
  id.bytes.fill(0);
  id.bytes[0] = 0xB0;
  for (int i = 0; i < 8; ++i) id.bytes[31 - i] = static_cast<std::uint8_t>(h >> (8 * i));
  return id;
}

// An active chain of `tip` + 1 blocks, all on lane 0, no votes, none
// rejected, unless a test says otherwise.
class ScriptedSource final : public Source {
 public:
  ScriptedSource(std::uint64_t tip, std::uint64_t final_height, bool is_light = false)
      : tip_(tip), final_(final_height), light_(is_light) {}

  bool light() const override { return light_; }
  Result<ChainPosition, std::string> position() const override {
    // Only position and block_at count as reads; the tally, vote and id lookups leave the counter
    // alone.
    ++reads;
    if (position_error) return fail(std::string(*position_error));
    return ChainPosition{tip_, final_};
  }
  Result<std::optional<BlockFacts>, std::string> block_at(std::uint64_t h) const override {
    ++reads;
    // A missing height is answered before a failing one, so a height set as both reads as missing.
    // While `failing` is empty it equals no height.
    if (h > tip_ || missing.contains(h)) return std::optional<BlockFacts>();
    if (failing == h) return fail(std::string("the store failed"));
    BlockFacts f{id_of(h), lanes.contains(h) ? lanes.at(h) : std::uint8_t{0}, std::nullopt};
    // In light mode `merged` stays unset, which is how a row learns that its source is not known;
    // false would mean a native block.
    if (!light_) f.merged = merged.contains(h);
    return std::optional<BlockFacts>(f);
  }
  Result<std::optional<app::VoteTally>, std::string> tally_after(std::uint64_t h) const override {
    // Tallies are keyed by the height the votes are about, not by the height of the block that
    // carries them.
    if (auto t = tallies.find(h); t != tallies.end()) return std::optional<app::VoteTally>(t->second);
    return std::optional<app::VoteTally>();
  }
  Result<bool, std::string> rejected(std::uint64_t h, const Hash256&) const override {
    return rejected_heights.contains(h);
  }
  Result<std::optional<std::uint64_t>, std::string> active_height_of(
      const Hash256& id) const override {
    // Tries each height up to the tip, so an id made for a height above it is not found.
    for (std::uint64_t h = 0; h <= tip_; ++h)
      if (id_of(h) == id) return std::optional<std::uint64_t>(h);
    return std::optional<std::uint64_t>();
  }

  std::map<std::uint64_t, std::uint8_t> lanes;
  std::set<std::uint64_t> merged, missing, rejected_heights;
  std::map<std::uint64_t, app::VoteTally> tallies;
  std::optional<std::uint64_t> failing;
  std::optional<std::string> position_error;
  mutable int reads = 0;

 private:
  std::uint64_t tip_, final_;
  bool light_;
};

TEST(ExplorerQuery, SearchTextsAreReadAsTheyWouldBeMeant) {
  const std::string hex64(64, 'a');
  // All digits, yet too long for a height: it must fall through to the hash test and not be
  // refused as a number.
  const std::string decimal64(64, '7');
  struct Case {
    std::string text;
    Kind kind;
    std::uint64_t height = 0;
  };
  // "#1,000" loses its "#" and comma and reads 1000. The two 20-digit numbers sit on either side
  // of the 64-bit limit: 2^64 - 1 still fits, one more does not. The address rows show that the
  // prefix must come first and be followed by "1", in either case. The literal with Unicode spaces
  // is split in two because a hex escape would otherwise swallow the digits 4 and 2.
  const Case cases[] = {
      {"#1,000", Kind::Height, 1000},
      {"  42 ", Kind::Height, 42},
      {"\xE2\x80\x83" "42\xC2\xA0", Kind::Height, 42},  // Unicode white space
      {"##7", Kind::Height, 7},
      {"0", Kind::Height, 0},
      {"18446744073709551615", Kind::Height, UINT64_MAX},
      {"18446744073709551616", Kind::Unrecognized},
      {"123456789012345678901", Kind::Unrecognized},  // 21 digits, under 64
      {decimal64, Kind::Hash},
      {hex64, Kind::Hash},
      {std::string(64, 'F'), Kind::Hash},
      {std::string(63, 'a'), Kind::Unrecognized},
      {"", Kind::Unrecognized},
      {"   ", Kind::Unrecognized},
      {"#", Kind::Unrecognized},
      {"TSLVB1QQQQ", Kind::Address},
      {"slvb1abc", Kind::Address},
      {"rslvb1", Kind::Address},
      {"slvb", Kind::Unrecognized},
      {"xslvb1abc", Kind::Unrecognized},
      {"4 2", Kind::Unrecognized},
  };
  for (const Case& c : cases) {
    const QueryKind q = classify_query(c.text);
    EXPECT_EQ(q.kind, c.kind) << "'" << c.text << "'";
    // The height is compared only for this kind, as the other kinds give it no meaning.
    if (c.kind == Kind::Height) {
      EXPECT_EQ(q.height, c.height) << c.text;
    }
  }
  // A hash reads the id its digits spell.
  const QueryKind q = classify_query(app::hash_hex(id_of(5)));
  EXPECT_EQ(q.hash, id_of(5));
}

TEST(ExplorerRows, LaneSourceTallyAndStatus) {
  ScriptedSource s(20, 8);
  // Heights not named here stay on lane 0. Lane 9 is one the views have no name for, so row 7 must
  // read "Unknown".
  s.lanes = {{3, 1}, {4, 2}, {5, 2}, {6, 3}, {7, 9}};
  s.merged = {2, 3, 5, 6};
  s.tallies = {{9, app::VoteTally{3, 4}}};
  s.rejected_heights = {10};
  struct Case {
    std::uint64_t height;
    const char* lane;
    const char* source;
    const char* status;
  };
  // Each row changes one thing: lanes 0 to 3 with and without merging, where lane 2 has its own
  // wording for both, then the status. With a final height of 8, block 7 is "Final" but block 8
  // still "Confirming", so the comparison is strict.
  const Case cases[] = {
      {1, "SHA-256", "Native", "Final"},
      {2, "SHA-256", "Merged (AuxPoW)", "Final"},
      {3, "Scrypt", "Merged (AuxPoW)", "Final"},
      {4, "RandomX", "Native CPU", "Final"},
      {5, "RandomX", "Merged with Monero", "Final"},
      {6, "KawPow", "Native", "Final"},
      {7, "Unknown", "Native", "Final"},
      {8, "SHA-256", "Native", "Confirming"},  // at the final height
      {10, "SHA-256", "Native", "Rejected by vote"},
  };
  for (const Case& c : cases) {
    const auto row = block_view(s, c.height, 8);
    // Two layers are tested: that the read succeeded, and that it found a block. Stopping here
    // keeps the lines below from opening an empty row.
    ASSERT_TRUE(row && *row) << c.height;
    EXPECT_EQ((*row)->lane, c.lane) << c.height;
    EXPECT_EQ((*row)->source, c.source) << c.height;
    EXPECT_EQ((*row)->status, c.status) << c.height;
    EXPECT_EQ((*row)->hash, app::hash_hex(id_of(c.height))) << c.height;
  }
  // The row passes on the source's own total of 4; it is not replaced by the five seats.
  EXPECT_EQ((*block_view(s, 9, 8))->votes, (app::VoteTally{3, 4}));
  EXPECT_FALSE((*block_view(s, 8, 8))->votes);
  // Height 21 is above the tip of 20: the call succeeds and the row inside is empty, so a missing
  // block is not an error.
  EXPECT_FALSE(*block_view(s, 21, 8));

  // The light client tells no source.
  ScriptedSource l(20, 8, true);
  EXPECT_FALSE((*block_view(l, 3, 8))->source);
}

TEST(ExplorerPage, BoundsOfAPage) {
  ScriptedSource s(120, 0);
  struct Case {
    std::optional<std::uint64_t> before;
    std::uint32_t limit;
    std::size_t rows;
    std::uint64_t first;  // height of the first row
  };
  // The first row is min(tip, before - 1). Before 30 with limit 50 starts at 29 and stops at 1,
  // giving 29 rows; before 1000 starts at the tip, 120. Before 1 leaves only genesis, and before 0
  // must give an empty page, not wrap round to a huge height. A limit of 500 is cut to 50.
  const Case cases[] = {
      {std::nullopt, 10, 10, 120}, {std::nullopt, 500, 50, 120}, {std::nullopt, 0, 0, 0},
      {0, 10, 0, 0},              {1, 10, 0, 0},                {2, 10, 1, 1},
      {101, 10, 10, 100},          {1000, 3, 3, 120},            {30, 50, 29, 29},
  };
  for (const Case& c : cases) {
    const auto page = blocks_page(s, c.before, c.limit);
    ASSERT_TRUE(page) << c.limit;
    ASSERT_EQ(page->blocks.size(), c.rows) << (c.before ? *c.before : 0) << " " << c.limit;
    // An empty page has no front or back to look at.
    if (c.rows == 0) continue;
    EXPECT_EQ(page->blocks.front().height, c.first);
    // Each row must be exactly one below the row before it, which rules out gaps, repeats and a
    // wrong order.
    for (std::size_t i = 1; i < page->blocks.size(); ++i)
      EXPECT_EQ(page->blocks[i].height + 1, page->blocks[i - 1].height);
    EXPECT_NE(page->blocks.back().height, 0u);  // genesis is never listed
  }
}

TEST(ExplorerPage, AMissingRowEndsThePageAndAFailingOneFailsIt) {
  ScriptedSource s(20, 0);
  s.missing = {15};
  auto page = blocks_page(s, std::nullopt, 50);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->blocks.size(), 5u);  // 20 down to 16
  // Block 15 has to come back first, or the page would end there and never reach the failing block
  // 12.
  s.missing.clear();
  // Rows 20 to 13 can be read before this failure, yet none of them is returned: the page is whole
  // or an error.
  s.failing = 12;
  page = blocks_page(s, std::nullopt, 50);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), "the store failed");
  // Block 12 still fails, but five rows from the tip end at 16, so the error seen below can only
  // come from the position read.
  s.position_error = "the tip can't be read";
  ASSERT_FALSE(blocks_page(s, std::nullopt, 5));
  EXPECT_EQ(blocks_page(s, std::nullopt, 5).error(), "the tip can't be read");
}

TEST(ExplorerLookup, SearchAnswers) {
  ScriptedSource s(30, 0);
  struct Case {
    std::string query;
    std::optional<std::uint64_t> height;  // the row answered
    contract::FixedMessage message;
  };
  // "#1,0" reads as 10. Height 0 and the genesis id get a message although the source holds that
  // block, and 31 is one above the tip. Number 2^64 is no height, so it gets the general search
  // hint. Where a height is expected, the message is left empty and not looked at.
  const Case cases[] = {
      {"#1,0", 10, {}},
      {"0", std::nullopt, kNoBlockAtHeightSaid},
      {"31", std::nullopt, kNoBlockAtHeightSaid},
      {"18446744073709551616", std::nullopt, kSearchHowSaid},
      {app::hash_hex(id_of(12)), 12, {}},
      {app::hash_hex(id_of(0)), std::nullopt, kNoIndexYetSaid},   // genesis
      {app::hash_hex(id_of(99)), std::nullopt, kNoIndexYetSaid},  // not on the chain
      {"TSLVB1ABCDEF", std::nullopt, kNoIndexYetSaid},
      {"hello", std::nullopt, kSearchHowSaid},
  };
  for (const Case& c : cases) {
    const auto r = lookup(s, c.query);
    ASSERT_TRUE(r) << c.query;
    EXPECT_FALSE(r->light);
    if (c.height) {
      ASSERT_TRUE(r->block) << c.query;
      EXPECT_EQ(r->block->height, *c.height);
      EXPECT_FALSE(r->message);
      EXPECT_FALSE(r->message_phrase);
    } else {
      EXPECT_FALSE(r->block) << c.query;
      // The reply carries the message twice: the catalog's English text, and the key from which
      // the page says it. Both must come from the same entry.
      EXPECT_EQ(r->message, std::string(contract::english_of(c.message.key))) << c.query;
      EXPECT_EQ(r->message_phrase, Phrase(std::string(c.message.key))) << c.query;
    }
  }
  // Ties the test to the length of the catalog's English text, so a rewording that changes the
  // length has to change this number too.
  EXPECT_EQ(contract::english_of("soon.explorer.noIndexYet").size(), 105u);

  // Past 100 characters the chain is not read at all; 100 two-byte
  // characters are still a search.
  s.reads = 0;
  auto r = lookup(s, std::string(101, '1'));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->message, std::string(contract::english_of("soon.explorer.searchTooLong")));
  EXPECT_EQ(s.reads, 0);
  std::string hundred;
  // This makes 200 bytes but 100 characters. Getting the search hint below, and not the "too long"
  // message, shows that the limit counts characters.
  for (int i = 0; i < 100; ++i) hundred += "\xC3\xA9";
  r = lookup(s, hundred);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->message, std::string(contract::english_of("soon.explorer.searchHow")));
}

TEST(ExplorerSummary, HalvingAndFigures) {
  const NetworkParams& main = NetworkParams::of(Network::mainnet);
  const NetworkParams& rt = NetworkParams::of(Network::regtest);
  struct Case {
    const NetworkParams* params;
    std::uint64_t tip;
    std::uint64_t next;
    const char* about;
  };
  // These cases count one minute per block. A tip of 2102400 - 2879 leaves 47.98 hours, which
  // rounds to 48 hours, while one block more gives 2 days. A year is 525,600 blocks, so a full
  // 2,102,400 make 4.0 years. On regtest a tip of 150 is itself a halving height, so the next is
  // 300: 150 minutes, or 2.5 hours, rounded up to 3. From 16, the 134 minutes left round down to 2
  // hours.
  const Case cases[] = {
      {&main, 2102399, 2102400, "about 1 minute"},
      {&main, 2102400 - 59, 2102400, "about 59 minutes"},
      {&main, 2102400 - 60, 2102400, "about 60 minutes"},
      {&main, 2102400 - 89, 2102400, "about 89 minutes"},
      {&main, 2102400 - 90, 2102400, "about 90 minutes"},
      {&main, 0, 2102400, "about 4.0 years"},
      {&main, 2102400 - 1440, 2102400, "about 24 hours"},
      {&main, 2102400 - 2880, 2102400, "about 2 days"},
      {&main, 2102400 - 2879, 2102400, "about 48 hours"},
      {&main, 2102400 - 3600, 2102400, "about 3 days"},  // two and a half days, the half rounded up
      {&main, 2102400 - 525600, 2102400, "about 1.0 years"},
      {&rt, 150, 300, "about 3 hours"},
      {&rt, 149, 150, "about 1 minute"},
      {&rt, 143, 150, "about 7 minutes"},
      {&rt, 16, 150, "about 2 hours"},
  };
  for (const Case& c : cases) {
    ScriptedSource s(c.tip, 3);
    // Without a stake summary the halving, cap and final height must still be filled in; only the
    // stake figures are left out.
    const auto sum = summary(s, *c.params, std::nullopt, {});
    ASSERT_TRUE(sum);
    EXPECT_EQ(sum->next_halving_height, c.next) << c.tip;
    EXPECT_EQ(sum->next_halving_about, c.about) << c.tip;
    EXPECT_EQ(sum->final_height, 3u);
    EXPECT_EQ(sum->cap, "21000000");
    EXPECT_FALSE(sum->issued);
    EXPECT_FALSE(sum->dev_fund);
    EXPECT_EQ(sum->figures, "unavailable");
  }

  ScriptedSource s(10, 0);
  StakeSummary stakes;
  // Amounts are in units of 1/100,000,000 coin, so 150,000,000 prints as 1.5, and the issued
  // amount further down as 21000000.
  stakes.dev_fund = 150'000'000;
  stakes.verified = true;
  auto sum = summary(s, rt, stakes, {});
  EXPECT_EQ(sum->figures, "verified");
  EXPECT_EQ(sum->dev_fund, "1.5");
  EXPECT_FALSE(sum->issued);  // the peers did not send it
  stakes.issued = 2'100'000'000'000'000;
  stakes.staked = 0;
  // The figures are still present, so the label falls back to "nodes" and not to "unavailable".
  stakes.verified = false;
  sum = summary(s, rt, stakes, {});
  EXPECT_EQ(sum->figures, "nodes");
  EXPECT_EQ(sum->issued, "21000000");
}

TEST(ExplorerSummary, LaneShares) {
  const std::vector<LaneRate> zero = {
      {"sha256d", "0", 0, 0}, {"scrypt", "0", 0, 0}, {"randomx", "0", 0, 0}, {"kawpow", "0", 0, 0}};
  // With a total of 0 each share must be 0, and there must be no division by zero.
  for (const LaneShare& s : lane_shares(zero, 0)) EXPECT_EQ(s.percent, 0u) << s.lane;
  // The block counts add up to 100, so each percent equals its count. The lane with an id the
  // views do not know keeps its place in the list, named "Unknown".
  const std::vector<LaneRate> rates = {{"sha256d", "9", 5, 50},
                                       {"scrypt", "9", 5, 33},
                                       {"randomx", "9", 5, 17},
                                       {"something", "9", 5, 0}};
  ScriptedSource src(10, 0);
  const auto sum = summary(src, NetworkParams::of(Network::regtest), std::nullopt, rates);
  ASSERT_TRUE(sum);
  EXPECT_EQ(sum->lane_share, (std::vector<LaneShare>{
                                 {"SHA-256", 50}, {"Scrypt", 33}, {"RandomX", 17}, {"Unknown", 0}}));
  // Integer division: thirds do not add up to 100.
  const auto thirds = lane_shares({{"sha256d", "1", 1, 1}, {"scrypt", "1", 1, 2}}, 3);
  EXPECT_EQ(thirds[0].percent, 33u);
  EXPECT_EQ(thirds[1].percent, 66u);
}

}  // namespace
}  // namespace solvenby::explorer
