#include "node/mempool/work_service.h"

namespace solvenby {

Result<Block, MinerError> WorkService::build(ChainState& chain, const std::vector<Vote>& votes,
                                             const Hash256& payout, std::uint8_t algo) {
  TemplateExtras extras;
  extras.attestations = inputs_.attestations_for_block(chain);
  extras.evidence = inputs_.evidence_for_template(chain);
  MutexLock lock(pool_.mutex);
  return miner::build_template(chain, pool_.pool, payout, wall_.unix_seconds(), votes, algo,
                               extras);
}

Result<Block, MineError> WorkService::block_template(const Hash256& payout, std::uint8_t algo) {
  const std::vector<Vote> votes = inputs_.tip_votes();
  std::optional<Result<Block, MinerError>> built;
  chain_([&](ChainState& chain) { built = build(chain, votes, payout, algo); });
  if (!*built) {
    const MinerError& e = built->error();
    if (e.kind == MinerError::Kind::LaneCapped) return fail(MineError::capped(PowAlgo{e.algo}));
    if (e.rule) return fail(MineError::refused(e.message(), *e.rule));
    return fail(MineError::other(e.message()));
  }
  return std::move(**built);
}

Result<Block, MineError> WorkService::template_for_address(const Hash256& payout) {
  return block_template(payout, static_cast<std::uint8_t>(PowAlgo::sha256d));
}

Result<std::pair<Block, std::uint64_t>, std::string> WorkService::aux_block_template(
    const Hash256& payout, std::uint8_t algo) {
  if (algo > static_cast<std::uint8_t>(PowAlgo::scrypt)) {
    return fail(std::string("merged mining is for SHA-256d and Scrypt blocks only"));
  }
  const std::vector<Vote> votes = inputs_.tip_votes();
  std::optional<Result<std::pair<Block, std::uint64_t>, std::string>> out;
  chain_([&](ChainState& chain) {
    auto built = build(chain, votes, payout, algo);
    if (!built) {
      out = fail(built.error().message());
      return;
    }
    MutexLock lock(issued_mutex_);
    const Hash256 tip = chain.tip();
    std::erase_if(issued_, [&](const auto& kv) { return kv.second.block.header.prev_id != tip; });
    std::map<Hash256, std::size_t> per_payout;
    for (const auto& [hash, t] : issued_) ++per_payout[t.payout];
    std::optional<Hash256> evict_from;
    if (per_payout[payout] >= kPerPayout) {
      evict_from = payout;
    } else if (issued_.size() >= kIssuedLimit) {
      std::size_t most = 0;
      for (const auto& [lock_id, n] : per_payout) {
        if (n > most) {
          most = n;
          evict_from = lock_id;
        }
      }
    }
    if (evict_from) {
      // The map is in header-hash order: the first entry of that payout
      // lock has the smallest hash.
      for (auto it = issued_.begin(); it != issued_.end(); ++it) {
        if (it->second.payout == *evict_from) {
          issued_.erase(it);
          break;
        }
      }
    }
    const Hash256 hash = built->header.hash();
    issued_.insert_or_assign(hash, IssuedAuxTemplate{*built, payout});
    out = std::pair{std::move(*built), chain.tip_height() + 1};
  });
  return std::move(*out);
}

Result<void, std::string> WorkService::submit_aux_block(const Hash256& header_hash,
                                                        PowProof proof) {
  Block block;
  {
    MutexLock lock(issued_mutex_);
    auto it = issued_.find(header_hash);
    if (it == issued_.end()) return fail(std::string("unknown or expired merged-mining block"));
    block = it->second.block;
  }
  block.proof = std::move(proof);
  SOLVENBY_TRY(submit_block(block));
  MutexLock lock(issued_mutex_);
  issued_.erase(header_hash);
  return {};
}

Result<void, std::string> WorkService::submit_block(const Block& block) {
  auto r = submit_mined(block);
  if (!r) return fail(r.error().message());
  return {};
}

Result<void, MineError> WorkService::submit_mined(const Block& block) {
  auto outcome = accept_(block);
  if (!outcome) return fail(MineError::other(outcome.error().message()));
  switch (*outcome) {
    case AcceptOutcome::AlreadyKnown:
      return fail(MineError::stale("block was already submitted"));
    case AcceptOutcome::StoredNotActive:
      return fail(MineError::stale("another block got there first; this one is not on the main chain"));
    case AcceptOutcome::Connected:
      return {};
  }
  return {};
}

std::vector<std::pair<Hash256, Hash256>> WorkService::issued() {
  MutexLock lock(issued_mutex_);
  std::vector<std::pair<Hash256, Hash256>> out;
  for (const auto& [hash, t] : issued_) out.emplace_back(hash, t.payout);
  return out;
}

Hash256 WorkService::tip_id() {
  Hash256 tip{};
  chain_([&](ChainState& chain) { tip = chain.tip(); });
  return tip;
}

Result<void, MineError> NodeWorkSource::submit_block(const Block& block) {
  return work_.submit_mined(block);
}

}  // namespace solvenby
