/*
 * Thin adapters from the text helpers to the shared utf8 and unicode code. Malformed bytes are
 * replaced on decoding rather than reported, so a caller that must reject them has to ask
 * is_valid_utf8 first.
 */
#include "common/unicode_props.h"
#include "common/utf8.h"
#include "wallet_core/text/text_classes.h"

namespace solvenby::text {

bool is_letter(char32_t c) {
  return is_ascii_letter(c) || unicode::is_alphabetic(c);
}

bool is_alphanumeric(char32_t c) {
  return is_letter(c) || is_ascii_digit(c) || unicode::is_number(c);
}

std::u32string decode_utf8(std::string_view text) {
  return utf8::decode(text, utf8::Malformed::Replace);
}

std::string encode_utf8(std::u32string_view text) {
  return utf8::encode(text);
}

bool is_valid_utf8(std::string_view bytes) {
  return utf8::is_valid(bytes);
}

std::size_t char_count(std::string_view text) {
  return utf8::count(text);
}

}  // namespace solvenby::text
