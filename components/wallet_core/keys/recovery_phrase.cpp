#include "wallet_core/keys/recovery_phrase.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/hashes.h"
#include "wallet_core/keys/bip39_english.h"
#include "wallet_core/text/unicode_text.h"

namespace solvenby {
namespace {

// Zeroes a string's whole buffer, spare capacity included, then empties it.
void wipe_string(std::string& s) {
  s.resize(s.capacity());
  if (!s.empty()) sodium_memzero(s.data(), s.size());
  s.clear();
}

void wipe_strings(std::vector<std::string>& v) {
  for (std::string& s : v) wipe_string(s);
  v.clear();
}

std::optional<std::uint16_t> find_word(std::string_view word) {
  const auto& list = bip39::kEnglish;
  auto it = std::lower_bound(list.begin(), list.end(), word);
  if (it == list.end() || *it != word) return std::nullopt;
  return static_cast<std::uint16_t>(it - list.begin());
}

// The phrase's 11-bit values packed most significant bit first: 17 bytes for
// 12 words (128 entropy + 4 checksum bits), 33 for 24 (256 + 8).
Secret pack_bits(const RecoveryPhrase& phrase, std::size_t count) {
  Secret out((count * 11 + 7) / 8);
  std::size_t bit = 0;
  for (std::size_t w = 0; w < count; ++w) {
    const std::uint16_t v = phrase.slots[w];
    for (int k = 10; k >= 0; --k, ++bit)
      if ((v >> k) & 1) out.data()[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
  }
  return out;
}

// The first `bits` bits (at most 8) of SHA-256(entropy), in the top of a byte.
std::uint8_t checksum_byte(ByteView entropy, unsigned bits) {
  Hash256 h = hashes::sha256(entropy);
  const std::uint8_t mask = static_cast<std::uint8_t>(0xFF << (8 - bits));
  const std::uint8_t first = h.bytes[0] & mask;
  sodium_memzero(h.bytes.data(), h.bytes.size());
  return first;
}

}  // namespace

RecoveryPhrase::~RecoveryPhrase() {
  sodium_memzero(slots.data(), sizeof(slots));
}

std::string PhraseError::message() const {
  switch (kind) {
    case Kind::WordCount:
      return fmt::format("a recovery phrase has 12 or 24 words; this one has {}", count);
    case Kind::UnknownWord:
      return fmt::format("\"{}\" is not one of the recovery words. Check the spelling.", word);
    case Kind::BadChecksum:
      break;
  }
  return "these words do not form a valid recovery phrase. Check their order and spelling.";
}

namespace recovery_phrase {

Result<RecoveryPhrase, PhraseError> parse(std::string_view text) {
  const std::vector<std::string_view> pieces = unicode::split_white_space(text);
  // Lower-cased before counting, as the count names words, not raw pieces;
  // the vector is sized up front so no word's bytes move and stay behind.
  std::vector<std::string> lowered;
  lowered.reserve(pieces.size());
  for (std::string_view p : pieces) unicode::to_lower_into(p, lowered.emplace_back());

  auto finish = [&](auto result) {
    wipe_strings(lowered);
    return result;
  };
  using R = Result<RecoveryPhrase, PhraseError>;
  const std::size_t count = lowered.size();
  if (count != 12 && count != 24) return finish(R(fail(PhraseError::word_count(count))));

  RecoveryPhrase phrase;
  phrase.slots.fill(RecoveryPhrase::kUnusedSlot);
  for (std::size_t i = 0; i < count; ++i) {
    std::optional<std::uint16_t> index = find_word(lowered[i]);
    if (!index) return finish(R(fail(PhraseError::unknown_word(lowered[i]))));
    phrase.slots[i] = *index;
  }

  // Decoding the indices is decoding the words joined by spaces: each word
  // is its own index, so the joined text need not be built.
  const std::size_t entropy_len = count == 12 ? 16 : 32;
  Secret bits = pack_bits(phrase, count);
  const std::uint8_t expected =
      checksum_byte(bits.view().first(entropy_len), static_cast<unsigned>(entropy_len / 4));
  if (bits.data()[entropy_len] != expected) return finish(R(fail(PhraseError::bad_checksum())));
  return finish(R(std::move(phrase)));
}

std::size_t word_count(const RecoveryPhrase& phrase) {
  std::size_t n = 0;
  while (n < phrase.slots.size() && phrase.slots[n] != RecoveryPhrase::kUnusedSlot) ++n;
  return n;
}

std::vector<std::string> words(const RecoveryPhrase& phrase) {
  const std::size_t n = word_count(phrase);
  std::vector<std::string> out;
  out.reserve(n);
  // A slot above 2047 is never made by parse() or from_entropy(); read it
  // modulo the list rather than past its end.
  for (std::size_t i = 0; i < n; ++i) out.emplace_back(bip39::kEnglish[phrase.slots[i] % 2048]);
  return out;
}

bool find_words(const RecoveryPhrase& phrase,
                const std::vector<std::pair<std::size_t, std::string>>& answers) {
  if (answers.empty()) return false;
  const std::size_t n = word_count(phrase);
  auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  for (const auto& [position, answer] : answers) {
    if (position >= n) return false;
    const std::string_view given = unicode::trim_white_space(answer);
    std::string word(bip39::kEnglish[phrase.slots[position] % 2048]);
    bool same = given.size() == word.size();
    for (std::size_t k = 0; same && k < word.size(); ++k)
      same =
          fold(static_cast<unsigned char>(given[k])) == fold(static_cast<unsigned char>(word[k]));
    wipe_string(word);
    if (!same) return false;
  }
  return true;
}

Secret seed(const RecoveryPhrase& phrase) {
  return detail::bip39_seed(phrase, "");
}

namespace detail {

Secret bip39_seed(const RecoveryPhrase& phrase, std::string_view passphrase) {
  const std::size_t n = word_count(phrase);
  std::size_t len = n ? n - 1 : 0;
  for (std::size_t i = 0; i < n; ++i) len += bip39::kEnglish[phrase.slots[i] % 2048].size();
  Secret joined(len);
  std::size_t at = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) joined.data()[at++] = ' ';
    std::string_view w = bip39::kEnglish[phrase.slots[i] % 2048];
    std::memcpy(joined.data() + at, w.data(), w.size());
    at += w.size();
  }
  Secret salt = Secret::from_text(std::string("mnemonic").append(passphrase));
  Secret out(64);
  if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(joined.data()), static_cast<int>(len),
                        salt.data(), static_cast<int>(salt.size()), 2048, EVP_sha512(), 64,
                        out.data()) != 1) {
    // Only an allocation failure inside OpenSSL gets here; a wrong seed
    // would silently restore a different wallet, so there is no fallback.
    std::fputs("PBKDF2-HMAC-SHA-512 failed while making the wallet seed\n", stderr);
    std::abort();
  }
  return out;
}

}  // namespace detail

