// The SLIP-39 English word list as one text (see slip39_english.cpp).
// Callers use slip39::word_list(); this is the raw table behind it.
#pragma once

#include <string_view>

namespace solvenby::slip39::detail {

extern const std::string_view kEnglishText;

}  // namespace solvenby::slip39::detail
