/*
 * Builds and signs a SOL transfer in memory. sign_transaction turns away a system-program
 * recipient or a key that isn't the payer's, has transfer_message lay out the 150 bytes, signs
 * exactly those bytes and puts the signature in front of them. signature_text and
 * is_signature_text handle the signature's base58 form. Refusals come back as SolSendError values,
 * which message() turns into sentences.
 */
#include "sol/transfer.h"

#include <sodium.h>

#include <algorithm>
#include <optional>

#include "common/base58.h"
#include "common/codec.h"
#include "common/sodium_init.h"

namespace solvenby {
namespace {

// 64 bytes take at most 88 base58 characters, so this limit bounds the decoding work without
// turning away a real signature.
constexpr std::size_t kMaxSignatureText = 128;

}  // namespace

std::string_view SolSendError::message() const {
  switch (kind) {
    case Kind::OwnAddress:
      return "a payment to your own SOL address does nothing";
    case Kind::ZeroAmount:
      return "enter an amount above zero";
    case Kind::SystemProgram:
      return "that is Solana's system program, not an account: SOL can't be sent to it";
    // Leaves the switch for the final return, so a value outside the enum gets a sentence too.
    case Kind::NotPayer:
      break;
  }
  return "this key doesn't belong to the paying account";
}

namespace sol {

std::array<std::uint8_t, kSolMessageSize> transfer_message(const SolTransfer& transfer,
                                                           const SolHash32& recent_blockhash) {
  std::array<std::uint8_t, kSolMessageSize> m{};
  m[0] = 1;  // required signatures
  m[1] = 0;  // read-only signed accounts
  m[2] = 1;  // read-only unsigned accounts: the system program
  m[3] = 3;  // account keys
  // Key order matters because the counts above apply by position: key 0 is the signer, key 2 the
  // read-only program, and key 1, counted in neither, stays writable.
  std::copy(transfer.from.bytes.begin(), transfer.from.bytes.end(), m.begin() + 4);
  std::copy(transfer.to.bytes.begin(), transfer.to.bytes.end(), m.begin() + 36);
  // m[68..100): the system program's id, 32 zero bytes.
  std::copy(recent_blockhash.begin(), recent_blockhash.end(), m.begin() + 100);
  m[132] = 1;                           // instructions
  m[133] = 2;                           // program id index
  m[134] = 2;                           // account indices
  m[135] = 0;                           // from
  m[136] = 1;                           // to
  m[137] = 12;                          // data length
  codec::store_u32(m.data() + 138, 2);  // Transfer
  // For example, 1,000,000,000 lamports (0x3B9ACA00) is stored as 00 CA 9A 3B 00 00 00 00, filling
  // the message up to byte 150.
  codec::store_u64(m.data() + 142, transfer.lamports);
  return m;
}

Result<SolSignedTx, SolSendError> sign_transaction(const SolTransfer& transfer,
                                                   const SolKeypair& pair,
                                                   const SolHash32& recent_blockhash) {
  using Kind = SolSendError::Kind;
  if (transfer.to == kSystemProgram) return fail(SolSendError{Kind::SystemProgram});
  if (pair.public_key != transfer.from) return fail(SolSendError{Kind::NotPayer});
  // The length is checked before libsodium reads a fixed-size seed from the secret; a library that
  // isn't ready also reports NotPayer.
  if (pair.secret.size() != crypto_sign_SEEDBYTES || !sodium_ready())
    return fail(SolSendError{Kind::NotPayer});
  // The public key is made again from the secret: a pair whose halves do not
  // belong together signs nothing.
  Secret expanded(crypto_sign_SECRETKEYBYTES);
  SolKey32 public_key{};
  crypto_sign_seed_keypair(public_key.data(), expanded.data(), pair.secret.data());
  if (public_key != transfer.from.bytes) return fail(SolSendError{Kind::NotPayer});

  const std::array<std::uint8_t, kSolMessageSize> message =
      transfer_message(transfer, recent_blockhash);
  SolSignedTx out;
  crypto_sign_detached(out.signature.data(), nullptr, message.data(), message.size(),
                       expanded.data());
  // 1 + 64 + 150 = 215, so the appends below don't reallocate.
  out.bytes.reserve(kSolTransactionSize);
  out.bytes.push_back(1);  // signatures
  out.bytes.insert(out.bytes.end(), out.signature.begin(), out.signature.end());
  out.bytes.insert(out.bytes.end(), message.begin(), message.end());
  return out;  // `expanded` is wiped as it goes
}

std::string signature_text(const SolSignedTx& tx) {
  return base58::encode(tx.signature);
}

bool is_signature_text(std::string_view text) {
  if (text.size() > kMaxSignatureText) return false;
  const std::optional<Bytes> bytes = base58::decode(text);
  // Only the decoded length is tested, not whether the signature verifies.
  return bytes && bytes->size() == 64;
}

}  // namespace sol
}  // namespace solvenby
