// The local chain: block checkpoints (height, hash) from the genesis block
// to the tip; gaps between heights are normal. Merging an update's
// checkpoints needs a point of agreement (a height both hold with the same
// hash); above it the update's checkpoints are added, and when the update
// holds another hash at a height the chain holds, every checkpoint of the
// chain above the agreement point is replaced by the update's.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "common/hash256.h"

namespace solvenby::btc {

class LocalChain {
 public:
  LocalChain() = default;
  explicit LocalChain(std::map<std::uint32_t, Hash256> checkpoints)
      : checkpoints_(std::move(checkpoints)) {}

  // The changes the update makes (a hash, or none for a removed height), or
  // the lowest height of an update that does not connect. Nothing applied.
  using Changes = std::map<std::uint32_t, std::optional<Hash256>>;
  std::pair<std::optional<Changes>, std::uint32_t> plan(
      const std::map<std::uint32_t, Hash256>& update) const;
  void apply(const Changes& changes);

  std::uint32_t tip_height() const;
  // The checkpoint at or below the height; the lowest one when none.
  std::pair<std::uint32_t, Hash256> checkpoint_at(std::uint32_t height) const;
  // Whether the chain holds this block at this height.
  bool contains(std::uint32_t height, const Hash256& hash) const;
  const std::map<std::uint32_t, Hash256>& checkpoints() const { return checkpoints_; }

 private:
  std::map<std::uint32_t, Hash256> checkpoints_;
};

}  // namespace solvenby::btc
