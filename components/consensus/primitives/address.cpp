#include "consensus/primitives/address.h"

#include <array>

#include "consensus/primitives/bech32m.h"

namespace solvenby {

std::string AddressError::message() const {
  switch (kind) {
    case Kind::BadEncoding:
      return "not a valid Solvenby address (bad characters or checksum)";
    case Kind::WrongNetwork:
      return "address is for a different network (expected prefix `" + expected_prefix + "`)";
    case Kind::UnsupportedVersion:
      return "unsupported address version " + std::to_string(version);
    case Kind::WrongLength:
      return "address payload has the wrong length";
    case Kind::InvalidPrefix:
      return "invalid network prefix";
  }
  return "not a valid Solvenby address (bad characters or checksum)";
}

namespace address {
namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lo = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lo(a[i]) != lo(b[i])) return false;
  }
  return true;
}

}  // namespace

Result<std::string, AddressError> encode(std::string_view prefix, const Hash256& payload) {
  if (!bech32m::is_valid_hrp(prefix)) return fail(AddressError::invalid_prefix());
  std::array<std::uint8_t, 33> raw{};
  std::copy(payload.bytes.begin(), payload.bytes.end(), raw.begin() + 1);
  auto text = bech32m::encode(prefix, bech32m::to_5bit(raw));
  if (!text) return fail(AddressError::bad_encoding());
  return std::move(*text);
}

Result<Hash256, AddressError> decode(std::string_view prefix, std::string_view text) {
  if (!bech32m::is_valid_hrp(prefix)) return fail(AddressError::invalid_prefix());
  auto parts = bech32m::decode(text);
  if (!parts) return fail(AddressError::bad_encoding());
  if (!equal_ignoring_case(parts->hrp, prefix)) return fail(AddressError::wrong_network(prefix));
  const Bytes bytes = bech32m::from_5bit(parts->data);
  if (bytes.empty()) return fail(AddressError::wrong_length());
  if (bytes[0] != 0) return fail(AddressError::unsupported_version(bytes[0]));
  if (bytes.size() != 33) return fail(AddressError::wrong_length());
  return Hash256::from(ByteView(bytes).subspan(1));
}

}  // namespace address
}  // namespace solvenby
