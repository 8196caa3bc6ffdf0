// SHA-256, double SHA-256 and BIP-340-style tagged hashes.
//
// tagged_hash(tag, msg) = SHA-256(SHA-256(tag) || SHA-256(tag) || msg), the
// tag being the bytes of its ASCII text. The tag digest is computed anew on
// every call. None of these allocate.
#pragma once

#include <cstdint>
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
