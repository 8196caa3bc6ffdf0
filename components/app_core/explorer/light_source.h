// The explorer's Source over the light client. The client locks its store
// per read, so a page may see the chain move between rows; blocks carry no
// source and no tally (the client keeps no block bodies).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app_core/explorer/explorer_views.h"
#include "light/source/light_client.h"

namespace solvenby::explorer {

class LightSource final : public Source {
 public:
  explicit LightSource(LightClient& client) : client_(client) {}

  bool light() const override { return true; }
  Result<ChainPosition, std::string> position() const override;
  Result<std::optional<BlockFacts>, std::string> block_at(std::uint64_t height) const override;
  Result<std::optional<app::VoteTally>, std::string> tally_after(
      std::uint64_t height) const override;
  Result<bool, std::string> rejected(std::uint64_t height, const Hash256& id) const override;
  Result<std::optional<std::uint64_t>, std::string> active_height_of(
      const Hash256& id) const override;

 private:
  LightClient& client_;
};

}  // namespace solvenby::explorer
