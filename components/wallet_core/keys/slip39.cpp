/*
 * Turns a secret of 16 to 32 bytes into word-coded pieces and back. Going out, the secret is
 * encrypted under the passphrase, split into group shares, each of those split into member shares,
 * and every member share written as words with a checksum. Coming back, from_words() decodes and
 * checks one piece at a time, then combine_shares() sorts the pieces by group, recovers each
 * group's value, recovers the encrypted secret from those and decrypts it. The word list and the
 * field tables are built on first use and only read afterwards.
 */
#include "wallet_core/keys/slip39.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "common/hashes.h"
#include "common/random.h"
#include "wallet_core/keys/slip39_english.h"
#include "wallet_core/text/unicode_text.h"

namespace solvenby {

std::string Slip39Error::message() const {
  switch (kind) {
    case Kind::UnknownWord:
      return fmt::format(
          "word {} of a recovery piece is not one of the recovery-piece words. Check the spelling.",
          position);
    case Kind::WordCount:
      return "a recovery piece has the wrong number of words";
    case Kind::Checksum:
      return "one of the words in a recovery piece is wrong or out of order";
    case Kind::Padding:
      return "a recovery piece is damaged (bad padding)";
    case Kind::BadSettings:
      return "a recovery piece is damaged (its settings do not make sense)";
    case Kind::Mismatch:
      return "these recovery pieces do not belong together";
    case Kind::NotEnough:
      return "not enough recovery pieces yet";
    case Kind::TooMany:
      return "too many recovery pieces, or pieces from too many groups";
    case Kind::DuplicateIndex:
      return "two different recovery pieces have the same number";
    case Kind::Digest:
      return "these recovery pieces do not combine into a valid backup";
    case Kind::NoPieces:
      return "no recovery pieces were given";
    case Kind::TooMuchWork:
      return "this recovery piece asks for far more work than any backup Solvenby makes, so it "
             "was not used";
    case Kind::NotFamilyBackup:
      return "these pieces are not a Solvenby family backup";
    case Kind::SecretLength:
      return "the secret must be at least 16 bytes, at most 32, and an even number of bytes";
    case Kind::PassphraseNotAscii:
      return "a passphrase may only use printable ASCII characters";
    case Kind::InvalidSettings:
      return fmt::format("invalid sharing settings: {}", explanation);
    case Kind::RandomFailed:
      return "the operating system's random number generator failed";
  }
  // Reached only when kind holds a value that has no case above.
  return "recovery piece error";
}

namespace slip39 {
namespace {

using Err = Slip39Error;
using Kind = Slip39Error::Kind;

constexpr std::size_t kMaxTextBytes = 1000;
// The limits follow from the value sizes: 16 bytes need 13 value words, 32 bytes need 26, and the
// 7 metadata words make that 20 and 33.
constexpr std::size_t kMinWords = 20;
constexpr std::size_t kMaxWords = 33;
constexpr std::size_t kMetadataWords = 7;  // 4 settings words + 3 checksum words
// Share indices run from 0 to 15, so the digest and the secret can sit at 254 and 255 on the same
// polynomial without meeting a share.
constexpr std::uint8_t kDigestIndex = 254;
constexpr std::uint8_t kSecretIndex = 255;
constexpr std::size_t kDigestBytes = 4;
constexpr std::uint32_t kRoundIterations = 2500;  // 10,000 in all over four rounds
constexpr std::string_view kCustomization = "shamir";
constexpr std::string_view kCustomizationExtendable = "shamir_extendable";

// ---- word list and field tables, built once ----

const std::vector<std::string_view>& words() {
  static const std::vector<std::string_view> list = [] {
    std::vector<std::string_view> out;
    out.reserve(1024);
    std::string_view rest = detail::kEnglishText;
    while (!rest.empty()) {
      // Words are separated by CR LF. A last word without a separator is taken whole, and a
      // trailing separator adds no empty word.
      const std::size_t end = rest.find("\r\n");
      if (end == std::string_view::npos) {
        out.push_back(rest);
        break;
      }
      out.push_back(rest.substr(0, end));
      rest.remove_prefix(end + 2);
    }
    return out;
  }();
  return list;
}

// Binary search, so it relies on the list being sorted in byte order. The position found is the
// word's 10-bit value; -1 means the word is not in the list.
int find_word(std::string_view word) {
  const auto& list = words();
  auto it = std::lower_bound(list.begin(), list.end(), word);
  if (it == list.end() || *it != word) return -1;
  return static_cast<int>(it - list.begin());
}

// Doubling in GF(256) under x^8 + x^4 + x^3 + x + 1, without branching on a.
std::uint8_t xtime(std::uint8_t a) {
  // The top bit becomes a mask of all ones or all zeros, so 0x1B is mixed in only when the shift
  // overflows: 0x80 gives 0x1B, 0x40 gives 0x80.
  const std::uint8_t reduce = static_cast<std::uint8_t>(0x1B & (0u - (a >> 7)));
  return static_cast<std::uint8_t>((a << 1) ^ reduce);
}

// Powers and logarithms to the base 3. exp has 255 entries because the powers repeat after that;
// log[0] stays 0 but means nothing, as zero has no logarithm, so callers must never look it up.
struct Field {
  std::array<std::uint8_t, 255> exp{};
  std::array<std::uint8_t, 256> log{};
};

const Field& field() {
  static const Field f = [] {
    Field t;
    std::uint8_t x = 1;
    for (int i = 0; i < 255; ++i) {
      t.exp[static_cast<std::size_t>(i)] = x;
      t.log[x] = static_cast<std::uint8_t>(i);
      // x ^ 2x is 3x in this field, so the powers start 1, 3, 5, 15 and pass through every
      // non-zero byte once.
      x = static_cast<std::uint8_t>(x ^ xtime(x));  // times the generator 3
    }
    return t;
  }();
  return f;
}

// y times c by shifting and adding c's bits, so no table is indexed by the
// (secret) share byte y.
std::uint8_t gf_mul(std::uint8_t y, std::uint8_t c) {
  std::uint8_t r = 0;
  for (int bit = 0; bit < 8; ++bit) {
    // The mask is 0xFF for a set bit of c and 0 otherwise, and all eight rounds run whatever the
    // values are. For c = 3 the result is y ^ xtime(y).
    const std::uint8_t mask = static_cast<std::uint8_t>(0u - ((c >> bit) & 1u));
    r = static_cast<std::uint8_t>(r ^ (y & mask));
    y = xtime(y);
  }
  return r;
}

// ---- small secret helpers ----

// A vector of 10-bit word values that is wiped when it goes.
struct WordValues {
  std::vector<std::uint16_t> v;
  // Space is reserved up front because a vector that grows frees its old buffer unwiped. Callers
  // must push no more than n values.
  explicit WordValues(std::size_t n) { v.reserve(n); }
  ~WordValues() {
    if (v.capacity() != 0) sodium_memzero(v.data(), v.capacity() * sizeof(std::uint16_t));
  }
  WordValues(const WordValues&) = delete;
  WordValues& operator=(const WordValues&) = delete;
};

void wipe_string(std::string& s) {
  // Stretching to the full capacity first lets the wipe reach bytes left behind by an earlier,
  // longer content, without a reallocation.
  s.resize(s.capacity());
  if (!s.empty()) sodium_memzero(s.data(), s.size());
  s.clear();
}

// An empty passphrase passes, since there is no byte to refuse.
bool printable_ascii(ByteView passphrase) {
  return std::all_of(passphrase.begin(), passphrase.end(),
                     [](std::uint8_t b) { return b >= 32 && b <= 126; });
}

bool random_into(Secret& s) {
  return os_random(s.span());
}

bool same_bytes(ByteView a, ByteView b) {
  // Length first, then every byte without stopping at the first difference.
  if (a.size() != b.size()) return false;
  return a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// ---- RS1024 ----

std::uint32_t polymod(std::span<const std::uint16_t> values, std::string_view custom) {
  static constexpr std::array<std::uint32_t, 10> kGen = {
      0xE0E040,   0x1C1C080,  0x3838100,  0x7070200,  0xE0E0009,
      0x1C0C2412, 0x38086C24, 0x3090FC48, 0x21B1F890, 0x3F3F120};
  std::uint32_t chk = 1;
  auto step = [&](std::uint32_t v) {
    // The state is 30 bits wide. Its top ten bits leave, the other twenty move up, the new value
    // enters at the bottom, and each set bit among those that left mixes in one constant.
    const std::uint32_t b = chk >> 20;
    chk = ((chk & 0xFFFFF) << 10) ^ v;
    for (int i = 0; i < 10; ++i)
      if ((b >> i) & 1) chk ^= kGen[static_cast<std::size_t>(i)];
  };
  // The customization string goes in before the words, so the same words give different checksums
  // for extendable and ordinary shares.
  for (char c : custom) step(static_cast<std::uint8_t>(c));
  for (std::uint16_t v : values) step(v);
  return chk;
}

std::string_view customization(bool extendable) {
  return extendable ? kCustomizationExtendable : kCustomization;
}

// ---- Feistel cipher ----

Secret salt_prefix(std::uint16_t identifier, bool extendable) {
  // An extendable share leaves the identifier out of the encryption, so the encrypted value
  // depends only on the secret, the passphrase and the exponent. Otherwise the salt starts with
  // the customization string and the identifier, high byte first.
  if (extendable) return Secret();
  Secret s(kCustomization.size() + 2);
  std::memcpy(s.data(), kCustomization.data(), kCustomization.size());
  s.data()[kCustomization.size()] = static_cast<std::uint8_t>(identifier >> 8);
  s.data()[kCustomization.size() + 1] = static_cast<std::uint8_t>(identifier & 0xFF);
  return s;
}

// PBKDF2-HMAC-SHA256 of (round byte || passphrase) over (salt || r), as long as r.
bool round_function(std::uint8_t round, ByteView passphrase, std::uint8_t exponent, ByteView salt,
                    ByteView r, Secret& out) {
  Secret password(passphrase.size() + 1);
  // The leading round number gives each of the four rounds a different function even when the
  // passphrase and the half are the same.
  password.data()[0] = round;
  if (!passphrase.empty()) std::memcpy(password.data() + 1, passphrase.data(), passphrase.size());
  Secret full_salt(salt.size() + r.size());
  if (!salt.empty()) std::memcpy(full_salt.data(), salt.data(), salt.size());
  if (!r.empty()) std::memcpy(full_salt.data() + salt.size(), r.data(), r.size());
  out = Secret(r.size());
  // Each step of the exponent doubles the work. The largest exponent a share can store, 15, gives
  // 81,920,000 iterations, which still fits an int.
  const int iterations = static_cast<int>(kRoundIterations << exponent);
  return PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()),
                           static_cast<int>(password.size()), full_salt.data(),
                           static_cast<int>(full_salt.size()), iterations, EVP_sha256(),
                           static_cast<int>(out.size()), out.data()) == 1;
}

// Four rounds forward (encrypt) or backward (decrypt); the input is of even
// length. Fails only if the key stretching itself fails.
bool feistel(ByteView input, ByteView passphrase, std::uint8_t exponent, std::uint16_t identifier,
             bool extendable, bool decrypt, Secret& out) {
  const std::size_t half = input.size() / 2;
  Secret l(input.subspan(0, half));
  Secret r(input.subspan(half));
  const Secret salt = salt_prefix(identifier, extendable);
  for (int k = 0; k < 4; ++k) {
    // Decryption is the same loop with the rounds taken as 3, 2, 1, 0.
    const std::uint8_t round = static_cast<std::uint8_t>(decrypt ? 3 - k : k);
    Secret f;
    if (!round_function(round, passphrase, exponent, salt.view(), r.view(), f)) return false;
    Secret next(l.view());
    for (std::size_t i = 0; i < next.size(); ++i) next.data()[i] ^= f.data()[i];
    l = std::move(r);
    r = std::move(next);
  }
  out = Secret(input.size());
  // The halves are written swapped, right one first. That is what lets the reversed rounds undo
  // the encryption: decryption starts with the last right half as its left one and peels off round
  // 3 first.
  std::memcpy(out.data(), r.data(), r.size());
  std::memcpy(out.data() + r.size(), l.data(), l.size());
  return true;
}

// ---- Shamir ----

struct Point {
  std::uint8_t x;
  // Borrowed bytes: the owner of the share value must keep it alive and in place for as long as
  // the point is used.
  ByteView y;
};

// Lagrange interpolation: the value at x of the lowest-degree polynomial through the points,
// worked out separately for each byte position. The coefficients depend on the indices alone, so
// one coefficient per point serves all its bytes.
Result<Secret, Err> interpolate(const std::vector<Point>& points, std::uint8_t x) {
  if (points.empty()) return fail(Err::of(Kind::NoPieces));
  // Two points with the same x would make a difference of zero below, which has no logarithm.
  for (std::size_t i = 0; i < points.size(); ++i)
    for (std::size_t j = i + 1; j < points.size(); ++j)
      if (points[i].x == points[j].x) return fail(Err::of(Kind::DuplicateIndex));
  const std::size_t len = points[0].y.size();
  for (const Point& p : points)
    if (p.y.size() != len) return fail(Err::of(Kind::Mismatch));
  // A point already at x is its own answer. Returning it here also keeps p.x ^ x non-zero for the
  // logarithms that follow.
  for (const Point& p : points)
    if (p.x == x) return Secret(p.y);

  const Field& f = field();
  int log_prod = 0;
  // Products and quotients become sums and differences of logarithms. The full product over all
  // points is summed once, and each point then takes its own factor back out.
  for (const Point& p : points) log_prod += f.log[p.x ^ x];
  Secret result(len);
  for (std::size_t i = 0; i < points.size(); ++i) {
    int log_basis = log_prod - f.log[points[i].x ^ x];
    for (std::size_t j = 0; j < points.size(); ++j)
      if (j != i) log_basis -= f.log[points[i].x ^ points[j].x];
    log_basis %= 255;
    // The remainder of a negative number is negative in C++, so it is lifted back into 0..254. For
    // points 1 and 2 evaluated at 0, the sums are 24 and -1; the second becomes 254, and the
    // coefficients 0xF7 and 0xF6 XOR to 1, as they must.
    if (log_basis < 0) log_basis += 255;
    const std::uint8_t coef = f.exp[static_cast<std::size_t>(log_basis)];
    for (std::size_t b = 0; b < len; ++b) result.data()[b] ^= gf_mul(points[i].y[b], coef);
  }
  return result;
}

// The first four bytes of an HMAC of the secret, keyed by the random part. split_secret() stores
// them and recover_secret() computes them again to compare.
void digest_of(ByteView random_part, ByteView secret, std::uint8_t out[kDigestBytes]) {
  Hash256 mac = hashes::hmac_sha256(random_part, secret);
  std::memcpy(out, mac.bytes.data(), kDigestBytes);
  sodium_memzero(mac.bytes.data(), mac.bytes.size());
}

// threshold-of-count shares of `secret` at indices 0..count-1.
Result<std::vector<std::pair<std::uint8_t, Secret>>, Err> split_secret(std::uint8_t threshold,
                                                                       std::uint8_t count,
                                                                       ByteView secret) {
  if (threshold < 1 || threshold > count || count > 16)
    return fail(Err::invalid_settings(kThresholdRange));
  std::vector<std::pair<std::uint8_t, Secret>> out;
  out.reserve(count);
  // With a threshold of 1 every share is a plain copy of the secret, and no digest is stored that
  // could check it later.
  if (threshold == 1) {
    for (std::uint8_t i = 0; i < count; ++i) out.emplace_back(i, Secret(secret));
    return out;
  }
  // The digest and the secret are two of the points that fix the polynomial, so only threshold - 2
  // shares are random. In a 3-of-5 split, share 0 is random and shares 1 to 4 are computed from
  // the points 0, 254 and 255.
  const std::uint8_t random_count = static_cast<std::uint8_t>(threshold - 2);
  for (std::uint8_t i = 0; i < random_count; ++i) {
    Secret s(secret.size());
    if (!random_into(s)) return fail(Err::of(Kind::RandomFailed));
    out.emplace_back(i, std::move(s));
  }
  Secret digest_share(secret.size());
  {
    // The secret must be longer than the digest or this size would wrap around. A 16-byte secret
    // gives 12 random bytes behind the 4 digest bytes.
    Secret random_part(secret.size() - kDigestBytes);
    if (!random_into(random_part)) return fail(Err::of(Kind::RandomFailed));
    digest_of(random_part.view(), secret, digest_share.data());
    std::memcpy(digest_share.data() + kDigestBytes, random_part.data(), random_part.size());
  }
  std::vector<Point> base;
  base.reserve(threshold);
  for (const auto& [x, y] : out) base.push_back({x, y.view()});
  base.push_back({kDigestIndex, digest_share.view()});
  base.push_back({kSecretIndex, secret});
  for (std::uint8_t i = random_count; i < count; ++i) {
    Secret s = SOLVENBY_TRY(interpolate(base, i));
    out.emplace_back(i, std::move(s));  // reserved: the views in `base` stay valid
  }
  return out;
}

// One level: the secret of `threshold` points, checked against the digest.
Result<Secret, Err> recover_secret(std::uint8_t threshold, const std::vector<Point>& points) {
  if (points.empty()) return fail(Err::of(Kind::NoPieces));
  // There is no digest at this threshold, so the value comes back unchecked.
  if (threshold == 1) return Secret(points[0].y);
  Secret secret = SOLVENBY_TRY(interpolate(points, kSecretIndex));
  Secret digest_share = SOLVENBY_TRY(interpolate(points, kDigestIndex));
  // Shares made by hand can be shorter than the digest, and the subspan below needs at least that
  // many bytes.
  if (digest_share.size() < kDigestBytes) return fail(Err::of(Kind::Digest));
  std::uint8_t expect[kDigestBytes];
  // A wrong or foreign share moves both interpolated points, so the digest no longer matches. At
  // four bytes, a chance match is about one in 2^32.
  digest_of(digest_share.view().subspan(kDigestBytes), secret.view(), expect);
  const bool ok = sodium_memcmp(expect, digest_share.data(), kDigestBytes) == 0;
  sodium_memzero(expect, sizeof expect);
  if (!ok) return fail(Err::of(Kind::Digest));
  return secret;
}

bool same_share(const Share& a, const Share& b) {
  const bool fields = a.identifier == b.identifier && a.extendable == b.extendable &&
                      a.iteration_exponent == b.iteration_exponent &&
                      a.group_index == b.group_index && a.group_threshold == b.group_threshold &&
                      a.group_count == b.group_count && a.member_index == b.member_index &&
                      a.member_threshold == b.member_threshold;
  const bool value = same_bytes(a.value.view(), b.value.view());
  return fields && value;
}

}  // namespace

// ---- Share ----

Share Share::clone() const {
  // Copied field by field, with the secret bytes duplicated through clone(). A field added to
  // Share needs a line here and in same_share().
  Share s;
  s.identifier = identifier;
  s.extendable = extendable;
  s.iteration_exponent = iteration_exponent;
  s.group_index = group_index;
  s.group_threshold = group_threshold;
  s.group_count = group_count;
  s.member_index = member_index;
  s.member_threshold = member_threshold;
  s.value = value.clone();
  return s;
}

std::span<const std::string_view> word_list() {
  return words();
}

Secret Share::to_words() const {
  // Rounded up to whole words: 128 bits take 13 words and 256 bits take 26.
  const std::size_t value_words = (value.size() * 8 + 9) / 10;
  const std::size_t total = 4 + value_words + 3;
  WordValues w(total);
  const std::uint32_t id = identifier & 0x7FFFu;
  // Twenty bits for the first two words: 15 of identifier, the extendable flag, then 4 of
  // exponent.
  const std::uint32_t head = (id << 5) | (extendable ? 16u : 0u) | (iteration_exponent & 0xFu);
  w.v.push_back(static_cast<std::uint16_t>(head >> 10));
  w.v.push_back(static_cast<std::uint16_t>(head & 0x3FF));
  // Five 4-bit fields fill the next two words. Thresholds and counts are stored less one so that
  // 1..16 fits. Group 0 of a 2-of-3 split, member 1 with member threshold 2, gives 0x01211, hence
  // the words 4 and 529.
  const std::uint32_t settings = (static_cast<std::uint32_t>(group_index & 0xF) << 16) |
                                 (static_cast<std::uint32_t>((group_threshold - 1) & 0xF) << 12) |
                                 (static_cast<std::uint32_t>((group_count - 1) & 0xF) << 8) |
                                 (static_cast<std::uint32_t>(member_index & 0xF) << 4) |
                                 static_cast<std::uint32_t>((member_threshold - 1) & 0xF);
  w.v.push_back(static_cast<std::uint16_t>(settings >> 10));
  w.v.push_back(static_cast<std::uint16_t>(settings & 0x3FF));
  // The value, padded in front with zero bits to a multiple of 10 bits.
  const std::size_t pad = value_words * 10 - value.size() * 8;
  for (std::size_t k = 0; k < value_words; ++k) {
    std::uint16_t word = 0;
    for (std::size_t b = 0; b < 10; ++b) {
      const std::size_t bit = k * 10 + b;  // position in the padded stream
      std::uint16_t v = 0;
      if (bit >= pad) {
        const std::size_t vb = bit - pad;
        // Bits are taken from the highest of each byte down. A 16-byte value has 2 padding bits,
        // so its first value word equals its first byte.
        v = static_cast<std::uint16_t>((value.data()[vb / 8] >> (7 - vb % 8)) & 1);
      }
      word = static_cast<std::uint16_t>((word << 1) | v);
    }
    w.v.push_back(word);
  }
  const std::size_t data_len = w.v.size();
  // Three zero words hold the place of the checksum while it is computed. Putting the result,
  // XORed with 1, in their place makes polymod() over the finished piece come out as 1, which is
  // what from_words() tests.
  w.v.push_back(0);
  w.v.push_back(0);
  w.v.push_back(0);
  const std::uint32_t chk = polymod(w.v, customization(extendable)) ^ 1;
  w.v[data_len] = static_cast<std::uint16_t>((chk >> 20) & 0x3FF);
  w.v[data_len + 1] = static_cast<std::uint16_t>((chk >> 10) & 0x3FF);
  w.v[data_len + 2] = static_cast<std::uint16_t>(chk & 0x3FF);

  const auto& list = words();
  // The exact length is added up first, so the text is written once into a single buffer that
  // never has to grow.
  std::size_t size = w.v.size() - 1;  // the spaces
  for (std::uint16_t v : w.v) size += list[v].size();
  Secret text(size);
  std::size_t at = 0;
  for (std::size_t i = 0; i < w.v.size(); ++i) {
    if (i != 0) text.data()[at++] = ' ';
    const std::string_view word = list[w.v[i]];
    std::memcpy(text.data() + at, word.data(), word.size());
    at += word.size();
  }
  return text;
}

Result<Share, Slip39Error> Share::from_words(std::string_view text) {
  // Overlong text is refused before any of it is copied or lower-cased.
  if (text.size() > kMaxTextBytes) return fail(Err::of(Kind::WordCount));
  std::string lower;
  unicode::to_lower_into(text, lower);
  struct Wipe {
    std::string& s;
    ~Wipe() { wipe_string(s); }
  } wipe{lower};
  // The parts point into `lower`, which must stay unchanged until every word is looked up. The
  // guard above wipes it on every way out, errors included.
  const std::vector<std::string_view> parts = unicode::split_white_space(lower);
  WordValues w(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const int v = find_word(parts[i]);
    // Positions count from 1 for the user. Unknown words are reported before a wrong word count,
    // because the count is checked only after the lookups.
    if (v < 0) return fail(Err::unknown_word(i + 1));
    w.v.push_back(static_cast<std::uint16_t>(v));
  }
  const std::size_t n = w.v.size();
  if (n < kMinWords || n > kMaxWords) return fail(Err::of(Kind::WordCount));
  const std::size_t value_words = n - kMetadataWords;
  // The value is a whole number of 16-bit units, so the remainder is padding, and a shortest
  // encoding never needs more than 8 bits. 13 value words leave 2 bits and pass; 14 leave 12 and
  // are refused.
  const std::size_t pad = (10 * value_words) % 16;
  if (pad > 8) return fail(Err::of(Kind::WordCount));

  // The flag has to be read before the checksum is verified, since it selects the customization
  // string the checksum was made with.
  const bool extendable = ((w.v[1] >> 4) & 1) != 0;  // 15-bit id, then this flag, then e
  if (polymod(w.v, customization(extendable)) != 1) return fail(Err::of(Kind::Checksum));

  Share s;
  const std::uint32_t head = (static_cast<std::uint32_t>(w.v[0]) << 10) | w.v[1];
  s.identifier = static_cast<std::uint16_t>(head >> 5);
  s.extendable = extendable;
  s.iteration_exponent = static_cast<std::uint8_t>(head & 0xF);
  const std::uint32_t settings = (static_cast<std::uint32_t>(w.v[2]) << 10) | w.v[3];
  s.group_index = static_cast<std::uint8_t>((settings >> 16) & 0xF);
  s.group_threshold = static_cast<std::uint8_t>(((settings >> 12) & 0xF) + 1);
  s.group_count = static_cast<std::uint8_t>(((settings >> 8) & 0xF) + 1);
  s.member_index = static_cast<std::uint8_t>((settings >> 4) & 0xF);
  s.member_threshold = static_cast<std::uint8_t>((settings & 0xF) + 1);
  // Only the group numbers can be compared here: a piece carries its member threshold but not how
  // many members its group has.
  if (s.group_threshold > s.group_count) return fail(Err::of(Kind::BadSettings));

  const std::size_t total_bits = 10 * value_words;
  // The padding must be zero, so that a value has just one valid spelling in words.
  for (std::size_t bit = 0; bit < pad; ++bit) {
    const std::uint16_t word = w.v[4 + bit / 10];
    if ((word >> (9 - bit % 10)) & 1) return fail(Err::of(Kind::Padding));
  }
  // The loop below only sets bits, so it relies on the new buffer starting as zeros.
  s.value = Secret((total_bits - pad) / 8);
  for (std::size_t bit = pad; bit < total_bits; ++bit) {
    const std::uint16_t word = w.v[4 + bit / 10];
    if ((word >> (9 - bit % 10)) & 1) {
      const std::size_t vb = bit - pad;
      s.value.data()[vb / 8] |= static_cast<std::uint8_t>(0x80 >> (vb % 8));
    }
  }
  return s;
}

// Uses up `members`: each value is moved into a share, written out as words, and the list is left
// empty.
std::vector<Secret> collect_shares(std::vector<std::pair<std::uint8_t, Secret>>& members,
                                   const GroupSettings& g) {
  std::vector<Secret> texts;
  texts.reserve(members.size());
  for (auto& [index, value] : members) {
    Share s;
    s.identifier = g.identifier;
    s.extendable = g.extendable;
    s.iteration_exponent = g.iteration_exponent;
    s.group_index = g.group_index;
    s.group_threshold = g.group_threshold;
    s.group_count = g.group_count;
    s.member_index = index;
    s.member_threshold = g.member_threshold;
    s.value = std::move(value);
    texts.push_back(s.to_words());
    value.clear();
  }
  members.clear();
  return texts;
}

Result<std::vector<std::vector<Secret>>, Slip39Error> generate_mnemonics(
    ByteView master_secret, ByteView passphrase, std::uint8_t group_threshold,
    const std::vector<std::pair<std::uint8_t, std::uint8_t>>& groups,
    std::uint8_t iteration_exponent, bool extendable) {
  Secret id_bytes(2);
  if (!random_into(id_bytes)) return fail(Err::of(Kind::RandomFailed));
  // The top bit is dropped because a share stores 15 bits: bytes 0xFF 0x34 give 0x7F34.
  const std::uint16_t identifier =
      static_cast<std::uint16_t>(((id_bytes.data()[0] & 0x7F) << 8) | id_bytes.data()[1]);
  id_bytes.clear();

  if (master_secret.size() < 16 || master_secret.size() > 32 || master_secret.size() % 2 != 0)
    return fail(Err::of(Kind::SecretLength));
  if (!printable_ascii(passphrase)) return fail(Err::of(Kind::PassphraseNotAscii));
  if (iteration_exponent > 15) return fail(Err::invalid_settings(kExponentTooLarge));
  if (groups.empty() || groups.size() > 16) return fail(Err::invalid_settings(kGroupCount));
  if (group_threshold < 1 || group_threshold > groups.size())
    return fail(Err::invalid_settings(kGroupThreshold));
  // Members of such a group would all hold the same copy, so a single-member group is required
  // instead. A member threshold of zero or above its count is not caught here but by
  // split_secret(), after the slow encryption.
  for (const auto& [threshold, count] : groups)
    if (threshold == 1 && count > 1) return fail(Err::invalid_settings(kSingleMember));

  Secret encrypted;
  if (!feistel(master_secret, passphrase, iteration_exponent, identifier, extendable, false,
               encrypted))
    // OpenSSL refuses to stretch only when it cannot allocate; that is a
    // failure of the system's facilities like a failed random draw.
    return fail(Err::of(Kind::RandomFailed));

  const std::uint8_t group_count = static_cast<std::uint8_t>(groups.size());
  // Shares come back in index order from 0, so group_shares[g] belongs to groups[g].
  auto group_shares = SOLVENBY_TRY(split_secret(group_threshold, group_count, encrypted.view()));
  encrypted.clear();

  std::vector<std::vector<Secret>> out;
  out.reserve(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const auto [member_threshold, member_count] = groups[g];
    auto members =
        SOLVENBY_TRY(split_secret(member_threshold, member_count, group_shares[g].second.view()));
    group_shares[g].second.clear();
    GroupSettings settings{
        identifier,      extendable,  iteration_exponent, static_cast<std::uint8_t>(g),
        group_threshold, group_count, member_threshold};
    out.push_back(collect_shares(members, settings));
  }
  return out;
}

Result<Secret, Slip39Error> combine_shares(std::span<const Share> shares, ByteView passphrase,
                                           std::uint8_t max_iteration_exponent) {
  if (shares.empty()) return fail(Err::of(Kind::NoPieces));
  if (!printable_ascii(passphrase)) return fail(Err::of(Kind::PassphraseNotAscii));
  const Share& first = shares[0];
  for (const Share& s : shares)
    if (s.identifier != first.identifier || s.extendable != first.extendable ||
        s.iteration_exponent != first.iteration_exponent ||
        s.group_threshold != first.group_threshold || s.group_count != first.group_count)
      return fail(Err::of(Kind::Mismatch));
  // Checked before any key stretching, so the caller's limit bounds the time a piece can demand.
  if (first.iteration_exponent > max_iteration_exponent) return fail(Err::of(Kind::TooMuchWork));

  // Group by group index (ascending), dropping exact repeats.
  std::array<std::vector<const Share*>, 16> by_group;
  for (const Share& s : shares) {
    // The mask keeps the index inside the array even for shares that did not come from
    // from_words().
    auto& members = by_group[s.group_index & 0xF];
    if (!members.empty() && members[0]->member_threshold != s.member_threshold)
      return fail(Err::of(Kind::Mismatch));
    // Only an exact repeat is dropped. Two pieces with the same number but different values both
    // stay, and are refused later by the count or by interpolate().
    const bool repeat = std::any_of(members.begin(), members.end(),
                                    [&](const Share* m) { return same_share(*m, s); });
    if (!repeat) members.push_back(&s);
  }
  std::size_t present = 0;
  for (const auto& m : by_group) present += m.empty() ? 0 : 1;
  // Exactly the threshold number of groups is accepted, not more: a 2-of-3 backup with pieces from
  // all three groups is refused. The same rule holds for the members of each group below.
  if (present < first.group_threshold) return fail(Err::of(Kind::NotEnough));
  if (present > first.group_threshold) return fail(Err::of(Kind::TooMany));

  std::vector<std::pair<std::uint8_t, Secret>> group_values;
  group_values.reserve(present);
  for (std::size_t g = 0; g < by_group.size(); ++g) {
    const auto& members = by_group[g];
    if (members.empty()) continue;
    const std::uint8_t threshold = members[0]->member_threshold;
    if (members.size() < threshold) return fail(Err::of(Kind::NotEnough));
    if (members.size() > threshold) return fail(Err::of(Kind::TooMany));
    std::vector<Point> points;
    points.reserve(members.size());
    for (const Share* m : members) points.push_back({m->member_index, m->value.view()});
    Secret value = SOLVENBY_TRY(recover_secret(threshold, points));
    // The recovered group value becomes a point of the upper level, with the group index as its x.
    group_values.emplace_back(static_cast<std::uint8_t>(g), std::move(value));
  }
  std::vector<Point> points;
  points.reserve(group_values.size());
  for (const auto& [x, y] : group_values) points.push_back({x, y.view()});
  Secret encrypted = SOLVENBY_TRY(recover_secret(first.group_threshold, points));
  group_values.clear();
  // Parsed pieces always hold an even number of bytes; shares made by hand
  // might not, and the cipher splits the value into two equal halves.
  if (encrypted.empty() || encrypted.size() % 2 != 0) return fail(Err::of(Kind::SecretLength));

  Secret master;
  // The digests cover the encrypted value, not the passphrase. A wrong passphrase therefore gives
  // no error here but a different secret, and the caller has to recognise that.
  if (!feistel(encrypted.view(), passphrase, first.iteration_exponent, first.identifier,
               first.extendable, true, master))
    return fail(Err::of(Kind::Digest));
  return master;
}

}  // namespace slip39
}  // namespace solvenby
