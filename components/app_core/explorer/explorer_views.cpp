/*
 * Turns the chain facts a Source gives into the explorer's replies: block rows, pages of blocks,
 * search answers and the summary figures. A search goes through classify_query first, and lookup
 * then asks the source by height or by hash; both the page and the search build their rows with
 * block_view. Each reply reads the chain position once and hands its final height to the rows, so
 * one page judges them all against the same mark. A failed source read ends the whole reply with
 * its error, while a block that isn't there is an empty optional. Nothing is kept between calls.
 */
#include "app_core/explorer/explorer_views.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "app_core/text/text_helpers.h"
#include "common/amount.h"
#include "common/checked_math.h"
#include "common/unicode_props.h"
#include "contract/value_words.h"

namespace solvenby::explorer {

namespace {

// True for an empty text too, so callers check for that themselves.
bool all_ascii_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool all_hex_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "é" is two bytes but counts
// as one.
std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::uint32_t cap_u32(std::uint64_t v) {
  return v > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(v);
}

// How a block of `lane` was mined, by its merged-mining proof flag. These
// are the reply's names for the kinds, which the page says by its own keys
// (any other name it shows as it came); they stay as they are.
std::string source_of(std::uint8_t lane, bool merged) {
  switch (lane) {
    case 0:
    case 1:
      return merged ? "Merged (AuxPoW)" : "Native";
    case 2:
      // Not a message: the reply's value, which the page's word table says.
      return merged ? "Merged with Monero" : "Native CPU";
    default:
      return "Native";
  }
}

// The answer without a block row: the same message goes out as English text and as its key.
ExplorerLookup message_reply(bool light, const contract::FixedMessage& said) {
  return ExplorerLookup{light, std::nullopt, contract::Message(said).english(), Phrase(std::string(said.key))};
}

}  // namespace

// The order of the tests matters: number, hash, then address. The number test drops leading '#'
// signs and commas, so " #1,234 " is height 1234, while the hash and address tests use the trimmed
// text as typed.
QueryKind classify_query(std::string_view text) {
  const std::string_view trimmed = unicode::trim_white_space(text);
  std::string_view rest = trimmed;
  while (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
  std::string digits;
  for (const char c : rest) {
    if (c != ',') digits.push_back(c);
  }
  // The 20-digit bound keeps the sum within 128 bits and lets a 64-character hash made of decimal
  // digits pass on to the hash test.
  if (!digits.empty() && digits.size() <= 20 && all_ascii_digits(digits)) {
    // 20 digits may pass 2^64 - 1: such a height is no height at all.
    unsigned __int128 v = 0;
    for (const char c : digits) v = v * 10 + static_cast<unsigned>(c - '0');
    if (v > UINT64_MAX) return QueryKind{};
    return QueryKind{QueryKind::Kind::Height, static_cast<std::uint64_t>(v), {}};
  }
  if (trimmed.size() == 64 && all_hex_digits(trimmed)) {
    if (auto h = hashes::parse_hash_hex(trimmed)) return QueryKind{QueryKind::Kind::Hash, 0, *h};
  }
  if (trimmed.empty()) return QueryKind{};
  // Lowered first so that an address typed in capitals can match. Just the network's prefix and
  // the "1" after it are compared; the rest of the address isn't checked here.
  const std::string lower = ascii_lower(trimmed);
  for (const Network n : {Network::mainnet, Network::testnet, Network::regtest}) {
    const std::string start = std::string(NetworkParams::of(n).address_prefix) + "1";
    if (lower.starts_with(start)) return QueryKind{QueryKind::Kind::Address, 0, {}};
  }
  return QueryKind{};
}

// Gives an empty optional when the source has no block at this height; callers take that as the
// end of a page or as "not found".
Result<std::optional<BlockView>, std::string> block_view(const Source& source,
                                                         std::uint64_t height,
                                                         std::uint64_t final_height) {
  const std::optional<BlockFacts> facts = SOLVENBY_TRY(source.block_at(height));
  if (!facts) return std::optional<BlockView>();
  BlockView row;
  row.height = height;
  row.hash = app::hash_hex(facts->id);
  row.lane = std::string(app::lane_name(facts->lane));
  row.votes = SOLVENBY_TRY(source.tally_after(height));
  const bool rejected = SOLVENBY_TRY(source.rejected(height, facts->id));
  // A rejection outranks finality. The final mark itself is excluded: with final_height 100, block
  // 99 is final and block 100 still confirming.
  row.status = std::string(rejected                 ? kRejectedByVote
                           : height < final_height ? kFinal
                                                   : kConfirming);
  // Without a known merged flag the source stays unset rather than being called native.
  if (facts->merged) row.source = source_of(facts->lane, *facts->merged);
  return std::optional<BlockView>(std::move(row));
}

// Newest first, from the block below `before`: with tip 100, before 51 and room for 20 rows it
// lists 50 down to 31.
Result<ExplorerBlocks, std::string> blocks_page(const Source& source,
                                                std::optional<std::uint64_t> before,
                                                std::uint32_t limit) {
  const ChainPosition pos = SOLVENBY_TRY(source.position());
  ExplorerBlocks page{source.light(), {}};
  std::uint64_t h = pos.tip;
  // Testing for 0 first keeps the unsigned subtraction from wrapping round to the tip; the page is
  // then empty.
  if (before) h = *before == 0 ? 0 : std::min(pos.tip, *before - 1);
  const std::uint32_t rows = std::min(limit, kMaxPageRows);
  // Stopping at 0 leaves height 0 out of the list and keeps h from wrapping. A missing block ends
  // the page early instead of leaving a gap.
  for (; h > 0 && page.blocks.size() < rows; --h) {
    std::optional<BlockView> row = SOLVENBY_TRY(block_view(source, h, pos.final_height));
    if (!row) break;
    page.blocks.push_back(std::move(*row));
  }
  return page;
}

Result<ExplorerLookup, std::string> lookup(const Source& source, std::string_view query) {
  const bool light = source.light();
  // Checked before any source read, so an overlong query costs no chain access.
  if (scalar_count(query) > kMaxQueryChars) return message_reply(light, kSearchTooLongSaid);
  const ChainPosition pos = SOLVENBY_TRY(source.position());
  const QueryKind q = classify_query(query);
  switch (q.kind) {
    case QueryKind::Kind::Height: {
      if (q.height > 0) {
        std::optional<BlockView> row = SOLVENBY_TRY(block_view(source, q.height, pos.final_height));
        if (row) return ExplorerLookup{light, std::move(row), std::nullopt, std::nullopt};
      }
      return message_reply(light, kNoBlockAtHeightSaid);
    }
    case QueryKind::Kind::Hash: {
      // Looks among active blocks; a hash without an active height, or at height 0, gets the same
      // reply as an address.
      const std::optional<std::uint64_t> h = SOLVENBY_TRY(source.active_height_of(q.hash));
      if (h && *h > 0) {
        std::optional<BlockView> row = SOLVENBY_TRY(block_view(source, *h, pos.final_height));
        if (row) return ExplorerLookup{light, std::move(row), std::nullopt, std::nullopt};
      }
      return message_reply(light, kNoIndexYetSaid);
    }
    case QueryKind::Kind::Address:
      return message_reply(light, kNoIndexYetSaid);
    case QueryKind::Kind::Unrecognized:
      break;
  }
  return message_reply(light, kSearchHowSaid);
}

// Percentages are cut, not rounded, so they may not add up to 100: three lanes with 10 blocks each
// give 33, 33 and 33. A zero total gives 0 for each lane instead of dividing by it.
std::vector<LaneShare> lane_shares(const std::vector<LaneRate>& rates, std::uint64_t total) {
  std::vector<LaneShare> out;
  out.reserve(rates.size());
  for (const LaneRate& r : rates) {
    const std::uint64_t percent =
        total == 0 ? 0 : static_cast<std::uint64_t>(r.blocks_of_last_100) * 100 / total;
    out.push_back(LaneShare{std::string(app::lane_display_name(r.algo)), cap_u32(percent)});
  }
  return out;
}

std::string halving_about(std::uint64_t t) {
  // The page reads this text back for its number and unit and says it in
  // its own language with the same keys; below a year the catalog's
  // rounding of a span is the one every window uses.
  constexpr std::uint64_t kYear = 31'536'000;
  if (t >= kYear) {
    // Tenths are cut as well: 47,304,000 seconds is 1 whole year and 15 tenths, and 15 % 10 gives
    // "1.5".
    return contract::Message::of("soon.explorer.aboutYears",
                                 {fmt::format("{}.{}", t / kYear, (t / (kYear / 10)) % 10)})
        .english();
  }
  const contract::RoundedSpan span = contract::rounded_span(t);
  const std::string_view key = span.unit == contract::SpanUnit::minute ? "soon.explorer.aboutMinutes"
                               : span.unit == contract::SpanUnit::hour ? "soon.explorer.aboutHours"
                                                                       : "soon.explorer.aboutDays";
  return contract::Message::of(std::string(key), {contract::count_part(span.count)}).english();
}

Result<ExplorerSummary, std::string> summary(const Source& source, const NetworkParams& params,
                                             const std::optional<StakeSummary>& stakes,
                                             const std::vector<LaneRate>& rates) {
  const ChainPosition pos = SOLVENBY_TRY(source.position());
  ExplorerSummary s;
  s.light = source.light();
  s.final_height = pos.final_height;
  const std::uint64_t interval = params.halving_interval == 0 ? 1 : params.halving_interval;
  // A tip exactly on a multiple counts towards the following one: interval 100 and tip 200 give
  // 300, with 100 blocks to go.
  s.next_halving_height = checked::sat_mul(pos.tip / interval + 1, interval);
  const std::uint64_t blocks =
      s.next_halving_height > pos.tip ? s.next_halving_height - pos.tip : 0;
  s.next_halving_about = halving_about(checked::sat_mul(blocks, params.lane_spacing / 4));
  s.cap = amount::format_amount(amount::kMaxSupply);
  // Without stakes, the issued and dev fund amounts stay unset and `figures` says so; the cap
  // doesn't depend on them.
  if (stakes) {
    if (stakes->issued) s.issued = amount::format_amount(*stakes->issued);
    s.dev_fund = amount::format_amount(stakes->dev_fund);
    s.figures = stakes->verified ? "verified" : "nodes";
  } else {
    s.figures = "unavailable";
  }
  std::uint64_t total = 0;
  for (const LaneRate& r : rates) total += r.blocks_of_last_100;
  s.lane_share = lane_shares(rates, total);
  return s;
}

}  // namespace solvenby::explorer
