// The recovery phrase: 12 or 24 words of the BIP-39 English list, the root
// of every key of the wallet.
//
// parse() reads a phrase the user typed (split on any Unicode white space,
// fully lower-cased, 12 or 24 words, checksum checked last); seed() gives the
// BIP-39 seed with the empty passphrase. A phrase holds word indices only,
// never text, and wipes its slots when destroyed; holders call wipe() before
// they let a value go. All operations are pure and safe on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "common/secret.h"

namespace solvenby {

// 24 slots of word indices (0..2047) in phrase order; a 12-word phrase sets
// slots 12..23 to kUnusedSlot. The word count is the number of slots before
// the first unused one.
struct RecoveryPhrase {
  static constexpr std::uint16_t kUnusedSlot = 0xFFFF;
  std::array<std::uint16_t, 24> slots{};

  RecoveryPhrase() = default;
  RecoveryPhrase(const RecoveryPhrase&) = default;
  RecoveryPhrase& operator=(const RecoveryPhrase&) = default;
  ~RecoveryPhrase();
  bool operator==(const RecoveryPhrase&) const = default;
};

// Why a typed phrase was refused, in the order the checks run.
struct PhraseError {
  enum class Kind { WordCount, UnknownWord, BadChecksum };
  Kind kind = Kind::BadChecksum;
  std::size_t count = 0;  // WordCount: the number of words found
  std::string word;       // UnknownWord: the first unknown word, lower-cased

  static PhraseError word_count(std::size_t n) { return {Kind::WordCount, n, {}}; }
  static PhraseError unknown_word(std::string w) { return {Kind::UnknownWord, 0, std::move(w)}; }
  static PhraseError bad_checksum() { return {Kind::BadChecksum, 0, {}}; }

  // The sentence shown to the user.
  std::string message() const;
};

namespace recovery_phrase {

// Reads a typed phrase (UTF-8, any length). Errors: WordCount when there are
// not 12 or 24 words (counted before any lookup), UnknownWord naming the
// first word not in the list, BadChecksum when the words do not decode.
// Every lower-cased copy of the text is wiped before it is freed.
Result<RecoveryPhrase, PhraseError> parse(std::string_view text);

// The phrase's words in order (12 or 24 owned lower-case copies).
std::vector<std::string> words(const RecoveryPhrase& phrase);

// The number of words: the slots before the first unused one.
std::size_t word_count(const RecoveryPhrase& phrase);

// Quiz answers as (position from 0, text) pairs. True when the list is not
// empty and every answer, trimmed of white space, equals its word with A-Z
// folded to a-z. A position at or past the word count gives false.
bool find_words(const RecoveryPhrase& phrase,
                const std::vector<std::pair<std::size_t, std::string>>& answers);

// The 64-byte BIP-39 seed: PBKDF2-HMAC-SHA-512 of the words joined by single
// spaces, salt "mnemonic" (empty passphrase), 2,048 iterations.
Secret seed(const RecoveryPhrase& phrase);

// The entropy of the phrase without its checksum bits: 16 bytes for 12
// words, 32 for 24.
Secret entropy(const RecoveryPhrase& phrase);

// The phrase of 16 or 32 bytes of entropy (the first entropy-bits/32 bits of
// its SHA-256 appended as the checksum); nothing for any other length.
std::optional<RecoveryPhrase> from_entropy(ByteView entropy);

// Overwrites all 24 slots with zeros.
void wipe(RecoveryPhrase& phrase);

namespace detail {
// The BIP-39 seed under a passphrase; the wallet itself always uses seed().
// Kept for checking against the standard's published vectors.
Secret bip39_seed(const RecoveryPhrase& phrase, std::string_view passphrase);
}  // namespace detail

}  // namespace recovery_phrase
}  // namespace solvenby
