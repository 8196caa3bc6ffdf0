/*
 * Turns the JSON of a published announcement into values that may be shown, or into one
 * AnnouncementError. verify drives the rest: read_wire parses, signed_bytes rebuilds the byte
 * string under the signature, check_fields applies the rules on the values, and then the network
 * and the clock are compared. Because the signature covers the parsed values and not the JSON
 * text, spacing in the JSON doesn't matter, but a change to the layout in signed_bytes makes
 * existing signatures fail. Nothing is kept between calls, and the current time is passed in.
 */
#include "wallet_core/records/announcement.h"

#include <fmt/format.h>

#include <limits>

#include "common/checked_math.h"
#include "common/hex.h"
#include "wallet_core/text/text_classes.h"
#include "wallet_core/text/text_safety.h"
#include "wallet_core/text/unicode_text.h"
#include "wire/ed25519.h"

namespace solvenby {

// Only UnknownNetwork and Text use `detail`. The switch has no default, so a compiler that warns
// about unhandled enumerators can point out a new Kind.
std::string AnnouncementError::message() const {
  switch (kind) {
    case Kind::TooLarge:
      return fmt::format("the announcement is over {} bytes", announcement::kMaxBytes);
    case Kind::Format:
      return "the announcement is not in the expected format";
    case Kind::BadSignature:
      return "the signature does not check out";
    case Kind::WrongNetwork:
      return "the announcement is for another network";
    case Kind::UnknownNetwork:
      return fmt::format("unknown network `{}`", detail);
    case Kind::Expired:
      return "the announcement has expired";
    case Kind::Future:
      return "the announcement is dated in the future";
    case Kind::BadWindow:
      return "an announcement must expire after it is issued, and within 180 days";
    case Kind::BadId:
      return "the id must be 1 or more";
    case Kind::BadMinVersion:
      return "min_version must look like 1.2.3";
    case Kind::NeedsMinVersion:
      return "important and critical announcements need a min_version";
    case Kind::Text:
      return "the text " + detail;
  }
  return "the announcement is not in the expected format";
}

namespace {

using Kind = AnnouncementError::Kind;
using announcement::Wire;

// The reason has to read on from "the text ", as in "is empty".
AnnouncementError text_error(std::string_view reason) {
  return {Kind::Text, std::string(reason)};
}

// The order must match the values of AnnouncementLevel: read_value casts the index found here to
// the level, and that number is also a signed byte.
constexpr std::array<std::string_view, 3> kLevelNames = {"info", "important", "critical"};

}  // namespace

// A level name, or an object of exactly one level name whose value is null.
json::Status read_value(json::Reader& r, AnnouncementLevel& out) {
  // Takes the position of the name, so an unknown level is reported where it stands and not where
  // the reader has got to.
  auto match = [&](std::string_view name, std::size_t at) -> json::Status {
    for (std::size_t i = 0; i < kLevelNames.size(); ++i)
      if (name == kLevelNames[i]) {
        out = static_cast<AnnouncementLevel>(i);
        return {};
      }
    return fail(r.error_at(at, fmt::format("unknown variant `{}`, expected one of `info`, "
                                           "`important`, `critical`",
                                           name)));
  };
  const auto c = r.peek();
  std::string name;
  if (c == '"') {
    // Noted before read_string moves the reader past the name.
    const std::size_t at = r.pos();
    SOLVENBY_TRY(r.read_string(name));
    return match(name, at);
  }
  if (c != '{') return fail(r.error("expected a level name or an object"));
  SOLVENBY_TRY(r.begin("a level"));
  const bool has_key = SOLVENBY_TRY(r.next_key(true, name));
  if (!has_key) return fail(r.error("expected a level name"));
  SOLVENBY_TRY(match(name, r.key_pos()));
  SOLVENBY_TRY(r.colon());
  const bool null = SOLVENBY_TRY(r.take_null());
  if (!null) return fail(r.type_error("null"));
  // Refuses a second member, such as {"info":null,"critical":null}. The next_key call below can
  // then only meet the closing brace.
  if (r.peek() != '}') return fail(r.error("expected `}`"));
  SOLVENBY_TRY(r.next_key(false, name));
  r.leave();
  return {};
}

namespace {

// Highest byte first: 258 becomes six zero bytes, then 1 and 2.
void put_be64(Bytes& out, std::uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Three groups of one to five digits. `parts` counts the dots and `digits` the current group:
// "1..3" fails at its second dot, "1.2." at the end with an empty last group, and "1.2" for having
// one dot. Leading zeros are accepted.
bool is_min_version(std::string_view v) {
  int parts = 0;
  std::size_t digits = 0;
  for (char c : v) {
    if (c == '.') {
      if (digits == 0) return false;
      ++parts;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      if (++digits > 5) return false;
    } else {
      return false;
    }
  }
  return digits > 0 && parts == 2;
}

}  // namespace

namespace announcement {

json::Read<Wire> Wire::deserialize(json::Reader& r) {
  using json::Absent;
  using json::field;
  static constexpr std::array<json::Field<Wire>, 8> kFields{{
      field<&Wire::network>("network"),
      field<&Wire::id>("id"),
      field<&Wire::level>("level"),
      field<&Wire::text>("text"),
      field<&Wire::issued>("issued"),
      field<&Wire::expires>("expires"),
      field<&Wire::min_version>("min_version", Absent::Counted),
      field<&Wire::signature>("signature"),
  }};
  // An unknown key is refused because signed_bytes would not include it, so nothing would vouch
  // for its value.
  return json::read_record(r, "Wire", kFields, Wire{}, json::Unknown::Refuse);
}

Result<Wire, AnnouncementError> read_wire(std::string_view bytes) {
  auto wire = json::read_whole(bytes, [](json::Reader& r) { return Wire::deserialize(r); });
  if (!wire) return fail(AnnouncementError::of(Kind::Format));
  return std::move(*wire);
}

// Each text carries its length, so bytes can't move from one value to its neighbour under the same
// signature. An absent min_version and an empty one give the same bytes; check_fields refuses the
// empty one.
Result<Bytes, AnnouncementError> signed_bytes(const Wire& w) {
  const std::string_view mv = w.min_version ? std::string_view(*w.min_version) : std::string_view{};
  // The length goes into one byte, where 256 would turn into 0.
  if (w.network.size() > 255) return fail(AnnouncementError::of(Kind::Format));
  if (mv.size() > 255) return fail(AnnouncementError::of(Kind::BadMinVersion));
  if (w.text.size() > 65'535) return fail(text_error("is too long"));
  Bytes out;
  // 49 is the fixed part: 20 bytes of tag, three 8-byte numbers, one byte each for the level and
  // two lengths, and two for the text length.
  out.reserve(49 + w.network.size() + mv.size() + w.text.size());
  append(out, as_bytes(std::string_view("SLVB/announcement/v1")));
  out.push_back(static_cast<std::uint8_t>(w.network.size()));
  append(out, as_bytes(w.network));
  put_be64(out, w.id);
  out.push_back(static_cast<std::uint8_t>(w.level));
  put_be64(out, w.issued);
  put_be64(out, w.expires);
  out.push_back(static_cast<std::uint8_t>(mv.size()));
  append(out, as_bytes(mv));
  // Two bytes, high one first: a text of 400 bytes gives 1 and 144.
  out.push_back(static_cast<std::uint8_t>(w.text.size() >> 8));
  out.push_back(static_cast<std::uint8_t>(w.text.size()));
  append(out, as_bytes(w.text));
  return out;
}

Result<Network, AnnouncementError> check_fields(const Wire& w) {
  const auto network = network_from_name(w.network);
  if (!network) return fail(AnnouncementError{Kind::UnknownNetwork, w.network});
  if (w.id == 0) return fail(AnnouncementError::of(Kind::BadId));
  // The first comparison also protects the second: with `expires` above `issued`, the unsigned
  // subtraction can't wrap. A window of exactly 180 days passes.
  if (w.expires <= w.issued || w.expires - w.issued > kMaxWindowSeconds)
    return fail(AnnouncementError::of(Kind::BadWindow));
  if (w.min_version && !is_min_version(*w.min_version))
    return fail(AnnouncementError::of(Kind::BadMinVersion));
  if (!w.min_version && w.level != AnnouncementLevel::info)
    return fail(AnnouncementError::of(Kind::NeedsMinVersion));
  SOLVENBY_TRY(scam::check_announcement_text(w.text));
  return *network;
}

Result<Announcement, AnnouncementError> verify(std::string_view bytes, const Hash256& public_key,
                                               Network expected, std::uint64_t now) {
  // Checked before parsing, so the reader gets at most kMaxBytes.
  if (bytes.size() > kMaxBytes) return fail(AnnouncementError::of(Kind::TooLarge));
  auto w = SOLVENBY_TRY(read_wire(bytes));
  Ed25519Signature signature{};
  if (w.signature.size() != 128 || !hex::decode_into(w.signature, signature))
    return fail(AnnouncementError::of(Kind::Format));
  const Bytes message = SOLVENBY_TRY(signed_bytes(w));
  if (!ed25519::verify_strict(public_key, signature, {}, message))
    return fail(AnnouncementError::of(Kind::BadSignature));
  const Network network = SOLVENBY_TRY(check_fields(w));
  if (network != expected) return fail(AnnouncementError::of(Kind::WrongNetwork));
  // Saturating, so a huge `now` can't wrap to a small limit. With now at 1,000,000, an issue time
  // of 1,086,400 passes and 1,086,401 is Future.
  const std::uint64_t latest = checked::sat_add(now, kMaxFutureSeconds);
  if (w.issued > latest) return fail(AnnouncementError::of(Kind::Future));
  // The second of expiry itself already counts as expired.
  if (now >= w.expires) return fail(AnnouncementError::of(Kind::Expired));
  return Announcement{std::move(w.network),    w.id,     w.level,
                      std::move(w.text),       w.issued, w.expires,
                      std::move(w.min_version)};
}

}  // namespace announcement

namespace scam {

Result<void, AnnouncementError> check_announcement_text(std::string_view text) {
  if (unicode::trim_white_space(text).empty()) return fail(text_error("is empty"));
  if (text::char_count(text) > 400) return fail(text_error("is over 400 characters"));
  // A text that cleaning would change is refused, not cleaned, so the text verify returns is
  // exactly the one that was signed.
  if (text.find('\n') != std::string_view::npos || link::clean_text(text) != text)
    return fail(text_error("has a line break or a hidden or direction-changing character"));
  if (const auto reason = suspicious_reason(text)) return fail(text_error(*reason));
  return {};
}

}  // namespace scam
}  // namespace solvenby
