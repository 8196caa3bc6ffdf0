/*
 * Turns the wallet's seed into keys by three separate routes. BIP-32 keys for secp256k1 start at
 * master_key, take one HMAC step per path element through child_from, and are checked once more
 * before derive_path hands them out; path_of first maps a KeyKind to its child numbers. The
 * finality key follows EIP-2333 through blst, and the symmetric keys come from HKDF with an info
 * text naming purpose and network. Paths, coin types and info texts are part of the stored format
 * in effect: change one and a wallet restored from the same seed gets different keys.
 */
#include "wallet_core/keys/key_derivation.h"

#include <blst.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <secp256k1.h>
#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/hashes.h"
#include "common/hex.h"
#include "common/random.h"
#include "wallet_core/keys/signing_context.h"

namespace solvenby {
namespace {

[[noreturn]] void fatal(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  std::abort();
}

// Reads 32 bytes at `secret` without a length, so callers check the size first. The context must
// be one made for signing: libsecp256k1's static context can't do the point multiplication.
bool compressed_public_key(const secp256k1_context* ctx, const std::uint8_t* secret,
                           std::uint8_t out[33]) {
  secp256k1_pubkey pub;
  if (!secp256k1_ec_pubkey_create(ctx, &pub, secret)) return false;
  std::size_t len = 33;
  return secp256k1_ec_pubkey_serialize(ctx, out, &len, &pub, SECP256K1_EC_COMPRESSED) && len == 33;
}

// Expects the 64 bytes of an HMAC-SHA-512. The verify call reads just the first 32, the key half,
// and refuses zero or a value at or above the curve order. Depth and child number keep their
// defaults of 0, which is what marks a master key.
Result<hd::ExtendedKey, KeyError> split_into_key(const Secret& i) {
  if (!secp256k1_ec_seckey_verify(secp256k1_context_static, i.data()))
    return fail(KeyError::of(KeyError::Kind::Derivation));
  hd::ExtendedKey out;
  out.key = Secret(i.view().first(32));
  out.chain_code = Secret(i.view().subspan(32, 32));
  return out;
}

// The network is part of the text, so one seed gives unrelated symmetric keys on networks with
// different names.
std::string info_text(std::string_view purpose, Network network) {
  return fmt::format("solvenby/{}/v1/{}", purpose, network_name(network));
}

Secret hkdf_sha256(ByteView ikm, std::string_view info, std::size_t length) {
  // No salt: HKDF then keys the extraction with 32 zero bytes, as RFC 5869
  // sets for an absent salt.
  Secret out(length);
  hashes::hkdf_sha256({}, ikm, as_bytes(info), out.span());
  return out;
}

// Takes the scalar by reference so that the caller's own copy is the one wiped, not a duplicate on
// this frame.
Secret scalar_bytes(blst_scalar& s) {
  Secret out(32);
  blst_bendian_from_scalar(out.data(), &s);
  sodium_memzero(&s, sizeof s);
  return out;
}

}  // namespace

std::string KeyError::message() const {
  switch (kind) {
    case Kind::RandomFailed:
      return "the operating system's random number generator failed";
    case Kind::InvalidSecretKey:
      return "not a valid secret key";
    case Kind::Derivation:
      return "could not derive a key from the recovery phrase";
    case Kind::InputIndex:
      return fmt::format("input index {} is out of range", index);
    case Kind::MissingKeys:
      return fmt::format("have {} of the {} keys needed to sign", have, need);
    case Kind::ConditionMismatch:
      return "spend condition does not match the coin being spent";
    case Kind::NoSuchBranch:
      return "a policy has no such branch, or isn't well formed";
    case Kind::NeedsVersion3:
      return "spending through a policy needs a version 3 transaction";
    case Kind::UnspendableHashLock:
      return "a hash lock nobody could ever spend: a malformed condition, or too many keys";
    case Kind::WrongSecret:
      return "that secret doesn't match the hash lock";
    case Kind::FeeTooLarge:
      return "the fee is as large as the coin";
  }
  // Reached when `kind` holds a value outside the enumerators; the switch has no default, which
  // lets the compiler warn when a new kind lacks its sentence.
  return "unknown key error";
}

// The seed's length isn't checked here. A wrong one shows up later: derive_key returns Derivation
// for it, while bls_stake_key aborts the process if it is under 32 bytes.
WalletKeys WalletKeys::make(Secret seed, Network network) {
  WalletKeys k;
  k.seed = std::move(seed);
  k.coin_type = hd::coin_type_of(network);
  k.network = network;
  return k;
}

namespace hd {

bool hmac_sha512(ByteView key, ByteView data, Secret& out) {
  // Replaces whatever `out` held, even when the HMAC then fails, so callers must not use `out`
  // after a false.
  out = Secret(64);
  unsigned int len = 0;
  return HMAC(EVP_sha512(), key.data(), static_cast<int>(key.size()), data.data(), data.size(),
              out.data(), &len) != nullptr &&
         len == 64;
}

std::uint32_t coin_type_of(solvenby::Network network) {
  // Networks other than mainnet share coin type 1, and with it the same BIP-32 and BLS keys for
  // one seed; the HKDF keys still differ by network name.
  return network == solvenby::Network::mainnet ? 0x534C5642u : 1u;
}

Result<ExtendedKey, KeyError> master_key(ByteView seed) {
  if (seed.size() != 16 && seed.size() != 32 && seed.size() != 64)
    return fail(KeyError::of(KeyError::Kind::Derivation));
  Secret i;
  if (!hd::hmac_sha512(as_bytes("Bitcoin seed"), seed, i))
    return fail(KeyError::of(KeyError::Kind::Derivation));
  return split_into_key(i);
}

namespace {

// CKDpriv once the data (the parent's key or public key, then the index)
// is written.
Result<ExtendedKey, KeyError> child_from(const ExtendedKey& parent, Secret& data,
                                         std::uint32_t child) {
  // The index goes big-endian into bytes 33 to 36, after the 33 bytes of key material: child
  // 0x80000001 is written as 80 00 00 01.
  for (int b = 0; b < 4; ++b)
    data.data()[33 + b] = static_cast<std::uint8_t>(child >> (24 - 8 * b));
  Secret i;
  if (!hd::hmac_sha512(parent.chain_code.view(), data.view(), i))
    return fail(KeyError::of(KeyError::Kind::Derivation));
  // k_i = IL + k_par (mod n); IL at or above n, or a zero sum, is unusable.
  ExtendedKey out;
  // The tweak call rewrites its argument in place, so the sum is made in a new buffer and the
  // parent stays usable for further children.
  out.key = Secret(parent.key.view());
  if (!secp256k1_ec_seckey_tweak_add(secp256k1_context_static, out.key.data(), i.data()))
    return fail(KeyError::of(KeyError::Kind::Derivation));
  out.chain_code = Secret(i.view().subspan(32, 32));
  // usable_parent has ruled out depth 255, so this can't wrap to 0 and pass for a master key.
  out.depth = static_cast<std::uint8_t>(parent.depth + 1);
  out.child_number = child;
  return out;
}

// The size checks guard the raw 32-byte reads of the parent key that follow in derive_child and
// child_from.
bool usable_parent(const ExtendedKey& parent) {
  return parent.depth != 255 && parent.key.size() == 32 && parent.chain_code.size() == 32;
}

}  // namespace

Result<ExtendedKey, KeyError> derive_child(const ExtendedKey& parent, std::uint32_t child) {
  if (!usable_parent(parent)) return fail(KeyError::of(KeyError::Kind::Derivation));
  // data = 0x00 || k || ser32(i) when hardened, serP(K) || ser32(i) otherwise.
  Secret data(37);
  // A hardened child hashes the private key, so it can't be computed from the parent's public key.
  // Byte 0 isn't written on this branch: it must be the zero the buffer starts with.
  if (child >= kHardened) {
    std::memcpy(data.data() + 1, parent.key.data(), 32);
  } else {
    const secp256k1_context* ctx = SOLVENBY_TRY(keys::signing_context());
    if (!compressed_public_key(ctx, parent.key.data(), data.data()))
      return fail(KeyError::of(KeyError::Kind::Derivation));
  }
  return child_from(parent, data, child);
}

Result<ExtendedKey, KeyError> derive_child(const ExtendedKey& parent,
                                           const std::array<std::uint8_t, 33>& parent_public,
                                           std::uint32_t child) {
  // Hardened numbers are refused because their data needs the private key in place of the public
  // one. The overload pays off when many children of one parent are derived, as the parent's
  // public key is computed once.
  if (!usable_parent(parent) || child >= kHardened)
    return fail(KeyError::of(KeyError::Kind::Derivation));
  Secret data(37);
  std::memcpy(data.data(), parent_public.data(), 33);
  return child_from(parent, data, child);
}

Result<Secret, KeyError> derive_path(ByteView seed, std::span<const std::uint32_t> path) {
  // The depth is one byte and grows by one per step from 0, so 255 steps is the longest path that
  // can succeed. An empty path returns the master key itself.
  if (path.size() > 255) return fail(KeyError::of(KeyError::Kind::Derivation));
  // Every derived key soon has its public key made; a context that cannot
  // be made fails here rather than as a zero key later.
  SOLVENBY_TRY(keys::signing_context());
  ExtendedKey at = SOLVENBY_TRY(master_key(seed));
  for (std::uint32_t child : path) at = SOLVENBY_TRY(derive_child(at, child));  // wipes the parent
  if (!keys::is_valid_secret(at.key.view()))
    return fail(KeyError::of(KeyError::Kind::InvalidSecretKey));
  return std::move(at.key);
}

std::optional<std::vector<std::uint32_t>> path_of(KeyKind kind, std::uint32_t coin_type,
                                                  std::uint32_t index) {
  // Checked before the hardened bit is set: otherwise index 2^31 + 5 on the Stake or Swap chain
  // would silently give the same key as index 5.
  if (index >= kHardened) return std::nullopt;
  const std::uint32_t purpose = 44 | kHardened;
  const std::uint32_t coin = coin_type | kHardened;
  switch (kind) {
    case KeyKind::Receive:
      return std::vector<std::uint32_t>{purpose, coin, kHardened, 0, index};
    case KeyKind::Change:
      // For coin type 1 and index 7 this is 0x8000002C, 0x80000001, 0x80000000, 1, 7.
      return std::vector<std::uint32_t>{purpose, coin, kHardened, 1, index};
    case KeyKind::Stake:
      return std::vector<std::uint32_t>{purpose, coin, 1 | kHardened, index | kHardened};
    case KeyKind::Claim:
      return std::vector<std::uint32_t>{purpose, coin, kHardened, 3, index};
    case KeyKind::Heir:
      return std::vector<std::uint32_t>{purpose, coin, kHardened, 4, index};
    case KeyKind::Swap:
      return std::vector<std::uint32_t>{purpose, coin, kHardened, 6 | kHardened, index | kHardened};
  }
  return std::nullopt;
}

Result<Secret, KeyError> derive_key(const WalletKeys& keys, KeyKind kind, std::uint32_t index) {
  const auto path = path_of(kind, keys.coin_type, index);
  if (!path) return fail(KeyError::of(KeyError::Kind::Derivation));
  return derive_path(keys.seed.view(), *path);
}

Secret bls_stake_key(const WalletKeys& keys, std::uint32_t index) {
  std::optional<Secret> sk = bls::eip2333_path_key(keys.seed.view(), keys.coin_type, index);
  // The return type has no room for an error, so a seed shorter than 32 bytes ends the process
  // instead of yielding a made-up key.
  if (!sk) fatal("a 64-byte seed is long enough for EIP-2333");
  return std::move(*sk);
}

// The info text is all that separates one purpose from another. Two callers using the same text
// get the same key, and with different lengths the shorter output is a prefix of the longer.
Secret purpose_key(ByteView seed, std::string_view info, std::size_t length) {
  return hkdf_sha256(seed, info, length);
}

Secret swap_secret_key(const WalletKeys& keys, std::uint32_t n) {
  return hkdf_sha256(keys.seed.view(),
                     fmt::format("{}/{}", info_text("swap-secret", keys.network), n), 32);
}

Secret swap_note_rows_key(const WalletKeys& keys) {
  return hkdf_sha256(keys.seed.view(), info_text("swap-note-rows", keys.network), 32);
}

Secret plan_note_key(const WalletKeys& keys) {
  return hkdf_sha256(keys.seed.view(), info_text("plan-note", keys.network), 32);
}

ChatKeys chat_keys(const WalletKeys& keys) {
  ChatKeys out;
  out.store = hkdf_sha256(keys.seed.view(), info_text("chat-store", keys.network), 32);
  out.backup = hkdf_sha256(keys.seed.view(), info_text("chat-backup", keys.network), 64);
  out.room = hkdf_sha256(keys.seed.view(), info_text("chat-room", keys.network), 32);
  return out;
}

}  // namespace hd

namespace keys {

std::array<std::uint8_t, 33> public_key_33(const Secret& secret) {
  std::array<std::uint8_t, 33> out{};
  const auto ctx = signing_context();
  // The size is tested before the raw pointer is passed on. The refill covers a failure that comes
  // after `out` was partly written.
  if (!ctx || secret.size() != 32 || !compressed_public_key(*ctx, secret.data(), out.data()))
    out.fill(0);
  return out;
}

// The pattern is itself a number below the curve order, so is_valid_secret still says true for an
// erased key and can't be used to detect one.
void erase_secret(Secret& secret) {
  if (secret.size() != 32) secret = Secret(32);
  std::memset(secret.data(), 0x01, 32);
}

bool is_valid_secret(ByteView secret) {
  return secret.size() == 32 &&
         secp256k1_ec_seckey_verify(secp256k1_context_static, secret.data()) == 1;
}

}  // namespace keys

namespace bls {

std::optional<Secret> eip2333_master(ByteView seed) {
  if (seed.size() < 32) return std::nullopt;
  blst_scalar sk;
  blst_derive_master_eip2333(&sk, seed.data(), seed.size());
  return scalar_bytes(sk);
}

Secret eip2333_child(const Secret& parent, std::uint32_t index) {
  blst_scalar p;
  blst_scalar c;
  // A parent that isn't 32 bytes leaves this buffer zero, so the step then runs on a zero scalar
  // and reports nothing.
  std::uint8_t be[32] = {};
  if (parent.size() == 32) std::memcpy(be, parent.data(), 32);
  blst_scalar_from_bendian(&p, be);
  blst_derive_child_eip2333(&c, &p, index);
  sodium_memzero(be, sizeof be);
  sodium_memzero(&p, sizeof p);
  return scalar_bytes(c);
}

std::optional<Secret> eip2333_path_key(ByteView seed, std::uint32_t coin_type,
                                       std::uint32_t index) {
  std::optional<Secret> sk = eip2333_master(seed);
  if (!sk) return std::nullopt;
  // EIP-2333 has no hardened bit, so the coin type and index go in plain, unlike in path_of.
  for (std::uint32_t step : {12381u, coin_type, index, 0u, 0u})
    *sk = eip2333_child(*sk, step);  // the parent is wiped as it is replaced
  return sk;
}

}  // namespace bls

namespace swap_note {

// swap_note::keystream uses a fixed nonce, so the counter must not repeat for a seed and network:
// two notes under one key would share a keystream.
Secret note_key(ByteView seed, Network network, std::uint32_t counter) {
  return hkdf_sha256(seed, fmt::format("{}/{}", info_text("swap-note", network), counter), 32);
}

}  // namespace swap_note

namespace hex {

Result<std::string, std::string> new_random_id() {
  std::array<std::uint8_t, 16> raw{};
  // errno is read straight after the failed call, before another library call can overwrite it.
  if (!os_random(raw)) return fail(std::string(std::strerror(errno)));
  return encode(raw);
}

// Upper-case digits are refused, so an id has a single spelling and can be compared as plain text.
bool is_random_id(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace hex

}  // namespace solvenby
