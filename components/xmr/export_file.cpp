/*
 * Seals a wallet record into a password-protected JSON file and opens such a file again. Exporting
 * writes the record as compact JSON into a Secret, derives a key from the password with Argon2id,
 * encrypts with XChaCha20-Poly1305 and puts salt, nonce and ciphertext as hex into an outer JSON
 * object. Opening reverses this: a strict read of the outer object, the same derivation,
 * decryption, then a strict read of the record. Both directions must use the same cost constants
 * and the same associated data, or decryption fails.
 */
#include "xmr/export_file.h"

#include <fmt/format.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "common/hex.h"
#include "common/json_reader.h"
#include "common/sodium_init.h"
#include "common/utf8.h"

namespace solvenby::xmr {
namespace {

using Kind = XmrExportError::Kind;

// Writes compact JSON into a fixed buffer, or only counts what it would
// write when the buffer is null, so the plaintext's buffer is allocated
// once at its exact size and never copied or regrown.
class JsonSink {
 public:
  // A non-null buffer must have room for the whole output, as raw() does no bounds check.
  explicit JsonSink(std::uint8_t* out) : out_(out) {}
  void raw(std::string_view s) {
    if (out_) std::memcpy(out_ + size_, s.data(), s.size());
    // Advances in counting mode too, which makes the counted size equal the written one.
    size_ += s.size();
  }
  void string(std::string_view s) {
    raw("\"");
    for (char c : s) {
      // Without the cast, a UTF-8 byte such as 0xC3 could be negative where char is signed and
      // would be taken for a control character below.
      const auto u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        const char esc[2] = {'\\', c};
        raw({esc, 2});
      } else if (u < 0x20) {
        char esc[7];
        std::snprintf(esc, sizeof esc, "\\u%04x", u);
        raw({esc, 6});
      } else {
        raw({&c, 1});
      }
    }
    raw("\"");
  }
  std::size_t size() const { return size_; }

