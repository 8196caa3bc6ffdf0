// Signed announcements: short notices from the publisher, news, warnings and
// calls to update, fetched as JSON and shown only when genuine, meant for
// this network, current and well-formed.
//
// The published form is a JSON object of exactly eight keys ("min_version"
// may also be absent); the Ed25519 signature covers a fixed byte string built
// from the values (signed_bytes). verify checks, in order: size, format,
// signature, fields, network, date, expiry, so an unsigned announcement is
// refused for its signature whatever its fields say. Every refusal is an
// AnnouncementError with a fixed text. Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/hash256.h"
#include "common/json_reader.h"
#include "common/result.h"
#include "consensus/base/network_params.h"

namespace solvenby {

enum class AnnouncementLevel : std::uint8_t { info = 0, important = 1, critical = 2 };

struct AnnouncementError {
  enum class Kind : std::uint8_t {
    TooLarge,
    Format,
    BadSignature,
    WrongNetwork,
    UnknownNetwork,  // detail: the published name
    Expired,
    Future,
    BadWindow,
    BadId,
    BadMinVersion,
    NeedsMinVersion,
    Text,  // detail: the reason
  };
  Kind kind = Kind::Format;
  std::string detail;

  static AnnouncementError of(Kind k) { return {k, {}}; }
  std::string message() const;
  bool operator==(const AnnouncementError&) const = default;
};

namespace announcement {

inline constexpr std::size_t kMaxBytes = 4096;
inline constexpr std::uint64_t kMaxFutureSeconds = 86'400;
inline constexpr std::uint64_t kMaxWindowSeconds = 180 * 86'400;

// The published values, as read from the JSON object.
struct Wire {
  std::string network;
  std::uint64_t id = 0;
  AnnouncementLevel level = AnnouncementLevel::info;
  std::string text;
  std::uint64_t issued = 0;
  std::uint64_t expires = 0;
  std::optional<std::string> min_version;  // absent and null alike
  std::string signature;                   // 128 hex digits

  // The eight keys in the object form (any other key refused, none twice,
  // "min_version" may be absent or null) or the eight values as an array;
  // "level" is a name or an object of one name with the value null.
  static json::Read<Wire> deserialize(json::Reader& r);
};

// What a successful check returns: the published values without the
// signature.
struct Announcement {
  std::string network;
  std::uint64_t id = 0;
  AnnouncementLevel level = AnnouncementLevel::info;
  std::string text;
  std::uint64_t issued = 0;
  std::uint64_t expires = 0;
  std::optional<std::string> min_version;
  bool operator==(const Announcement&) const = default;
};

// One whole announcement (Wire::deserialize, then only whitespace): Format
// for any failure of the reader.
Result<Wire, AnnouncementError> read_wire(std::string_view bytes);

// "SLVB/announcement/v1", then the values length-prefixed and big-endian.
// Format for a network name of 256 bytes or more, BadMinVersion for such a
// min_version, Text "is too long" for a text of 65,536 bytes or more.
Result<Bytes, AnnouncementError> signed_bytes(const Wire& w);

// The field rules: known network, id, expiry window, min_version shape and
// presence, the text check. Gives the announcement's network.
Result<Network, AnnouncementError> check_fields(const Wire& w);

// The whole check of a fetched announcement against the built-in key, the
// running network and the current time (Unix seconds).
Result<Announcement, AnnouncementError> verify(std::string_view bytes, const Hash256& public_key,
                                               Network expected, std::uint64_t now);

}  // namespace announcement

namespace scam {
// Whether an announcement's text may be shown: not empty, at most 400
// characters, no line break or hidden character, nothing suspicious.
Result<void, AnnouncementError> check_announcement_text(std::string_view text);
}  // namespace scam

}  // namespace solvenby
