/*
 * Packs the fields of heir and claim codes into checksummed bech32m text and unpacks them again.
 * Encoding puts a version byte before the fields, regroups the bytes into 5-bit symbols and
 * appends a checksum that also covers the network and code type in the prefix. Decoding undoes
 * these steps and tests checksum, prefix, version, length and key in that order, so the first
 * failure decides which error the user sees. Writers and readers share fixed byte offsets and must
 * change together. No state is kept between calls.
 */
#include "wallet_core/inheritance_code.h"

#include <array>
#include <optional>
#include <vector>

namespace solvenby {
namespace {

constexpr std::uint32_t kBech32mConst = 0x2BC830A3u;
constexpr std::size_t kMaxTextLength = 1023;
constexpr std::size_t kChecksumLength = 6;
constexpr char kCharset[] = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

// The checksum remainder, held in 30 bits. Each step shifts one symbol in, and the five bits
// pushed out at the top pick which constants are folded back. Starting from 1 instead of 0 makes
// leading zero symbols count.
std::uint32_t polymod(const std::vector<std::uint8_t>& values) {
  static constexpr std::uint32_t kGen[5] = {0x3b6a57b2u, 0x26508e6du, 0x1ea119fau, 0x3d4233ddu,
                                            0x2a1462b3u};
  std::uint32_t chk = 1;
  for (std::uint8_t v : values) {
    const std::uint32_t top = chk >> 25;
    // The shift binds tighter than the XOR; the mask drops the five bits saved in `top`, so the
    // result stays within 30 bits.
    chk = (chk & 0x1ffffffu) << 5 ^ v;
    for (int i = 0; i < 5; ++i)
      if ((top >> i) & 1) chk ^= kGen[i];
  }
  return chk;
}

// The HRP expanded for the checksum, followed by the data symbols.
std::vector<std::uint8_t> checksum_input(std::string_view hrp, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> v;
  v.reserve(hrp.size() * 2 + 1 + data.size() + kChecksumLength);
  // High bits, a zero, then low bits: every value fits a 5-bit symbol and no bit of the HRP is
  // left out. Case changes the high bits ('A' gives 2, 'a' gives 3), so the HRP must already be in
  // lower case.
  for (char c : hrp) v.push_back(static_cast<std::uint8_t>(c) >> 5);
  v.push_back(0);
  for (char c : hrp) v.push_back(static_cast<std::uint8_t>(c) & 31);
  v.insert(v.end(), data.begin(), data.end());
  return v;
}

// A character's position is its symbol value. The loop stops at 32, before the terminating NUL;
// '1', 'b', 'i' and 'o' are not in the set and give -1.
int charset_value(char c) {
  for (int i = 0; i < 32; ++i)
    if (kCharset[i] == c) return i;
  return -1;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool is_code_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// A bech32m text split into its lower-case HRP and its data symbols (the
// checksum removed); nothing when any rule of BIP-350 fails.
struct Parsed {
  std::string hrp;
  std::vector<std::uint8_t> data;
};

std::optional<Parsed> parse_bech32m(std::string_view text) {
  if (text.size() > kMaxTextLength) return std::nullopt;
  bool lower = false;
  bool upper = false;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // This also refuses a space or line break in the middle of a code; decode_data strips them
    // only at the ends.
    if (u < 33 || u > 126) return std::nullopt;
    lower |= c >= 'a' && c <= 'z';
    upper |= c >= 'A' && c <= 'Z';
  }
  if (lower && upper) return std::nullopt;

  // The last '1' is the separator, because the data alphabet has none, while an HRP may contain
  // one.
  const std::size_t sep = text.rfind('1');
  if (sep == std::string_view::npos || sep == 0 || text.size() - sep - 1 < kChecksumLength)
    return std::nullopt;

  Parsed p;
  p.hrp.reserve(sep);
  for (char c : text.substr(0, sep)) p.hrp.push_back(ascii_lower(c));
  p.data.reserve(text.size() - sep - 1);
  for (char c : text.substr(sep + 1)) {
    const int v = charset_value(ascii_lower(c));
    if (v < 0) return std::nullopt;
    p.data.push_back(static_cast<std::uint8_t>(v));
  }
  // The sum runs over the checksum symbols too, and intact text leaves the constant, not 0. At
  // least six symbols were required above, so the resize cannot wrap.
  if (polymod(checksum_input(p.hrp, p.data)) != kBech32mConst) return std::nullopt;
  p.data.resize(p.data.size() - kChecksumLength);
  return p;
}

// 8-bit bytes regrouped into 5-bit symbols, the last one zero-padded.
std::vector<std::uint8_t> to_symbols(ByteView bytes) {
  std::vector<std::uint8_t> out;
  out.reserve((bytes.size() * 8 + 4) / 5);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::uint8_t b : bytes) {
    // At most 4 bits are carried over, so 12 bits hold them and the new byte.
    acc = (acc << 8 | b) & 0xfffu;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 31));
    }
  }
  // The single byte 0x01 gives symbol 0 and leaves the bits 001, padded to 00100: symbol 4, so the
  // text is "qy".
  if (bits > 0) out.push_back(static_cast<std::uint8_t>((acc << (5 - bits)) & 31));
  return out;
}

