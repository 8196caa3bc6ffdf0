/*
 * Computes and verifies descriptor checksums, reads and writes the one wpkh form, and derives its
 * keys and scripts. WpkhDescriptor::parse() strips the checksum, then consumes a shrinking view
 * from the left with eat() and read_index(), so its steps must follow the order of the text.
 * DescriptorKeys::make() derives the keychain key once; key_at() and script_at() then take a
 * single child step from it.
 */
#include "btc/primitives/descriptor.h"

#include <fmt/format.h>

#include <charconv>

#include "btc/primitives/script.h"
#include "common/hashes.h"
#include "common/hex.h"

namespace solvenby::btc {
namespace descriptor {
namespace {

// A character's position carries two values: its low five bits are a symbol and the rest, 0 to 2,
// is its group. The order is therefore part of the checksum and can't be changed.
constexpr std::string_view kInputCharset =
    "0123456789()[],'/*abcdefgh@:$%{}"
    "IJKLMNOPQRSTUVWXYZ&+-.;<=>?!^_|~"
    "ijklmnopqrstuvwxyzABCDEFGH`#\"\\ ";
constexpr std::string_view kChecksumCharset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

// chk holds eight 5-bit symbols. The top one is taken out, the mask drops it so that the shift
// stays within 40 bits, and value (below 32) fills the free place. Each set bit of the symbol
// taken out mixes in one generator.
std::uint64_t polymod(std::uint64_t chk, std::uint64_t value) {
  static constexpr std::uint64_t kGen[5] = {0xf5dee51989, 0xa9fdca3312, 0x1bab10e32d, 0x3706b1677a,
                                            0x644d626ffd};
  const std::uint64_t top = chk >> 35;
  chk = ((chk & 0x7ffffffff) << 5) ^ value;
  for (int i = 0; i < 5; ++i)
    if ((top >> i) & 1) chk ^= kGen[i];
  return chk;
}

}  // namespace

std::optional<std::string> checksum(std::string_view text) {
  std::uint64_t chk = 1;
  int groups[3];
  int count = 0;
  for (char c : text) {
    const std::size_t pos = kInputCharset.find(c);
    if (pos == std::string_view::npos) return std::nullopt;
    chk = polymod(chk, pos & 31);
    groups[count++] = static_cast<int>(pos >> 5);
    // Three groups are packed in base 3 into one more symbol, at most 26. For "wpk" the positions
    // are 78, 71 and 66: symbols 14, 7 and 2, then groups 2, 2, 2 as 18 + 6 + 2 = 26.
    if (count == 3) {
      chk = polymod(chk, static_cast<std::uint64_t>(groups[0] * 9 + groups[1] * 3 + groups[2]));
      count = 0;
    }
  }
  // One or two groups may be left when the length is no multiple of three; they must still count,
  // or a change of group there would go unnoticed.
  if (count == 1) chk = polymod(chk, static_cast<std::uint64_t>(groups[0]));
  if (count == 2) chk = polymod(chk, static_cast<std::uint64_t>(groups[0] * 3 + groups[1]));
  // Eight zero symbols make room for the eight checksum characters, which are then read from the
  // top symbol down.
  for (int i = 0; i < 8; ++i) chk = polymod(chk, 0);
  chk ^= 1;
  std::string out(8, ' ');
  for (int i = 0; i < 8; ++i) out[i] = kChecksumCharset[(chk >> (5 * (7 - i))) & 31];
  return out;
}

std::optional<std::string> with_checksum(std::string_view text) {
  std::optional<std::string> sum = checksum(text);
  if (!sum) return std::nullopt;
  return std::string(text) + "#" + *sum;
}

std::optional<std::string_view> strip_checksum(std::string_view text) {
  const std::size_t hash = text.find('#');
  if (hash == std::string_view::npos) return text;
  // The result is a view into the caller's text and is valid only as long as that text.
  const std::string_view body = text.substr(0, hash);
  const std::string_view given = text.substr(hash + 1);
  std::optional<std::string> sum = checksum(body);
  if (!sum || given != *sum) return std::nullopt;
  return body;
}

}  // namespace descriptor

namespace {

// A decimal number below 2^31 without sign or leading zeros (except "0").
std::optional<std::uint32_t> read_index(std::string_view& s) {
  std::size_t n = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
  // Ten digits suffice for 2147483647 and keep v far from overflowing 64 bits. On refusal s is
  // left unconsumed.
  if (n == 0 || n > 10 || (n > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
  if (v >= kHardened) return std::nullopt;
  s.remove_prefix(n);
  return static_cast<std::uint32_t>(v);
}

bool eat(std::string_view& s, std::string_view word) {
  if (!s.starts_with(word)) return false;
  s.remove_prefix(word.size());
  return true;
}

}  // namespace

std::string WpkhDescriptor::text() const {
  std::string out = "wpkh([";
  out += hex::encode(origin_fingerprint);
  for (std::uint32_t step : origin_path) {
    // The hardened bit is shown by the mark and not in the number: 0x80000054 is written as 84'.
    out += fmt::format("/{}", step & ~kHardened);
    if (step & kHardened) out += "'";
  }
  out += "]";
  out += account.text();
  out += fmt::format("/{}/*)", keychain);
  return out;
}

std::string WpkhDescriptor::text_with_checksum() const {
  const std::string body = text();
  // Every character of text() is in the checksum's input set.
  return body + "#" + descriptor::checksum(body).value_or("");
}

std::optional<WpkhDescriptor> WpkhDescriptor::parse(std::string_view text) {
  std::optional<std::string_view> body = descriptor::strip_checksum(text);
  if (!body) return std::nullopt;
  std::string_view s = *body;
  WpkhDescriptor d;
  if (!eat(s, "wpkh([")) return std::nullopt;
  if (s.size() < 8 || !hex::decode_into(s.substr(0, 8), d.origin_fingerprint)) return std::nullopt;
  // Upper-case hex is refused so that one descriptor has one text.
  for (char c : s.substr(0, 8))
    if (c >= 'A' && c <= 'F') return std::nullopt;
  s.remove_prefix(8);
  while (eat(s, "/")) {
    std::optional<std::uint32_t> step = read_index(s);
    // The size is tested before the push, so a 256th step is refused.
    if (!step || d.origin_path.size() == 255) return std::nullopt;
    if (eat(s, "'") || eat(s, "h")) *step |= kHardened;
    d.origin_path.push_back(*step);
  }
  if (!eat(s, "]")) return std::nullopt;
  // The origin path is already consumed and Base58 has no slash, so the first slash ends the key.
  const std::size_t slash = s.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::optional<ExtendedPubKey> key = ExtendedPubKey::parse(s.substr(0, slash));
  if (!key) return std::nullopt;
  d.account = *key;
  s.remove_prefix(slash + 1);
  std::optional<std::uint32_t> keychain = read_index(s);
  if (!keychain) return std::nullopt;
  d.keychain = *keychain;
  // Comparing the whole remainder also refuses anything after the closing bracket.
  if (s != "/*)") return std::nullopt;
  return d;
}

std::optional<DescriptorKeys> DescriptorKeys::make(const WpkhDescriptor& d) {
  std::optional<ExtendedPubKey> chain = d.account.child(d.keychain);
  if (!chain) return std::nullopt;
  DescriptorKeys out;
  out.descriptor_ = d;
  out.chain_key_ = *chain;
  // script_at() reads chain_key_, which must be set by now. The id depends on this script alone,
  // so descriptors that differ only in their origin share it.
  std::optional<Bytes> first = out.script_at(0);
  if (!first) return std::nullopt;
  out.id_ = hashes::sha256(*first);
  return out;
}

std::optional<PublicKey> DescriptorKeys::key_at(std::uint32_t index) const {
  std::optional<ExtendedPubKey> k = chain_key_.child(index);
  if (!k) return std::nullopt;
  return k->key;
}

std::optional<Bytes> DescriptorKeys::script_at(std::uint32_t index) const {
  std::optional<PublicKey> k = key_at(index);
  if (!k) return std::nullopt;
  return script::p2wpkh(hash160(*k));
}

}  // namespace solvenby::btc
