/*
 * Absorbs the input into a zeroed 25-lane state one rate-sized block at a time, permuting after
 * each, then pads what is left into a final block and reads the digest from the first lanes.
 */
#include "common/keccak.h"

#include <cstring>

#include "common/keccak_rounds.h"

namespace solvenby::keccak {

namespace {

std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

void store64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

template <std::size_t Out>
std::array<std::uint8_t, Out> keccak(ByteView data) {
  // Both rates are whole lanes: 200 - 64 = 136 bytes (17 lanes) and 200 - 128 = 72 bytes (9
  // lanes).
  constexpr std::size_t rate = 200 - 2 * Out;
  std::array<std::uint64_t, 25> st{};
  std::size_t off = 0;
  for (; data.size() - off >= rate; off += rate) {
    for (std::size_t i = 0; i < rate / 8; ++i) st[i] ^= load64(data.data() + off + 8 * i);
    keccak_f1600(st);
  }
  std::uint8_t block[rate] = {};
  if (data.size() > off) std::memcpy(block, data.data() + off, data.size() - off);
  // At most rate - 1 bytes remain here, so the index fits; at exactly rate - 1 both XORs hit one
  // byte, giving 0x81.
  block[data.size() - off] ^= 0x01;
  block[rate - 1] ^= 0x80;
  for (std::size_t i = 0; i < rate / 8; ++i) st[i] ^= load64(block + 8 * i);
  keccak_f1600(st);
  std::array<std::uint8_t, Out> out;
  for (std::size_t i = 0; i < Out / 8; ++i) store64(out.data() + 8 * i, st[i]);
  return out;
}

}  // namespace

void keccak_f1600(std::array<std::uint64_t, 25>& state) {
  detail::permute<std::uint64_t>(state, 24);
}

std::array<std::uint8_t, 32> keccak256(ByteView data) {
  return keccak<32>(data);
}
std::array<std::uint8_t, 64> keccak512(ByteView data) {
  return keccak<64>(data);
}

}  // namespace solvenby::keccak
