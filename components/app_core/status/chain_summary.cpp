// The chain summaries over either chain source, and the explorer's
// run over it (the explorer commands are in explorer_commands.cpp).
#include "app_core/status/status.h"
#include "app_core/explorer/explorer_views.h"
#include "app_core/explorer/history_tallies.h"

namespace solvenby {

// Answers questions about the chain by passing them to the reads port, and runs explorer views
// through the explorer port. Each method copes with a missing port in its own way: some fail with
// the chain-unreadable sentence, while the counts and flags fall back to a plain value. Errors
// from the port go up to the caller through SOLVENBY_TRY. For the explorer, explore() wraps the
// port's source in a PortSource that exists only while the callback runs.
MessageOr<ChainTipSummary> app::Status::chain_summary() const {
  if (chain_.ports.reads == nullptr) return fail(contract::Message(kChainUnreadableSaid));
  const ports::TipStatus tip = SOLVENBY_TRY(chain_.ports.reads->view_tip());
  return ChainTipSummary{tip.id, tip.height, tip.time};
}

MessageOr<std::optional<StakeSummary>> app::Status::stake_summary() const {
  if (chain_.ports.reads == nullptr) {
    // Without a port, a source that keeps no chain simply has no figures, so the result is empty;
    // for one that keeps its chain the same absence is an error.
    if (!chain_.keeps_chain()) return std::optional<StakeSummary>();
    return fail(contract::Message(kChainUnreadableSaid));
  }
  const std::optional<ports::StakeFigures> figures =
      SOLVENBY_TRY(chain_.ports.reads->stake_figures());
  if (!figures) return std::optional<StakeSummary>();
  return std::optional<StakeSummary>(StakeSummary::of(*figures));
}

std::uint64_t app::Status::peer_count() const {
  return chain_.ports.reads ? chain_.ports.reads->view_peer_count() : 0;
}

ports::NetworkNotes app::Status::network_notes(std::uint64_t now) const {
  return chain_.ports.reads ? chain_.ports.reads->network_notes(now) : ports::NetworkNotes{};
}

bool app::Status::peers_expected() const {
  // With no port to ask, peers are expected exactly when the source does not keep the chain
  // itself.
  return chain_.ports.reads ? chain_.ports.reads->expects_peers() : !chain_.keeps_chain();
}

std::uint64_t app::Status::final_height() const {
  return chain_.ports.reads ? chain_.ports.reads->view_final_height() : 0;
}

MessageOr<std::set<std::uint64_t>> app::Status::uncertain_blocks() const {
  // Tested before the port, so a source that keeps its chain gets an empty set even when it has no
  // port.
  if (chain_.keeps_chain()) return std::set<std::uint64_t>();
  if (chain_.ports.reads == nullptr) return fail(contract::Message(kChainUnreadableSaid));
  return chain_.ports.reads->uncertain_heights();
}

namespace {

// The explorer views' source over the port's, its tallies in the views'
// record.
class PortSource final : public explorer::Source {
 public:
  explicit PortSource(const ports::ExplorerSource& source) : source_(source) {}
  bool light() const override { return source_.light(); }
  Result<explorer::ChainPosition, std::string> position() const override {
    return source_.position();
  }
  Result<std::optional<explorer::BlockFacts>, std::string> block_at(
      std::uint64_t height) const override {
    return source_.block_at(height);
  }
  Result<std::optional<app::VoteTally>, std::string> tally_after(
      std::uint64_t height) const override {
    const std::optional<ports::VoteCount> count = SOLVENBY_TRY(source_.tally_after(height));
    // No count stays an empty optional, so callers can tell it from a tally with no approving
    // seats.
    if (!count) return std::optional<app::VoteTally>();
    return std::optional<app::VoteTally>(explorer::seats_tally(count->approve));
  }
  Result<bool, std::string> rejected(std::uint64_t height, const Hash256& id) const override {
    return source_.rejected(height, id);
  }
  Result<std::optional<std::uint64_t>, std::string> active_height_of(
      const Hash256& id) const override {
    return source_.active_height_of(id);
  }

 private:
  // Borrowed, not owned: a PortSource must not outlive the source it was built on.
  const ports::ExplorerSource& source_;
};

}  // namespace

bool app::Status::explore(const std::function<void(const explorer::Source&)>& f) const {
  if (chain_.ports.explorer == nullptr) return false;
  chain_.ports.explorer->explore([&](const ports::ExplorerSource& source) {
    const PortSource view(source);
    f(view);
  });
  // True says only that the port was asked; f has to report its own failure through something it
  // captures.
  return true;
}

}  // namespace solvenby
