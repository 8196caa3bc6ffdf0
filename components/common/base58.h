// Base58 with Bitcoin's alphabet, and Base58Check: the text form of Bitcoin and
// Litecoin legacy addresses and extended keys, and of Solana keys and
// signatures. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace solvenby::base58 {

// The 58 digits in order (no 0, O, I or l), and a character's digit: -1 for
// any other character. Monero's block-wise base58 writes the same digits.
inline constexpr std::string_view kAlphabet =
    "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
int digit_of(char c);

std::string encode(ByteView data);
// Nothing for a character outside the alphabet (white space included) or a
// text over 1,000 characters.
std::optional<Bytes> decode(std::string_view text);

// The payload followed by the first four bytes of its double SHA-256.
std::string encode_check(ByteView payload);
// The payload of a Base58Check text; nothing for a bad character, fewer than
// five decoded bytes or a wrong checksum.
std::optional<Bytes> decode_check(std::string_view text);

}  // namespace solvenby::base58
