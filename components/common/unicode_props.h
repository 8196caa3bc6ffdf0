// The program's one source of Unicode character facts, read from the
// system's Unicode database when the program is built (see
// gen/unicode_tables.py): White_Space, Alphabetic, Cased, Case_Ignorable, the
// number categories and the full lower-case mappings; plus trimming on
// White_Space.
//
// Pure functions over constant tables; safe on any thread.
#pragma once

#include <string_view>

namespace solvenby::unicode {

// The version of the Unicode database the tables were made from, e.g. "15.0.0".
std::string_view database_version();

// The White_Space property (PropList.txt).
bool is_white_space(char32_t c);
// The Alphabetic property (DerivedCoreProperties.txt).
bool is_alphabetic(char32_t c);
// The Cased and Case_Ignorable properties (DerivedCoreProperties.txt).
bool is_cased(char32_t c);
bool is_case_ignorable(char32_t c);
// General category Nd, Nl or No (UnicodeData.txt).
bool is_number(char32_t c);

// The full lower-case mapping of c without conditions (so capital sigma gives
// small sigma; the final form depends on context the caller has), one to
// three code points; empty when c lower-cases to itself.
std::u32string_view lower_mapping(char32_t c);

// The UTF-8 text without leading and trailing White_Space. A malformed byte
// is not white space, so trimming stops at it.
std::string_view trim_white_space(std::string_view text);

}  // namespace solvenby::unicode
