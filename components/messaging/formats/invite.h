// A chat invite: the maker's identity keys, a one-time key for the first
// Olm message, the mailbox that waits for the hello, the maker's relays and
// its addresses on them, an expiry and the maker's Ed25519 signature over
// "SLVB/chat-invite/v2" ‖ body. Passed on as "solvenby:chat?i=" and the wire
// invite (body ‖ signature) in hex.
//
// The version is not stored: 3 with addresses, 2 without.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/codec.h"
#include "common/hash256.h"
#include "common/result.h"
#include "messaging/formats/payload.h"
#include "messaging/seal/error.h"

namespace solvenby::messaging {

inline constexpr std::string_view kInviteLinkPrefix = "solvenby:chat?i=";
inline constexpr std::size_t kMaxInviteLinkBytes = 2000;

struct Invite {
  RelayList relays;
  AddressList addresses;  // one per relay; empty in a version 2 invite
  Hash256 curve;
  Hash256 ed25519;
  Hash256 one_time_key;
  Hash256 mailbox;
  std::uint64_t expires = 0;
  Ed25519Signature signature{};

  std::uint8_t version() const { return addresses.empty() ? 2 : 3; }
  void encode_body(codec::Writer& w) const;
  // The link: prefix and the lower-case hex of body ‖ signature.
  std::string to_uri() const;
  // InviteExpired when now >= expires (before the signature is looked at),
  // InvalidInvite unless the signature verifies strictly over the body
  // rebuilt from these fields.
  Result<void, ChatError> verify(std::uint64_t now) const;
  bool operator==(const Invite&) const = default;
};

namespace invite {

inline constexpr std::string_view kSignaturePrefix = "SLVB/chat-invite/v2";

Bytes signed_bytes(const Invite& invite);
// Body and signature from the front of the reader; the rest stays unread.
Decoded<Invite> decode(codec::Reader& r);
// Reads a link (white space around it ignored); InvalidInvite for anything
// that is not one. Checks neither the signature nor the expiry.
Result<Invite, ChatError> parse_uri(std::string_view text);

}  // namespace invite
}  // namespace solvenby::messaging
