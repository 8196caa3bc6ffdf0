// Finding a wallet's outputs in Monero transactions with the private view
// key, and the key image of a found output with the private spend key.
//
// For an output at place i of a transaction with public key R (or the
// output's additional key), the shared derivation is 8aR; the output is the
// wallet's when P - Hs(8aR || i)*G is the public spend key of the primary
// address or of a subaddress in the scanner's table. The view tag, when the
// output carries one, is checked first and skips most foreign outputs
// before the point arithmetic. RingCT amounts are decoded from the
// transaction's encrypted amount and checked against its commitment.
//
// The view key and every derived scalar live in Secret buffers or are
// wiped when their step is done. A scanner is used by one thread at a time;
// the free functions are pure and safe on any thread at once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "common/secret.h"
#include "xmr_tx/monero_crypto.h"
#include "xmr_tx/monero_tx.h"

namespace solvenby::xmr_tx {

// The transaction public keys of an extra field: the main key (tag 1) and
// the additional keys (tag 4), read until the field ends or stops parsing;
// a repeated main key counts but only the first is used.
struct ExtraKeys {
  std::optional<Key32> main;
  std::vector<Key32> additional;
  std::size_t keys = 0;  // every key met, repeated main keys included
  std::size_t count() const { return keys; }
};
ExtraKeys extra_keys(ByteView extra);

// 8 * view * R; nothing when R is no usable point.
std::optional<Key32> derivation(const Secret& view, const Key32& tx_public);
// Hs(derivation || varint(index)).
Key32 derivation_scalar(const Key32& derivation, std::uint64_t index);
// The first byte of Keccak-256("view_tag" || derivation || varint(index)).
std::uint8_t view_tag(const Key32& derivation, std::uint64_t index);
// Monero's amount commitment base H.
const Key32& commitment_base();

// For an output's shared scalar s = Hs(derivation || index): its
// commitment mask Hs("commitment_mask" || s), and the 8 bytes its amount is
// XORed with (the first bytes of Keccak("amount" || s)).
Key32 commitment_mask(const Key32& s);
std::array<std::uint8_t, 8> amount_pad(const Key32& s);

// The key image x * Hp(P) of a one-time secret x; nothing when x is not a
// canonical scalar or Hp(P) gives no usable point.
std::optional<Key32> key_image(const Secret& x, const Key32& output_key);

struct SubaddressIndex {
  std::uint32_t account = 0;
  std::uint32_t index = 0;
  bool operator==(const SubaddressIndex&) const = default;
};

// One output of the wallet found in a transaction.
struct FoundOutput {
  Hash32 tx{};
  std::uint64_t index = 0;         // place among the transaction's outputs
  std::uint64_t global_index = 0;  // the RingCT global index (0 when not known)
  Key32 key{};                     // one-time public key P
  Secret key_offset;               // Hs(8aR || i) (+ the subaddress's m): x = b + key_offset
  std::uint64_t amount = 0;
  std::optional<SubaddressIndex> subaddress;  // none for the primary address
  Timelock lock;
  Bytes record;  // tx public key, transaction hash, index, global index, amount, subaddress
};

enum class ScanFailure : std::uint8_t { Invalid, Unsupported };

class OutputScanner {
 public:
  // Nothing when the view key is not canonical or the spend key no point.
  static std::optional<OutputScanner> make(const Key32& spend_public, const Secret& view);

  // Watches subaddress (account, index) too; false when its keys can't be made.
  bool add_subaddress(std::uint32_t account, std::uint32_t index);
  std::size_t watched() const { return table_.size(); }

  // The wallet's outputs of one transaction. `first_global` is the global
  // index of its first output (version 2 only). Unsupported for a version
  // above 2 or an unknown RingCT type; Invalid for an encrypted-amount part
  // that does not read or an amount that does not open its commitment.
  Result<std::vector<FoundOutput>, ScanFailure> scan(const Transaction& tx, const Hash32& tx_hash,
                                                      std::optional<std::uint64_t> first_global) const;
  Result<std::vector<FoundOutput>, ScanFailure> scan(const TxView& tx, const Hash32& tx_hash,
                                                      std::optional<std::uint64_t> first_global) const;

 private:
  // The one body of both forms' scans (defined beside them).
  template <class Tx>
  Result<std::vector<FoundOutput>, ScanFailure> scan_any(const Tx& tx, const Hash32& tx_hash,
                                                          std::optional<std::uint64_t> first_global) const;
  struct KeyHash {
    std::size_t operator()(const Key32& k) const;
  };
  Key32 spend_public_{};
  Secret view_;
  std::unordered_map<Key32, SubaddressIndex, KeyHash> table_;  // spend keys watched
};

}  // namespace solvenby::xmr_tx
