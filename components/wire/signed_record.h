// The signed envelope of channel posts and swap-board messages.
//
// Such a record is the version byte (1), the network byte (network + 1), the
// kind's own fields, the signer's Ed25519 public key (32 bytes) and the
// signature (64 bytes). Everything before the signature is the record's
// signed bytes: the signature is strict Ed25519 (wire/ed25519.h) over the
// kind's signing tag followed by them, and the record's id is SHA-256 of the
// kind's id tag followed by them, so neither a post nor a board message can
// stand for the other.
//
// Pure functions of their arguments; thread-safe. Errors are values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/codec.h"
#include "common/hash256.h"
#include "consensus/base/network_params.h"
#include "wire/ed25519.h"
#include "wire/relay_records.h"

namespace solvenby::signed_record {

inline constexpr std::uint8_t kVersion = 1;

// What tells one kind of signed record from another.
struct Kind {
  std::string_view sign_tag;  // signed before the signed bytes
  std::string_view id_tag;    // hashed before the signed bytes
  const char* version_field;  // named by the error for a wrong version byte
};

// network + 1: 1 mainnet, 2 testnet, 3 regtest.
std::uint8_t network_byte(Network n);

// Writes the version byte and the network byte.
void write_header(codec::Writer& w, Network n);
// Reads them back. Errors: the codec's end-of-input error, Invalid(the
// kind's version_field) for a version other than 1, Invalid("network") for a
// network byte outside 1 to 3.
Decoded<Network> read_header(codec::Reader& r, const Kind& kind);

// The signed bytes of a record: the header, what `write_fields(Writer&)`
// writes, then `signer`. `reserve` is the expected size.
template <class WriteFields>
Bytes signed_bytes(Network n, const Hash256& signer, std::size_t reserve,
                   WriteFields&& write_fields) {
  codec::Writer w(reserve);
  write_header(w, n);
  write_fields(w);
  signer.encode(w);
  return w.take();
}

// The signature of the kind's signing tag then `signed_bytes`.
Ed25519Signature sign(const Kind& kind, const ed25519::SigningKey& key, ByteView signed_bytes);
// Strict verification of that signature by `signer`.
bool verify(const Kind& kind, const Hash256& signer, const Ed25519Signature& signature,
            ByteView signed_bytes);
// SHA-256 of the kind's id tag then `signed_bytes`.
Hash256 id(const Kind& kind, ByteView signed_bytes);

// The whole record: the signed bytes, then the signature.
void write_record(codec::Writer& w, ByteView signed_bytes, const Ed25519Signature& signature);

// The signer key and the signature that end every record.
struct Seal {
  Hash256 signer;
  Ed25519Signature signature{};
};
// Reads the seal; the only error is the codec's end-of-input error.
Decoded<Seal> read_seal(codec::Reader& r);

// What a signed record type R shares by deriving from Signed<R>: signing,
// verifying, its id and its encoding. R has the public fields `signature`
// (Ed25519Signature) and the signer key named by R::kSigner (a pointer to a
// Hash256 member), `Bytes signing_bytes(const Hash256& signer) const` (the
// signed bytes with that key in the signer's place) and
// `static const Kind& record_kind()`.
template <class R>
class Signed {
 public:
  // A copy with the signer set to the key's public key and signed by it.
  R sign(const ed25519::SigningKey& key) const {
    R r = self();
    r.*R::kSigner = key.public_key();
    r.signature = signed_record::sign(R::record_kind(), key, r.signing_bytes(r.*R::kSigner));
    return r;
  }
  // Strict Ed25519 verification by the signer over the signed bytes.
  bool verify_signature() const {
    const R& r = self();
    return signed_record::verify(R::record_kind(), r.*R::kSigner, r.signature,
                                 r.signing_bytes(r.*R::kSigner));
  }
  // SHA-256 of the kind's id tag then the signed bytes.
  Hash256 id() const {
    const R& r = self();
    return signed_record::id(R::record_kind(), r.signing_bytes(r.*R::kSigner));
  }
  void encode(codec::Writer& w) const {
    const R& r = self();
    write_record(w, r.signing_bytes(r.*R::kSigner), r.signature);
  }
  Bytes encode() const { return codec::encode_to_bytes(self()); }

  bool operator==(const Signed&) const = default;

 private:
  const R& self() const { return static_cast<const R&>(*this); }
};

}  // namespace solvenby::signed_record
