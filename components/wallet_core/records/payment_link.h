// Payment links: "solvenby:" + address, optionally "?amount=...&message=...".
//
// Building writes the canonical form (lower-case address, shortest amount
// text, the note percent-encoded byte by byte). Reading accepts more: any
// case of the scheme, an all-upper-case address, parameter names in any case
// and percent-encoded, any order, unknown names ignored, ASCII whitespace
// around the link. A name beginning "req-" is a feature this wallet lacks and
// refuses the link. A read note is cleaned of hidden characters. Every
// failure is a LinkError; nothing is partly returned. Pure functions; safe on
// any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/amount.h"
#include "common/result.h"

namespace solvenby::link {

enum class LinkError : std::uint8_t {
  NotALink = 0,
  TooLong = 1,
  BadAddress = 2,
  OtherNetwork = 3,
  BadAmount = 4,
  NoteTooLong = 5,
  Damaged = 6,
  DuplicateSetting = 7,
  UnknownFeature = 8,
};

// The sentence shown unchanged to the user.
std::string_view error_text(LinkError e);

inline constexpr std::size_t kMaxLinkChars = 2000;
inline constexpr std::size_t kMaxNoteChars = 80;

struct PaymentLink {
  std::string address;              // canonical, lower case
  std::optional<Amount> amount;     // never 0
  std::optional<std::string> note;  // cleaned and trimmed; never empty
  bool operator==(const PaymentLink&) const = default;
};

// The link for an address of the network with `prefix`: OtherNetwork or
// BadAddress for the address, BadAmount for an amount of 0, NoteTooLong for a
// trimmed note over 80 characters, TooLong for a link over 2000 characters.
Result<std::string, LinkError> build_payment_link(std::string_view prefix, std::string_view address,
                                                  std::optional<Amount> amount,
                                                  std::optional<std::string_view> note);

// Whether the text, without surrounding ASCII whitespace, starts with
// "solvenby:" in any ASCII case.
bool is_payment_link(std::string_view text);

Result<PaymentLink, LinkError> parse_payment_link(std::string_view prefix, std::string_view text);

// "%" and two hex digits become one byte, every other byte stays ("+" too);
// Damaged for a short or non-hex escape or a result that is not UTF-8.
Result<std::string, LinkError> percent_decode(std::string_view encoded);

}  // namespace solvenby::link
