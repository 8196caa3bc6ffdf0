/*
 * Cleans and judges text by decoding it to code points, then filtering, replacing or scanning
 * those; leading_letters alone works on the raw bytes. The two judges, suspicious_reason and
 * note_warning, run their checks in a fixed order and return at the first hit, so that order
 * decides the answer for a text that fits several. The splitting helpers return views, so the
 * decoded string they cut up must outlive the pieces. No state is kept between calls.
 */
#include "wallet_core/text/text_safety.h"

#include <array>
#include <initializer_list>
#include <vector>

#include "wallet_core/text/text_classes.h"
#include "wallet_core/text/unicode_text.h"

namespace solvenby {
namespace {

using text::is_alphanumeric;
using text::is_ascii_digit;
using text::is_ascii_letter;
using text::is_letter;

struct Span {
  char32_t first;
  char32_t last;
};

bool in_spans(char32_t c, std::initializer_list<Span> spans) {
  for (const Span& s : spans)
    if (c >= s.first && c <= s.last) return true;
  return false;
}

// Characters that are never shown, or change how neighbouring text shows.
bool is_hidden_or_control(char32_t c) {
  // Tab and line breaks fall in the first span. The joiners that clean can keep are in this table
  // too, within U+200B to U+200F and U+FE00 to U+FE0F.
  return in_spans(c, {{0x0000, 0x001F},  {0x007F, 0x009F}, {0x00AD, 0x00AD},   {0x034F, 0x034F},
                      {0x0600, 0x0605},  {0x061C, 0x061C}, {0x06DD, 0x06DD},   {0x070F, 0x070F},
                      {0x115F, 0x1160},  {0x180B, 0x180D}, {0x180E, 0x180E},   {0x180F, 0x180F},
                      {0x200B, 0x200F},  {0x2028, 0x202E}, {0x2060, 0x2064},   {0x2066, 0x206F},
                      {0x2800, 0x2800},  {0x3164, 0x3164}, {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},
                      {0xFFA0, 0xFFA0},  {0xFFF9, 0xFFFB}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
                      {0xE0100, 0xE01EF}});
}

// Combining marks that stack on one letter; beyond two they only smear the
// text over its neighbours.
bool is_capped_mark(char32_t c) {
  return in_spans(
      c,
      {{0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x20D0, 0x20FF}, {0xFE20, 0xFE2F}});
}

char32_t fold_look_alike(char32_t c) {
  switch (c) {
    case 0x0701:
    case 0x0702:
    case 0x2024:
    case 0x3002:
    case 0xFE52:
    case 0xFF0E:
    case 0xFF61:
      return U'.';
    case 0xFE6B:
    case 0xFF20:
      return U'@';
    default:
      return c;
  }
}

bool contains(std::u32string_view hay, std::u32string_view needle) {
  return hay.find(needle) != std::u32string_view::npos;
}

std::vector<std::u32string_view> split_ws(std::u32string_view s) {
  std::vector<std::u32string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && unicode::is_white_space(s[i])) ++i;
    const std::size_t start = i;
    while (i < s.size() && !unicode::is_white_space(s[i])) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

std::u32string_view trim_non_alnum(std::u32string_view w) {
  while (!w.empty() && !is_alphanumeric(w.front())) w.remove_prefix(1);
  while (!w.empty() && !is_alphanumeric(w.back())) w.remove_suffix(1);
  return w;
}

// Unlike split_ws this keeps empty labels: "e.g." gives "e", "g" and "". The loop runs one step
// past the end to add the last label, so even an empty token yields one.
std::vector<std::u32string_view> split_dots(std::u32string_view token) {
  std::vector<std::u32string_view> labels;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= token.size(); ++i) {
    if (i == token.size() || token[i] == U'.') {
      labels.push_back(token.substr(start, i - start));
      start = i + 1;
    }
  }
  return labels;
}

std::size_t leading_letter_count(std::u32string_view s) {
  std::size_t n = 0;
  while (n < s.size() && is_letter(s[n])) ++n;
  return n;
}

bool short_digits(std::u32string_view label) {
  if (label.empty() || label.size() > 3) return false;
  for (char32_t c : label)
    if (!is_ascii_digit(c)) return false;
  return true;
}

// A token shaped like name.tld or a dotted quad.
bool looks_like_host(std::u32string_view token) {
  const auto labels = split_dots(token);
  // A label followed by one that starts with two letters is enough: shop.tld fits, 3.5 does not.
  // What comes after those two letters does not matter.
  for (std::size_t i = 0; i + 1 < labels.size(); ++i)
    if (!labels[i].empty() && leading_letter_count(labels[i + 1]) >= 2) return true;
  // The size is unsigned, so size - 4 would wrap to a huge number for fewer than four labels; i +
  // 4 does not. The four may start at any label: x.1.2.3.4 matches too.
  for (std::size_t i = 0; i + 4 <= labels.size(); ++i)
    if (short_digits(labels[i]) && short_digits(labels[i + 1]) && short_digits(labels[i + 2]) &&
        short_digits(labels[i + 3]))
      return true;
  return false;
}

constexpr std::string_view kReasonLink = "looks like it holds a link";
constexpr std::string_view kReasonHost =
    "has something shaped like a web or IP address (name.tld, 1.2.3.4)";
constexpr std::string_view kReasonLongRun =
    "has a long run of letters and digits, like an address or key";
constexpr std::string_view kReasonMixedWords =
    "has too many words mixing letters and digits, like an address split into groups";

// Searched as substrings of lower-case text with single spaces and no hyphens or underscores, so
// entries must be written that way. Keep the array size equal to the number of entries: a spare
// element would be an empty view, which is found in every note.
constexpr std::array<std::u32string_view, 13> kSecretPhrases = {
    U"recovery phrase", U"recovery words", U"seed phrase", U"seed words", U"secret words",
    U"secret phrase",   U"private key",    U"mnemonic",    U"password",   U"passphrase",
    U"12 word",         U"24 word",        U"twelve word"};
// Compared with whole words, so an entry must be a single lower-case run of letters or digits;
// "tel" does not match "telephone".
constexpr std::array<std::u32string_view, 9> kPhoneWords = {
    U"call", U"phone", U"tel", U"text", U"whatsapp", U"telegram", U"signal", U"contact", U"ring"};
constexpr std::array<std::u32string_view, 17> kScamWords = {
    U"refund", U"support",   U"helpdesk", U"verify",       U"verification", U"validate",
    U"urgent", U"suspended", U"locked",   U"compensation", U"airdrop",      U"giveaway",
    U"double", U"unlock",    U"restore",  U"sync",         U"claim"};

// The maximal runs of alphanumeric characters.
std::vector<std::u32string_view> alnum_words(std::u32string_view s) {
  std::vector<std::u32string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && !is_alphanumeric(s[i])) ++i;
    const std::size_t start = i;
    while (i < s.size() && is_alphanumeric(s[i])) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

template <std::size_t N>
bool any_word_in(const std::vector<std::u32string_view>& words,
                 const std::array<std::u32string_view, N>& list) {
  for (auto w : words)
    for (auto l : list)
      if (w == l) return true;
  return false;
}

// Looks only at the first dot of each word and only at ASCII letters. "shop.tld.x" has letters
// before that dot and three after it; "2.50" has no letter before it and "a.b" just one after, so
// neither counts.
bool has_domain_word(std::u32string_view lower) {
  for (auto word : split_ws(lower)) {
    const auto w = trim_non_alnum(word);
    const auto dot = w.find(U'.');
    if (dot == std::u32string_view::npos) continue;
    bool letter_before = false;
    for (std::size_t i = 0; i < dot; ++i) letter_before = letter_before || is_ascii_letter(w[i]);
    std::size_t after = 0;
    for (std::size_t i = dot + 1; i < w.size() && is_ascii_letter(w[i]); ++i) ++after;
    if (letter_before && after >= 2) return true;
  }
  return false;
}

// Counts digits across spaces, brackets, hyphens and dots, and needs seven. In "+1 555 123 4567"
// the first digit follows the plus, which is remembered for the whole number, so the seventh
// digit, the 3, returns true. Without a plus, phone_context has to be set.
bool has_phone_number(std::u32string_view lower, bool phone_context) {
  int counter = 0;
  char32_t previous = U' ';
  bool plus = false;
  for (char32_t c : lower) {
    if (is_ascii_digit(c)) {
      if (counter == 0) plus = previous == U'+';
      ++counter;
      if (counter >= 7 && (plus || phone_context)) return true;
      previous = c;
    } else if (c == U' ' || c == U'(') {
      // Spacing inside a number.
    } else if (c == U')' || c == U'+' || c == U'-' || c == U'.') {
      previous = c;
    } else if (unicode::is_white_space(c)) {
      // A tab or line break ends the number. The plain space is white space too, so its branch has
      // to come before this one.
      counter = 0;
    } else {
      counter = 0;
      previous = c;
    }
  }
  return false;
}

}  // namespace