// 5-bit symbols back to bytes; bits left over after the last whole byte
// are the encoder's padding and are dropped.
Bytes to_bytes_of(const std::vector<std::uint8_t>& symbols) {
  Bytes out;
  out.reserve(symbols.size() * 5 / 8);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::uint8_t s : symbols) {
    // Up to 7 carried bits plus 5 new ones fit the 12-bit mask. The 74 symbols of a claim code
    // make 370 bits: 46 bytes, with 2 bits dropped.
    acc = (acc << 5 | s) & 0xfffu;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xff));
    }
  }
  return out;
}

void put_u32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Little-endian, matching put_u32. The caller must ensure that four bytes exist at `at`; the
// decoders get this from decode_data's exact length check.
std::uint32_t get_u32(ByteView b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

CodeError code_error(CodeError::Kind k) { return CodeError{k}; }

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
  return "that code isn't complete or has a typo";
}

namespace bech32 {

std::string encode_code(const NetworkParams& params, std::string_view suffix, ByteView fields) {
  Bytes payload;
  payload.reserve(1 + fields.size());
  payload.push_back(0x01);
  append(payload, fields);

  const std::string hrp = inheritance::code_hrp(params, suffix);
  const std::vector<std::uint8_t> data = to_symbols(payload);
  std::vector<std::uint8_t> input = checksum_input(hrp, data);
  // Six zeros stand where the checksum will go; the XOR then makes the finished text sum to the
  // constant that parse_bech32m expects.
  input.insert(input.end(), kChecksumLength, 0);
  const std::uint32_t mod = polymod(input) ^ kBech32mConst;

  std::string text = hrp;
  text.reserve(hrp.size() + 1 + data.size() + kChecksumLength);
  text.push_back('1');
  for (std::uint8_t s : data) text.push_back(kCharset[s]);
  for (std::size_t i = 0; i < kChecksumLength; ++i)
    text.push_back(kCharset[(mod >> (5 * (kChecksumLength - 1 - i))) & 31]);
  return text;
}

Result<Bytes, CodeError> decode_data(const NetworkParams& params, std::string_view suffix,
                                     std::string_view text, std::size_t expected_len) {
  while (!text.empty() && is_code_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_code_space(text.back())) text.remove_suffix(1);

  std::optional<Parsed> parsed = parse_bech32m(text);
  if (!parsed) return fail(code_error(CodeError::Malformed));

  if (parsed->hrp != inheritance::code_hrp(params, suffix)) {
    // The checksum has already matched, so another network's prefix is no typo. Only the requested
    // suffix is tried: an intact claim code given as an heir code is reported as Malformed.
    for (Network n : {Network::mainnet, Network::testnet, Network::regtest}) {
      if (parsed->hrp == inheritance::code_hrp(NetworkParams::of(n), suffix))
        return fail(code_error(CodeError::OtherNetwork));
    }
    return fail(code_error(CodeError::Malformed));
  }

  Bytes payload = to_bytes_of(parsed->data);
  if (payload.empty()) return fail(code_error(CodeError::Malformed));
  // Tested before the length, so a code with another version and other fields is not reported as a
  // typo.
  if (payload[0] != 0x01) return fail(code_error(CodeError::NewerVersion));
  if (payload.size() != 1 + expected_len) return fail(code_error(CodeError::Malformed));
  payload.erase(payload.begin());
  return payload;
}

}  // namespace bech32

namespace inheritance {

// The prefix and suffix must be lower case, since parsed HRPs are lowered before they are compared
// with this.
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
  // Layout: key at 0, index at 33, wait at 37, start height at 41, 45 bytes in all. An heir code
  // shares the first 37.
  Bytes fields(claim_key.begin(), claim_key.end());
  put_u32(fields, heir_key_index);
  put_u32(fields, wait);
  put_u32(fields, start_height);
  return bech32::encode_code(params, "claim", fields);
}

// Reads only the leading key bytes. The key is tested as a set of one, so a code with a good
// checksum can still be Malformed.
Result<PublicKey, CodeError> read_code_key(ByteView fields) {
  PublicKey key{};
  if (fields.size() < key.size()) return fail(code_error(CodeError::Malformed));
  std::copy_n(fields.begin(), key.size(), key.begin());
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
  code.heir_key_index = get_u32(f, 33);
  code.wait = get_u32(f, 37);
  code.start_height = get_u32(f, 41);
  return code;
}

// Twice the unlock delay, capped at the 32-bit maximum, and at least 129,600 blocks except on
// regtest. A delay of 31 gives 62 on regtest and 129,600 elsewhere.
std::uint32_t min_claim_wait(const NetworkParams& params) {
  constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;
  constexpr std::uint32_t kNinetyDays = 129'600;
  // Compared before doubling, so no delay can wrap the product.
  const std::uint64_t doubled =
      params.unlock_delay > kMax32 / 2 ? kMax32 : params.unlock_delay * 2;
  const auto wait = static_cast<std::uint32_t>(doubled);
  if (params.network == Network::regtest) return wait;
  return wait < kNinetyDays ? kNinetyDays : wait;
}

}  // namespace inheritance

}  // namespace solvenby
