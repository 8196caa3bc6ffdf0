// The layout of the Unicode tables that gen/unicode_tables.py writes at build
// time from the system's Unicode database (/usr/share/unicode). Only
// unicode_props.cpp reads them; everyone else asks common/unicode_props.h.
#pragma once

#include <cstddef>

namespace solvenby::unicode::detail {

// An inclusive run of code points; tables of them are sorted and disjoint.
struct Range {
  char32_t first;
  char32_t last;
};

// A full lower-case mapping; unused slots of `to` are 0. Sorted by `from`.
struct LowerEntry {
  char32_t from;
  char32_t to[3];
};

extern const char kVersion[];  // e.g. "15.0.0"

extern const Range kWhiteSpace[];
extern const std::size_t kWhiteSpaceCount;
extern const Range kAlphabetic[];
extern const std::size_t kAlphabeticCount;
extern const Range kCased[];
extern const std::size_t kCasedCount;
extern const Range kCaseIgnorable[];
extern const std::size_t kCaseIgnorableCount;
// General category Nd, Nl or No.
extern const Range kNumber[];
extern const std::size_t kNumberCount;
extern const LowerEntry kLower[];
extern const std::size_t kLowerCount;

}  // namespace solvenby::unicode::detail
