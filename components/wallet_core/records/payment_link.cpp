/*
 * Writes payment links and reads them back, passing the address through canonical_address() in
 * both directions so that a link and its parsed form spell it alike. build_payment_link() checks
 * the values, encodes the note and then measures the finished text. parse_payment_link() works
 * from the outside in: the whole text, then the address, then the settings one by one, each cut
 * out before its escapes are decoded. The first failure ends the call with a LinkError, and no
 * state is kept between calls.
 */
#include "wallet_core/records/payment_link.h"

#include "consensus/primitives/address.h"
#include "wallet_core/text/text_classes.h"
#include "wallet_core/text/text_safety.h"
#include "wallet_core/text/unicode_text.h"

namespace solvenby::link {
namespace {

constexpr std::string_view kScheme = "solvenby:";

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

// Changes A to Z alone, without regard to locale; the bytes of multi-byte UTF-8 characters are
// 0x80 or above and stay as they are.
char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_encode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    // Unsigned, because a byte such as 0xC3 can be negative as a char, and kHex[b >> 4] would then
    // index before the table. The bytes C3 A9 become "%C3%A9".
    const auto b = static_cast<unsigned char>(ch);
    // Bytes outside this set are escaped, among them "&", "=", "#", "%" and "+", so a note cannot
    // be taken for link syntax.
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
        b == '.' || b == '_' || b == '~') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0x0F]);
    }
  }
  return out;
}

// The address decoded for the network and written again canonically.
Result<std::string, LinkError> canonical_address(std::string_view prefix, std::string_view text) {
  // A wrong network keeps its own error so that the user gets a fitting sentence; the other
  // decoding failures become BadAddress.
  auto payload = address::decode(prefix, text);
  if (!payload)
    return fail(payload.error().kind == AddressError::Kind::WrongNetwork ? LinkError::OtherNetwork
                                                                         : LinkError::BadAddress);
  auto encoded = address::encode(prefix, *payload);
  if (!encoded) return fail(LinkError::BadAddress);
  return std::move(*encoded);
}

// Digits, optionally "." and one to eight digits; then the amount parser's
// own limits and not zero.
std::optional<Amount> read_amount(std::string_view s) {
  // `i` ends as the number of leading digits; ".5" leaves it at 0 and is refused.
  std::size_t i = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == 0) return std::nullopt;
  if (i < s.size()) {
    if (s[i] != '.') return std::nullopt;
    // For "12.50", i is 2 and the size is 5, so frac is 5 - 2 - 1 = 2. "1." gives 0 and is
    // refused, as is a ninth decimal.
    const std::size_t frac = s.size() - i - 1;
    if (frac < 1 || frac > 8) return std::nullopt;
    for (std::size_t k = i + 1; k < s.size(); ++k)
      if (s[k] < '0' || s[k] > '9') return std::nullopt;
  }
  const auto units = amount::parse_amount(s);
  // Refusing zero here upholds the rule that PaymentLink::amount is never 0.
  if (!units || *units == 0) return std::nullopt;
  return units;
}

}  // namespace

std::string_view error_text(LinkError e) {
  switch (e) {
    case LinkError::NotALink:
      return "this is not a Solvenby payment link";
    case LinkError::TooLong:
      return "this payment link is too long";
    case LinkError::BadAddress:
      return "the address in this payment link is not valid";
    case LinkError::OtherNetwork:
      return "this payment link is for a different Solvenby network";
    case LinkError::BadAmount:
      return "the amount in this payment link is not valid";
    case LinkError::NoteTooLong:
      return "the note in this payment link is longer than 80 characters";
    case LinkError::Damaged:
      return "this payment link is damaged (bad % encoding, or a `#`)";
    case LinkError::DuplicateSetting:
      return "this payment link gives the same setting more than once";
    case LinkError::UnknownFeature:
      return "this payment link needs a feature this wallet does not have";
  }
  // Reached when `e` holds a number that is not one of the named values.
  return "this is not a Solvenby payment link";
}

Result<std::string, LinkError> build_payment_link(std::string_view prefix, std::string_view address,
                                                  std::optional<Amount> amount,
                                                  std::optional<std::string_view> note) {
  auto addr = SOLVENBY_TRY(canonical_address(prefix, unicode::trim_white_space(address)));
  std::string params;
  if (amount) {
    if (*amount == 0) return fail(LinkError::BadAmount);
    params = "amount=" + amount::format_amount(*amount);
  }
  if (note) {
    const std::string_view trimmed = unicode::trim_white_space(*note);
    // A blank note adds no parameter at all.
    if (!trimmed.empty()) {
      // Counted before encoding: 80 characters of four bytes each grow to 80 * 4 * 3 = 960
      // characters in the link, which the total below then measures.
      if (text::char_count(trimmed) > kMaxNoteChars) return fail(LinkError::NoteTooLong);
      if (!params.empty()) params.push_back('&');
      params += "message=" + percent_encode(trimmed);
    }
  }
  std::string out = std::string(kScheme) + addr;
  if (!params.empty()) out += "?" + params;
  if (text::char_count(out) > kMaxLinkChars) return fail(LinkError::TooLong);
  return out;
}

