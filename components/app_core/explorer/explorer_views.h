// The explorer screen's replies over the own chain: the summary (final
// height, supply figures, the next halving, each lane's share), a page of
// recent blocks, a search, and the block row they share.
//
// Every view reads one Source: the full node's chain state, which the
// caller holds under the node's chain lock for the whole call
// (node_source.h), or the light client (light_source.h), which locks its
// store per read, so a light page may see the chain move between rows.
// Failures are the source's own sentences, unchanged; the caller words its
// own reply around them. Pure apart from the source's reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/json_writer.h"
#include "app_core/records/chain_summary.h"
#include "app_core/text/rows.h"
#include "app_ports/explorer_port.h"
#include "common/hash256.h"
#include "common/result.h"
#include "consensus/base/network_params.h"
#include "contract/message.h"

namespace solvenby::explorer {

// The tip's height and the height up to which the chain is final.
using ChainPosition = ports::ChainPosition;
// What a row needs of an active-chain block.
using BlockFacts = ports::BlockFacts;

// The reads the views make; each fails with the source's sentence.
class Source {
 public:
  virtual ~Source() = default;
  virtual bool light() const = 0;
  // A failing final-height read gives 0, not a failure.
  virtual Result<ChainPosition, std::string> position() const = 0;
  // The active block at `height`; none when there is none.
  virtual Result<std::optional<BlockFacts>, std::string> block_at(std::uint64_t height) const = 0;
  // The tally of the votes the active block at height + 1 carries, when it
  // carries any; none without such a block, and always in light mode.
  virtual Result<std::optional<app::VoteTally>, std::string> tally_after(
      std::uint64_t height) const = 0;
  // Whether the votes of the next active block reject the block `id` at
  // `height`.
  virtual Result<bool, std::string> rejected(std::uint64_t height, const Hash256& id) const = 0;
  // The height of `id` when the active chain holds it there; none else.
  virtual Result<std::optional<std::uint64_t>, std::string> active_height_of(
      const Hash256& id) const = 0;
};

// A block's status as the reply names it: the values of the contract's
// VoteStatus, which the page styles by and says by its own keys.
// Not a message: the values stay as the contract names them.
inline constexpr std::string_view kRejectedByVote = "Rejected by vote";
inline constexpr std::string_view kFinal = "Final";
inline constexpr std::string_view kConfirming = "Confirming";

// The same as the page says them.
inline constexpr contract::FixedMessage kSearchTooLongSaid{"soon.explorer.searchTooLong"};
inline constexpr contract::FixedMessage kNoBlockAtHeightSaid{"soon.explorer.noBlockAtHeight"};
inline constexpr contract::FixedMessage kNoIndexYetSaid{"soon.explorer.noIndexYet"};
inline constexpr contract::FixedMessage kSearchHowSaid{"soon.explorer.searchHow"};

inline constexpr std::size_t kMaxQueryChars = 100;
inline constexpr std::uint32_t kMaxPageRows = 50;

struct QueryKind {
  enum class Kind : std::uint8_t { Height, Hash, Address, Unrecognized };
  Kind kind = Kind::Unrecognized;
  std::uint64_t height = 0;  // Height
  Hash256 hash{};            // Hash
  bool operator==(const QueryKind&) const = default;
};

struct BlockView {
  std::uint64_t height = 0;
  std::string hash;
  std::string lane;
  std::optional<std::string> source;  // none in light mode
  std::optional<app::VoteTally> votes;
  std::string status;
  bool operator==(const BlockView&) const = default;
  void serialize(json::Writer& w) const;
};

struct ExplorerBlocks {
  bool light = false;
  std::vector<BlockView> blocks;  // highest first
  void serialize(json::Writer& w) const;
};

// Exactly one of block and message is set.
struct ExplorerLookup {
  bool light = false;
  std::optional<BlockView> block;
  std::optional<std::string> message;
  std::optional<Phrase> message_phrase;  // message for the page to say
  void serialize(json::Writer& w) const;
};

// One lane's recent figures, as the recent-block statistics give them.
struct LaneRate {
  std::string algo;  // lane id: "sha256d", "scrypt", "randomx", "kawpow"
  std::string hashes_per_second;
  std::uint32_t sample_blocks = 0;
  std::uint32_t blocks_of_last_100 = 0;
  bool operator==(const LaneRate&) const = default;
};

struct LaneShare {
  std::string lane;  // display name
  std::uint32_t percent = 0;
  bool operator==(const LaneShare&) const = default;
  void serialize(json::Writer& w) const;
};

struct ExplorerSummary {
  bool light = false;
  std::uint64_t final_height = 0;
  std::optional<std::string> issued;
  std::string cap;
  std::optional<std::string> dev_fund;
  std::string figures;  // "verified", "nodes" or "unavailable"
  std::uint64_t next_halving_height = 0;
  std::string next_halving_about;
  std::vector<LaneShare> lane_share;
  void serialize(json::Writer& w) const;
};

// Never fails. White space trimmed, leading "#" dropped and "," removed: 1
// to 20 digits are a Height (above 2^64 - 1: Unrecognized); else 64 hex
// digits a Hash; else a text beginning, in any case, with an address
// prefix of any network and "1" an Address.
QueryKind classify_query(std::string_view text);

// The row of the active block at `height`; none when there is none.
Result<std::optional<BlockView>, std::string> block_view(const Source& source,
                                                         std::uint64_t height,
                                                         std::uint64_t final_height);

// At most min(limit, 50) rows walking down from the tip, or from
// min(tip, before - 1); the genesis block is never listed, and a row that
// fails fails the page.
Result<ExplorerBlocks, std::string> blocks_page(const Source& source,
                                                std::optional<std::uint64_t> before,
                                                std::uint32_t limit);

// A block by height or id, or the message that says why not.
Result<ExplorerLookup, std::string> lookup(const Source& source, std::string_view query);

// Each lane's share of `total` in whole percent (0 when total is 0).
std::vector<LaneShare> lane_shares(const std::vector<LaneRate>& rates, std::uint64_t total);

// The rough time until a halving `seconds` away: from a year on in years
// to a tenth ("about 1.5 years"), below that as the catalog rounds a span
// ("about 7 minutes" up to 119, "about 1 hour" up to 47, then "about 3
// days"), in the English of the page's soon.explorer.about* texts.
std::string halving_about(std::uint64_t seconds);

Result<ExplorerSummary, std::string> summary(const Source& source, const NetworkParams& params,
                                             const std::optional<StakeSummary>& stakes,
                                             const std::vector<LaneRate>& rates);

}  // namespace solvenby::explorer
