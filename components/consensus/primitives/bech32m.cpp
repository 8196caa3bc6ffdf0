/*
 * Turns 5-bit values into checksummed text and back. Both directions share polymod_hrp, which
 * seeds the checksum state from the lower-cased prefix, and polymod_step, which folds in one
 * value. decode_residue parses a text and hands its final state to decode or decode_either, which
 * compare it with the constants they accept; encode_const takes its constant as an argument.
 * to_5bit and from_5bit only regroup bits and know nothing of texts.
 */
#include "consensus/primitives/bech32m.h"

namespace solvenby::bech32m {
namespace {

// A character's index is its 5-bit value: 'q' is 0, 'l' is 31. '1' is absent, so the last '1' of a
// text can only be the separator.
constexpr char kCharset[] = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
constexpr std::uint32_t kConst = 0x2bc830a3;

// The value of a data character (either case), or -1.
int char_value(char c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (int i = 0; i < 32; ++i)
    if (kCharset[i] == c) return i;
  return -1;
}

// One step over a 30-bit state: the top 5 bits leave, the rest moves up to admit v, and each set
// bit that left folds in one generator. v must be below 32 to fit the freed bits.
std::uint32_t polymod_step(std::uint32_t chk, std::uint8_t v) {
  static constexpr std::uint32_t kGen[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd,
                                            0x2a1462b3};
  const std::uint32_t top = chk >> 25;
  chk = ((chk & 0x1ffffff) << 5) ^ v;
  for (int i = 0; i < 5; ++i)
    if ((top >> i) & 1) chk ^= kGen[i];
  return chk;
}

// The checksum state after the expanded human-readable part (lower case).
std::uint32_t polymod_hrp(std::string_view hrp) {
  std::uint32_t chk = 1;
  for (char c : hrp) chk = polymod_step(chk, static_cast<std::uint8_t>(c) >> 5);
  // The zero parts the characters' high bits from their low ones: 's' (0x73) gives 3 before it and
  // 19 after.
  chk = polymod_step(chk, 0);
  for (char c : hrp) chk = polymod_step(chk, static_cast<std::uint8_t>(c) & 31);
  return chk;
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool is_valid_hrp(std::string_view hrp) {
  if (hrp.empty() || hrp.size() > 83) return false;
  bool has_lower = false, has_upper = false;
  for (char ch : hrp) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 33 || c > 126) return false;
    has_lower |= c >= 'a' && c <= 'z';
    has_upper |= c >= 'A' && c <= 'Z';
  }
  return !(has_lower && has_upper);
}

namespace {

constexpr std::uint32_t kBech32Const = 1;

// Splits and checks a text; the polymod residue is left in `residue`.
std::optional<Parts> decode_residue(std::string_view text, std::uint32_t& residue) {
  // The length is checked first: nothing longer is even scanned.
  if (text.size() > kMaxLength) return std::nullopt;
  bool has_lower = false, has_upper = false;
  std::size_t sep = std::string_view::npos;
  // Going backwards, the first '1' met is the last in the text. What follows it must be in the
  // alphabet; the prefix may hold other symbols, even a '1'.
  for (std::size_t i = text.size(); i-- > 0;) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c > 127) return std::nullopt;
    has_lower |= c >= 'a' && c <= 'z';
    has_upper |= c >= 'A' && c <= 'Z';
    if (c == '1' && sep == std::string_view::npos) sep = i;
    if (sep == std::string_view::npos && char_value(static_cast<char>(c)) < 0) return std::nullopt;
  }
  if (has_lower && has_upper) return std::nullopt;
  if (sep == std::string_view::npos) return std::nullopt;
  if (!is_valid_hrp(text.substr(0, sep))) return std::nullopt;
  if (text.size() - sep - 1 < 6) return std::nullopt;

