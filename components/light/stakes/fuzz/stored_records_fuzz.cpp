// Feeds arbitrary bytes to the decoders of the header store's records (the
// period state, the block tail and a header row): nothing may crash or claim
// memory the input does not back, and a value that decodes must encode to a
// form that decodes back to the same value.
#include <cstddef>
#include <cstdint>

#include "common/fuzz_check.h"
#include "light/headers/header_record.h"
#include "light/stakes/period_state.h"

using namespace solvenby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteView in(data, size);
  {
    codec::Reader r(in);
    if (auto s = PeriodState::decode(r)) {
      const Bytes again = s->to_bytes();
      auto back = codec::decode_whole(again, [](codec::Reader& rr) { return PeriodState::decode(rr); });
      FUZZ_CHECK(back.has_value());
      FUZZ_CHECK(*back == *s);
    }
  }
  if (auto t = BlockTail::from_bytes(in)) {
    auto back = BlockTail::from_bytes(t->to_bytes());
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(*back == *t);
  }
  // A header row cut from the input: header, work, back-pointers, proof hash.
  if (size >= 4) {
    HeaderRow row;
    std::size_t at = 4;
    auto take = [&](std::size_t n) {
      n = std::min(n, size - at);
      Bytes b(in.begin() + static_cast<std::ptrdiff_t>(at), in.begin() + static_cast<std::ptrdiff_t>(at + n));
      at += n;
      return b;
    };
    row.header = take(data[0] * 2u);
    row.work = take(data[1]);
    row.last_of_algo = take(data[2]);
    row.proof_hash = take(data[3] % 64);
    if (auto rec = headers::decode_row(Hash256{}, row)) {
      FUZZ_CHECK(headers::encode_back_pointers(rec->last_of_algo).size() == headers::kBackPointerSize);
      FUZZ_CHECK(row.work.size() == headers::kWorkSize);
    }
  }
  return 0;
}
