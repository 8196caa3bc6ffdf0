// The bech32m text encoding (BIP-350): a human-readable part, the separator
// "1", data characters of 5 bits each and a six-character checksum with the
// final constant 0x2bc830a3. A plain bech32 (BIP-173) checksum does not
// verify in decode; decode_either and encode_with take either checksum (the
// Bitcoin and Litecoin segwit addresses need both).
//
// Texts may be up to 1,023 characters (longer than BIP-173's 90, so that
// longer payloads fit). All functions are pure and never fail loudly.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"

namespace solvenby::bech32m {

inline constexpr std::size_t kMaxLength = 1023;

// 1 to 83 characters, each in ASCII 33..126, upper and lower case not mixed.
bool is_valid_hrp(std::string_view hrp);

struct Parts {
  std::string hrp;                 // lower-cased
  std::vector<std::uint8_t> data;  // 5-bit values, checksum removed
};

// Splits and verifies a text: at most 1,023 characters, all ASCII, not of
// mixed case, the last "1" as separator, a valid human-readable part before
// it, at least six characters after it, all from the bech32 alphabet, and a
// bech32m checksum over the lower-cased text. Nothing on any failure.
std::optional<Parts> decode(std::string_view text);

// The lower-case text for a valid human-readable part and 5-bit values;
// nothing for an invalid part, a value above 31 or a result over 1,023
// characters.
std::optional<std::string> encode(std::string_view hrp, std::span<const std::uint8_t> data);

// Regroups bytes into 5-bit values, most significant bit first, padding the
// last group with zero bits.
std::vector<std::uint8_t> to_5bit(ByteView bytes);
// Regroups 5-bit values into bytes; bits left over at the end are dropped,
// whatever their value.
Bytes from_5bit(std::span<const std::uint8_t> values);

// The two checksums over the same code: BIP-173's bech32 (final constant 1)
// and BIP-350's bech32m. Segwit addresses of other chains need both.
enum class Checksum : std::uint8_t { Bech32 = 0, Bech32m = 1 };

struct CheckedParts {
  Parts parts;
  Checksum checksum = Checksum::Bech32m;
};

// As decode, but a text whose checksum is either one verifies, and the one
// it verified with is told.
std::optional<CheckedParts> decode_either(std::string_view text);

// As encode, with the chosen checksum.
std::optional<std::string> encode_with(std::string_view hrp, std::span<const std::uint8_t> data,
                                       Checksum checksum);

}  // namespace solvenby::bech32m
