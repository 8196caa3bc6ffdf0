/*
 * Turns inheritance plan data into checksummed text and back. Encoding packs the key and integers
 * into field bytes, which bech32::encode_code prefixes with a version byte and writes under a
 * network-specific human-readable part. Decoding runs the other way: bech32::decode_data settles
 * format, network, version and length, and only then do decode_heir and decode_claim read the key
 * and the integers at fixed offsets. The integer reads rely on that length check, so it has to
 * come first. No state is shared between calls.
 */
#include "wallet_core/keys/inheritance_code.h"

#include <optional>

#include "consensus/primitives/bech32m.h"

namespace solvenby {
namespace {

// A literal comparison, unlike std::isspace, does not depend on the locale and accepts negative
// char values. Vertical tab is not in the set, so it is not trimmed.
bool is_code_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Lowest byte first whatever the host's byte order: 0x01020304 is appended as 04 03 02 01. get_u32
// must mirror this.
void put_u32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The caller must make sure that at + 3 is inside the view. Each byte is widened before its shift,
// so a top byte of 0x80 or more does not shift into the sign of an int.
std::uint32_t get_u32(ByteView b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

CodeError code_error(CodeError::Kind k) {
  return CodeError{k};
}

}  // namespace

std::string_view CodeError::message() const {
  switch (kind) {
    case Malformed:
      return "that code isn't complete or has a typo";
    case OtherNetwork:
      return "that code is for a different network";
    case NewerVersion:
      return "that code is from a newer version of Solvenby";
  }
  // Reached only if kind holds a value outside the enumerators. The views returned here point at
  // string literals, so they outlive the CodeError.
  return "that code isn't complete or has a typo";
}

namespace bech32 {

std::string encode_code(const NetworkParams& params, std::string_view suffix, ByteView fields) {
  Bytes payload;
  payload.reserve(1 + fields.size());
  payload.push_back(0x01);
  append(payload, fields);

  // Every network's prefix makes a valid human-readable part and the payload
  // is a few dozen bytes, so the encoding cannot be refused.
  const std::optional<std::string> text =
      bech32m::encode(inheritance::code_hrp(params, suffix), bech32m::to_5bit(payload));
  return text.value_or(std::string());
}

Result<Bytes, CodeError> decode_data(const NetworkParams& params, std::string_view suffix,
                                     std::string_view text, std::size_t expected_len) {
  while (!text.empty() && is_code_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_code_space(text.back())) text.remove_suffix(1);

  std::optional<bech32m::Parts> parsed = bech32m::decode(text);
  if (!parsed) return fail(code_error(CodeError::Malformed));

  if (parsed->hrp != inheritance::code_hrp(params, suffix)) {
    // Tells a code of the same type from another network apart from any other text. The suffix
    // stays fixed, so a claim code pasted where an heir code is expected matches no network here
    // and ends as Malformed.
    for (Network n : {Network::mainnet, Network::testnet, Network::regtest}) {
      if (parsed->hrp == inheritance::code_hrp(NetworkParams::of(n), suffix))
        return fail(code_error(CodeError::OtherNetwork));
    }
    return fail(code_error(CodeError::Malformed));
  }

  Bytes payload = bech32m::from_5bit(parsed->data);
  if (payload.empty()) return fail(code_error(CodeError::Malformed));
  // Checked before the length, so a code with another version byte and a different field layout is
  // reported by its version and not as a typo.
  if (payload[0] != 0x01) return fail(code_error(CodeError::NewerVersion));
  if (payload.size() != 1 + expected_len) return fail(code_error(CodeError::Malformed));
  // Dropping the version byte makes offset 0 the first key byte, which the offsets in decode_heir
  // and decode_claim assume.
  payload.erase(payload.begin());
  return payload;
}

}  // namespace bech32

namespace inheritance {

std::string code_hrp(const NetworkParams& params, std::string_view suffix) {
  std::string hrp(params.address_prefix);
  hrp.append(suffix);
  return hrp;
}

std::string encode_heir(std::uint32_t heir_key_index, const PublicKey& heir_key,
                        const NetworkParams& params) {
  Bytes fields(heir_key.begin(), heir_key.end());
  put_u32(fields, heir_key_index);
  return bech32::encode_code(params, "heir", fields);
}

std::string encode_claim(const PublicKey& claim_key, std::uint32_t heir_key_index,
                         std::uint32_t wait, std::uint32_t start_height,
                         const NetworkParams& params) {
  Bytes fields(claim_key.begin(), claim_key.end());
  put_u32(fields, heir_key_index);
  put_u32(fields, wait);
  put_u32(fields, start_height);
  return bech32::encode_code(params, "claim", fields);
}

Result<PublicKey, CodeError> read_code_key(ByteView fields) {
  PublicKey key{};
  if (fields.size() < key.size()) return fail(code_error(CodeError::Malformed));
  std::copy_n(fields.begin(), key.size(), key.begin());
  // The key is checked as a one-key set with threshold 1. Bytes after the key are ignored, which
  // lets the decoders pass the whole field buffer.
  if (!is_valid_key_set(1, std::span<const PublicKey>(&key, 1)))
    return fail(code_error(CodeError::Malformed));
  return key;
}

Result<HeirCode, CodeError> decode_heir(const NetworkParams& params, std::string_view text) {
  const Bytes f = SOLVENBY_TRY(bech32::decode_data(params, "heir", text, kHeirFieldsSize));
  HeirCode code;
  code.heir_key = SOLVENBY_TRY(read_code_key(f));
  code.heir_key_index = get_u32(f, 33);
  return code;
}

Result<ClaimCode, CodeError> decode_claim(const NetworkParams& params, std::string_view text) {
  const Bytes f = SOLVENBY_TRY(bech32::decode_data(params, "claim", text, kClaimFieldsSize));
  ClaimCode code;
  code.claim_key = SOLVENBY_TRY(read_code_key(f));
  // The integers follow the 33-byte key in the order encode_claim wrote them: 33, 37 and 41, the
  // last ending at 45, which is kClaimFieldsSize. A change to either side must be made to both.
  code.heir_key_index = get_u32(f, 33);
  code.wait = get_u32(f, 37);
  code.start_height = get_u32(f, 41);
  return code;
}

std::uint32_t min_claim_wait(const NetworkParams& params) {
  constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;
  constexpr std::uint32_t kNinetyDays = 129'600;
  // Compared before doubling, so no delay can wrap the product.
  const std::uint64_t doubled = params.unlock_delay > kMax32 / 2 ? kMax32 : params.unlock_delay * 2;
  const auto wait = static_cast<std::uint32_t>(doubled);
  if (params.network == Network::regtest) return wait;
  // With an unlock delay of 50,000 the doubled 100,000 is raised to 129,600; with 100,000 the
  // result is 200,000.
  return wait < kNinetyDays ? kNinetyDays : wait;
}

}  // namespace inheritance

}  // namespace solvenby
