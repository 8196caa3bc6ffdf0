// Recovery pieces: SLIP-0039 shares of a master secret (Shamir's secret
// sharing over GF(256), two levels of thresholds, a four-round Feistel
// encryption under PBKDF2-HMAC-SHA256, the RS1024 checksum and the 1,024-word
// English list), including the extendable-backup flag.
//
// Every secret this module holds (share values, random parts, interpolated
// values, Feistel halves, word values, lower-cased typed text, piece texts)
// lives in wiping buffers and is gone when the call returns or the value is
// dropped. Failures are Slip39Error values; nothing is thrown.
// Thread-safety: the word list and field tables are built once under a
// thread-safe one-time initialisation; all functions may run concurrently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "common/secret.h"

namespace solvenby {

// Why a recovery piece or a set of them was refused, or why sharing settings
// were. message() is the sentence the user sees.
struct Slip39Error {
  enum class Kind : std::uint8_t {
    UnknownWord,  // position: the word's place in the piece, from 1
    WordCount,
    Checksum,
    Padding,
    BadSettings,
    Mismatch,
    NotEnough,
    TooMany,
    DuplicateIndex,
    Digest,
    NoPieces,
    TooMuchWork,
    NotFamilyBackup,
    SecretLength,
    PassphraseNotAscii,
    InvalidSettings,  // explanation: one of the fixed texts below
    RandomFailed,
  };
  Kind kind = Kind::Mismatch;
  std::size_t position = 0;
  std::string_view explanation;

  static Slip39Error of(Kind k) { return {k, 0, {}}; }
  static Slip39Error unknown_word(std::size_t position) {
    return {Kind::UnknownWord, position, {}};
  }
  static Slip39Error invalid_settings(std::string_view why) {
    return {Kind::InvalidSettings, 0, why};
  }

  std::string message() const;
  bool operator==(const Slip39Error&) const = default;
};

namespace slip39 {

// The fixed explanations carried by Slip39Error::Kind::InvalidSettings.
inline constexpr std::string_view kExponentTooLarge = "the iteration exponent must be at most 15";
inline constexpr std::string_view kGroupCount = "there must be between 1 and 16 groups";
inline constexpr std::string_view kGroupThreshold =
    "the group threshold must be between 1 and the number of groups";
inline constexpr std::string_view kSingleMember =
    "a group with threshold 1 must have exactly 1 member";
inline constexpr std::string_view kThresholdRange =
    "threshold must be between 1 and the count, and the count at most 16";
inline constexpr std::string_view kFamilySettings = "family recovery uses 2 of 3 or 3 of 5 pieces";

// One decoded piece. Move-only (its value is a Secret); clone() copies.
struct Share {
  std::uint16_t identifier = 0;  // 15 bits
  bool extendable = false;
  std::uint8_t iteration_exponent = 0;  // 0..15
  std::uint8_t group_index = 0;         // 0..15
  std::uint8_t group_threshold = 1;     // 1..16
  std::uint8_t group_count = 1;         // 1..16
  std::uint8_t member_index = 0;        // 0..15
  std::uint8_t member_threshold = 1;    // 1..16
  Secret value;

  Share clone() const;

  // Reads one typed piece: at most 1,000 bytes, words split at any Unicode
  // white space and lower-cased, looked up exactly. Errors in this order:
  // WordCount (text too long), UnknownWord (first word not in the list),
  // WordCount (not 20..33 words, or more than 8 padding bits), Checksum,
  // BadSettings (group threshold above group count), Padding.
  static Result<Share, Slip39Error> from_words(std::string_view text);

  // The canonical piece text: lower-case words joined by single spaces.
  // Fields out of their ranges are cut to their bit widths.
  Secret to_words() const;
};

// The 1,024 words in list order; a word's position is its 10-bit value.
std::span<const std::string_view> word_list();

// A new backup of `master_secret` (16..32 bytes, even) under `passphrase`
// (printable ASCII): `groups` lists (member threshold, member count) per
// group. Returns the piece texts per group, groups in group-index order and
// pieces in member-index order. Errors: RandomFailed, SecretLength,
// PassphraseNotAscii, InvalidSettings (with its explanation), in that order.
Result<std::vector<std::vector<Secret>>, Slip39Error> generate_mnemonics(
    ByteView master_secret, ByteView passphrase, std::uint8_t group_threshold,
    const std::vector<std::pair<std::uint8_t, std::uint8_t>>& groups,
    std::uint8_t iteration_exponent, bool extendable);

// The master secret of a set of shares under `passphrase`. Shares asking for
// an iteration exponent above `max_iteration_exponent` are refused
// (TooMuchWork) before any key stretching. A share given twice counts once.
// Errors: NoPieces, PassphraseNotAscii, Mismatch, TooMuchWork, NotEnough,
// TooMany, DuplicateIndex, Digest.
Result<Secret, Slip39Error> combine_shares(std::span<const Share> shares, ByteView passphrase,
                                           std::uint8_t max_iteration_exponent);

// The settings shared by the member pieces of one group.
struct GroupSettings {
  std::uint16_t identifier = 0;
  bool extendable = false;
  std::uint8_t iteration_exponent = 0;
  std::uint8_t group_index = 0;
  std::uint8_t group_threshold = 1;
  std::uint8_t group_count = 1;
  std::uint8_t member_threshold = 1;
};

// The piece texts of one group's member shares (member index, value), in the
// same order. Each value is wiped once encoded and `members` is emptied.
std::vector<Secret> collect_shares(std::vector<std::pair<std::uint8_t, Secret>>& members,
                                   const GroupSettings& settings);

}  // namespace slip39
}  // namespace solvenby
