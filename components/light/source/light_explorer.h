// LightExplorer: the explorer's reads (app_ports/explorer_port.h) over the
// light client. The client locks its store per read, so a page may see the
// chain move between rows; blocks carry no merged-mining mark and no tally
// (the client keeps no block bodies).
//
// The light client must outlive it. Every operation may be called from any
// thread at once.
#pragma once

#include "app_ports/explorer_port.h"
#include "light/source/light_client.h"

namespace solvenby {

class LightExplorer final : public ports::ExplorerPort, private ports::ExplorerSource {
 public:
  explicit LightExplorer(LightClient& client) : client_(client) {}
  LightExplorer(const LightExplorer&) = delete;
  LightExplorer& operator=(const LightExplorer&) = delete;

  void explore(const std::function<void(const ports::ExplorerSource&)>& f) override { f(*this); }
  std::vector<std::pair<std::uint64_t, Hash256>> next_block_ids(
      const std::vector<std::uint64_t>&) override {
    return {};
  }
  Result<std::optional<ports::VoteCount>, std::string> vote_tally(const Hash256&) override {
    return std::optional<ports::VoteCount>();
  }

 private:
  bool light() const override { return true; }
  Result<ports::ChainPosition, std::string> position() const override;
  Result<std::optional<ports::BlockFacts>, std::string> block_at(
      std::uint64_t height) const override;
  Result<std::optional<ports::VoteCount>, std::string> tally_after(std::uint64_t) const override {
    return std::optional<ports::VoteCount>();
  }
  Result<bool, std::string> rejected(std::uint64_t height, const Hash256& id) const override;
  Result<std::optional<std::uint64_t>, std::string> active_height_of(
      const Hash256& id) const override;

  LightClient& client_;
};

}  // namespace solvenby
