// The node under hostile peers, as a separate process (solvenby_test_node)
// on loopback. Each round: peers from many networks greet, announce a
// 3,999,999-byte frame, send 3 MB of it and stall; meanwhile four stalled
// handshakes from the honest peer's own /16, kept up as fast as the node
// cuts them, hold that network's unfinished places, and then one stalled
// handshake from each of 240 other /16s; then every one of them goes. An
// honest peer must greet the node under both floods and after the round,
// and the node's resident memory must stay within the peer memory budget
// plus kMargin of what it was before the first round, during every round
// and after the last.
//
// The size of the run comes from SOLVENBY_SOAK_ROUNDS and
// SOLVENBY_SOAK_PEERS (3 rounds of 88 peers unless set), the node program
// from SOLVENBY_SOAK_NODE (the test node built with this test unless set);
// every round's figures are printed, so a longer run with other values
// measures a node.
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "chain/testing/temp_dir.h"
#include "node/peer/peer_memory.h"
#include "node/testing/node_harness.h"
#include "node/testing/node_process.h"

namespace solvenby {
namespace {

using namespace node_testing;
using namespace std::chrono_literals;
using process_testing::resident_memory;

// What the node may hold beyond the budget (each peer's free first 64 KiB
// of a frame, thread stacks, the allocator's own pages): well under what
// one round of stalled frames held before the budget (over 250 MB).
constexpr std::uint64_t kMargin = std::uint64_t{48} << 20;

// Under AddressSanitizer the resident figures are its allocator's (freed
// memory is held in quarantine, every block carries red zones), so only the
// admission is judged there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryJudged = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMemoryJudged = false;
#else
constexpr bool kMemoryJudged = true;
#endif
#else
constexpr bool kMemoryJudged = true;
#endif
constexpr std::uint32_t kAnnounced = 3'999'999;
constexpr std::size_t kSent = 3'000'000;
// How long the honest peer may take to get in: less than the node's 10 s
// handshake limit, which cuts the flood's stalled handshakes in any case.
constexpr auto kHonestLimit = 8s;

std::uint64_t env_count(const char* name, std::uint64_t otherwise) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return otherwise;
  return std::strtoull(v, nullptr, 10);
}

double mib(std::uint64_t bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

bool closed(const Socket& s) {
  pollfd p{s.fd(), POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  std::uint8_t b[256];
  return ::recv(s.fd(), b, sizeof b, MSG_DONTWAIT) <= 0;
}

// A peer that greets from `from`, announces a large headers-with-proofs
// frame and sends kSent bytes of it (for at most 5 s), then stalls.
std::optional<ScriptedPeer> stalled_frame(const IpAddress& from, std::uint16_t port) {
  ScriptedPeer p(dial_loopback_from(from, port), regtest().magic);
  if (!p.ok() || !p.greet()) return std::nullopt;
  Bytes head(frame::kHeaderSize, 0);
  const std::uint32_t magic = regtest().magic;
  for (int i = 0; i < 4; ++i) {
    head[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(magic >> (8 * i));
    head[static_cast<std::size_t>(5 + i)] = static_cast<std::uint8_t>(kAnnounced >> (8 * i));
  }
  head[4] = Message::HeadersWithProofs::kCommand;
  p.set_write_deadline(steady_clock().now() + 5s);
  if (!p.send_raw(head)) return p;
  const Bytes part(65'536, 0x5A);
  for (std::size_t sent = 0; sent < kSent; sent += part.size()) {
    if (!p.send_raw(ByteView(part).first(std::min(part.size(), kSent - sent)))) break;
  }
  return p;
}

// Stalled handshakes from `sources`, each opened again as soon as the node
// cuts it, until stop().
class HandshakeFlood {
 public:
  HandshakeFlood(std::vector<IpAddress> sources, std::uint16_t port)
      : thread_([this, sources = std::move(sources), port](std::stop_token st) {
          std::vector<Socket> held(sources.size());
          while (!st.stop_requested()) {
            for (std::size_t i = 0; i < sources.size(); ++i) {
              if (!held[i].valid() || closed(held[i])) {
                held[i] = dial_loopback_from(sources[i], port);
                if (held[i].valid()) opened_.fetch_add(1);
              }
            }
            ::poll(nullptr, 0, 5);
          }
        }) {}
  std::uint64_t opened() const { return opened_.load(); }

 private:
  std::atomic<std::uint64_t> opened_{0};
  std::jthread thread_;
};

struct Admitted {
  bool in = false;
  std::uint64_t tries = 0;
  std::chrono::milliseconds after{0};
};

// The honest peer (127.0.0.1) greeting the node, trying again until it
// gets in or kHonestLimit passes.
Admitted honest_greets(std::uint16_t port) {
  Admitted a;
  const auto start = std::chrono::steady_clock::now();
  a.in = eventually(
      [&] {
        ++a.tries;
        ScriptedPeer p(dial_loopback_from(IpAddress::v4(127, 0, 0, 1), port), regtest().magic);
        return p.ok() && p.greet();
      },
      kHonestLimit);
  a.after = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  return a;
}

TEST(NodeMemorySoak, StalledFramesAndHandshakeFloodsLeaveMemoryAndAdmission) {
  const std::uint64_t rounds = env_count("SOLVENBY_SOAK_ROUNDS", 3);
  const std::uint64_t peers = std::min<std::uint64_t>(env_count("SOLVENBY_SOAK_PEERS", 88), 1000);
  const char* exe = std::getenv("SOLVENBY_SOAK_NODE");
  chain_testing::TempDir dir;
  NodeProcess node(exe != nullptr && *exe != '\0' ? exe : SOLVENBY_TEST_NODE,
                   (dir.path() / "node").string(), "");
  ASSERT_TRUE(node.ok());
  auto at = node.endpoint();
  ASSERT_TRUE(at.has_value());
  const std::uint16_t port = at->port;

  ASSERT_TRUE(honest_greets(port).in);
  ASSERT_TRUE(reaches(node, "getpeercount", "0", 30s));
  const auto baseline = resident_memory(node.pid());
  ASSERT_TRUE(baseline.has_value());
  std::printf("baseline: %.1f MiB resident\n", mib(baseline->now));

  std::uint64_t after_last = 0;
  for (std::uint64_t round = 1; round <= rounds; ++round) {
    std::vector<std::optional<ScriptedPeer>> holders(peers);
    {
      std::vector<std::jthread> openers;
      for (std::uint64_t i = 0; i < peers; ++i) {
        // From a network of their own, away from the honest peer's 127.0/16.
        const IpAddress from = IpAddress::v4(127, static_cast<std::uint8_t>(10 + i % 200),
                                             static_cast<std::uint8_t>(i / 200), 1);
        openers.emplace_back([&holders, i, from, port] { holders[i] = stalled_frame(from, port); });
      }
    }
    std::uint64_t peak = resident_memory(node.pid()).value_or(process_testing::ResidentMemory{}).now;

    Admitted own;
    std::uint64_t own_opened = 0;
    {
      std::vector<IpAddress> sources;
      for (std::uint8_t i = 2; i < 6; ++i) sources.push_back(IpAddress::v4(127, 0, 0, i));
      HandshakeFlood flood(std::move(sources), port);
      EXPECT_TRUE(eventually([&] { return flood.opened() >= 4; }, 5'000ms));
      own = honest_greets(port);
      own_opened = flood.opened();
    }
    peak = std::max(peak, resident_memory(node.pid()).value_or(process_testing::ResidentMemory{}).now);
    Admitted other;
    {
      std::vector<IpAddress> sources;
      for (int g = 0; g < 240; ++g) {
        sources.push_back(IpAddress::v4(127, static_cast<std::uint8_t>(10 + g), 200, 7));
      }
      HandshakeFlood flood(std::move(sources), port);
      EXPECT_TRUE(eventually([&] { return flood.opened() >= 240; }, 10'000ms));
      other = honest_greets(port);
    }
    std::size_t held = 0;
    for (auto& h : holders) held += h.has_value();
    holders.clear();

    EXPECT_TRUE(reaches(node, "getpeercount", "0", 60s)) << "round " << round;
    const Admitted afterwards = honest_greets(port);
    EXPECT_TRUE(reaches(node, "getpeercount", "0", 60s)) << "round " << round;
    const auto after = resident_memory(node.pid());
    ASSERT_TRUE(after.has_value());
    after_last = after->now;
    std::printf(
        "round %llu: %zu of %llu peers stalled a frame; resident %.1f MiB during, %.1f MiB "
        "after, peak so far %.1f MiB; honest peer in after %lld ms (%llu tries) under its own "
        "/16's flood (%llu stalled handshakes opened), after %lld ms (%llu tries) under 240 other "
        "/16s' flood, after %lld ms once they left\n",
        static_cast<unsigned long long>(round), held, static_cast<unsigned long long>(peers),
        mib(peak), mib(after->now), mib(after->peak), static_cast<long long>(own.after.count()),
        static_cast<unsigned long long>(own.tries), static_cast<unsigned long long>(own_opened),
        static_cast<long long>(other.after.count()), static_cast<unsigned long long>(other.tries),
        static_cast<long long>(afterwards.after.count()));
    std::fflush(stdout);
    // While they hold their frames the budget bounds what they make the
    // node hold.
    if (kMemoryJudged) {
      EXPECT_LE(peak, baseline->now + kPeerMemoryBudget + kMargin) << "round " << round;
    }
    EXPECT_TRUE(own.in) << "round " << round << ": kept out by a flood from its own /16";
    EXPECT_TRUE(other.in) << "round " << round << ": kept out by a flood from other /16s";
    EXPECT_TRUE(afterwards.in) << "round " << round << ": kept out after the round";
  }
  if (kMemoryJudged) {
    EXPECT_LE(after_last, baseline->now + kPeerMemoryBudget + kMargin)
        << "resident " << mib(after_last) << " MiB after the last round, baseline "
        << mib(baseline->now) << " MiB";
  }
  EXPECT_EQ(node.stop(), std::optional<int>(0));
}

}  // namespace
}  // namespace solvenby