 private:
  std::uint8_t* out_;
  std::size_t size_ = 0;
};

// Runs once to count and once to write, so its output must depend on the record alone.
void write_record(const XmrExport& r, JsonSink& out) {
  out.raw("{\"network\":");
  out.string(r.network);
  out.raw(",\"address\":");
  out.string(r.address);
  out.raw(",\"restore_height\":");
  // The largest 64-bit value has 20 digits, so it fits with its NUL.
  char height[24];
  const int n = std::snprintf(height, sizeof height, "%llu",
                              static_cast<unsigned long long>(r.restore_height));
  out.raw({height, static_cast<std::size_t>(n)});
  out.raw(",\"view_key\":");
  out.string(r.view_key.text());
  if (r.words) {
    out.raw(",\"words\":");
    out.string(r.words->text());
  }
  if (r.spend_key) {
    out.raw(",\"spend_key\":");
    out.string(r.spend_key->text());
  }
  out.raw("}");
}

// The outer object of a file, as read.
struct SealedFile {
  std::array<std::uint8_t, crypto_pwhash_SALTBYTES> salt{};
  std::array<std::uint8_t, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES> nonce{};
  // Ciphertext with the authentication tag at its end.
  Bytes sealed;
};

// Accepts the eight known keys in any order, each exactly once; an unknown, repeated or missing
// key refuses the file.
std::optional<SealedFile> read_sealed_file(std::string_view file) {
  json::Reader r(file);
  auto form = r.begin("an export file");
  if (!form || *form != json::Form::Object) return std::nullopt;
  // The order must match kNames and kNumbers, and kVersion to kParallelism must stay adjacent
  // because the number test below is a range.
  enum : std::size_t { kFormat, kVersion, kMemory, kIterations, kParallelism, kSalt, kNonce, kCipher, kCount };
  static constexpr std::string_view kNames[kCount] = {"format", "version",    "memory_kib", "iterations",
                                                      "parallelism", "salt", "nonce",      "ciphertext"};
  // The zeros only fill the places of the text keys and are never compared.
  static constexpr std::uint64_t kNumbers[kCount] = {0, kExportVersion, kExportMemoryKib, kExportIterations,
                                                     kExportParallelism, 0, 0, 0};
  SealedFile out;
  bool seen[kCount] = {};
  std::string key, text;
  for (bool first = true;; first = false) {
    key.clear();
    auto more = r.next_key(first, key);
    if (!more) return std::nullopt;
    if (!*more) break;
    if (!r.colon()) return std::nullopt;
    std::size_t at = 0;
    while (at < kCount && kNames[at] != key) ++at;
    if (at == kCount || seen[at]) return std::nullopt;
    seen[at] = true;
    if (at >= kVersion && at <= kParallelism) {
      auto n = r.read_unsigned(UINT64_MAX, "a number");
      // The numbers must equal the built-in ones, so a file can't choose its own memory or time
      // cost. For "iterations", `at` is 3 and the value is held against kExportIterations.
      if (!n || *n != kNumbers[at]) return std::nullopt;
      continue;
    }
    text.clear();
    if (!r.read_string(text)) return std::nullopt;
    switch (at) {
      case kFormat:
        if (text != kExportFormat) return std::nullopt;
        break;
      case kSalt:
        if (!hex::decode_into(text, out.salt)) return std::nullopt;
        break;
      case kNonce:
        if (!hex::decode_into(text, out.nonce)) return std::nullopt;
        break;
      // Only the ciphertext gets here, since the number keys have already gone on to the next
      // round.
      default: {
        auto bytes = hex::decode(text);
        // open_export_file subtracts the tag size from this length, which would wrap for anything
        // shorter.
        if (!bytes || bytes->size() < crypto_aead_xchacha20poly1305_ietf_ABYTES) return std::nullopt;
        out.sealed = std::move(*bytes);
      }
    }
  }
  r.leave();
  if (!r.finish()) return std::nullopt;
  for (bool s : seen)
    if (!s) return std::nullopt;
  return out;
}

// A string of the opened record straight into a Secret: the reader's text
// is given room for the whole plaintext first, so it never grows (and so
// never leaves a copy in freed memory), and it is wiped once copied.
bool read_secret_text(json::Reader& r, std::size_t room, Secret& out) {
  std::string text;
  // The plaintext's size is always enough, because a JSON string never decodes to more bytes than
  // it takes up in its source.
  text.reserve(room);
  const bool ok = r.read_string(text).has_value();
  if (ok) out = Secret::from_text(text);
  // Also runs after a failed read, when part of the secret may already be in the buffer.
  wipe_text(text);
  return ok;
}

std::optional<XmrExport> read_record(const Secret& plaintext) {
  json::Reader r(plaintext.text());
  auto form = r.begin("an export record");
  if (!form || *form != json::Form::Object) return std::nullopt;
  XmrExport out;
  bool network = false, address = false, height = false, view = false;
  std::string key;
  for (bool first = true;; first = false) {
    key.clear();
    auto more = r.next_key(first, key);
    if (!more) return std::nullopt;
    if (!*more) break;
    if (!r.colon()) return std::nullopt;
    // Stays false when no branch matches, so an unknown key is refused, and so is a repeated one,
    // whose branch is closed by its flag.
    bool ok = false;
    if (key == "network" && !network) {
      network = true;
      out.network.clear();
      ok = r.read_string(out.network).has_value();
    } else if (key == "address" && !address) {
      address = true;
      ok = r.read_string(out.address).has_value();
    } else if (key == "restore_height" && !height) {
      height = true;
      auto n = r.read_unsigned(UINT64_MAX, "a height");
      ok = n.has_value();
      if (ok) out.restore_height = *n;
    } else if (key == "view_key" && !view) {
      view = true;
      ok = read_secret_text(r, plaintext.size(), out.view_key);
    } else if (key == "words" && !out.words) {
      // The optional serves as its own seen flag: emplace fills it before the read, so a second
      // "words" finds it taken.
      ok = read_secret_text(r, plaintext.size(), out.words.emplace());
    } else if (key == "spend_key" && !out.spend_key) {
      ok = read_secret_text(r, plaintext.size(), out.spend_key.emplace());
    }
    if (!ok) return std::nullopt;
  }
  r.leave();
  if (!r.finish() || !network || !address || !height || !view) return std::nullopt;
  // A full export holds both the words and the spend key; a view-only one neither.
  if (out.words.has_value() != out.spend_key.has_value()) return std::nullopt;
  return out;
}

}  // namespace

// Zeroes the secrets in place, and they keep their size. Network, address and height are left as
// they are. sodium_memzero is used because a plain memset may be optimised away.
void XmrExport::wipe() {
  for (Secret* s : {&view_key, words ? &*words : nullptr, spend_key ? &*spend_key : nullptr})
    if (s && !s->empty()) sodium_memzero(s->data(), s->size());
}

std::string XmrExportError::message() const {
  switch (kind) {
    case Kind::PasswordTooShort:
      return fmt::format("the file's password must be at least {} characters",
                         kMinExportPasswordChars);
    // A failed tag check looks the same for a wrong key and for altered bytes, so the message
    // names both.
    case Kind::WrongPassword:
      return "wrong password, or the file is damaged";
    case Kind::NotAnExport:
      return "that isn't a Solvenby XMR export file";
    case Kind::Failed:
      break;
  }
  return "the export file couldn't be made";
}

// Authenticated along with the ciphertext but not encrypted. The shape is
// format-vN|memory|iterations|parallelism; any change to it makes existing files fail as
// WrongPassword.
std::string export_associated_data() {
  return fmt::format("{}-v{}|{}|{}|{}", kExportFormat, kExportVersion, kExportMemoryKib,
                     kExportIterations, kExportParallelism);
}

