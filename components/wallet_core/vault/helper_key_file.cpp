/*
 * Reads and writes a helper node's key file. Writing builds a header, derives a file key from the
 * password and the header's salt and settings, seals the secret with the header as associated
 * data, then publishes header and blob together. Reading tells the two formats apart by content,
 * parses the same header, derives the same key and opens the blob. The two directions must agree
 * on the header byte for byte, or no existing file opens.
 */
#include "wallet_core/vault/helper_key_file.h"

#include <fcntl.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <system_error>

#include "common/fd.h"
#include "common/files.h"
#include "common/random.h"
#include "wallet_core/text/text_classes.h"
#include "wallet_core/vault/sealed_file.h"

namespace solvenby {

namespace {

using Kind = ServiceKeyError::Kind;
constexpr std::string_view kInfo = "SLVB/service-key/v1";
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kNonceSize = 24;
constexpr std::string_view kTempSuffix = ".tmp";

ServiceKeyError io_error(int code) {
  return {Kind::Io, std::error_code(code, std::generic_category()).message(), {}, 0};
}

// Overwrites the bytes but keeps the length; an empty buffer may have no data pointer to pass on.
void wipe(Bytes& b) {
  if (!b.empty()) sodium_memzero(b.data(), b.size());
}

// Needs at least 4 bytes; load() checks the length first. The casts keep the shifts unsigned, as a
// top byte of 0x80 or more would otherwise reach the sign bit of int.
std::uint32_t read_le32(ByteView b) {
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// Lowest byte first: 65536 (0x00010000) is written as 00 00 01 00.
void put_le32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

namespace service_key {

Bytes aad(ByteView header) {
  Bytes out = to_bytes(std::string_view("SLVB/service-key/v1|"));
  append(out, header);
  return out;
}

Result<Secret, ServiceKeyError> file_key(std::string_view password, ByteView salt,
                                         const KdfParams& params) {
  // The stretching refuses out-of-range settings before hashing, so a damaged header can't demand
  // unlimited memory or time. Any failure here, a failed hash included, becomes NotAKey.
  auto stretched = at_rest::stretch_password(password, salt, params);
  if (!stretched) return fail(ServiceKeyError::of(Kind::NotAKey));
  auto key = sealed_file::derive_key(stretched->view(), kInfo);
  if (!key) return fail(ServiceKeyError::of(Kind::NotAKey));
  return std::move(*key);
}

Result<Secret, ServiceKeyError> read_file(const std::filesystem::path& path) {
  auto fd = open_fd(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (!fd) return fail(io_error(fd.error().value()));
  // One byte more than allowed, so an oversized file shows itself: 256 bytes pass, while a longer
  // file fills all 257 and is refused.
  Secret buf(kMaxFileBytes + 1);
  auto got = read_full(fd->get(), buf.span());
  if (!got) return fail(io_error(got.error().value()));  // buf is wiped as it goes
  const std::size_t have = *got;
  if (have > kMaxFileBytes) return fail(ServiceKeyError::of(Kind::NotAKey));
  return Secret(buf.view().first(have));
}

bool is_encrypted(ByteView bytes) {
  return bytes.size() > 6 &&
         std::equal(kMagic.begin(), kMagic.end(), bytes.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

Result<Secret, ServiceKeyError> is_plain_key(ByteView bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!text::is_valid_utf8(text)) return fail(ServiceKeyError::of(Kind::NotAKey));
  auto key = keys::secret_from_hex(text);
  if (!key) return fail(ServiceKeyError::of(Kind::NotAKey));
  return std::move(*key);
}

Result<Secret, ServiceKeyError> load(ByteView bytes, Network network, std::string_view password) {
  const auto not_a_key = [] { return fail(ServiceKeyError::of(Kind::NotAKey)); };
  // The magic takes 7 bytes and the version is the eighth, so 8 are needed before bytes[7] is
  // read.
  if (bytes.size() < 8 || !is_encrypted(bytes)) return not_a_key();
  if (bytes[7] != kVersion)
    return fail(ServiceKeyError{Kind::UnsupportedVersion, {}, {}, bytes[7]});
  ByteView rest = bytes.subspan(8);
  // The order matters: the empty check guards rest[0] and keeps size() - 1 from wrapping. A length
  // byte of 7 needs at least 8 bytes here.
  if (rest.empty() || rest[0] > kMaxNetworkName || rest.size() - 1 < rest[0]) return not_a_key();
  const std::size_t n = rest[0];
  const std::string_view name(reinterpret_cast<const char*>(rest.data() + 1), n);
  const std::string_view here = network_name(network);
  if (name != here) {
    // A name this program doesn't know is not repeated in the error, so arbitrary bytes from the
    // file don't reach the message.
    const bool known = network_from_name(name).has_value();
    return fail(ServiceKeyError{Kind::WrongNetwork, known ? std::string(name) : "another network",
                                std::string(here), 0});
  }
  rest = rest.subspan(1 + n);
  if (rest.size() < 12 + kSaltSize) return not_a_key();
  const KdfParams params{read_le32(rest), read_le32(rest.subspan(4)), read_le32(rest.subspan(8))};
  const ByteView salt = rest.subspan(12, kSaltSize);
  // Magic 7, version 1 and length 1 make the 9; with a 7-letter network name the header is 9 + 7 +
  // 12 + 16 = 44 bytes and the blob starts at offset 44.
  const std::size_t header_size = 9 + n + 12 + kSaltSize;
  const ByteView header = bytes.first(header_size);
  const ByteView blob = bytes.subspan(header_size);

  auto key = SOLVENBY_TRY(file_key(password, salt, params));
  // The whole header is authenticated, so a changed name, setting or salt fails here just as a
  // wrong password does, and both give WrongPassword.
  auto plain = sealed_file::open_blob(key.view(), aad(header), blob, 32);
  if (!plain) return fail(ServiceKeyError::of(Kind::WrongPassword));
  Secret secret(*plain);
  wipe(*plain);
  if (secret.size() != 32 || !keys::is_valid_secret(secret.view()))
    return fail(ServiceKeyError::of(Kind::WrongPassword));
  return secret;
}

Result<HelperKeyPair, ServiceKeyError> load_key_file(const std::filesystem::path& path,
                                                     Network network, std::string_view password) {
  const Secret bytes = SOLVENBY_TRY(read_file(path));
  Secret secret;
  if (is_encrypted(bytes.view())) {
    secret = SOLVENBY_TRY(load(bytes.view(), network, password));
  } else {
    // Checked before the text is parsed, so on mainnet any file without the magic gives this
    // error, even one that holds no key at all.
    if (network == Network::mainnet) return fail(ServiceKeyError::of(Kind::PlainKeyOnMainnet));
    secret = SOLVENBY_TRY(is_plain_key(bytes.view()));
  }
  HelperKeyPair pair = helper_key::key_pair(secret, network);
  keys::erase_secret(secret);
  return pair;
}

}  // namespace service_key

namespace helper_key {

// Takes the already stretched file key, not the password. The nonce must be new for each sealing
// under the same key; write_file() draws both salt and nonce afresh.
Result<Bytes, ServiceKeyError> seal_with_password(const Secret& secret, const Secret& file_key,
                                                  ByteView aad, ByteView nonce) {
  auto blob = sealed_file::seal_blob(file_key.view(), aad, secret.view(), nonce);
  if (!blob) return fail(ServiceKeyError::of(Kind::RandomFailed));
  return std::move(*blob);
}

Result<void, ServiceKeyError> write_file(const HelperKeyPair& pair,
                                         const std::filesystem::path& path,
                                         std::string_view password, const KdfParams& params) {
  std::array<std::uint8_t, kSaltSize> salt{};
  std::array<std::uint8_t, kNonceSize> nonce{};
  if (!os_random(salt) || !os_random(nonce)) return fail(ServiceKeyError::of(Kind::RandomFailed));
  if (text::char_count(password) < 8) return fail(ServiceKeyError::of(Kind::PasswordTooShort));

  const std::string_view name = network_name(pair.params->network);
  Bytes header = to_bytes(service_key::kMagic);
  header.push_back(service_key::kVersion);
  // The length must fit one byte and stay within kMaxNetworkName, or load() refuses the file.
  header.push_back(static_cast<std::uint8_t>(name.size()));
  append(header, as_bytes(name));
  put_le32(header, params.memory_kib);
  put_le32(header, params.iterations);
  put_le32(header, params.parallelism);
  append(header, salt);

  Bytes blob;
  {
    auto key = SOLVENBY_TRY(service_key::file_key(password, salt, params));
    blob = SOLVENBY_TRY(seal_with_password(pair.secret, key, service_key::aad(header), nonce));
  }  // the file key is wiped here

  // Never over an existing key: losing one may lose the stake it controls.
  // A symbolic link, even a dangling one, counts as there.
  std::error_code ec;
  // Type none means the path could not be examined, which is an I/O error and not proof that the
  // path is free. Only not_found lets the write go on.
  const auto type = std::filesystem::symlink_status(path, ec).type();
  if (type == std::filesystem::file_type::none) return fail(io_error(ec.value()));
  if (type != std::filesystem::file_type::not_found)
    return fail(ServiceKeyError{Kind::AlreadyExists, path.string(), {}, 0});
  // With a 7-letter network name this is 44 header bytes plus a 73-byte blob (1 + 24 + 32 + 16 for
  // the tag), 117 in all and well under kMaxFileBytes.
  Bytes all = header;
  append(all, blob);
  files::remove_leftover_temps(path, kTempSuffix, std::chrono::minutes(10));
  if (auto w = files::publish_new_file(path, all, kTempSuffix); !w) {
    // Another writer got there between the check above and now.
    if (w.error().code == EEXIST)
      return fail(ServiceKeyError{Kind::AlreadyExists, path.string(), {}, 0});
    return fail(io_error(w.error().code));
  }
  return {};
}

Result<HelperKeyPair, ServiceKeyError> create(const std::filesystem::path& path, Network network,
                                              std::string_view password) {
  auto secret = keys::new_node_key();
  if (!secret) return fail(ServiceKeyError::of(Kind::RandomFailed));
  HelperKeyPair pair = key_pair(*secret, network);
  keys::erase_secret(*secret);
  // 65,536 KiB is 64 MiB, with 3 passes and one lane. When the write fails the pair is not
  // returned, so the caller never gets a new key that has no file.
  SOLVENBY_TRY(write_file(pair, path, password, KdfParams{65'536, 3, 1}));
  return pair;
}

}  // namespace helper_key
}  // namespace solvenby
