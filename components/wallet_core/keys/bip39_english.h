// The BIP-39 English word list: 2,048 lower-case ASCII words in byte order;
// a word's position is its 11-bit value.
#pragma once

#include <array>
#include <string_view>

namespace solvenby::bip39 {

extern const std::array<std::string_view, 2048> kEnglish;

}  // namespace solvenby::bip39
