/*
 * Picks the block whose id seeds a native RandomX header, and carries the record of merged seeds
 * from one block to the next. admit only decides; apply asks admit first, then builds a new state
 * from the entries still live and the introductions still recent, and adds the change to it. Both
 * filter with is_live and is_recent at the same height, so the entries admit counted are the ones
 * apply keeps.
 */
#include "consensus/pow/randomx_seeds.h"

#include <algorithm>

#include "common/checked_math.h"

namespace solvenby {

std::uint64_t seeds::native_seed_height(std::uint64_t height) {
  // 2,112 is kSeedEpoch + kSeedLag. Without this branch a height below 65 would wrap around in the
  // subtraction below.
  if (height <= 2112) return 0;
  // The mask rounds down only because the epoch is a power of two. Height 4,160 gives 4,095 and so
  // 2,048; height 4,161 gives 4,096.
  return (height - (kSeedLag + 1)) & ~(kSeedEpoch - 1);
}

std::optional<Hash256> native_seed(std::uint64_t height, const BlockIdSource& blocks) {
  return blocks.block_id_at(seeds::native_seed_height(height));
}

bool SeedState::is_live(const SeedEntry& e, std::uint64_t height) {
  // The age bound is inclusive and the idle bound is not: an entry last used at 1,000 can be live
  // at 1,359 but not at 1,360.
  return checked::sat_sub(height, e.first_height) <= seeds::kMaxSeedAge &&
         checked::sat_sub(height, e.last_height) < seeds::kMaxSeedIdle;
}

bool SeedState::is_recent(const SeedIntro& i, std::uint64_t height) {
  return checked::sat_sub(height, i.height) < seeds::kIntroSpacing;
}

void SeedState::encode(codec::Writer& w) const {
  codec::write_len(w, seeds.size());
  for (const SeedEntry& e : seeds) {
    e.seed.encode(w);
    codec::write_u64(w, e.first_height);
    codec::write_u64(w, e.last_height);
  }
  codec::write_len(w, introductions.size());
  for (const SeedIntro& i : introductions) {
    codec::write_u64(w, i.height);
    i.seed.encode(w);
  }
}

Bytes SeedState::encode() const {
  return codec::encode_to_bytes(*this);
}

Decoded<SeedState> SeedState::decode(codec::Reader& r) {
  SeedState s;
  // 48 is the encoding of one entry, 32 + 8 + 8 bytes; the 40 used for introductions is 8 + 32.
  auto entries = codec::read_list<SeedEntry>(r, seeds::kMaxSeeds, 48,
                                             [](codec::Reader& rr) -> Decoded<SeedEntry> {
                                               SeedEntry e;
                                               e.seed = SOLVENBY_TRY(Hash256::decode(rr));
                                               e.first_height = SOLVENBY_TRY(codec::read_u64(rr));
                                               e.last_height = SOLVENBY_TRY(codec::read_u64(rr));
                                               return e;
                                             });
  if (!entries) return fail(entries.error());
  s.seeds = std::move(*entries);
  auto intros = codec::read_list<SeedIntro>(r, seeds::kMaxIntroductions, 40,
                                            [](codec::Reader& rr) -> Decoded<SeedIntro> {
                                              SeedIntro i;
                                              i.height = SOLVENBY_TRY(codec::read_u64(rr));
                                              i.seed = SOLVENBY_TRY(Hash256::decode(rr));
                                              return i;
                                            });
  if (!intros) return fail(intros.error());
  s.introductions = std::move(*intros);
  return s;
}

Result<SeedAdmission, BlockError> SeedState::admit(const Hash256& seed,
                                                   std::uint64_t height) const {
  // Comes before the spacing rule, so a live seed stays usable right after another one was
  // introduced.
  for (const SeedEntry& e : seeds) {
    if (e.seed == seed && is_live(e, height))
      return SeedAdmission{SeedAdmission::Kind::Refresh, {}};
  }
  for (const SeedIntro& i : introductions) {
    if (is_recent(i, height) && i.seed != seed) return fail(BlockError::seed_not_allowed());
  }
  SeedAdmission a{SeedAdmission::Kind::New, {}};
  std::size_t live = 0;
  const SeedEntry* victim = nullptr;
  for (const SeedEntry& e : seeds) {
    if (!is_live(e, height)) continue;
    ++live;
    // Equal last heights fall to the smaller seed, so the choice does not depend on the order of
    // the vector.
    if (victim == nullptr || e.last_height < victim->last_height ||
        (e.last_height == victim->last_height && e.seed < victim->seed)) {
      victim = &e;
    }
  }
  if (live >= seeds::kMaxSeeds) a.evict = victim->seed;
  return a;
}

Result<SeedState, BlockError> SeedState::apply(const Hash256& seed, std::uint64_t height) const {
  const SeedAdmission a = SOLVENBY_TRY(admit(seed, height));
  SeedState next;
  for (const SeedEntry& e : seeds) {
    if (is_live(e, height)) next.seeds.push_back(e);
  }
  for (const SeedIntro& i : introductions) {
    if (is_recent(i, height)) next.introductions.push_back(i);
  }
  if (a.kind == SeedAdmission::Kind::Refresh) {
    for (SeedEntry& e : next.seeds) {
      // first_height stays as it was, so steady use cannot outlast the age limit: a seed
      // introduced at 1,000 is last live at 7,143.
      if (e.seed == seed) e.last_height = height;
    }
    return next;
  }
  if (a.evict) {
    std::erase_if(next.seeds, [&](const SeedEntry& e) { return e.seed == *a.evict; });
  }
  // A dead entry for the same seed was filtered out above, so this adds no duplicate.
  next.seeds.push_back(SeedEntry{seed, height, height});
  next.introductions.push_back(SeedIntro{height, seed});
  return next;
}

}  // namespace solvenby
