/*
 * Writes, signs over, reads and checks the chat invite and its link form. The link writer, the
 * signature check and the signed-bytes helper all build the body through one encoder, so a change
 * of field order there moves them together and has to be mirrored in the decoder. Parsing a link
 * settles only its shape; expiry and signature are judged afterwards, by verify.
 */
#include "messaging/formats/invite.h"

#include "common/hex.h"
#include "common/unicode_props.h"
#include "wire/ed25519.h"

namespace solvenby::messaging {

void Invite::encode_body(codec::Writer& w) const {
  codec::write_u8(w, version());
  curve.encode(w);
  ed25519.encode(w);
  one_time_key.encode(w);
  mailbox.encode(w);
  payload::write_relays(w, relays);
  // version() gives 3 exactly when this list is non-empty, so the version byte and the presence of
  // the list always agree.
  if (!addresses.empty()) payload::write_addresses(w, addresses);
  codec::write_u64(w, expires);
}

std::string Invite::to_uri() const {
  codec::Writer w(700);
  encode_body(w);
  w.put(signature);
  return std::string(kInviteLinkPrefix) + hex::encode(w.view());
}

Result<void, ChatError> Invite::verify(std::uint64_t now) const {
  if (now >= expires) return fail(ChatError::of(ChatError::Kind::InviteExpired));
  codec::Writer body(700);
  encode_body(body);
  // Strict: a key or an R that does not decode, is not canonical or has
  // small order, and a non-canonical s, are all refused.
  if (!ed25519::verify_strict(ed25519, signature, invite::kSignaturePrefix, body.view()))
    return fail(ChatError::of(ChatError::Kind::InvalidInvite));
  return {};
}

namespace invite {

Bytes signed_bytes(const Invite& inv) {
  codec::Writer w(700);
  w.put(as_bytes(kSignaturePrefix));
  inv.encode_body(w);
  return w.take();
}

Decoded<Invite> decode(codec::Reader& r) {
  Invite inv;
  const auto version = SOLVENBY_TRY(codec::read_u8(r));
  if (version != 2 && version != 3) return fail(DecodeError::invalid("invite version"));
  inv.curve = SOLVENBY_TRY(read_key32(r));
  inv.ed25519 = SOLVENBY_TRY(read_key32(r));
  inv.one_time_key = SOLVENBY_TRY(read_key32(r));
  inv.mailbox = SOLVENBY_TRY(read_key32(r));
  inv.relays = SOLVENBY_TRY(payload::read_relays(r));
  if (version == 3) {
    inv.addresses = SOLVENBY_TRY(payload::read_addresses(r));
    // An empty list would make version() answer 2, and the body rebuilt for the signature check
    // would differ from the bytes read.
    if (inv.addresses.empty() || inv.addresses.size() != inv.relays.size())
      return fail(DecodeError::invalid("invite addresses"));
  }
  inv.expires = SOLVENBY_TRY(codec::read_u64(r));
  inv.signature = SOLVENBY_TRY(read_sig64(r));
  return inv;
}

Result<Invite, ChatError> parse_uri(std::string_view text) {
  const auto invalid = fail(ChatError::of(ChatError::Kind::InvalidInvite));
  const std::string_view t = unicode::trim_white_space(text);
  // The lower bound keeps the later substr in range. The prefix has 16 characters, an even number,
  // so testing the whole length for evenness also tests the hex part.
  if (t.size() < kInviteLinkPrefix.size() || t.size() > kMaxInviteLinkBytes) return invalid;
  if (!t.starts_with(kInviteLinkPrefix) || t.size() % 2 != 0) return invalid;
  const auto bytes = hex::decode(t.substr(kInviteLinkPrefix.size()));
  if (!bytes) return invalid;
  auto inv = codec::decode_whole(*bytes, [](codec::Reader& r) { return decode(r); });
  if (!inv) return invalid;
  return std::move(*inv);
}

}  // namespace invite
}  // namespace solvenby::messaging
