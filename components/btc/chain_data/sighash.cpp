/*
 * Builds the BIP-143 digest that a SIGHASH_ALL signature commits to, and checks ECDSA signatures
 * through libsecp256k1. bip143_shared hashes the parts common to all inputs, and
 * bip143_sighash_all sets them around one input's own fields and hashes the result twice. Field
 * order, widths and byte order are part of the digest, so the sequence of writes must stay as it
 * is.
 */
#include "btc/chain_data/sighash.h"

#include <secp256k1.h>

#include "common/hashes.h"
#include "consensus/crypto/secp_context.h"

namespace solvenby::btc {
namespace {

// Writes the low `bytes` bytes of `v`, lowest first, and drops the rest: 0x0102 over 4 bytes gives
// 02 01 00 00. `bytes` must not exceed 8, as a shift by 64 is undefined.
void put_le(codec::Writer& w, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) w.put_byte(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

Bip143Shared bip143_shared(const Transaction& tx) {
  codec::Writer prevouts, sequences, outputs;
  for (const TxIn& in : tx.inputs) {
    prevouts.put(in.prevout.txid.view());
    put_le(prevouts, in.prevout.vout, 4);
    put_le(sequences, in.sequence, 4);
  }
  for (const TxOut& out : tx.outputs) {
    put_le(outputs, out.value, 8);
    compact_size::write(outputs, out.script.size());
    outputs.put(out.script);
  }
  return Bip143Shared{hashes::sha256d(prevouts.view()), hashes::sha256d(sequences.view()),
                      hashes::sha256d(outputs.view())};
}

std::optional<Hash256> bip143_sighash_all(const Transaction& tx, std::size_t index,
                                          ByteView script_code, std::uint64_t amount,
                                          const Bip143Shared& shared) {
  if (index >= tx.inputs.size()) return std::nullopt;
  const TxIn& in = tx.inputs[index];
  codec::Writer w;
  put_le(w, static_cast<std::uint32_t>(tx.version), 4);
  w.put(shared.prevouts.view());
  w.put(shared.sequences.view());
  w.put(in.prevout.txid.view());
  put_le(w, in.prevout.vout, 4);
  compact_size::write(w, script_code.size());
  w.put(script_code);
  put_le(w, amount, 8);
  put_le(w, in.sequence, 4);
  w.put(shared.outputs.view());
  put_le(w, tx.lock_time, 4);
  put_le(w, kSighashAll, 4);
  return hashes::sha256d(w.view());
}

std::optional<Hash256> bip143_sighash_all(const Transaction& tx, std::size_t index,
                                          ByteView script_code, std::uint64_t amount) {
  // Checked here as well, so that a bad index returns before the whole transaction is hashed.
  if (index >= tx.inputs.size()) return std::nullopt;
  return bip143_sighash_all(tx, index, script_code, amount, bip143_shared(tx));
}

bool verify_ecdsa(ByteView der, ByteView public_key, const Hash256& hash) {
  const secp256k1_context* ctx = secp::context();
  secp256k1_ecdsa_signature sig;
  if (secp256k1_ecdsa_signature_parse_der(ctx, &sig, der.data(), der.size()) != 1) return false;
  // libsecp256k1 verifies low-S signatures only, so without this step an otherwise valid high-S
  // one would fail.
  secp256k1_ecdsa_signature_normalize(ctx, &sig, &sig);
  secp256k1_pubkey pk;
  if (secp256k1_ec_pubkey_parse(ctx, &pk, public_key.data(), public_key.size()) != 1) return false;
  return secp256k1_ecdsa_verify(ctx, &sig, hash.data(), &pk) == 1;
}

}  // namespace solvenby::btc
