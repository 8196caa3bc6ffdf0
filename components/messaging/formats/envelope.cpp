/*
 * Writes and reads the envelope's bytes, with encode and decode handling version, kind and body in
 * the same order, so a layout change has to be made in both.
 */
#include "messaging/formats/envelope.h"

namespace solvenby::messaging {

void Envelope::encode(codec::Writer& w) const {
  codec::write_u8(w, 1);
  codec::write_u8(w, static_cast<std::uint8_t>(kind));
  codec::write_bytes(w, body);
}

Bytes Envelope::to_vec() const {
  return codec::encode_to_bytes(*this, 6 + body.size());
}

namespace envelope {

Decoded<Envelope> decode(ByteView data) {
  return codec::decode_whole(data, [](codec::Reader& r) -> Decoded<Envelope> {
    auto version = codec::read_u8(r);
    if (!version) return fail(version.error());
    if (*version != 1) return fail(DecodeError::invalid("envelope version"));
    auto kind = codec::read_u8(r);
    if (!kind) return fail(kind.error());
    // Must come before the cast below, so that a byte of 2 or more never becomes a Kind without an
    // enumerator.
    if (*kind >= 2) return fail(DecodeError::invalid("envelope kind"));
    auto body = codec::read_vec(r, kMaxEnvelopeBody);
    if (!body) return fail(body.error());
    return Envelope{static_cast<Envelope::Kind>(*kind), std::move(*body)};
  });
}

}  // namespace envelope
}  // namespace solvenby::messaging
