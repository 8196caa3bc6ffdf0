// Our own bounded reader of an Olm pre-key message body (binary): the
// version byte 3, then four length-delimited fields, each once: the one-time
// (or fallback) key it was sent to, the sender's base key and identity key
// (32 bytes each) and the inner message. Anything else is Unreadable "olm".
// It reads lengths as varints of at most five bytes and never past the
// input, and allocates nothing.
#pragma once

#include "common/bytes.h"
#include "common/hash256.h"
#include "common/result.h"
#include "messaging/seal/error.h"

namespace solvenby::messaging::olm {

struct PreKeyInfo {
  Hash256 one_time_key;
  Hash256 base_key;
  Hash256 identity_key;
  ByteView message;  // borrowed from the input
};

Result<PreKeyInfo, ChatError> read_prekey(ByteView body);

}  // namespace solvenby::messaging::olm
