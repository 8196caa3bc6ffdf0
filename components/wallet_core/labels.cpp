#include "wallet_core/labels.h"

#include <fmt/format.h>

#include <initializer_list>

#include "wallet_core/unicode_text.h"

namespace solvenby::labels {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The code points of a UTF-8 text; ill-formed sequences (overlong,
// surrogates, above U+10FFFF, truncated) read as U+FFFD, one byte each.
std::u32string decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t len = 1;
    char32_t c = b0;
    char32_t min = 0;
    if (b0 >= 0x80) {
      if ((b0 & 0xE0) == 0xC0) {
        len = 2, c = b0 & 0x1F, min = 0x80;
      } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, c = b0 & 0x0F, min = 0x800;
      } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, c = b0 & 0x07, min = 0x10000;
      } else {
        len = 0;
      }
      bool ok = len != 0 && text.size() - i >= len;
      for (std::size_t k = 1; ok && k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        ok = (b & 0xC0) == 0x80;
        c = (c << 6) | (b & 0x3F);
      }
      if (!ok || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        c = kReplacement;
        len = 1;
      }
    }
    out.push_back(c);
    i += len;
  }
  return out;
}

void put_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) put_utf8(out, c);
  return out;
}

struct Range {
  char32_t first;
  char32_t last;
};

bool in_ranges(char32_t c, std::initializer_list<Range> ranges) {
  for (const Range& r : ranges)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

// Controls, format and filler characters and other invisible ones: never
// shown, so never kept in a name.
bool is_hidden(char32_t c) {
  return in_ranges(c, {{0x0000, 0x001F}, {0x007F, 0x009F}, {0x00AD, 0x00AD}, {0x034F, 0x034F},
                       {0x0600, 0x0605}, {0x061C, 0x061C}, {0x06DD, 0x06DD}, {0x070F, 0x070F},
                       {0x115F, 0x1160}, {0x180B, 0x180F}, {0x200B, 0x200F}, {0x2028, 0x202E},
                       {0x2060, 0x2064}, {0x2066, 0x206F}, {0x2800, 0x2800}, {0x3164, 0x3164},
                       {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0}, {0xFFF9, 0xFFFB},
                       {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF}});
}

// Combining marks that stack on one letter; more than two in a row only
// serve to smear text over its neighbours.
bool is_capped_mark(char32_t c) {
  return in_ranges(c, {{0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x20D0, 0x20FF},
                       {0xFE20, 0xFE2F}});
}

// The cleaning of texts from outside: hidden and control characters dropped
// (without ending a run of marks), runs of capped marks cut to two.
std::u32string clean(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  int marks = 0;
  for (char32_t c : text) {
    if (is_hidden(c)) continue;
    if (is_capped_mark(c)) {
      if (++marks <= 2) out.push_back(c);
      continue;
    }
    marks = 0;
    out.push_back(c);
  }
  return out;
}

std::u32string spaces_for_whitespace32(std::u32string text) {
  for (char32_t& c : text)
    if (unicode::is_white_space(c)) c = U' ';
  return text;
}

// Normal form as code points; after the first step every whitespace
// character is a plain space, so words split at spaces alone.
std::u32string normalize32(std::string_view text) {
  const std::u32string cleaned = clean(spaces_for_whitespace32(decode(text)));
  std::u32string out;
  out.reserve(cleaned.size());
  bool pending_space = false;
  for (char32_t c : cleaned) {
    if (c == U' ') {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(U' ');
    pending_space = false;
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::string NameLength::message() const {
  return fmt::format("a name needs 1 to {} characters", kMaxNameChars);
}

std::string spaces_for_whitespace(std::string_view text) {
  return encode(spaces_for_whitespace32(decode(text)));
}

std::string normalize_name(std::string_view text) { return encode(normalize32(text)); }

Result<std::optional<std::string>, NameLength> check_name(std::string_view text) {
  const std::u32string name = normalize32(text);
  if (name.size() > kMaxNameChars) return fail(NameLength{});
  if (name.empty()) return std::optional<std::string>();
  return std::optional<std::string>(encode(name));
}

std::string clip_name(std::string_view stored) {
  std::u32string name = normalize32(stored);
  if (name.size() > kMaxNameChars) name.resize(kMaxNameChars);
  return encode(name);
}

std::optional<std::string> parse_lock_text(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon != std::string_view::npos) text = text.substr(0, colon);
  text = unicode::trim_white_space(text);
  if (text.size() != 64) return std::nullopt;
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return out;
}

}  // namespace solvenby::labels
