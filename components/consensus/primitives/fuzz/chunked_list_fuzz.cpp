// Feeds arbitrary bytes to the chunk-root and checkpoint decoders (any value
// that decodes must re-encode to the bytes it was read from), then streams the
// rest of the input as records against a decoded summary.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/fuzz_check.h"
#include "consensus/primitives/chunked_list.h"

using namespace solvenby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteView in(data, size);
  fuzz::check_round_trip<ChunkListSummary>(in);
  fuzz::check_round_trip<ChunkRoots>(in);
  fuzz::check_round_trip<FfgChunkRoots>(in);
  fuzz::check_round_trip<Checkpoint>(in);
  fuzz::check_round_trip<FfgCheckpoints>(in);

  codec::Reader r(in);
  auto s = ChunkListSummary::decode(r);
  if (!s) return 0;
  ChunkVerifier v(chunks::kStakeRest.chunk_tag, *s);
  std::uint64_t taken = 0;
  ByteView rest = r.rest();
  while (!rest.empty()) {
    std::size_t len = std::min<std::size_t>(rest[0] % 8, rest.size() - 1);
    ByteView rec = rest.subspan(1, len);
    rest = rest.subspan(1 + len);
    if (chunks::verify_record(v, rec) != ChunkCheck::TooMany) ++taken;
  }
  FUZZ_CHECK(taken <= s->count && v.expected == *s);
  return 0;
}
