// Signed messages: a short text signed with the key of an SLVB address, for
// this network only, as a key witness of the address's own lock rule, so
// that whoever can spend from the address is who can sign for it.
//
// Digest: tagged_hash("SLVB/signed-message/v1", u32 network magic ‖ 32-byte
// lock id ‖ u32 text length (capped at 0xFFFFFFFF) ‖ text bytes). Signature
// text: lower-case hex of the version byte 1 followed by the chain's key
// witness encoding (threshold, keys, signatures by key index, compact ECDSA
// with low S). The text is signed byte for byte, never trimmed.
//
// Only words the user wrote are signed: empty or over-long texts, a hex dump
// of a transaction and EIP-712 typed data are refused with their sentence
// (the SignMessage WalletError with its reason). Verification never fails;
// it answers false. Pure functions apart from the wallet's key derivation;
// safe on any thread (the Wallet ones under the caller's wallet lock).
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/hash256.h"
#include "common/result.h"
#include "common/secret.h"
#include "consensus/primitives/witness.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/db/wallet_error.h"

namespace solvenby::signed_message {

enum class MessageRefusal : std::uint8_t {
  Empty = 0,
  TooLong = 1,
  LooksLikeTransaction = 2,
  LooksLikeTypedData = 3,
};

inline constexpr std::size_t kMaxBytes = 4000;
inline constexpr std::size_t kMaxChars = 1000;

// The refusal as the wallet's error (its sentence).
WalletError refusal_error(MessageRefusal r);

// Whether the text may be signed; the first rule broken otherwise.
Result<void, MessageRefusal> check_text(std::string_view text);

// True for an object with both "types" and "primaryType", looked for
// through objects, arrays and strings that hold JSON, below depth 9.
bool looks_like_typed_data(const nlohmann::json& value, int depth);

// The text with every Unicode White_Space character removed (the text
// rules' own normal form, message::normalize_text).
std::string without_white_space(std::string_view text);

Hash256 signed_digest(std::uint32_t magic, const Hash256& lock, std::string_view text);

// The signature text of `text` under the one-key condition of `secret`: a
// refusal of check_text as its SignMessage error, Key for a secret that is
// no valid key.
Result<std::string, WalletError> sign(const Secret& secret, std::uint32_t magic,
                                      std::string_view text);

bool verify(std::uint32_t magic, const Hash256& lock, std::string_view text,
            std::string_view signature);

// Every signature entry verifies under its key (low-S compact ECDSA).
bool check_signatures(const Witness& witness, const Hash256& digest);

// The fixed seven-line text a pool payout link signs.
std::string pool_payout_text(std::string_view network, std::string_view pool,
                             std::string_view slvb_address,
                             std::optional<std::string_view> bitcoin_address,
                             std::optional<std::string_view> litecoin_address, std::uint64_t time);

// The address's own-address check, then check_text.
Result<void, WalletError> check_message_to_sign(const Wallet& w, std::string_view address,
                                                std::string_view text);

// Signs with the key of one of the wallet's receive or change addresses.
Result<std::string, WalletError> sign_message(const Wallet& w, std::string_view address,
                                              std::string_view text);

}  // namespace solvenby::signed_message
