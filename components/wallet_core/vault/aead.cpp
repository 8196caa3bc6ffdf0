/*
 * Wraps libsodium's XChaCha20-Poly1305 calls with size checks that must come first, because the
 * library takes bare key and nonce pointers and would read past a shorter buffer. Opening needs
 * the same key, nonce and additional data as sealing, and a nonce must not be used twice with one
 * key.
 */
#include "wallet_core/vault/aead.h"

#include <sodium.h>

#include "common/sodium_init.h"

namespace solvenby::aead {
std::optional<Bytes> xchacha_seal(ByteView key, ByteView nonce, ByteView plaintext, ByteView aad) {
  if (!sodium_ready() || key.size() != kKeySize || nonce.size() != kNonceSize) return std::nullopt;
  Bytes out(plaintext.size() + kTagSize);
  unsigned long long out_len = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(out.data(), &out_len, plaintext.data(),
                                                 plaintext.size(), aad.data(), aad.size(), nullptr,
                                                 nonce.data(), key.data()) != 0)
    return std::nullopt;
  out.resize(out_len);
  return out;
}

std::optional<Bytes> xchacha_open(ByteView key, ByteView nonce, ByteView ciphertext, ByteView aad) {
  // The tag size test also guards the subtraction below, where a 10-byte input would wrap to a
  // huge unsigned size.
  if (!sodium_ready() || key.size() != kKeySize || nonce.size() != kNonceSize ||
      ciphertext.size() < kTagSize)
    return std::nullopt;
  Bytes out(ciphertext.size() - kTagSize);
  unsigned long long out_len = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(out.data(), &out_len, nullptr, ciphertext.data(),
                                                 ciphertext.size(), aad.data(), aad.size(),
                                                 nonce.data(), key.data()) != 0)
    return std::nullopt;
  out.resize(out_len);
  return out;
}

}  // namespace solvenby::aead
