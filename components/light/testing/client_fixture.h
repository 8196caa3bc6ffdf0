// A light client over scripted loopback nodes, on manual clocks and a
// fixed random source, with a fresh header store per client.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/random.h"
#include "light/peer/testing/scripted_node.h"
#include "light/source/light_client.h"
#include "light/testing/store_fixture.h"

namespace solvenby::light_testing {

// Every draw answers `value` (so a random start is `value` modulo n).
class FixedRandom final : public RandomSource {
 public:
  explicit FixedRandom(std::uint64_t value = 0) : value_(value) {}
  // Repeats the eight bytes of `value_`, lowest first: 0x0102 gives 02 01 and six zeros, then
  // starts again at out[8]. A shorter span gets just the low bytes.
  bool fill(std::span<std::uint8_t> out) const override {
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] = static_cast<std::uint8_t>(value_ >> (8 * (i % 8)));
    }
    return true;
  }

 private:
  std::uint64_t value_;
};

// `env` points at this object's own clock and random source, so those pointers hold only while the
// test object lives.
class ClientTest : public StoreTest {
 protected:
  ClientTest() : clock(1'800'000'000) {
    env.clock = &clock;
    // One manual clock stands behind all three pointers, so moving it moves them together.
    env.wall = &clock;
    env.random = &random;
    env.peer_options.clock = &clock;
  }

  static const NetworkParams& regtest_params() { return NetworkParams::of(Network::regtest); }

  std::unique_ptr<LightClient> client_for(const std::vector<const test::ScriptedNode*>& nodes,
                                          const NetworkParams& params = regtest_params()) {
    std::vector<NodeEndpoint> addresses;
    for (const test::ScriptedNode* n : nodes) addresses.push_back(n->endpoint());
    // The counter rises before use, giving client-1.db, then client-2.db, so clients of one test
    // don't share a file.
    const auto path = folder_.path() / ("client-" + std::to_string(++stores_) + ".db");
    auto store = HeaderStore::open(path, params);
    EXPECT_TRUE(store) << (store ? "" : store.error().message());
    return std::make_unique<LightClient>(std::move(*store), addresses, env);
  }

  static test::NodeScript on_network(const NetworkParams& params = regtest_params()) {
    test::NodeScript s;
    // Only the magic follows `params`. A test on another network must pass the same params to
    // client_for.
    s.magic = params.magic;
    return s;
  }

  ManualClock clock;
  FixedRandom random;
  LightClientEnv env;
  int stores_ = 0;
};

}  // namespace solvenby::light_testing
