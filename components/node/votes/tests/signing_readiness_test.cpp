// The peer agreement checks for finality signing over made-up peer tables
// and a small block index: a 20-block active chain and side branches
// forking at chosen heights.
#include "node/votes/signing_readiness.h"

#include <gtest/gtest.h>

#include <map>

namespace solvenby {
namespace {

using K = SigningReadinessKind;

// The third byte is fixed so that id(0, 0) differs from the all-zero hash that the first block has
// as its parent. The height is cut to one byte, so ids are distinct for heights below 256 only.
Hash256 id(std::uint8_t branch, std::uint64_t height) {
  Hash256 h{};
  h.bytes[0] = branch;
  h.bytes[1] = static_cast<std::uint8_t>(height);
  h.bytes[2] = 0x5a;
  return h;
}

// Active chain: id(0, h) for h = 0..19. Branch b forks at height b (its
// first block is id(b, b + 1)) and runs three blocks past it.
class Index final : public ChainIndexView {
 public:
  static constexpr std::uint64_t kLength = 20;
  Index() {
    for (std::uint64_t h = 0; h < kLength; ++h) add(id(0, h), h, h == 0 ? Hash256{} : id(0, h - 1));
    // The two forks sit on either side of the allowed depth below the tip at 19: 19 - 13 = 6 and
    // 19 - 12 = 7. Fork 12 stores heights 13 to 15, fork 13 stores 14 to 16.
    for (std::uint8_t fork : {std::uint8_t{12}, std::uint8_t{13}}) {
      Hash256 parent = id(0, fork);
      for (std::uint64_t h = fork + 1u; h <= fork + 3u; ++h) {
        add(id(fork, h), h, parent);
        parent = id(fork, h);
      }
    }
    // A stored branch whose oldest block's parent is missing.
    add(id(0x77, 19), 19, id(0x78, 18));
  }
  std::uint64_t active_length() const override { return kLength; }
  // Expects h below kLength; there is no range check here.
  Hash256 active_at(std::uint64_t h) const override { return id(0, h); }
  // Side-branch blocks are found as well as active ones, so an entry alone doesn't show that a
  // block is on the active chain; that takes a comparison with active_at at its height.
  std::optional<Entry> entry(const Hash256& x) const override {
    auto it = entries_.find(x);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }

 private:
  void add(const Hash256& x, std::uint64_t h, const Hash256& parent) { entries_[x] = Entry{h, parent}; }
  std::map<Hash256, Entry> entries_;
};

NodeKey node_key(std::uint8_t n) {
  NodeKey k{};
  k[0] = n;
  return k;
}

// Rows fill the fields in order, and a row that stops after the tip is an outbound full-node peer.
// Its key 0 is not among the known keys 1 and 2 used below.
struct PeerSpec {
  std::uint8_t a, b, c;  // the address a.b.c.1
  std::optional<Hash256> tip;
  bool inbound = false;
  bool client = false;
  std::uint8_t key = 0;
};

std::vector<PeerView> table(const std::vector<PeerSpec>& specs) {
  std::vector<PeerView> out;
  for (const PeerSpec& s : specs) {
    PeerView p;
    p.address = SocketAddress::v4(IpAddress::v4(s.a, s.b, s.c, 1), 8333);
    p.node_key = node_key(s.key);
    p.inbound = s.inbound;
    p.client = s.client;
    p.announced_tip = s.tip;
    out.push_back(p);
  }
  return out;
}

TEST(InStep, TipAndSixBelowOnTheActiveChain) {
  const Index chain;
  struct Case {
    const char* name;
    Hash256 announced;
    bool in_step;
    bool conflict;
  };
  // A branch is judged by where it leaves the active chain, not by its own height. From id(13, 16)
  // the parents lead to height 13, six below the tip: not in step, yet no conflict. From id(12,
  // 15) they lead to 12, seven below, which is a conflict. An unknown block is neither, while a
  // stored one whose parents run out before the active chain counts as conflicting.
  const Case cases[] = {
      {"the tip", id(0, 19), true, false},
      {"six below the tip", id(0, 13), true, false},
      {"seven below the tip", id(0, 12), false, false},
      {"far behind on the active chain", id(0, 1), false, false},
      {"side branch forking six below", id(13, 16), false, false},
      {"side branch forking seven below", id(12, 15), false, true},
      {"unknown block", id(0x99, 5), false, false},
      {"branch with a missing parent", id(0x77, 19), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readiness::in_step(chain, c.announced), c.in_step);
    EXPECT_EQ(readiness::on_conflicting_branch(chain, c.announced), c.conflict);
  }
}

TEST(SigningReadiness, AnswersFromThePeerTable) {
  const Index chain;
  const Hash256 tip = id(0, 19);
  const Hash256 deep_fork = id(12, 15);
  const std::set<NodeKey> known = {node_key(1), node_key(2)};
  // In order: peer check wanted, watch on, the watch's conflict test on.
  const ReadinessFlags check{true, false, false};
  const ReadinessFlags watch{true, true, true};
  const ReadinessFlags watch_untested{true, true, false};
  const ReadinessFlags no_check{false, false, false};
  const ReadinessFlags no_check_watch{false, true, true};

  // The fourth peer is five blocks behind and still in step, so its /16 completes the four groups.
  const auto four_groups =
      table({{1, 1, 1, tip}, {1, 2, 1, tip}, {1, 3, 1, tip}, {1, 4, 1, id(0, 14)}});
  // Counting the inbound 1.4 or the light 1.5 peer would make a fourth group and turn the answer
  // to Clear.
  const auto three_and_inbound = table(
      {{1, 1, 1, tip}, {1, 2, 1, tip}, {1, 3, 1, tip}, {1, 4, 1, tip, true}, {1, 5, 1, tip, false, true}});
  const auto one_group = table({{1, 1, 1, tip}, {1, 1, 2, tip}, {1, 1, 3, tip}, {1, 1, 4, tip}});
  const auto with_conflict = table({{1, 1, 1, tip}, {1, 2, 1, deep_fork}});
  const auto inbound_conflict = table({{1, 1, 1, tip}, {1, 2, 1, deep_fork, true}});
  // Two groups are too few by themselves, so a Clear-like answer here rests on the two known keys;
  // the second peer is at the limit, six below the tip.
  const auto known_in_step = table({{1, 1, 1, tip, false, false, 1}, {1, 2, 1, id(0, 13), false, false, 2}});
  const auto known_lagging = table({{1, 1, 1, tip, false, false, 1}, {1, 2, 1, id(0, 12), false, false, 2}});
  // Two /16 groups but one distinct key, hence the expected counts 2 and 1.
  const auto known_twice = table({{1, 1, 1, tip, false, false, 1}, {1, 2, 1, tip, false, false, 1}});

  struct Case {
    const char* name;
    ReadinessFlags flags;
    bool needs_peers;
    std::vector<PeerView> peers;
    // The kind, then the in-step groups and the distinct known keys in step; rows that give the
    // kind alone leave both counts at their defaults.
    SigningReadiness want;
  };
  // The rows also fix precedence: an unwanted check or an unneeded peer table answers before
  // conflicts are looked at, and a conflict outranks too few groups.
  const Case cases[] = {
      {"no check wanted", no_check, true, with_conflict, {K::Clear}},
      {"no check wanted, watch on", no_check_watch, true, with_conflict, {K::WatchedClear}},
      {"regtest uses no peers", check, false, {}, {K::Clear}},
      {"watch with a conflict", watch, true, with_conflict, {K::WatchedConflict}},
      {"watch, its test off", watch_untested, true, with_conflict, {K::WatchedClear}},
      {"watch without a conflict", watch, true, four_groups, {K::WatchedClear}},
      {"four in-step groups", check, true, four_groups, {K::Clear}},
      {"inbound and light peers do not count", check, true, three_and_inbound, {K::TooFewPeers, 3, 0}},
      {"one /16 is one group", check, true, one_group, {K::TooFewPeers, 1, 0}},
      {"a conflict with too few groups", check, true, with_conflict, {K::Conflict}},
      {"an inbound peer's conflict does not count", check, true, inbound_conflict, {K::TooFewPeers, 1, 0}},
      {"two known nodes in step", check, true, known_in_step, {K::KnownNodesInStep}},
      {"a known node lagging", check, true, known_lagging, {K::TooFewPeers, 1, 1}},
      {"one known node on two links", check, true, known_twice, {K::TooFewPeers, 2, 1}},
      {"no peers", check, true, {}, {K::TooFewPeers, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readiness::signing_readiness(c.flags, c.needs_peers, c.peers, chain, known), c.want);
  }

  // Without known keys (the main network) none is ever in step.
  EXPECT_EQ(readiness::in_step_known_keys(known_in_step, chain, {}), 0u);
  // The same peers that passed as known nodes now count as two plain groups, which is short of
  // four.
  EXPECT_EQ(readiness::signing_readiness(check, true, known_in_step, chain, {}),
            (SigningReadiness{K::TooFewPeers, 2, 0}));
  // Known peers counted in step or not, eligible only.
  EXPECT_EQ(readiness::known_key_peers(known_lagging, known), 2u);
}

}  // namespace
}  // namespace solvenby