Secret export_plaintext(const XmrExport& record) {
  JsonSink counter(nullptr);
  write_record(record, counter);
  Secret out(counter.size());
  JsonSink writer(out.data());
  write_record(record, writer);
  return out;
}

Result<std::string, XmrExportError> export_file(const XmrExport& record, std::string_view password,
                                                const RandomSource& random) {
  // Refused before the costly key derivation starts.
  if (utf8::count(password) < kMinExportPasswordChars)
    return fail(XmrExportError{Kind::PasswordTooShort});
  // libsodium has to be initialised before the calls below.
  if (!sodium_ready()) return fail(XmrExportError{Kind::Failed});
  std::array<std::uint8_t, crypto_pwhash_SALTBYTES> salt{};
  std::array<std::uint8_t, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES> nonce{};
  // Written as hex, these become 32 and 48 characters.
  static_assert(sizeof salt == 16 && sizeof nonce == 24);
  // A fresh salt gives each file its own key even under a repeated password.
  if (!random.fill(salt) || !random.fill(nonce)) return fail(XmrExportError{Kind::Failed});

  Secret key(crypto_aead_xchacha20poly1305_ietf_KEYBYTES);  // wiped on every return
  // The constant is in KiB and libsodium takes bytes, so it is widened to size_t before the
  // multiplication. crypto_pwhash has no parallelism argument; that number is only recorded and
  // authenticated. Failure here usually means that the memory couldn't be had.
  if (crypto_pwhash(key.data(), key.size(), password.data(), password.size(), salt.data(),
                    kExportIterations, std::size_t{kExportMemoryKib} * 1024,
                    crypto_pwhash_ALG_ARGON2ID13) != 0)
    return fail(XmrExportError{Kind::Failed});

  const Secret plaintext = export_plaintext(record);  // wiped whole when it goes
  const std::string ad = export_associated_data();
  // The tag adds 16 bytes: a 300-byte record seals to 316.
  Bytes sealed(plaintext.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
  unsigned long long sealed_size = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(
          sealed.data(), &sealed_size, plaintext.data(), plaintext.size(),
          reinterpret_cast<const std::uint8_t*>(ad.data()), ad.size(), nullptr, nonce.data(),
          key.data()) != 0 ||
      sealed_size != sealed.size())
    return fail(XmrExportError{Kind::Failed});

  // Doubled braces print as single ones. The inserted values need no JSON escaping, being numbers,
  // hex and the constant format name.
  return fmt::format(
      "{{\n"
      "  \"format\": \"{}\",\n"
      "  \"version\": {},\n"
      "  \"memory_kib\": {},\n"
      "  \"iterations\": {},\n"
      "  \"parallelism\": {},\n"
      "  \"salt\": \"{}\",\n"
      "  \"nonce\": \"{}\",\n"
      "  \"ciphertext\": \"{}\"\n"
      "}}",
      kExportFormat, kExportVersion, kExportMemoryKib, kExportIterations, kExportParallelism,
      hex::encode(salt), hex::encode(nonce), hex::encode(sealed));
}

// The outer object is read first, so a file of another sort is refused without paying for the key
// derivation.
Result<XmrExport, XmrExportError> open_export_file(std::string_view file, std::string_view password) {
  auto sealed = read_sealed_file(file);
  if (!sealed) return fail(XmrExportError{Kind::NotAnExport});
  if (!sodium_ready()) return fail(XmrExportError{Kind::Failed});
  Secret key(crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
  if (crypto_pwhash(key.data(), key.size(), password.data(), password.size(), sealed->salt.data(),
                    kExportIterations, std::size_t{kExportMemoryKib} * 1024,
                    crypto_pwhash_ALG_ARGON2ID13) != 0)
    return fail(XmrExportError{Kind::Failed});
  const std::string ad = export_associated_data();
  // 316 sealed bytes leave 300 here; a bare 16-byte tag leaves none, and read_record then refuses
  // the empty text.
  Secret plaintext(sealed->sealed.size() - crypto_aead_xchacha20poly1305_ietf_ABYTES);
  unsigned long long size = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          plaintext.data(), &size, nullptr, sealed->sealed.data(), sealed->sealed.size(),
          reinterpret_cast<const std::uint8_t*>(ad.data()), ad.size(), sealed->nonce.data(), key.data()) != 0 ||
      size != plaintext.size())
    return fail(XmrExportError{Kind::WrongPassword});
  auto record = read_record(plaintext);
  // The password was right at this point, but what it unlocked isn't a well-formed record.
  if (!record) return fail(XmrExportError{Kind::NotAnExport});
  return std::move(*record);
}

}  // namespace solvenby::xmr
