// The strict readers of the two history answers of the Solana servers: a
// page of "getSignaturesForAddress" (which transactions touched the account,
// newest first) and the "result" of "getTransaction" (what one transaction
// did to the account). Every field is checked for type and range and every
// list is bounded, counts and lengths before any item is read; an answer
// that breaks any rule is unusable as a whole (nothing), so a quorum never
// counts a malformed answer.
//
// Bounds: 25 signatures a page, 256 account keys, 64 instructions, 2,048
// characters of instruction data, 128 characters of signature text and 64
// of key text. Pure functions over a JSON value already read by the bounded
// reader (http/json_answer.h); safe on any thread at once.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sol/address.h"

namespace solvenby {

struct SolSignatureEntry {
  std::string signature;  // base58, 64 bytes decoded; the text as the server sent it
  std::uint64_t slot = 0;
  bool failed = false;                // "err" was not null
  std::optional<std::uint64_t> time;  // block time, Unix seconds
  bool operator==(const SolSignatureEntry&) const = default;
};

struct SolTxSummary {
  std::optional<std::uint64_t> time;
  std::uint64_t sent = 0;      // pre minus post balance when positive (fee included when paid)
  std::uint64_t received = 0;  // post minus pre balance when positive
  std::uint64_t fee = 0;       // whoever paid it
  bool paid_fee = false;       // the account is the first key, the fee payer
  bool plain = false;          // only transfers, compute-budget and memo instructions, one
                               // transfer from or to the account; never for a failed one
  bool failed = false;
  bool operator==(const SolTxSummary&) const = default;
};

namespace sol::history {

inline constexpr std::size_t kMaxPage = 25;
inline constexpr std::size_t kMaxAccountKeys = 256;
inline constexpr std::size_t kMaxInstructions = 64;
inline constexpr std::size_t kMaxInstructionData = 2048;
inline constexpr std::size_t kMaxKeyText = 64;

// An array of at most 25 entries, each usable, slots never rising from one
// to the next, no signature twice. An empty array is an empty page.
std::optional<std::vector<SolSignatureEntry>> parse_signature_list(const nlohmann::json& result);

// "signature" a signature text (sol::is_signature_text), "slot" an unsigned
// integer, "blockTime" absent, null or a plausible unsigned time, "err"
// present and not null sets `failed`.
std::optional<SolSignatureEntry> parse_signature_entry(const nlohmann::json& item);

// A non-null "result" of getTransaction read for the wallet's account.
std::optional<SolTxSummary> parse_transaction(const nlohmann::json& result,
                                              const SolAddress& account);

// Adds the keys of `value` (nullptr: absent, adds nothing) to `keys`: an
// array (null refused) of strings of at most 64 characters that decode to
// 32 bytes, none already in the list, the list at most 256 keys. False, with
// `keys` in an unspecified state, when any rule is broken.
bool append_account_keys(const nlohmann::json* value, std::vector<std::string>& keys);

enum class Instructions : std::uint8_t { Plain = 0, NotPlain = 1, Unusable = 2 };

// The message's "instructions" read against the key list, of which the first
// `static_keys` may be programs; `wallet_index` is the account's place in
// `keys`.
Instructions parse_instructions(const nlohmann::json& message, const std::vector<std::string>& keys,
                                std::size_t static_keys, std::size_t wallet_index);

// 1,500,000,000 to 4,102,444,800 (1 January 2100) inclusive.
bool is_plausible_block_time(std::uint64_t seconds);

}  // namespace sol::history
}  // namespace solvenby
