/*
 * Checks how a period's stakes are split into pages, what the snapshot on page 0 holds, and which
 * page bytes the decoder refuses. input_with builds the input that build_pages cuts into
 * StatePageRecords, tree stakes first and rest stakes after them. The first page alone carries the
 * snapshot and the final one alone is marked last, so a reader can tell where the sequence starts
 * and ends. Joining the pages' lists in order must give back the input.
 */
#include "chain/store/state_pages.h"

#include <gtest/gtest.h>

namespace solvenby {
namespace {

// Every n gives a different stake. The txid holds only the low 16 bits, so for 100,000 (0x186A0)
// it starts 86 A0, but index and amount keep the full number.
StakeEntry stake(std::uint32_t n) {
  StakeEntry e;
  e.outpoint.txid.bytes[0] = static_cast<std::uint8_t>(n >> 8);
  e.outpoint.txid.bytes[1] = static_cast<std::uint8_t>(n);
  e.outpoint.index = n;
  e.amount = 1000 + n;
  return e;
}

std::vector<StakeEntry> stakes(std::uint32_t from, std::uint32_t count) {
  std::vector<StakeEntry> out;
  for (std::uint32_t i = 0; i < count; ++i) out.push_back(stake(from + i));
  return out;
}

// Takes the chunk roots from the input's own delegation and ffg values, so they agree with each
// other and a test varies only the stakes.
PeriodPageInput input_with(std::vector<StakeEntry> tree, std::vector<StakeEntry> rest) {
  PeriodPageInput in;
  in.tree_stakes = std::move(tree);
  in.rest_stakes = std::move(rest);
  in.record = stake_root::empty();
  in.chunk_roots = in.delegation.root();
  in.ffg_chunk_roots = in.ffg.list_roots();
  return in;
}

// Integer division drops the remainder: a page takes whole stakes only.
constexpr std::size_t kPerPage = StatePageRecord::kPageBudget / StakeEntry::kEncodedSize;  // 2777

// Both kinds count against one budget. With 2,776 tree and 3 rest stakes, page 0 has room for one
// rest stake and page 1 takes the other two. A full page opens no empty page after it, but an
// input without stakes still gives page 0, which has to carry the snapshot.
TEST(StatePages, PaginationByEncodedSize) {
  struct Case {
    const char* name;
    std::uint32_t tree, rest;
    std::vector<std::pair<std::size_t, std::size_t>> want;  // (tree, rest) per page
  };
  const std::uint32_t n = static_cast<std::uint32_t>(kPerPage);
  const std::vector<Case> cases = {
      {"nothing to serve: page 0 alone", 0, 0, {{0, 0}}},
      {"exactly a page of tree stakes", n, 0, {{n, 0}}},
      {"one more opens page 1", n + 1, 0, {{n, 0}, {1, 0}}},
      {"kinds share a page, each in its list", 10, 5, {{10, 5}}},
      {"rest stakes continue where tree stakes end", n - 1, 3, {{n - 1, 1}, {0, 2}}},
  };
  for (const Case& c : cases) {
    // Rest stakes start at 100,000, far above the tree range, so a stake put in the wrong list
    // can't compare equal.
    const PeriodPageInput in = input_with(stakes(0, c.tree), stakes(100'000, c.rest));
    const std::vector<StatePageRecord> pages = serve::build_pages(in);
    ASSERT_EQ(pages.size(), c.want.size()) << c.name;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(pages[i].tree_stakes.size(), c.want[i].first) << c.name << " page " << i;
      EXPECT_EQ(pages[i].rest_stakes.size(), c.want[i].second) << c.name << " page " << i;
      EXPECT_EQ(pages[i].snapshot.has_value(), i == 0) << c.name;
      EXPECT_EQ(pages[i].last, i + 1 == pages.size()) << c.name;
      // Every page decodes to itself.
      auto back = StatePageRecord::decode_exact(pages[i].encode());
      ASSERT_TRUE(back) << c.name << ": " << back.error().message();
      EXPECT_EQ(*back, pages[i]) << c.name;
    }
    // The pages hold the lists in order.
    std::vector<StakeEntry> tree, rest;
    for (const auto& p : pages) {
      tree.insert(tree.end(), p.tree_stakes.begin(), p.tree_stakes.end());
      rest.insert(rest.end(), p.rest_stakes.begin(), p.rest_stakes.end());
    }
    EXPECT_EQ(tree, in.tree_stakes) << c.name;
    EXPECT_EQ(rest, in.rest_stakes) << c.name;
    // state_page_bytes has to serve the same bytes as encoding the built page.
    EXPECT_EQ(serve::state_page_bytes(in).front(), pages.front().encode()) << c.name;
  }
}

TEST(StatePages, SnapshotOfPageZero) {
  // 1,025 tree stakes are one more than a full run of 1,024, so the second run holds a single
  // stake. The 1,500 rest stakes also need two chunks.
  const PeriodPageInput in = input_with(stakes(0, 1025), stakes(5000, 1500));
  const FinalitySnapshot s = serve::finality_snapshot(in.record, in.tree_stakes, in.rest_stakes,
                                                      in.ffg, in.chunk_roots, in.ffg_chunk_roots);
  // Tree stakes in runs of 1,024: two chunk roots whose sums are the runs'.
  ASSERT_EQ(s.pairs.size(), 2u);
  std::uint64_t first = 0;
  // The amounts run from 1,000 to 2,023, which sums to 1,547,776. The lone stake of the second run
  // has 2,024.
  for (std::size_t i = 0; i < 1024; ++i) first += in.tree_stakes[i].amount;
  EXPECT_EQ(s.pairs[0].value, first);
  EXPECT_EQ(s.pairs[1].value, in.tree_stakes[1024].amount);
  // The rest list as a chunk list of their leaf hashes.
  EXPECT_EQ(s.chunk_list.count, 1500u);
  EXPECT_EQ(s.chunk_list.chunk_hashes.size(), 2u);
  EXPECT_EQ(s.stake_root, in.record);
  EXPECT_EQ(s.checkpoints, in.ffg.checkpoints());

  // An amount sum that overflows leaves the tree chunk roots empty.
  std::vector<StakeEntry> huge = stakes(0, 2);
  // Each amount is 2^63, so the two together make 2^64, one more than 64 bits can hold.
  huge[0].amount = huge[1].amount = UINT64_MAX / 2 + 1;
  EXPECT_TRUE(
      serve::finality_snapshot(in.record, huge, {}, in.ffg, in.chunk_roots, in.ffg_chunk_roots)
          .pairs.empty());
}

TEST(StatePages, DecoderBounds) {
  const StatePageRecord page = serve::build_pages(input_with(stakes(0, 3), {})).front();
  const Bytes good = page.encode();

  // One byte too many and one too few are both refused.
  Bytes trailing = good;
  trailing.push_back(0);
  EXPECT_FALSE(StatePageRecord::decode_exact(trailing));
  EXPECT_FALSE(StatePageRecord::decode_exact(ByteView(good).first(good.size() - 1)));

  // The index flag is the byte before the snapshot; on a page without one it
  // is the last byte.
  StatePageRecord plain = page;
  // Without the snapshot the index flag becomes the last byte, where back() can reach it.
  plain.snapshot.reset();
  Bytes flag2 = plain.encode();
  flag2.back() = 2;
  auto bad_flag = StatePageRecord::decode_exact(flag2);
  ASSERT_FALSE(bad_flag);
  EXPECT_EQ(bad_flag.error().message(), DecodeError::invalid("index flag").message());

  // 4,630 stakes are one too many (checked before any is read).
  Bytes too_many{0, 0x16, 0x12, 0, 0};  // flag, count 4,630
  auto over = StatePageRecord::decode_exact(too_many);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), DecodeError::too_long(4'630, 4'629).message());
}

}  // namespace
}  // namespace solvenby
