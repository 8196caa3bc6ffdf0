// A wallet account for tests with its private keys at hand: the account
// key is made from a fixed secret and chain code (no seed; wallet_core
// makes the real ones), and inputs paying its P2WPKH scripts are signed
// here with a context of the test's own.
#pragma once

#include <openssl/hmac.h>
#include <secp256k1.h>

#include <array>
#include <cstdint>

#include "btc/chain_data/sighash.h"
#include "btc/primitives/hash160.h"
#include "btc/primitives/script.h"
#include "btc/wallet/account_keys.h"

namespace solvenby::btc::test {

class TestAccount {
 public:
  TestAccount(BtcCoin coin, Network network, std::uint8_t tag) {
    ctx_ = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    secret_.fill(tag);
    chain_code_.fill(static_cast<std::uint8_t>(tag ^ 0x5a));
    keys_.coin = coin;
    keys_.network = network;
    keys_.master_fingerprint = {tag, 1, 2, 3};
    keys_.account.network = key_network_of(network);
    keys_.account.depth = 3;
    keys_.account.child_number = kHardened;
    keys_.account.parent_fingerprint = {9, 9, 9, tag};
    keys_.account.chain_code = chain_code_;
    keys_.account.key = public_of(secret_);
  }
  ~TestAccount() { secp256k1_context_destroy(ctx_); }
  TestAccount(const TestAccount&) = delete;
  TestAccount& operator=(const TestAccount&) = delete;

  const BtcAccountKeys& keys() const { return keys_; }

  // The secret key at keychain/index (two non-hardened steps).
  std::array<std::uint8_t, 32> secret_at(Keychain chain, std::uint32_t index) const {
    auto [k1, c1] = child(secret_, chain_code_, static_cast<std::uint32_t>(chain));
    return child(k1, c1, index).first;
  }
  PublicKey public_at(Keychain chain, std::uint32_t index) const {
    return public_of(secret_at(chain, index));
  }
  Bytes script_at(Keychain chain, std::uint32_t index) const {
    return script::p2wpkh(hash160(public_at(chain, index)));
  }

  // Signs input `i` (paying the P2WPKH script of keychain/index) with the
  // given sighash byte, writing its witness.
  void sign(Transaction& tx, std::size_t i, Keychain chain, std::uint32_t index,
            std::uint64_t amount, std::uint8_t sighash_byte = kSighashAll) const {
    const PublicKey pub = public_at(chain, index);
    const Hash256 hash = *bip143_sighash_all(tx, i, script::p2pkh(hash160(pub)), amount);
    const auto key = secret_at(chain, index);
    secp256k1_ecdsa_signature sig;
    secp256k1_ecdsa_sign(ctx_, &sig, hash.data(), key.data(), nullptr, nullptr);
    Bytes der(72);
    std::size_t len = der.size();
    secp256k1_ecdsa_signature_serialize_der(ctx_, der.data(), &len, &sig);
    der.resize(len);
    der.push_back(sighash_byte);
    tx.inputs[i].witness = {der, Bytes(pub.begin(), pub.end())};
  }

 private:
  PublicKey public_of(const std::array<std::uint8_t, 32>& secret) const {
    secp256k1_pubkey pk;
    PublicKey out{};
    if (secp256k1_ec_pubkey_create(ctx_, &pk, secret.data()) != 1) return out;
    std::size_t len = out.size();
    secp256k1_ec_pubkey_serialize(ctx_, out.data(), &len, &pk, SECP256K1_EC_COMPRESSED);
    return out;
  }
  std::pair<std::array<std::uint8_t, 32>, std::array<std::uint8_t, 32>> child(
      const std::array<std::uint8_t, 32>& k, const std::array<std::uint8_t, 32>& cc,
      std::uint32_t index) const {
    const PublicKey pub = public_of(k);
    std::array<std::uint8_t, 37> data{};
    std::copy(pub.begin(), pub.end(), data.begin());
    for (int i = 0; i < 4; ++i) data[33 + i] = static_cast<std::uint8_t>(index >> (24 - 8 * i));
    std::array<std::uint8_t, 64> mac{};
    unsigned int mac_len = 0;
    HMAC(EVP_sha512(), cc.data(), 32, data.data(), data.size(), mac.data(), &mac_len);
    std::array<std::uint8_t, 32> key = k, code{};
    if (secp256k1_ec_seckey_tweak_add(ctx_, key.data(), mac.data()) != 1) key.fill(0);
    std::copy(mac.begin() + 32, mac.end(), code.begin());
    return {key, code};
  }

  secp256k1_context* ctx_ = nullptr;
  std::array<std::uint8_t, 32> secret_{};
  std::array<std::uint8_t, 32> chain_code_{};
  BtcAccountKeys keys_;
};

}  // namespace solvenby::btc::test
