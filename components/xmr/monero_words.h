// Monero's English seed-word list: 1,626 lower-case ASCII words in index
// order, each told apart from the others by its first 3 letters. The table
// (monero_words_en.cpp) is written by gen/monero_words.py and committed.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace solvenby::xmr::words {

inline constexpr std::size_t kCount = 1626;
inline constexpr std::size_t kPrefixLength = 3;

extern const std::array<std::string_view, kCount> kEnglish;

}  // namespace solvenby::xmr::words
