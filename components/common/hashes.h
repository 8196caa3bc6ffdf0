// SHA-256, double SHA-256 and BIP-340-style tagged hashes.
//
// tagged_hash(tag, msg) = SHA-256(SHA-256(tag) || SHA-256(tag) || msg), the
// tag being the bytes of its ASCII text. The tag digest is computed anew on
// every call. None of these allocate.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "common/hash256.h"

namespace solvenby::hashes {

Hash256 sha256(ByteView data);
Hash256 sha256d(ByteView data);
Hash256 tagged_hash(std::string_view tag, ByteView message);

// Incremental SHA-256 over several pieces.
class Sha256 {
 public:
  Sha256();
  Sha256& update(ByteView data);
  Sha256& update(std::string_view text) { return update(as_bytes(text)); }
  Hash256 finish();  // the hasher must not be used afterwards

 private:
  alignas(8) unsigned char ctx_[128];
};

// A SHA-256 already fed with the tag prefix of `tag`, to stream a message.
Sha256 tagged_hasher(std::string_view tag);

}  // namespace solvenby::hashes

namespace solvenby::hashes {

// HMAC-SHA-256 under `key` (any length) of the pieces one after another.
Hash256 hmac_sha256(ByteView key, std::initializer_list<ByteView> pieces);
inline Hash256 hmac_sha256(ByteView key, ByteView data) {
  return hmac_sha256(key, {data});
}

// HKDF-SHA-256 (RFC 5869), extract then expand, filling `out` (at most
// 255 * 32 bytes; more ends the process, as no format asks for it). An empty
// salt is the RFC's absent salt, 32 zero bytes. The pseudo-random key and the
// working blocks are wiped before it returns.
void hkdf_sha256(ByteView salt, ByteView ikm, ByteView info, std::span<std::uint8_t> out);

}  // namespace solvenby::hashes
