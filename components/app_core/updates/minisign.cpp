/*
 * Checks a release file against a minisign key and signature, both given as base64 text. Decoding
 * has two layers: the outer base64 yields the lines of a minisign file, and the key and signature
 * lines in it are base64 again. verify_release reads the key, then the signature, then calls
 * verify, and stops at the first failure. The two readers start libsodium and verify does not, so
 * code that calls verify on its own must have started it before.
 */
#include "app_core/updates/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace solvenby::minisign {
namespace {

constexpr std::size_t kMaxFileText = 4'096;  // far above any key or signature file

std::optional<Bytes> from_base64(std::string_view text) {
  // The limit applies to the encoded text: 8,192 characters, which decode to at most 6,144 bytes.
  if (text.empty() || text.size() > kMaxFileText * 2) return std::nullopt;
  // Four characters give at most three bytes, so a buffer as long as the text is large enough; it
  // is cut to the real length at the end.
  Bytes out(text.size());
  std::size_t len = 0;
  const char* end = nullptr;
  // Line breaks within the text are skipped. Because `end` is passed, libsodium reports success
  // even when it stops at a foreign character, so the comparison of `end` with the end of the text
  // is what refuses trailing garbage.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), "\r\n", &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

// The file's lines, without their line feeds (and a carriage return before one).
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto at = text.find('\n');
    std::string_view line = text.substr(0, at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return out;
}

// The returned views point into `file`, so the caller must keep those bytes while it uses the
// lines. `want` must be at least 1, since the count is what guards lines[0]. Extra lines are
// accepted.
Result<std::vector<std::string_view>, std::string> file_lines(const Bytes& file, std::size_t want,
                                                              std::string_view what) {
  const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  auto lines = lines_of(text);
  if (lines.size() < want || !lines[0].starts_with("untrusted comment: "))
    return fail("the " + std::string(what) + " is not a minisign file");
  return lines;
}

// The semantic version's parts as texts: core, pre-release, build; none
// when it does not parse.
struct Parts {
  // Comparing the core as text is enough, because semver refuses leading zeros and so each number
  // has a single spelling.
  std::string core, pre, build;
  bool operator==(const Parts&) const = default;
};
bool ident_ok(std::string_view ids, bool numeric_rule) {
  if (ids.empty()) return false;
  std::size_t start = 0;
  for (;;) {
    const auto dot = ids.find('.', start);
    const std::string_view id = ids.substr(start, dot == std::string_view::npos ? ids.npos : dot - start);
    if (id.empty()) return false;
    bool digits = true;
    for (char c : id) {
      const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return false;
      digits = digits && c >= '0' && c <= '9';
    }
    // Only purely numeric identifiers fall under this rule: "rc.01" is refused, while "rc.0" and
    // "rc.01a" pass. Build metadata is checked without it.
    if (numeric_rule && digits && id.size() > 1 && id[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}
std::optional<Parts> semver(std::string_view v) {
  Parts p;
  // The build part must be cut off first, because it may contain a dash: in "1.2.3+a-b" the dash
  // belongs to the build and there is no pre-release.
  if (const auto plus = v.find('+'); plus != v.npos) {
    p.build = std::string(v.substr(plus + 1));
    if (!ident_ok(p.build, false)) return std::nullopt;
    v = v.substr(0, plus);
  }
  // The first dash ends the core and later ones belong to the pre-release: "1.0.0-rc-1" has the
  // pre-release "rc-1".
  if (const auto dash = v.find('-'); dash != v.npos) {
    p.pre = std::string(v.substr(dash + 1));
    if (!ident_ok(p.pre, true)) return std::nullopt;
    v = v.substr(0, dash);
  }
  int parts = 0;
  std::size_t start = 0;
  for (;;) {
    const auto dot = v.find('.', start);
    const std::string_view n = v.substr(start, dot == v.npos ? v.npos : dot - start);
    // The numbers are not converted, so twenty digits cannot overflow anything.
    if (n.empty() || n.size() > 20 || !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        (n.size() > 1 && n[0] == '0'))
      return std::nullopt;
    ++parts;
    if (dot == v.npos) break;
    start = dot + 1;
  }
  if (parts != 3) return std::nullopt;
  p.core = std::string(v);
  return p;
}

std::string_view without_v(std::string_view s) {
  while (!s.empty() && (s.front() == 'v' || s.front() == 'V')) s.remove_prefix(1);
  return s;
}

// "v1.2.0" equals "1.2.0". "1.2" does not parse, so it is compared as text: it equals "v1.2" but
// not "1.2.0".
bool same_version(std::string_view a, std::string_view b) {
  a = without_v(a);
  b = without_v(b);
  const auto pa = semver(a), pb = semver(b);
  if (pa && pb) return *pa == *pb;
  return a == b;
}

}  // namespace

Result<PublicKey, std::string> read_public_key(std::string_view text) {
  // sodium_init returns 1 when the library is already running, so only a negative result is a
  // failure.
  if (sodium_init() < 0) return fail(std::string("libsodium could not start"));
  const auto file = from_base64(text);
  if (!file) return fail(std::string("the release key is not base64"));
  auto lines = file_lines(*file, 2, "release key");
  if (!lines) return fail(std::move(lines).error());
  const auto raw = from_base64((*lines)[1]);
  // 42 bytes are the 2 of the algorithm, the 8 of the key id and the 32 of the key. The size is
  // tested before any byte is read, and the copies below rely on it.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return fail(std::string("the release key is not an Ed25519 minisign key"));
  PublicKey k;
  std::memcpy(k.key_id.data(), raw->data() + 2, 8);
  std::memcpy(k.key.data(), raw->data() + 10, 32);
  return k;
}

Result<Signature, std::string> read_signature(std::string_view text) {
  if (sodium_init() < 0) return fail(std::string("libsodium could not start"));
  const auto file = from_base64(text);
  if (!file) return fail(std::string("the signature is not base64"));
  auto lines = file_lines(*file, 4, "signature");
  if (!lines) return fail(std::move(lines).error());
  const auto raw = from_base64((*lines)[1]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature. Unlike a key, a
  // signature may also carry "ED".
  if (!raw || raw->size() != 74 || (*raw)[0] != 'E' || ((*raw)[1] != 'd' && (*raw)[1] != 'D'))
    return fail(std::string("the signature line is not a minisign signature"));
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (!(*lines)[2].starts_with(kTrusted)) return fail(std::string("the signature has no trusted comment"));
  const auto global = from_base64((*lines)[3]);
  if (!global || global->size() != 64) return fail(std::string("the signature has no global signature"));
  Signature s;
  s.prehashed = (*raw)[1] == 'D';
  std::memcpy(s.key_id.data(), raw->data() + 2, 8);
  std::memcpy(s.signature.data(), raw->data() + 10, 64);
  // The prefix must go, because the global signature covers the comment without it.
  s.trusted_comment = std::string((*lines)[2].substr(kTrusted.size()));
  std::memcpy(s.global_signature.data(), global->data(), 64);
  return s;
}

Result<void, std::string> verify(const PublicKey& key, const Signature& signature, ByteView file,
                                 std::string_view version) {
  // The key id is only a label that gives a clearer message for a wrong key; the proof is the
  // signature check below.
  if (signature.key_id != key.key_id)
    return fail(std::string("the file was signed with another key than the release key"));
  int verified = -1;
  if (signature.prehashed) {
    // BYTES_MAX is 64 bytes, which makes this BLAKE2b-512 without a key. Another digest length
    // would give another hash, and no prehashed signature would verify.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), file.data(), file.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                           key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature.signature.data(), file.data(), file.size(),
                                           key.key.data());
  }
  if (verified != 0) return fail(std::string("the file's signature does not verify"));
  // The global signature covers the 64 signature bytes followed by the comment. This ties the two
  // together, so a comment taken from another signature fails here.
  Bytes global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0)
    return fail(std::string("the signature's trusted comment does not verify"));
  // The comment is read only now that its own signature has verified. The first field starting
  // with "version:" decides: in "file:a\tversion:1.2.3" the second field is compared, and later
  // ones are not looked at.
  std::string_view comment = signature.trusted_comment;
  for (;;) {
    const auto tab = comment.find('\t');
    const std::string_view field = comment.substr(0, tab);
    if (field.starts_with("version:")) {
      if (!same_version(field.substr(8), version))
        return fail(std::string("the release was signed for another version than the update "
                                "host announced; the answer may have been tampered with"));
      return {};
    }
    if (tab == std::string_view::npos) break;
    comment.remove_prefix(tab + 1);
  }
  return fail(std::string("the signature does not name the version it was signed for"));
}

Result<void, std::string> verify_release(std::string_view key_text, std::string_view signature_text,
                                         ByteView file, std::string_view version) {
  auto key = read_public_key(key_text);
  if (!key) return fail(std::move(key).error());
  auto sig = read_signature(signature_text);
  if (!sig) return fail(std::move(sig).error());
  return verify(*key, *sig, file, version);
}

}  // namespace solvenby::minisign
