// Console methods over the active chain, single blocks and their filters,
// unspent outputs, release checkpoints and the choice of a conflicting
// final branch. Each reads under the node's chain lock, except the tip
// height and id and the chain's summary, read from the published tip record.
#include <fmt/format.h>

#include "chain/finality/release_checkpoint.h"
#include "common/checked_math.h"
#include "common/hex.h"
#include "consensus/block/block_filter.h"
#include "consensus/stake/stake_root.h"
#include "node/console/list_builders.h"
#include "node/console/methods.h"
#include "node/console/params.h"

namespace solvenby::rpc {
namespace {

// Goes out unchanged as max_supply_units in getblockchaininfo; no method here compares an amount
// with it.
inline constexpr std::uint64_t kMaxSupplyUnits = 2'100'000'000'000'000;
// Bounds the work of one getblocksummaries call, which reads and decodes a whole block for each
// summary it returns.
inline constexpr std::uint64_t kMaxSummaries = 200;

// Eight lowercase hex digits with leading zeros kept, so 0xffff reads "0000ffff".
std::string bits_text(std::uint32_t bits) { return fmt::format("{:08x}", bits); }

// Null, not 0, for a block without an index entry, because 0 is itself a height.
Json height_or_null(const IndexEntry* entry) {
  if (entry == nullptr) return nullptr;
  return entry->height;
}

// The view borrows its characters from the chain's parameters, so use it inside the read_chain
// callback that supplied the chain.
std::string_view prefix_of(const ChainView& chain) {
  return chain.params().address_prefix;
}

// The block, or its console error: the chain's sentence, or "block not found".
Result<Block, ConsoleError> read_block(const ChainView& chain, const Hash256& id) {
  auto block = chain.read_block(id);
  // Two layers to unwrap: the outer result fails when the read itself fails, the inner one is
  // empty when there is no such block. Each gets its own error, and the block is moved out only
  // after both tests.
  if (!block) return fail(chain_error_text(block.error()));
  if (!*block) return fail(error_block_not_found());
  return std::move(**block);
}

}  // namespace

// Asks the optional status hooks first, then takes one tip record and formats it. The mempool size
// is a separate read, so it need not belong to the same moment as the tip fields.
MethodResult getblockchaininfo(ConsoleNode& node, Params) {
  // The status sources read published records and locks of their own (the
  // block-time lock), never the chain lock.
  const bool offline = node.offline_too_long ? node.offline_too_long() : false;
  // An unset hook and a hook with nothing to report look the same from here on: no warning, and
  // null for clock_lag_secs.
  const std::optional<std::uint64_t> lag = node.clock_lag ? node.clock_lag() : std::nullopt;
  const std::optional<std::string> conflict =
      node.conflict_warning ? node.conflict_warning() : std::nullopt;
  // Every chain field from one published record, so they describe the same
  // tip, without waiting for a block being added under the chain lock.
  const std::shared_ptr<const TipSnapshot> record = node.tip->read();
  // The reference points into the record, which the shared pointer above keeps alive even if a
  // newer tip is published meanwhile.
  const TipSnapshot& tip = *record;
  const NetworkParams& params = node.params();
  // A tip's chain work is zero only when the tip is not indexed.
  const U512 minimum = U512::from_le_bytes(params.min_chain_work);
  // The test against zero matters on a network whose minimum is zero: there the comparison alone
  // would report the minimum as reached for a tip that is not indexed.
  const bool reached = tip.chain_work != U512() && tip.chain_work >= minimum;

  Json warnings = Json::array();
  for (std::string& w : upgrade_warnings(tip.upgrade_signals)) warnings.push_back(std::move(w));
  if (lag) {
    // Whole minutes, rounded down: a lag of 5,459 seconds reads as 90 minutes, while
    // clock_lag_secs keeps the seconds.
    warnings.push_back(fmt::format(
        "block times trail real time by {} minutes: someone may be stamping blocks early to "
        "hold the chain's clock back (ADR 0070)",
        *lag / 60));
  }
  if (offline) {
    warnings.push_back(
        "This wallet was offline a long time: make sure you're on the real Solvenby network. "
        "A newer release carries a recent checkpoint that settles it.");
  }
  if (conflict) warnings.push_back(*conflict);

  Json o = Json::object();
  o["best_block_hash"] = hash_text(tip.id);
  o["chain_work"] = chain_work_hex(tip.chain_work);
  o["clock_lag_secs"] = lag ? Json(*lag) : Json(nullptr);
  // Null while the record holds no final height, so that a caller can tell this from a final
  // height of 0.
  o["final_height"] = tip.final_height ? Json(*tip.final_height) : Json(nullptr);
  o["height"] = tip.height;
  o["max_supply_units"] = kMaxSupplyUnits;
  o["mempool_transactions"] = node.mempool.published_size();
  o["minimum_chain_work_reached"] = reached;
  o["minted_units"] = tip.totals.issued;
  o["network"] = network_name(params.network);
  o["staking_reserve_units"] = tip.totals.reserve;
  o["warnings"] = std::move(warnings);
  return o;
}

// The tip as published by the chain state, the same as the chain lock's
// view once the move that set it has returned.
MethodResult getblockcount(ConsoleNode& node, Params) { return node.tip->read()->height; }

// Reads the record separately from getblockcount, so a tip change between the two calls can pair a
// height with another block's hash. getblockchaininfo returns both from one record.
MethodResult getbestblockhash(ConsoleNode& node, Params) { return hash_text(node.tip->read()->id); }

MethodResult getblockhash(ConsoleNode& node, Params params) {
  const std::uint64_t height = SOLVENBY_TRY(param_number(params, 0, "height"));
  // Parameters are parsed before the lock is taken, so a malformed call never waits for the chain.
  // The explicit return type is needed because the branches return an error and a string, from
  // which no common type can be deduced.
  return node.node.read_chain([&](const ChainView& chain) -> MethodResult {
    // The active ids are indexed by height, so this test has to come before the lookup. With 101
    // ids, heights 0 to 100 pass and 101 is refused.
    if (height >= chain.active_ids().size()) return fail(error_beyond_tip());
    return hash_text(chain.active_id_at(height));
  });
}

// Looks the block up by id, not by height, so it can also answer for a block off the active chain;
// in_active_chain tells which it is. The block, its index entry and its vote result are read under
// one lock and so describe the same chain state.
MethodResult getblock(ConsoleNode& node, Params params) {
  const Hash256 id = SOLVENBY_TRY(param_hash(params, "block hash"));
  return node.node.read_chain([&](const ChainView& chain) -> MethodResult {
    const Block block = SOLVENBY_TRY(read_block(chain, id));
    const IndexEntry* entry = chain.index_entry(id);
    // A failure here fails the whole call rather than leaving transactions_cancelled out of the
    // answer.
    auto cancelled = chain.votes_on_block(id);
    if (!cancelled) return fail(chain_error_text(cancelled.error()));
    std::uint64_t rejecting = 0;
    // Counts the votes carried in this block that do not approve: five votes, two of them
    // refusals, give votes 5 and votes_rejecting_parent 2.
    for (const Vote& v : block.votes) rejecting += v.approve ? 0 : 1;
    const BlockHeader& h = block.header;

    Json o = Json::object();
    o["algo"] = h.algo;
    o["bits"] = bits_text(h.bits);
    o["extra"] = hex::encode(h.extra);
    o["filter_root"] = hash_text(h.filter_root);
    o["hash"] = hash_text(id);
    o["height"] = height_or_null(entry);
    // The block is encoded again from its decoded form; the stored bytes are not passed through.
    o["hex"] = hex::encode(block.encode());
    o["in_active_chain"] = chain.in_active_chain(id);
    o["merkle_root"] = hash_text(h.merkle_root);
    o["nonce"] = h.nonce;
    o["previous_block_hash"] = hash_text(h.prev_id);
    o["stake_root"] = hash_text(h.stake_root);
    o["time"] = h.time;
    o["transactions_cancelled"] = *cancelled;
    o["txids"] = txid_texts(block.transactions);
    o["version"] = h.version;
    o["votes"] = block.votes.size();
    o["votes_rejecting_parent"] = rejecting;
    return o;
  });
}

// Builds the filter from the block's contents at each call, and returns it with the roots in this
// block's header and its parent's.
MethodResult getblockfilter(ConsoleNode& node, Params params) {
  const Hash256 id = SOLVENBY_TRY(param_hash(params, "block hash"));
  return node.node.read_chain([&](const ChainView& chain) -> MethodResult {
    const Block block = SOLVENBY_TRY(read_block(chain, id));
    const IndexEntry* entry = chain.index_entry(id);
    // Only a block marked invalid is refused. One without an index entry passes and gets a null
    // height.
    if (entry != nullptr && entry->invalid) return fail(error_block_invalid());
    const IndexEntry* parent = chain.index_entry(block.header.prev_id);
    // The parent's root comes from the header in its index entry, so the parent block itself is
    // not read. Without such an entry a default Hash256 is reported.
    const Hash256 parent_root = parent != nullptr ? parent->header.filter_root : Hash256{};
    const BlockFilter f = filter::block_filter(block);

    Json o = Json::object();
    o["block_hash"] = hash_text(id);
    o["filter"] = hex::encode(f.bytes);
    o["filter_hash"] = hash_text(f.id());
    o["filter_root"] = hash_text(block.header.filter_root);
    o["height"] = height_or_null(entry);
    o["in_active_chain"] = chain.in_active_chain(id);
    o["items"] = f.n;
    o["parent_filter_root"] = hash_text(parent_root);
    return o;
  });
}

MethodResult gettxout(ConsoleNode& node, Params params) {
  const Hash256 txid = SOLVENBY_TRY(param_hash(params, "txid"));
  const std::uint64_t index = SOLVENBY_TRY(param_number(params, 1, "output index"));
  // Must come before the cast to 32 bits below, which would turn index 4,294,967,296 into 0 and
  // answer for a different output.
  if (index > UINT32_MAX) return fail(error_output_index());
  return node.node.read_chain([&](const ChainView& chain) -> MethodResult {
    auto coin = chain.read_coin(OutPoint{txid, static_cast<std::uint32_t>(index)});
    if (!coin) return fail(chain_error_text(coin.error()));
    return coin_json(prefix_of(chain), *coin);
  });
}

// Works in two stages: one locked read picks the ids and headers of the range, then each block is
// read under a lock of its own, so other users of the chain can get in between. The ids stay those
// of the first stage, even if the active chain changes before the last block is read.
MethodResult getblocksummaries(ConsoleNode& node, Params params) {
  const std::uint64_t from = SOLVENBY_TRY(param_number(params, 0, "from height"));
  const std::uint64_t count = SOLVENBY_TRY(param_number(params, 1, "count"));
  if (count < 1 || count > kMaxSummaries) {
    return fail(param_error(fmt::format("parameter 1 (count) must be 1 to {}", kMaxSummaries)));
  }
  // The last height wanted, inclusive: from 10 with count 5 gives 14. Count is at least 1 here, so
  // the subtraction cannot wrap, and the saturating sum keeps a huge start from wrapping round to
  // a low height.
  const std::uint64_t span_end = checked::sat_add(from, count - 1);
  const std::vector<BlockSummary> picked = node.node.read_chain([&](const ChainView& chain) {
    // Cuts the range at the tip: heights 10 to 14 with the tip at 12 become 10 to 12.
    return block_summaries(chain, from, std::min(chain.tip_height(), span_end));
  });
  Json a = Json::array();
  for (const BlockSummary& s : picked) {
    // Only the bytes are fetched under the lock; decoding them happens after it is released.
    auto bytes =
        node.node.read_chain([&](const ChainView& chain) { return chain.read_block_bytes(s.id); });
    if (!bytes) return fail(chain_error_text(bytes.error()));
    // One missing or undecodable block fails the whole call; no partial list is returned.
    if (!*bytes) return fail(error_block_not_found());
    // The full decode serves just the two counts, tx_count and votes. The other fields come from
    // the summary picked earlier.
    auto block = codec::decode_whole(**bytes, [](codec::Reader& r) { return Block::decode(r); });
    if (!block) return fail(decode_error_text(block.error()));
    Json o = Json::object();
    o["algo"] = s.header.algo;
    o["bits"] = bits_text(s.header.bits);
    o["hash"] = hash_text(s.id);
    o["height"] = s.height;
    o["time"] = s.header.time;
    o["tx_count"] = block->transactions.size();
    o["votes"] = block->votes.size();
    a.push_back(std::move(o));
  }
  return a;
}

MethodResult getreleasecheckpoint(ConsoleNode& node, Params params) {
  std::optional<std::uint64_t> height;
  // A missing parameter and an explicit null both leave the height empty, which hands the choice
  // of height to describe.
  if (!params.empty() && !params[0].is_null()) {
    height = SOLVENBY_TRY(param_number(params, 0, "height"));
  }
  return node.node.read_chain([&](const ChainView& chain) -> MethodResult {
    // These callbacks hold a reference to the chain view, so they may be used only while this
    // locked read runs, as describe does here.
    const CheckpointSources sources{
        [&] { return chain.final_height(); },
        [&](std::uint64_t h) { return chain.stake_root_record(h); },
    };
    auto described = release_checkpoint::describe(chain.state(), sources, height);
    if (!described) return fail(checkpoint_error_text(described.error()));
    const ReleaseCheckpoint& c = *described;
    const StakeRootRecord& r = c.stake_root;
    const std::uint64_t interval = chain.params().snapshot_interval;

    Json root = Json::object();
    root["active"] = r.active == 1;
    root["count"] = r.voting_count;
    root["ffg"] = hash_text(r.registry.finality_root);
    root["minted_units"] = r.registry.minted_total;
    root["registry"] = hash_text(r.registry.registry_hash);
    root["registry_count"] = r.registry.node_count;
    root["rest"] = hash_text(r.rest_root);
    root["rest_count"] = r.rest_count;
    root["root"] = hash_text(stake_root::root_v3(r));
    // One snapshot interval below the checkpoint, stopping at 0 since the heights are unsigned:
    // with an interval of 100, height 1,000 gives 900 and height 50 gives 0. The depth below is
    // floored in the same way.
    root["root_height"] = c.height >= interval ? c.height - interval : 0;
    root["top"] = hash_text(r.voting_root);
    root["total_units"] = r.voting_total;

    Json o = Json::object();
    o["chain_work"] = chain_work_hex(c.chain_work);
    o["depth"] = c.tip_height >= c.height ? c.tip_height - c.height : 0;
    o["final"] = c.final;
    o["final_height"] = c.final_limit;
    // Takes the active chain's id at that height when there is one, and the id from the
    // description when the height lies past the active ids.
    o["hash"] =
        hash_text(c.height < chain.active_ids().size() ? chain.active_id_at(c.height) : c.id);
    o["height"] = c.height;
    o["issued_units"] = c.issued;
    o["network"] = c.network;
    o["source_snippet"] = checkpoint_source(c);
    o["stake_root"] = std::move(root);
    o["tip_height"] = c.tip_height;
    return o;
  });
}

// The one method in this group that changes the chain. It moves the node first and reads the tip
// afterwards.
MethodResult choosefinal(ConsoleNode& node, Params params) {
  const std::string text = SOLVENBY_TRY(param_string(params, "block hash"));
  Hash256 id;
  // The length is tested first, so that the decoder only gets text that fits the 32 bytes of an
  // id.
  if (text.size() != 64 || !hex::decode_into(text, id.bytes)) return fail(error_block_hash());
  // The node brings its mempool, filter and pools along and tells its peers.
  if (auto moved = node.node.choose_final(id); !moved) return fail(chain_error_text(moved.error()));
  // A second, separate read: it reports the tip as it stands now, which may already be a later
  // block than the one chosen.
  return node.node.read_chain(
      [](const ChainView& chain) -> MethodResult { return hash_text(chain.tip()); });
}

}  // namespace solvenby::rpc
