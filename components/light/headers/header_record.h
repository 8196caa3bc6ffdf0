// One stored header as read back (HeaderRecord) and the column forms of the
// `headers` table shared by its readers and writers.
//
// Chain work is stored as 64 bytes, most significant first, so comparing
// two blobs compares the work; the lane back-pointers as four 33-byte slots
// (flag 0 or 1, then an id). Every column that lacks its stored form is
// damage to the store (LightError::Corrupt), never a node's fault.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "common/bytes.h"
#include "common/hash256.h"
#include "common/uint256.h"
#include "consensus/base/pow_algo.h"
#include "consensus/block/block.h"
#include "light/light_error.h"

namespace solvenby {

using LanePointers = std::array<std::optional<Hash256>, kPowAlgoCount>;

struct HeaderRecord {
  Hash256 hash{};  // the id it was read by
  BlockHeader header;
  std::uint64_t height = 0;
  U512 work{};  // cumulative, genesis through this header
  LanePointers last_of_algo{};
  std::optional<Hash256> last_merged;
  Hash256 proof_hash{};
  std::optional<Hash256> seed;  // the draw seed

  bool operator==(const HeaderRecord&) const = default;
};

// The raw columns of one `headers` row, in the query's order.
struct HeaderRow {
  Bytes header;
  std::uint64_t height = 0;
  Bytes work;
  Bytes last_of_algo;
  std::optional<Bytes> last_merged;
  Bytes proof_hash;
  std::optional<Bytes> seed;
};

namespace headers {

inline constexpr std::size_t kWorkSize = 64;
inline constexpr std::size_t kBackPointerSize = 33 * kPowAlgoCount;

// A 32-byte column: fewer bytes are "unexpected end of input", more
// "trailing bytes after value", both Corrupt.
LightResult<Hash256> stored_hash(ByteView v);

std::array<std::uint8_t, kWorkSize> encode_work(const U512& work);
std::array<std::uint8_t, kBackPointerSize> encode_back_pointers(const LanePointers& p);

// The record of a row read by `id`; the column rules applied in the order
// work length, header, proof hash, seed, work, back-pointers, merged seed.
LightResult<HeaderRecord> decode_row(const Hash256& id, const HeaderRow& row);

}  // namespace headers
}  // namespace solvenby
