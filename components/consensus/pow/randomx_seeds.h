// RandomX seeds: the chain's native seed schedule and SeedState, the small
// record of merged (Monero-parent) seeds that RandomX headers may name.
//
// A native RandomX header is hashed under the id of an older block of the
// chain: for a block at height h, the block at native_seed_height(h). A
// merged header names its parent chain's seed instead; SeedState rations
// those: at most three usable at once, and a new one at most every 129
// blocks. SeedState is a value: each block's state is computed from its
// parent's (apply never changes its argument). All functions are pure and
// safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/bytes.h"
#include "common/codec.h"
#include "common/hash256.h"
#include "common/result.h"
#include "consensus/base/consensus_errors.h"

namespace solvenby {

namespace seeds {

inline constexpr std::uint64_t kSeedEpoch = 2048;
inline constexpr std::uint64_t kSeedLag = 64;
// An entry is usable up to 6,143 blocks after its introduction and while its
// last use is fewer than 360 blocks ago.
inline constexpr std::uint64_t kMaxSeedAge = 6143;
inline constexpr std::uint64_t kMaxSeedIdle = 360;
// A new merged seed may not follow another within 128 blocks.
inline constexpr std::uint64_t kIntroSpacing = 129;
inline constexpr std::uint32_t kMaxSeeds = 3;
inline constexpr std::uint32_t kMaxIntroductions = 64;

// The height of the block whose id seeds native RandomX blocks at `height`:
// 0 up to height 2,112, else (height - 65) rounded down to a multiple of 2,048.
std::uint64_t native_seed_height(std::uint64_t height);

}  // namespace seeds

// The lookup a caller passes in to name the chain's blocks by height.
class BlockIdSource {
 public:
  virtual ~BlockIdSource() = default;
  // The id of the chain's block at `height`; nothing when the caller does
  // not hold it.
  virtual std::optional<Hash256> block_id_at(std::uint64_t height) const = 0;
};

// The native seed of a block at `height`; nothing when `blocks` lacks the
// seed block.
std::optional<Hash256> native_seed(std::uint64_t height, const BlockIdSource& blocks);

struct SeedEntry {
  Hash256 seed{};
  std::uint64_t first_height = 0;  // where it was introduced
  std::uint64_t last_height = 0;   // its latest use
  bool operator==(const SeedEntry&) const = default;
};

struct SeedIntro {
  std::uint64_t height = 0;
  Hash256 seed{};
  bool operator==(const SeedIntro&) const = default;
};

// The answer of SeedState::admit.
struct SeedAdmission {
  enum class Kind : std::uint8_t { Refresh, New };
  Kind kind = Kind::Refresh;
  std::optional<Hash256> evict;  // New with three live entries: the one to drop
  bool operator==(const SeedAdmission&) const = default;
};

struct SeedState {
  std::vector<SeedEntry> seeds;          // at most 3
  std::vector<SeedIntro> introductions;  // recent ones only

  // u32 seed count, each seed (32 bytes, u64 first, u64 last), u32
  // introduction count, each introduction (u64 height, 32 bytes).
  void encode(codec::Writer& w) const;
  Bytes encode() const;
  // TooLong {count, 3} / {count, 64} for more seeds / introductions;
  // UnexpectedEnd when input runs out. Bytes may follow.
  static Decoded<SeedState> decode(codec::Reader& r);

  // Whether merged seed `seed` may be used at `height`: Refresh when a live
  // entry holds it; else SeedNotAllowed when a recent introduction holds
  // another seed; else New, naming the live entry to evict when three or
  // more are live (smallest last height, then smallest seed byte-wise).
  Result<SeedAdmission, BlockError> admit(const Hash256& seed, std::uint64_t height) const;

  // The state after a block at `height` used `seed`: only live entries and
  // recent introductions are kept, then the seed is refreshed or added.
  // Error: SeedNotAllowed, as admit.
  Result<SeedState, BlockError> apply(const Hash256& seed, std::uint64_t height) const;

  // Liveness at `height`, the differences saturating at zero.
  static bool is_live(const SeedEntry& e, std::uint64_t height);
  static bool is_recent(const SeedIntro& i, std::uint64_t height);

  bool operator==(const SeedState&) const = default;
};

}  // namespace solvenby