Secret entropy(const RecoveryPhrase& phrase) {
  const std::size_t n = word_count(phrase);
  const std::size_t len = n * 11 * 32 / 33 / 8;  // 12 words: 16 bytes, 24 words: 32
  Secret bits = pack_bits(phrase, n);
  return Secret(bits.view().first(len));
}

std::optional<RecoveryPhrase> from_entropy(ByteView entropy) {
  if (entropy.size() != 16 && entropy.size() != 32) return std::nullopt;
  const std::size_t count = entropy.size() == 16 ? 12 : 24;
  Secret bits(entropy.size() + 1);
  std::memcpy(bits.data(), entropy.data(), entropy.size());
  bits.data()[entropy.size()] = checksum_byte(entropy, static_cast<unsigned>(entropy.size() / 4));
  RecoveryPhrase phrase;
  phrase.slots.fill(RecoveryPhrase::kUnusedSlot);
  for (std::size_t w = 0; w < count; ++w) {
    std::uint16_t v = 0;
    for (std::size_t k = 0; k < 11; ++k) {
      const std::size_t bit = w * 11 + k;
      v = static_cast<std::uint16_t>(v << 1 | ((bits.data()[bit / 8] >> (7 - bit % 8)) & 1));
    }
    phrase.slots[w] = v;
  }
  return phrase;
}

void wipe(RecoveryPhrase& phrase) {
  sodium_memzero(phrase.slots.data(), sizeof(phrase.slots));
}

}  // namespace recovery_phrase
}  // namespace solvenby
