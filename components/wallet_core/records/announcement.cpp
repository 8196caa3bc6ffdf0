#include "wallet_core/records/announcement.h"

#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "common/hex.h"
#include "wallet_core/text/text_classes.h"
#include "wallet_core/text/text_safety.h"
#include "wallet_core/text/unicode_text.h"
#include "wire/ed25519.h"

namespace solvenby {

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

AnnouncementError text_error(std::string_view reason) {
  return {Kind::Text, std::string(reason)};
}

// Reads the flat object field by field, so that a repeated key is seen (a
// DOM parse would keep only one of them) and nothing nested is accepted.
class WireReader : public nlohmann::json::json_sax_t {
 public:
  using json = nlohmann::json;
  announcement::Wire wire;
  bool ok = true;

  bool complete() const { return ok && depth_ == 0 && (seen_ & kRequired) == kRequired; }

  bool null() override {
    if (key_ != "min_version") return bad();
    return take(kMinVersion) && (wire.min_version.reset(), true);
  }
  bool boolean(bool) override { return bad(); }
  bool number_integer(number_integer_t) override { return bad(); }
  bool number_float(number_float_t, const string_t&) override { return bad(); }
  bool number_unsigned(number_unsigned_t v) override {
    if (key_ == "id") return take(kId) && (wire.id = v, true);
    if (key_ == "issued") return take(kIssued) && (wire.issued = v, true);
    if (key_ == "expires") return take(kExpires) && (wire.expires = v, true);
    return bad();
  }
  bool string(string_t& v) override {
    if (key_ == "network") return take(kNetwork) && (wire.network = v, true);
    if (key_ == "text") return take(kText) && (wire.text = v, true);
    if (key_ == "signature") return take(kSignature) && (wire.signature = v, true);
    if (key_ == "min_version") return take(kMinVersion) && (wire.min_version = v, true);
    if (key_ == "level") {
      if (!take(kLevel)) return false;
      if (v == "info")
        wire.level = AnnouncementLevel::info;
      else if (v == "important")
        wire.level = AnnouncementLevel::important;
      else if (v == "critical")
        wire.level = AnnouncementLevel::critical;
      else
        return bad();
      return true;
    }
    return bad();
  }
  bool binary(binary_t&) override { return bad(); }
  bool start_object(std::size_t) override { return ++depth_ == 1 || bad(); }
  bool key(string_t& k) override {
    key_ = k;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override { return bad(); }
  bool end_array() override { return bad(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return bad();
  }

 private:
  static constexpr unsigned kNetwork = 1, kId = 2, kLevel = 4, kText = 8, kIssued = 16,
                            kExpires = 32, kSignature = 64, kMinVersion = 128;
  static constexpr unsigned kRequired = 127;

  bool bad() {
    ok = false;
    return false;
  }
  // Marks a key as given; a key given twice, or a value outside the object,
  // makes the announcement unreadable.
  bool take(unsigned bit) {
    if (depth_ != 1 || (seen_ & bit) != 0) return bad();
    seen_ |= bit;
    return true;
  }

  int depth_ = 0;
  unsigned seen_ = 0;
  std::string key_;
};

void put_be64(Bytes& out, std::uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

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

Result<Wire, AnnouncementError> read_wire(std::string_view bytes) {
  WireReader reader;
  bool parsed = false;
  try {
    parsed = nlohmann::json::sax_parse(bytes, &reader, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception&) {
    parsed = false;
  }
  if (!parsed || !reader.complete()) return fail(AnnouncementError::of(Kind::Format));
  return std::move(reader.wire);
}

Result<Bytes, AnnouncementError> signed_bytes(const Wire& w) {
  const std::string_view mv = w.min_version ? std::string_view(*w.min_version) : std::string_view{};
  if (w.network.size() > 255) return fail(AnnouncementError::of(Kind::Format));
  if (mv.size() > 255) return fail(AnnouncementError::of(Kind::BadMinVersion));
  if (w.text.size() > 65'535) return fail(text_error("is too long"));
  Bytes out;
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
  out.push_back(static_cast<std::uint8_t>(w.text.size() >> 8));
  out.push_back(static_cast<std::uint8_t>(w.text.size()));
  append(out, as_bytes(w.text));
  return out;
}

Result<Network, AnnouncementError> check_fields(const Wire& w) {
  const auto network = network_from_name(w.network);
  if (!network) return fail(AnnouncementError{Kind::UnknownNetwork, w.network});
  if (w.id == 0) return fail(AnnouncementError::of(Kind::BadId));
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
  const std::uint64_t latest = now > std::numeric_limits<std::uint64_t>::max() - kMaxFutureSeconds
                                   ? std::numeric_limits<std::uint64_t>::max()
                                   : now + kMaxFutureSeconds;
  if (w.issued > latest) return fail(AnnouncementError::of(Kind::Future));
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
  if (text.find('\n') != std::string_view::npos || link::clean_text(text) != text)
    return fail(text_error("has a line break or a hidden or direction-changing character"));
  if (const auto reason = suspicious_reason(text)) return fail(text_error(*reason));
  return {};
}

}  // namespace scam
}  // namespace solvenby
