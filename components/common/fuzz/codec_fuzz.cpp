// Runs a fuzzer-chosen sequence of codec reads, with fuzzer-chosen maxima,
// over a fuzzer-chosen byte string. Checks that no read goes past the input
// (the input sits in an exactly sized heap block, so ASan sees any overread),
// that each read consumes exactly what it reports, that every success lies
// within its maximum and its input, that errors agree with what the input
// holds, and that re-encoding a successful value gives back the bytes it was
// read from.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/codec.h"
#include "common/fuzz_check.h"
#include "common/hash256.h"

using namespace solvenby;

namespace {

using Nested = std::vector<std::vector<Bytes>>;

struct Limits {
  std::uint32_t outer = 0, inner = 0, bytes = 0;
  std::size_t outer_est = 0, inner_est = 0;
};

Decoded<std::vector<Bytes>> read_inner(codec::Reader& r, const Limits& l) {
  return codec::read_list<Bytes>(r, l.inner, l.inner_est,
                                 [&](codec::Reader& rr) { return codec::read_vec(rr, l.bytes); });
}

Decoded<Nested> read_nested(codec::Reader& r, const Limits& l) {
  return codec::read_list<std::vector<Bytes>>(r, l.outer, l.outer_est,
                                              [&](codec::Reader& rr) { return read_inner(rr, l); });
}

void write_nested(codec::Writer& w, const Nested& v) {
  codec::write_len(w, v.size());
  for (const auto& inner : v) {
    codec::write_len(w, inner.size());
    for (const auto& b : inner) codec::write_bytes(w, b);
  }
}

// Each element of a decoded nested list respects the limits it was read with.
void check_nested(const Nested& v, const Limits& l) {
  FUZZ_CHECK(v.size() <= l.outer);
  for (const auto& inner : v) {
    FUZZ_CHECK(inner.size() <= l.inner);
    for (const auto& b : inner) FUZZ_CHECK(b.size() <= l.bytes);
  }
}

std::uint32_t peek_u32(ByteView v) {
  return static_cast<std::uint32_t>(v[0]) | static_cast<std::uint32_t>(v[1]) << 8 |
         static_cast<std::uint32_t>(v[2]) << 16 | static_cast<std::uint32_t>(v[3]) << 24;
}

// A maximum that is often small, sometimes near the input's size, sometimes huge.
std::uint32_t pick_max(FuzzedDataProvider& fdp) {
  switch (fdp.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return fdp.ConsumeIntegralInRange<std::uint32_t>(0, 8);
    case 1:
      return fdp.ConsumeIntegralInRange<std::uint32_t>(0, 5000);
    case 2:
      return 0xffffffffu - fdp.ConsumeIntegralInRange<std::uint32_t>(0, 3);
    default:
      return fdp.ConsumeIntegral<std::uint32_t>();
  }
}

Limits pick_limits(FuzzedDataProvider& fdp) {
  Limits l;
  l.outer = pick_max(fdp);
  l.inner = pick_max(fdp);
  l.bytes = pick_max(fdp);
  l.outer_est = fdp.ConsumeIntegralInRange<std::size_t>(0, 300);
  l.inner_est = fdp.ConsumeIntegralInRange<std::size_t>(0, 300);
  return l;
}

// Reads one integer; on success appends its encoding to `w`.
template <class T, class ReadF>
bool fixed_int(codec::Reader& r, ByteView before, ReadF read, void (*write)(codec::Writer&, T),
               codec::Writer& w) {
  auto v = read(r);
  if (!v) {
    FUZZ_CHECK(before.size() < sizeof(T));
    FUZZ_CHECK(v.error() == DecodeError::unexpected_end());
    return false;
  }
  write(w, *v);
  FUZZ_CHECK(w.size() == sizeof(T));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* raw, std::size_t size) {
  FuzzedDataProvider fdp(raw, size);
  // The input proper comes from the front; the operations and maxima from the back.
  const std::vector<std::uint8_t> data =
      fdp.ConsumeBytes<std::uint8_t>(fdp.ConsumeIntegralInRange<std::size_t>(0, size));
  std::size_t base = 0;  // where the current reader starts in `data`
  codec::Reader r(data);

  for (int step = 0; step < 64 && fdp.remaining_bytes() > 0; ++step) {
    const ByteView before = r.rest();
    const std::size_t pos0 = r.position();
    FUZZ_CHECK(base + pos0 <= data.size());
    FUZZ_CHECK(before.size() == data.size() - base - pos0);
    bool ok = false;
    // The bytes a successful read consumed, and the writer that re-encodes them.
    codec::Writer w;
    bool reencoded = true;

    switch (fdp.ConsumeIntegralInRange<int>(0, 11)) {
      case 0:
        ok = fixed_int<std::uint8_t>(r, before, codec::read_u8, codec::write_u8, w);
        break;
      case 1:
        ok = fixed_int<std::uint16_t>(r, before, codec::read_u16, codec::write_u16, w);
        break;
      case 2:
        ok = fixed_int<std::uint32_t>(r, before, codec::read_u32, codec::write_u32, w);
        break;
      case 3:
        ok = fixed_int<std::uint64_t>(r, before, codec::read_u64, codec::write_u64, w);
        break;
      case 4: {
        const std::size_t n = fdp.ConsumeIntegralInRange<std::size_t>(0, before.size() + 8);
        auto v = codec::read_bytes(r, n);
        ok = v.has_value();
        if (!v) {
          FUZZ_CHECK(n > before.size());
          FUZZ_CHECK(v.error() == DecodeError::unexpected_end());
        } else {
          FUZZ_CHECK(v->size() == n);
          // Borrowed from the input at the reader's position, not copied.
          FUZZ_CHECK(n == 0 || v->data() == before.data());
          codec::write_raw(w, *v);
        }
        break;
      }
      case 5: {
        const std::uint32_t max = pick_max(fdp);
        auto v = codec::read_count(r, max);
        ok = v.has_value();
        if (!v) {
          if (before.size() < 4) {
            FUZZ_CHECK(v.error() == DecodeError::unexpected_end());
          } else {
            FUZZ_CHECK(v.error() == DecodeError::too_long(peek_u32(before), max));
            FUZZ_CHECK(peek_u32(before) > max);
          }
        } else {
          FUZZ_CHECK(*v <= max);
          codec::write_u32(w, *v);
        }
        break;
      }
      case 6: {
        const std::uint32_t max = pick_max(fdp);
        auto v = codec::read_vec(r, max);
        ok = v.has_value();
        if (!v) {
          if (before.size() < 4) {
            FUZZ_CHECK(v.error() == DecodeError::unexpected_end());
          } else if (peek_u32(before) > max) {
            // The maximum is tested before the remaining input.
            FUZZ_CHECK(v.error() == DecodeError::too_long(peek_u32(before), max));
          } else {
            FUZZ_CHECK(peek_u32(before) > before.size() - 4);
            FUZZ_CHECK(v.error() == DecodeError::unexpected_end());
          }
        } else {
          FUZZ_CHECK(v->size() <= max);
          FUZZ_CHECK(v->size() + 4 <= before.size());
          codec::write_bytes(w, *v);
        }
        break;
      }
      case 7: {
        const std::uint32_t max = pick_max(fdp);
        auto v = codec::read_list<Hash256>(r, max, 32, Hash256::decode);
        ok = v.has_value();
        if (v) {
          FUZZ_CHECK(v->size() <= max);
          FUZZ_CHECK(4 + 32 * v->size() <= before.size());
          codec::write_len(w, v->size());
          for (const auto& h : *v) h.encode(w);
        } else if (before.size() >= 4 && peek_u32(before) > max) {
          FUZZ_CHECK(v.error() == DecodeError::too_long(peek_u32(before), max));
        } else {
          // Hashes are fixed-size: only running out of input can stop them.
          FUZZ_CHECK(v.error() == DecodeError::unexpected_end());
        }
        break;
      }
      case 8: {
        const Limits l = pick_limits(fdp);
        auto v = read_nested(r, l);
        ok = v.has_value();
        if (v) {
          check_nested(*v, l);
          write_nested(w, *v);
        } else {
          FUZZ_CHECK(
              v.error().kind == DecodeError::Kind::UnexpectedEnd ||
              (v.error().kind == DecodeError::Kind::TooLong && v.error().len > v.error().max));
        }
        break;
      }
      case 9: {
        auto v = codec::read_flag(r, "fuzz flag must be 0 or 1");
        ok = v.has_value();
        if (v) {
          codec::write_flag(w, *v);
        } else if (before.empty()) {
          FUZZ_CHECK(v.error() == DecodeError::unexpected_end());
        } else {
          FUZZ_CHECK(before[0] > 1);
          FUZZ_CHECK(v.error() == DecodeError::invalid("fuzz flag must be 0 or 1"));
        }
        break;
      }
      case 10: {
        auto v = codec::read_array<33>(r);
        ok = v.has_value();
        if (v) {
          codec::write_raw(w, *v);
        } else {
          FUZZ_CHECK(before.size() < 33);
        }
        break;
      }
      default: {
        // A whole-buffer decode of the rest: success must consume every byte,
        // and TrailingBytes only when the same value decodes from a reader.
        const Limits l = pick_limits(fdp);
        auto v = codec::decode_whole(before, [&](codec::Reader& rr) { return read_nested(rr, l); });
        codec::Reader again(before);
        auto plain = read_nested(again, l);
        if (v) {
          check_nested(*v, l);
          FUZZ_CHECK(plain && *plain == *v && again.at_end());
          write_nested(w, *v);
          FUZZ_CHECK(w.view().size() == before.size() &&
                     std::equal(w.bytes().begin(), w.bytes().end(), before.begin()));
        } else if (v.error() == DecodeError::trailing_bytes()) {
          FUZZ_CHECK(plain && !again.at_end());
        } else {
          FUZZ_CHECK(!plain && plain.error() == v.error());
        }
        reencoded = false;  // the main reader did not move
        ok = true;
        break;
      }
    }

    if (ok && reencoded) {
      // The read consumed exactly the bytes its value encodes to.
      FUZZ_CHECK(r.position() - pos0 == w.size());
      FUZZ_CHECK(std::equal(w.bytes().begin(), w.bytes().end(), before.begin()));
    }
    if (!ok) {
      // A failed reader is abandoned; carry on with a fresh one over the bytes
      // it started from.
      FUZZ_CHECK(r.position() <= before.size() + pos0);
      base += pos0;
      r = codec::Reader(ByteView(data).subspan(base));
    }
  }
  return 0;
}