namespace link {

namespace {

// The joiners that words and emoji are written with: zero-width non-joiner
// and joiner, and the text and emoji presentation selectors.
bool is_writing_joiner(char32_t c) {
  return c == 0x200C || c == 0x200D || c == 0xFE0E || c == 0xFE0F;
}

std::string clean(std::string_view input, bool keep_joiners) {
  const std::u32string chars = text::decode_utf8(input);
  std::u32string out;
  out.reserve(chars.size());
  int marks = 0;
  for (char32_t c : chars) {
    // This test comes before the one for marks because U+034F is in both tables and has to go. A
    // dropped character leaves the count alone; otherwise hidden characters between accents would
    // let more than two through.
    if (is_hidden_or_control(c) && !(keep_joiners && is_writing_joiner(c))) continue;
    if (is_capped_mark(c)) {
      if (++marks <= 2) out.push_back(c);
      continue;
    }
    marks = 0;
    out.push_back(c);
  }
  return text::encode_utf8(out);
}

}  // namespace

std::string clean_text(std::string_view input) {
  return clean(input, false);
}

std::string clean_writing_text(std::string_view input) {
  return clean(input, true);
}

}  // namespace link

namespace scam {
namespace {

std::u32string normalize32(std::string_view input) {
  std::u32string chars = text::decode_utf8(input);
  for (char32_t& c : chars) c = fold_look_alike(c);
  return chars;
}

}  // namespace

std::string normalize_for_checks(std::string_view input) {
  return text::encode_utf8(normalize32(input));
}

std::optional<std::string_view> suspicious_reason(std::string_view input) {
  const std::u32string n = normalize32(input);
  // to_lower works on UTF-8, hence the encoding and decoding. Only the link patterns are looked
  // for in this lower-case form; the later checks read n.
  const std::u32string l = text::decode_utf8(unicode::to_lower(text::encode_utf8(n)));
  if (contains(l, U"://") || contains(l, U"www.") || contains(l, U"@")) return kReasonLink;

  for (std::size_t i = 0; i < n.size();) {
    auto in_token = [](char32_t c) { return is_alphanumeric(c) || c == U'-' || c == U'.'; };
    while (i < n.size() && !in_token(n[i])) ++i;
    const std::size_t start = i;
    while (i < n.size() && in_token(n[i])) ++i;
    if (i > start && looks_like_host(std::u32string_view(n).substr(start, i - start)))
      return kReasonHost;
  }

  int run = 0;
  for (char32_t c : n) {
    run = is_alphanumeric(c) ? run + 1 : 0;
    if (run >= 25) return kReasonLongRun;
  }

  // Adds up over the whole text, and plain words in between do not reset it. Five groups like ab12
  // give 5 x 4 = 20 and earn the reason; four give 16 and pass.
  std::size_t total = 0;
  for (auto word : split_ws(n)) {
    const auto w = trim_non_alnum(word);
    bool letter = false, digit = false;
    std::size_t alnum = 0;
    for (char32_t c : w) {
      letter = letter || is_letter(c);
      digit = digit || is_ascii_digit(c);
      if (is_alphanumeric(c)) ++alnum;
    }
    if (letter && digit) total += alnum;
  }
  if (total >= 20) return kReasonMixedWords;
  return std::nullopt;
}

std::string_view note_warning_sentence(NoteWarning w) {
  switch (w) {
    case NoteWarning::MentionsSecrets:
      return "This note mentions your recovery words, keys or password. Solvenby never asks for "
             "them, and no one else should either: anyone who has them can take your money.";
    case NoteWarning::HasLink:
      return "This note has a web link. Scammers send links that look like help or a refund. "
             "Don't open it to \"fix\" anything about your wallet.";
    case NoteWarning::HasPhoneNumber:
      return "This note gives a phone number. Solvenby has no phone support, and scammers ask "
             "people to call them.";
    case NoteWarning::UsesScamWords:
      return "This note uses words scammers use (a refund, support, verifying, a deadline). "
             "Don't pay because a note tells you to: check with the person another way.";
  }
  // Reached only for a value that is none of the four enumerators. Without a default case, a
  // compiler can warn when a new enumerator has no sentence.
  return {};
}

std::optional<NoteWarning> note_warning(std::string_view note) {
  const std::u32string l = text::decode_utf8(unicode::to_lower(note));

  // Works on a copy, since l must keep its hyphens for the domain and phone checks. "twelve-word"
  // becomes "twelve word" here, and the rejoining below turns "12   words" into "12 words", so the
  // phrases match.
  std::u32string spaced = l;
  for (char32_t& c : spaced)
    if (c == U'-' || c == U'_') c = U' ';
  std::u32string joined;
  for (auto w : split_ws(spaced)) {
    if (!joined.empty()) joined.push_back(U' ');
    joined.append(w);
  }
  for (auto phrase : kSecretPhrases)
    if (contains(joined, phrase)) return NoteWarning::MentionsSecrets;

  if (contains(l, U"://") || contains(l, U"www.")) return NoteWarning::HasLink;
  if (has_domain_word(l)) return NoteWarning::HasLink;

  // A phone word counts anywhere in the note, before or after the number.
  const auto words = alnum_words(l);
  if (has_phone_number(l, any_word_in(words, kPhoneWords))) return NoteWarning::HasPhoneNumber;
  if (any_word_in(words, kScamWords)) return NoteWarning::UsesScamWords;
  return std::nullopt;
}

// The bytes of a multi-byte character are 0x80 or more, so the first of them ends the count. The
// result is a view into input and must not outlive its text.
std::string_view leading_letters(std::string_view input) {
  std::size_t n = 0;
  while (n < input.size() && is_ascii_letter(static_cast<unsigned char>(input[n]))) ++n;
  return input.substr(0, n);
}

}  // namespace scam

namespace message {

std::string normalize_text(std::string_view input) {
  std::u32string chars = text::decode_utf8(input);
  std::erase_if(chars, [](char32_t c) { return unicode::is_white_space(c); });
  return text::encode_utf8(chars);
}

}  // namespace message

namespace family {

std::string file_name_safe(std::string_view input) {
  std::u32string chars = text::decode_utf8(input);
  // One character gives one underscore, so runs are not shortened. A bad byte, decoded as U+FFFD,
  // becomes an underscore too.
  for (char32_t& c : chars)
    if (!(is_alphanumeric(c) || c == U' ' || c == U'-' || c == U'_')) c = U'_';
  return text::encode_utf8(chars);
}

}  // namespace family
}  // namespace solvenby
