/*
 * Finds the transactions that pay a claim lock and those that spend such payments, testing each
 * block's filter and fetching only blocks that match. ClaimSearch::start fills the record, and
 * advance_claim_search moves it up block by block, linking each header and filter root to the one
 * before. Payments found become tracked outpoints, which join the lock in the items tested against
 * later filters. The height moves only when a block is finished, so a later call resumes there.
 */
#include "wallet_core/sync/claim_search.h"

#include "consensus/block/block_filter.h"
#include "wallet_core/db/filter_match.h"
#include "wallet_core/sync/wallet_sync.h"

namespace solvenby {
namespace {

// The index follows the 32-byte txid, low byte first: 258 is written as 02 01 00 00.
Bytes outpoint_item(const OutPoint& op) {
  Bytes b(op.txid.bytes.begin(), op.txid.bytes.end());
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(op.index >> (8 * i)));
  return b;
}

template <class T>
Result<T, WalletError> answer(Result<std::optional<T>, std::string>&& r, const char* what) {
  if (!r) return fail(WalletError::network(std::move(r).error()));
  if (!*r) return fail(WalletError::network(std::string("the network did not return ") + what));
  return std::move(**r);
}

}  // namespace

ClaimSearch ClaimSearch::start(const Hash256& lock, std::uint64_t code_height,
                               std::uint64_t target) {
  ClaimSearch s;
  s.lock = lock;
  s.items = {Bytes(lock.bytes.begin(), lock.bytes.end())};
  // A code height of 2,500 starts at 1,500; one of 600 starts at 0 instead of wrapping around. The
  // block at this height is only the anchor: the search begins with the next one.
  s.height = code_height < 1'000 ? 0 : code_height - 1'000;
  s.target = target;
  return s;
}

namespace wallet {

Result<void, WalletError> advance_claim_search(ClaimSearch& s, std::uint64_t up_to,
                                               std::uint64_t vote_limit, NodeApi& source) {
  if (s.height >= up_to) return {};
  // Until one block is completed, each call reads the anchor anew. After that the stored id and
  // root are used, so a chain that changed between calls fails the link check below.
  if (!s.started) {
    const Hash256 id = SOLVENBY_TRY(answer(source.block_id_at(s.height), "a block hash"));
    const HeaderWithProofHash h = SOLVENBY_TRY(answer(source.header(id), "a block header"));
    if (BlockHeader::id_with_proof_hash(h) != id)
      return fail(WalletError::bad_chain_data("header does not match its hash"));
    s.last_id = id;
    s.last_filter_root = h.header.filter_root;
  }
  for (std::uint64_t next = s.height + 1; next <= up_to; ++next) {
    const Hash256 id = SOLVENBY_TRY(answer(source.block_id_at(next), "a block hash"));
    const HeaderWithProofHash h = SOLVENBY_TRY(answer(source.header(id), "a block header"));
    if (BlockHeader::id_with_proof_hash(h) != id || h.header.prev_id != s.last_id)
      return fail(WalletError::bad_chain_data("headers do not link up; sync and try again"));
    const BlockFilter f = SOLVENBY_TRY(answer(source.block_filter(id), "a block filter"));
    if (filter::header(f.id(), s.last_filter_root) != h.header.filter_root)
      return fail(WalletError::bad_chain_data("block filter does not match the header"));
    bool fetch = matches_any(f, h.header.prev_id, s.items);
    std::optional<Block> fetched;
    // At or above vote_limit a matching block is used without asking for votes. The vote check can
    // leave the block in fetched, which saves a second request.
    if (fetch && next < vote_limit) {
      const bool rejected = SOLVENBY_TRY(rejected_by_votes(source, id, fetched));
      s.checked_block = id;
      s.checked_height = next;
      s.checked_verdict = rejected ? 1 : 0;
      fetch = !rejected;  // a rejected block's payments are cancelled
    }
    if (fetch) {
      const Block block =
          fetched ? std::move(*fetched) : SOLVENBY_TRY(answer(source.block(id), "a block"));
      if (!(block.header == h.header) || block.merkle_root() != h.header.merkle_root)
        return fail(WalletError::bad_chain_data("block does not match its header"));
      for (const auto& tx : block.transactions) {
        ClaimSearchHit hit;
        for (const auto& in : tx.inputs) {
          // Payments from earlier transactions of this block are already tracked, so a spend
          // within the same block is found too.
          if (s.tracked.erase(in.prevout) > 0) hit.spends.push_back(in.prevout);
        }
        for (std::size_t j = 0; j < tx.outputs.size(); ++j)
          if (tx.outputs[j].lock == s.lock)
            hit.pays.emplace_back(static_cast<std::uint32_t>(j), tx.outputs[j]);
        if (hit.spends.empty() && hit.pays.empty()) continue;
        hit.txid = tx.txid();
        for (const auto& [j, out] : hit.pays) s.tracked.insert(OutPoint{hit.txid, j});
        // Rebuilt from what is still tracked, so later filters are no longer tested for outpoints
        // already spent.
        s.items.assign(1, Bytes(s.lock.bytes.begin(), s.lock.bytes.end()));
        for (const auto& op : s.tracked) s.items.push_back(outpoint_item(op));
        hit.height = next;
        hit.time = block.header.time;
        hit.coinbase = tx.inputs.empty();
        s.hits.push_back(std::move(hit));
      }
    }
    s.last_id = id;
    s.last_filter_root = h.header.filter_root;
    s.height = next;
    s.started = true;
  }
  return {};
}

}  // namespace wallet
}  // namespace solvenby
