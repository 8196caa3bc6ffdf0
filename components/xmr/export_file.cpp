#include "xmr/export_file.h"

#include <fmt/format.h>
#include <sodium.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "common/hex.h"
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
  explicit JsonSink(std::uint8_t* out) : out_(out) {}
  void raw(std::string_view s) {
    if (out_) std::memcpy(out_ + size_, s.data(), s.size());
    size_ += s.size();
  }
  void string(std::string_view s) {
    raw("\"");
    for (char c : s) {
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

void write_record(const XmrExport& r, JsonSink& out) {
  out.raw("{\"network\":");
  out.string(r.network);
  out.raw(",\"address\":");
  out.string(r.address);
  out.raw(",\"restore_height\":");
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

}  // namespace

void XmrExport::wipe() {
  for (Secret* s : {&view_key, words ? &*words : nullptr, spend_key ? &*spend_key : nullptr})
    if (s && !s->empty()) sodium_memzero(s->data(), s->size());
}

std::string XmrExportError::message() const {
  switch (kind) {
    case Kind::PasswordTooShort:
      return fmt::format("the file's password must be at least {} characters",
                         kMinExportPasswordChars);
    case Kind::WrongPassword:
      return "wrong password, or the file is damaged";
    case Kind::NotAnExport:
      return "that isn't a Solvenby XMR export file";
    case Kind::Failed:
      break;
  }
  return "the export file couldn't be made";
}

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
  if (utf8::count(password) < kMinExportPasswordChars)
    return fail(XmrExportError{Kind::PasswordTooShort});
  if (!sodium_ready()) return fail(XmrExportError{Kind::Failed});
  std::array<std::uint8_t, crypto_pwhash_SALTBYTES> salt{};
  std::array<std::uint8_t, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES> nonce{};
  static_assert(sizeof salt == 16 && sizeof nonce == 24);
  if (!random.fill(salt) || !random.fill(nonce)) return fail(XmrExportError{Kind::Failed});

  Secret key(crypto_aead_xchacha20poly1305_ietf_KEYBYTES);  // wiped on every return
  if (crypto_pwhash(key.data(), key.size(), password.data(), password.size(), salt.data(),
                    kExportIterations, std::size_t{kExportMemoryKib} * 1024,
                    crypto_pwhash_ALG_ARGON2ID13) != 0)
    return fail(XmrExportError{Kind::Failed});

  const Secret plaintext = export_plaintext(record);  // wiped whole when it goes
  const std::string ad = export_associated_data();
  Bytes sealed(plaintext.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
  unsigned long long sealed_size = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(
          sealed.data(), &sealed_size, plaintext.data(), plaintext.size(),
          reinterpret_cast<const std::uint8_t*>(ad.data()), ad.size(), nullptr, nonce.data(),
          key.data()) != 0 ||
      sealed_size != sealed.size())
    return fail(XmrExportError{Kind::Failed});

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

}  // namespace solvenby::xmr
