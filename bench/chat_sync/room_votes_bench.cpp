// 2,000 votes into the channels' state held at its 100,000-vote cap, so
// that every vote first drops the votes of the post that arrived first,
// beside the bare floor in the same run: 2,000 pairs of one insert and one
// erase in a std::map of 100,000 32-byte keys, at spread-out places.
//
// The state holds as many voted posts as it can, 12,000 (5,000 others' and
// 1,000 team posts in each of the two voting channels): the first two have
// one voter each, the rest share the remaining votes, eight or nine each.
// The votes alternate between the first two posts, each finding its post
// without votes (the vote before dropped them) and dropping the other's, so
// the state stays at its cap and each vote goes through the eviction. Each vote is a RoomPost given
// to apply_post, which hashes it for its id as it does for every post received.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "chat_sync/rooms/room_state.h"

namespace solvenby {
namespace {

using chat_sync::rooms::RoomState;

constexpr std::size_t kVotes = 2'000;
constexpr std::uint64_t kTime = 1'800'000'000;

std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

Hash256 key_of(std::uint64_t n, std::uint8_t tag) {
  Hash256 h;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint64_t word = mix(n * 4 + i + (std::uint64_t{tag} << 56));
    for (std::size_t b = 0; b < 8; ++b)
      h.bytes[i * 8 + b] = static_cast<std::uint8_t>(word >> (8 * b));
  }
  return h;
}

constexpr std::uint64_t kOtherPosts = 2 * chat_sync::rooms::kMaxPostsPerChannel;
constexpr std::uint64_t kPosts = kOtherPosts + 2 * chat_sync::rooms::kMaxTeamPostsPerChannel;

Channel channel_of(std::uint64_t n) {
  return n % 2 ? Channel::requests : Channel::ideas;
}

// Others' posts first, 50 per author, then the team's.
RoomPost text_post(std::uint64_t n) {
  RoomPost p;
  p.kind = RoomPostKind::Text;
  p.text = "post " + std::to_string(n);
  p.time = kTime + n;
  p.network = Network::regtest;
  p.channel = channel_of(n);
  p.author = n < kOtherPosts ? key_of(n / 50, 1) : *room::team_key(Network::regtest);
  return p;
}

RoomPost vote(Channel channel, const Hash256& post_id, const Hash256& voter) {
  RoomPost p;
  p.kind = RoomPostKind::Vote;
  p.target = post_id;
  p.time = kTime;
  p.network = Network::regtest;
  p.channel = channel;
  p.author = voter;
  return p;
}

struct FullRoom {
  RoomState state{Network::regtest, chat_sync::LookupSettings{true, 0}};
  Hash256 first;
  Hash256 second;
  std::vector<RoomPost> votes;

  FullRoom() {
    std::uint64_t voter = 0;
    std::uint64_t left = chat_sync::rooms::kMaxVotes;
    for (std::uint64_t n = 0; n < kPosts; ++n) {
      const RoomPost p = text_post(n);
      if (!state.apply_post(p, static_cast<std::uint16_t>(n % 8))) std::abort();
      const std::uint64_t count = n < 2 ? 1 : left / (kPosts - n);
      for (std::uint64_t v = 0; v < count; ++v)
        if (!state.apply_post(vote(p.channel, p.id(), key_of(voter++, 2)), 0)) std::abort();
      left -= count;
      if (n == 0) first = p.id();
      if (n == 1) second = p.id();
    }
    if (state.vote_total() != chat_sync::rooms::kMaxVotes || state.post_count() != kPosts)
      std::abort();
    for (std::size_t i = 0; i < kVotes; ++i)
      votes.push_back(i % 2 ? vote(channel_of(1), second, key_of(i, 3))
                            : vote(channel_of(0), first, key_of(i, 3)));
  }
};

void BM_RoomVotesAtCap(benchmark::State& state) {
  static FullRoom room;
  std::uint64_t refused = 0;
  for (auto _ : state) {
    for (const RoomPost& v : room.votes) {
      auto applied = room.state.apply_post(v, 0);
      refused += !applied;
      benchmark::DoNotOptimize(applied);
    }
  }
  if (refused != 0) state.SkipWithError("a vote was refused");
  if (room.state.vote_total() < chat_sync::rooms::kMaxVotes - 1)
    state.SkipWithError("the state left its cap");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kVotes));
}
BENCHMARK(BM_RoomVotesAtCap)->Unit(benchmark::kMicrosecond);

void BM_BareMapInsertErase(benchmark::State& state) {
  std::map<Hash256, std::uint64_t> map;
  std::vector<Hash256> ring;
  ring.reserve(chat_sync::rooms::kMaxVotes);
  for (std::uint64_t n = 0; n < chat_sync::rooms::kMaxVotes; ++n) {
    ring.push_back(key_of(n, 4));
    map.emplace(ring.back(), n);
  }
  std::uint64_t next = chat_sync::rooms::kMaxVotes;
  std::size_t oldest = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kVotes; ++i) {
      const Hash256 key = key_of(next, 4);
      map.emplace(key, next++);
      map.erase(ring[oldest]);
      ring[oldest] = key;
      oldest = (oldest + 1) % ring.size();
    }
  }
  if (map.size() != chat_sync::rooms::kMaxVotes) state.SkipWithError("the map changed size");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kVotes));
}
BENCHMARK(BM_BareMapInsertErase)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace solvenby
