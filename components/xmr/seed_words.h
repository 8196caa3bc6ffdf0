// Monero's 25 seed words of a spend key, in the English list: what a
// standard Monero wallet restores from. Pure, safe on any thread at once;
// the word table is constant data, so there is nothing to build first.
#pragma once

#include <optional>

#include "common/secret.h"

namespace solvenby::xmr {

// The 25 words of a 32-byte spend key, single spaces between them: the key
// in 8 little-endian groups x of 4 bytes, three words per group
// (x mod n, then x div n and x div n div n each added to the word before,
// mod n, with n = 1,626), then the checksum word: the one of the 24 at the
// position CRC-32 of their concatenated 3-letter prefixes, mod 24. Nothing
// when the bytes are not a canonical scalar (32 bytes below l). The key is
// taken and wiped; the working indices are wiped too.
std::optional<Secret> keys_to_backup_words(Secret spend);

}  // namespace solvenby::xmr
