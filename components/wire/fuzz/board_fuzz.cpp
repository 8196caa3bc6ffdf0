// Feeds fuzzer bytes to the channel-post and swap-board decoders and checks,
// to the text cleaner for new posts. Checks that decoding never reads past
// the input, that a decoded record re-encodes to exactly the bytes it was
// read from, that the checks of received records agree with the decoders
// and never accept more than their size caps, and that what compose_post
// returns always passes the post text rules.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "common/fuzz_check.h"
#include "wire/room_posts.h"
#include "wire/swap_board.h"
#include "wire/text.h"

using namespace solvenby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fdp(data, size);
  const auto network = static_cast<Network>(fdp.ConsumeIntegralInRange<std::uint8_t>(0, 2));
  const auto channel = static_cast<Channel>(fdp.ConsumeIntegralInRange<std::uint8_t>(0, 3));
  const auto board_room = fdp.ConsumeIntegralInRange<std::uint8_t>(0, 3);
  const auto now = fdp.ConsumeIntegral<std::uint64_t>();
  std::optional<std::uint64_t> min_time;
  if (fdp.ConsumeBool()) min_time = fdp.ConsumeIntegral<std::uint64_t>();
  // The rest sits in an exactly sized heap block, so ASan sees any overread.
  const std::vector<std::uint8_t> rest = fdp.ConsumeRemainingBytes<std::uint8_t>();
  const ByteView input(rest);

  fuzz::check_round_trip_equal<RoomPost>(input);
  fuzz::check_round_trip_equal<SwapBoardMessage>(input);

  if (auto post = room::verify_post(input, network, channel, now, min_time)) {
    FUZZ_CHECK(input.size() <= kMaxRoomPostBytes);
    FUZZ_CHECK(post->encode() == Bytes(input.begin(), input.end()));
    FUZZ_CHECK(post->network == network && post->verify_signature());
  }
  if (auto msg = swap_board::verify_message(input, network, board_room, now, min_time)) {
    FUZZ_CHECK(input.size() <= kMaxSwapBoardMessageBytes);
    FUZZ_CHECK(msg->encode() == Bytes(input.begin(), input.end()));
    FUZZ_CHECK(msg->room() == board_room && msg->verify_signature());
  }

  const std::string_view typed(reinterpret_cast<const char*>(rest.data()), rest.size());
  if (auto text = room::compose_post(typed)) {
    FUZZ_CHECK(room::post_text_ok(*text));
    FUZZ_CHECK(text::trim(*text) == *text);
  }
  FUZZ_CHECK(text::trim_end(typed).size() <= typed.size());
  return 0;
}
