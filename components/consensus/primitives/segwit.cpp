/*
 * Converts between segwit address texts and a version with its program bytes. decode_string does
 * the text-level work, matching checksum to version and checking padding, and decode adds the
 * valid_program length rule on top. encode applies that same rule before it builds anything.
 */
#include "consensus/primitives/segwit.h"

#include "consensus/primitives/bech32m.h"

namespace solvenby::segwit {

bool valid_program(std::uint8_t version, std::size_t size) {
  if (version > 16) return false;
  if (version == 0) return size == 20 || size == 32;
  return size >= 2 && size <= 40;
}

std::optional<Decoded> decode_string(std::string_view text) {
  if (text.size() > kMaxLength) return std::nullopt;
  std::optional<bech32m::CheckedParts> parts = bech32m::decode_either(text);
  if (!parts || parts->parts.data.empty()) return std::nullopt;
  const std::vector<std::uint8_t>& data = parts->parts.data;
  const std::uint8_t version = data[0];
  const bech32m::Checksum want =
      version == 0 ? bech32m::Checksum::Bech32 : bech32m::Checksum::Bech32m;
  if (parts->checksum != want) return std::nullopt;
  const std::span<const std::uint8_t> values(data.begin() + 1, data.end());
  // Padding: fewer than five bits left over, all of them zero.
  const std::size_t bits = values.size() * 5;
  // A 32-byte program is 256 bits, carried by 52 values or 260 bits; the 4 left over pass here and
  // must be zero under the mask 0x0f below. Five or more would mean a whole value that carries
  // nothing.
  if (bits % 8 >= 5) return std::nullopt;
  if (!values.empty() && bits % 8 != 0) {
    const std::uint8_t last = values.back();
    if (last & ((1u << (bits % 8)) - 1)) return std::nullopt;
  }
  // Moving the prefix out leaves data, which values still views, intact.
  return Decoded{std::move(parts->parts.hrp), version, bech32m::from_5bit(values)};
}

std::optional<Decoded> decode(std::string_view text) {
  std::optional<Decoded> d = decode_string(text);
  if (!d || !valid_program(d->version, d->program.size())) return std::nullopt;
  return d;
}

std::optional<std::string> encode(std::string_view hrp, std::uint8_t version, ByteView program) {
  if (!valid_program(version, program.size())) return std::nullopt;
  std::vector<std::uint8_t> data{version};
  const std::vector<std::uint8_t> values = bech32m::to_5bit(program);
  data.insert(data.end(), values.begin(), values.end());
  std::optional<std::string> out = bech32m::encode_with(
      hrp, data, version == 0 ? bech32m::Checksum::Bech32 : bech32m::Checksum::Bech32m);
  // The cap counts the whole text, prefix and checksum included, so a long prefix can fail a valid
  // program.
  if (!out || out->size() > kMaxLength) return std::nullopt;
  return out;
}

}  // namespace solvenby::segwit