  Parts out;
  out.hrp.reserve(sep);
  for (char c : text.substr(0, sep)) out.hrp.push_back(lower(c));
  std::uint32_t chk = polymod_hrp(out.hrp);
  out.data.reserve(text.size() - sep - 1);
  for (char c : text.substr(sep + 1)) {
    const auto v = static_cast<std::uint8_t>(char_value(c));
    chk = polymod_step(chk, v);
    out.data.push_back(v);
  }
  // The state covers the six checksum values too, so an intact text leaves exactly the constant it
  // was written with.
  residue = chk;
  out.data.resize(out.data.size() - 6);
  return out;
}

std::optional<std::string> encode_const(std::string_view hrp, std::span<const std::uint8_t> data,
                                        std::uint32_t constant) {
  if (!is_valid_hrp(hrp)) return std::nullopt;
  if (hrp.size() + 1 + data.size() + 6 > kMaxLength) return std::nullopt;
  std::string out;
  out.reserve(hrp.size() + 1 + data.size() + 6);
  for (char c : hrp) out.push_back(lower(c));
  // Taken before the '1' is appended, because the separator is not part of the checksum.
  std::uint32_t chk = polymod_hrp(out);
  out.push_back('1');
  for (std::uint8_t v : data) {
    // Must precede the lookup, which would otherwise read past the alphabet.
    if (v > 31) return std::nullopt;
    chk = polymod_step(chk, v);
    out.push_back(kCharset[v]);
  }
  // Six zeros hold the checksum's place; the XOR then gives the 30 bits that bring a decoder's
  // state to the constant, written highest 5 bits first.
  for (int i = 0; i < 6; ++i) chk = polymod_step(chk, 0);
  chk ^= constant;
  for (int i = 0; i < 6; ++i) out.push_back(kCharset[(chk >> (5 * (5 - i))) & 31]);
  return out;
}

}  // namespace

std::optional<Parts> decode(std::string_view text) {
  std::uint32_t residue = 0;
  std::optional<Parts> out = decode_residue(text, residue);
  if (!out || residue != kConst) return std::nullopt;
  return out;
}

std::optional<std::string> encode(std::string_view hrp, std::span<const std::uint8_t> data) {
  return encode_const(hrp, data, kConst);
}

std::optional<CheckedParts> decode_either(std::string_view text) {
  std::uint32_t residue = 0;
  std::optional<Parts> parts = decode_residue(text, residue);
  if (!parts) return std::nullopt;
  if (residue == kConst) return CheckedParts{std::move(*parts), Checksum::Bech32m};
  if (residue == kBech32Const) return CheckedParts{std::move(*parts), Checksum::Bech32};
  return std::nullopt;
}

std::optional<std::string> encode_with(std::string_view hrp, std::span<const std::uint8_t> data,
                                       Checksum checksum) {
  return encode_const(hrp, data, checksum == Checksum::Bech32 ? kBech32Const : kConst);
}

std::vector<std::uint8_t> to_5bit(ByteView bytes) {
  std::vector<std::uint8_t> out;
  out.reserve((bytes.size() * 8 + 4) / 5);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::uint8_t b : bytes) {
    // At most 4 bits wait from the byte before, so 12 bits hold all that is still needed.
    acc = ((acc << 8) | b) & 0xfff;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 31));
    }
  }
  // 33 bytes are 264 bits: 52 full groups and 4 bits, shifted up by 1 to make the 53rd value.
  if (bits > 0) out.push_back(static_cast<std::uint8_t>((acc << (5 - bits)) & 31));
  return out;
}

Bytes from_5bit(std::span<const std::uint8_t> values) {
  Bytes out;
  out.reserve(values.size() * 5 / 8);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::uint8_t v : values) {
    acc = ((acc << 5) | (v & 31)) & 0xfff;
    bits += 5;
    // One test is enough: at most 7 bits wait, and 5 more make 12, which yields one byte and
    // leaves 4.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xff));
    }
  }
  return out;
}

}  // namespace solvenby::bech32m
