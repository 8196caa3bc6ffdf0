/*
 * Reads the binary body of a pre-key message in one pass, checking each length against what
 * remains before taking the value, so damaged input ends in one refusal. Fields may come in any
 * order, but each must appear exactly once.
 */
#include "messaging/olm/prekey.h"

#include <cstdint>
#include <optional>

namespace solvenby::messaging::olm {

namespace {

constexpr std::uint8_t kVersion = 3;
constexpr std::uint8_t kOneTimeKeyTag = 0x0A;
constexpr std::uint8_t kBaseKeyTag = 0x12;
constexpr std::uint8_t kIdentityKeyTag = 0x1A;
constexpr std::uint8_t kMessageTag = 0x22;

// A varint of at most five bytes whose value fits 32 bits.
std::optional<std::uint32_t> read_varint(ByteView data, std::size_t& pos) {
  std::uint64_t value = 0;
  for (int shift = 0; shift < 35; shift += 7) {
    if (pos >= data.size()) return std::nullopt;
    const std::uint8_t b = data[pos++];
    value |= std::uint64_t(b & 0x7F) << shift;
    if (!(b & 0x80)) {
      // Five groups of seven bits can hold 35 bits, so a fifth byte above 0x0F overflows and is
      // refused here. As an example, AC 02 gives 0x2C + (2 << 7) = 300.
      if (value > 0xFFFFFFFFu) return std::nullopt;
      return static_cast<std::uint32_t>(value);
    }
  }
  return std::nullopt;
}

}  // namespace

Result<PreKeyInfo, ChatError> read_prekey(ByteView body) {
  const auto refuse = fail(ChatError::unreadable("olm"));
  if (body.empty() || body[0] != kVersion) return refuse;
  PreKeyInfo out;
  bool seen[4] = {};
  std::size_t pos = 1;
  while (pos < body.size()) {
    const std::uint8_t tag = body[pos++];
    const auto len = read_varint(body, pos);
    // The subtraction cannot wrap, because read_varint moves pos only while it is below the size.
    if (!len || *len > body.size() - pos) return refuse;
    const ByteView value = body.subspan(pos, *len);
    pos += *len;
    int slot;
    Hash256* key = nullptr;
    switch (tag) {
      case kOneTimeKeyTag: slot = 0, key = &out.one_time_key; break;
      case kBaseKeyTag: slot = 1, key = &out.base_key; break;
      case kIdentityKeyTag: slot = 2, key = &out.identity_key; break;
      case kMessageTag: slot = 3; break;
      default: return refuse;
    }
    if (seen[slot]) return refuse;
    seen[slot] = true;
    if (key) {
      if (value.size() != 32) return refuse;
      *key = Hash256::from(value);
    } else {
      if (value.empty()) return refuse;
      // A view into body, so the result must not outlive the caller's buffer.
      out.message = value;
    }
  }
  if (!(seen[0] && seen[1] && seen[2] && seen[3])) return refuse;
  return out;
}

}  // namespace solvenby::messaging::olm