bool is_payment_link(std::string_view text) {
  const std::string_view t = trim_ascii(text);
  return t.size() >= kScheme.size() && lower_ascii(t.substr(0, kScheme.size())) == kScheme;
}

Result<std::string, LinkError> percent_decode(std::string_view encoded) {
  std::string out;
  out.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      out.push_back(encoded[i]);
      continue;
    }
    // An escape needs three bytes from here; "%4" at the end leaves two. Checking first keeps the
    // two reads below inside the text.
    if (encoded.size() - i < 3) return fail(LinkError::Damaged);
    const int hi = hex_value(encoded[i + 1]);
    const int lo = hex_value(encoded[i + 2]);
    if (hi < 0 || lo < 0) return fail(LinkError::Damaged);
    out.push_back(static_cast<char>(hi * 16 + lo));
    // With the loop's own step this passes the whole escape, so a decoded "%" is not decoded
    // again: "%2541" gives "%41".
    i += 2;
  }
  // Checked on the whole result because one character may span several escapes: "%C3%A9" is valid,
  // "%C3" alone is not.
  if (!text::is_valid_utf8(out)) return fail(LinkError::Damaged);
  return out;
}

Result<PaymentLink, LinkError> parse_payment_link(std::string_view prefix, std::string_view input) {
  const std::string_view t = trim_ascii(input);
  if (text::char_count(t) > kMaxLinkChars) return fail(LinkError::TooLong);
  if (!is_payment_link(t)) return fail(LinkError::NotALink);
  // A raw "#" is refused anywhere in the link; inside a note it has to arrive as "%23", which is
  // how percent_encode() writes it.
  if (t.find('#') != std::string_view::npos) return fail(LinkError::Damaged);

  const std::string_view rest = t.substr(kScheme.size());
  const std::size_t q = rest.find('?');
  // Without a "?" q is npos, so the address part is the whole rest and the query is empty.
  const std::string_view addr_part = rest.substr(0, q);
  const std::string_view query =
      q == std::string_view::npos ? std::string_view{} : rest.substr(q + 1);

  // Must run before lower_ascii(), which would hide a mix of cases. Digits count as neither case.
  bool upper = false, lower = false;
  for (char c : addr_part) {
    upper = upper || (c >= 'A' && c <= 'Z');
    lower = lower || (c >= 'a' && c <= 'z');
  }
  if (upper && lower) return fail(LinkError::BadAddress);
  PaymentLink link;
  auto addr = SOLVENBY_TRY(canonical_address(prefix, lower_ascii(addr_part)));
  link.address = std::move(addr);

  std::vector<std::string> seen;
  std::size_t pos = 0;
  // The loop ends at the piece with no "&" after it. For "a=1&" the second round starts at pos 4,
  // equal to the size, finds an empty piece and stops.
  while (pos <= query.size() && !query.empty()) {
    const std::size_t amp = query.find('&', pos);
    const std::size_t end = amp == std::string_view::npos ? query.size() : amp;
    const std::string_view piece = query.substr(pos, end - pos);
    pos = end + 1;
    if (!piece.empty()) {
      // The first "=" splits the piece, so later ones belong to the value; without one the value
      // is empty.
      const std::size_t eq = piece.find('=');
      const std::string_view raw_name = piece.substr(0, eq);
      const std::string_view raw_value =
          eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
      // Decoded after the split, so an escaped "&" or "=" stays inside its part. "AMOUNT" and
      // "%61mount" both end as "amount" and count as duplicates.
      auto decoded_name = SOLVENBY_TRY(percent_decode(raw_name));
      const std::string name = lower_ascii(decoded_name);
      if (!name.empty()) {
        for (const auto& s : seen)
          if (s == name) return fail(LinkError::DuplicateSetting);
        // Unknown names are remembered too, so repeating one also refuses the link.
        seen.push_back(name);
        if (name == "amount") {
          auto value = SOLVENBY_TRY(percent_decode(raw_value));
          const auto units = read_amount(value);
          if (!units) return fail(LinkError::BadAmount);
          link.amount = units;
        } else if (name == "message") {
          auto value = SOLVENBY_TRY(percent_decode(raw_value));
          // Measured on the decoded value before trimming, so surrounding white space counts
          // towards the 80.
          if (text::char_count(value) > kMaxNoteChars) return fail(LinkError::NoteTooLong);
          const std::string cleaned = clean_text(unicode::trim_white_space(value));
          // Trimmed a second time because dropping a hidden character at an end can bare a space
          // behind it.
          const std::string_view note = unicode::trim_white_space(cleaned);
          if (note.empty())
            link.note.reset();
          else
            link.note = std::string(note);
        } else if (name.size() >= 4 && name.starts_with("req-")) {
          // The name is already decoded and lower-cased, so "REQ-x" is refused too. Other unknown
          // names fall through, their values left undecoded.
          return fail(LinkError::UnknownFeature);
        }
      }
    }
    if (amp == std::string_view::npos) break;
  }
  return link;
}

}  // namespace solvenby::link
