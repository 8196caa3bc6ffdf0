// When the own transactions on their way go to the source's peers again:
// the first look with peers after none, then every RelayPace::kEvery.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>

#include "app_core/sends/relay_pace.h"
#include "common/clock.h"

namespace solvenby {
namespace {

using namespace std::chrono_literals;
using app::RelayPace;

TEST(RelayPace, RelaysAtTheFirstPeersAfterNoneAndThenAtItsInterval) {
  struct Step {
    const char* what;
    std::chrono::seconds after;  // the clock moved before the look
    std::size_t peers;
    bool due;
  };
  const Step steps[] = {
      {"no peers at the start", 0s, 0, false},
      {"still none much later", RelayPace::kEvery * 2, 0, false},
      {"the first peer", 1s, 1, true},
      {"the same peers a moment later", 2s, 1, false},
      {"more peers are no new first peer", 2s, 3, false},
      {"just short of the interval", RelayPace::kEvery - 5s, 3, false},
      {"the interval since the last relay", 1s, 3, true},
      {"all peers gone", 1s, 0, false},
      {"a peer again soon after", 1s, 1, true},
      {"and not again before the interval", RelayPace::kEvery - 1s, 1, false},
      {"at the interval", 1s, 1, true},
  };
  ManualClock clock;
  RelayPace pace;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    clock.advance(s.after);
    EXPECT_EQ(pace.due(s.peers, clock.now()), s.due);
  }
}

TEST(RelayPace, PeersAtTheFirstLookRelayAtOnce) {
  ManualClock clock;
  RelayPace pace;
  EXPECT_TRUE(pace.due(2, clock.now()));
  EXPECT_FALSE(pace.due(2, clock.now()));
}

}  // namespace
}  // namespace solvenby
