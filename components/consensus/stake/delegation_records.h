// Service-node and delegation records carried in version-3 transactions:
// extension type 2 holds one NodeRecord, type 3 one delegation list of 1 to 7
// DelegationItem entries. This file fixes their encodings, the hashes their
// signatures cover, the signature check (compact ECDSA over secp256k1, low S
// only) and the format checks made for every transaction; checking records
// against the delegation state is done elsewhere.
//
// Decoders check every count and length against its cap before reading or
// allocating and return the first DecodeError; they do not require the input
// to end after the record. Rule checks return the first RecordError. All
// functions are pure and safe to call from many threads at once.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "common/codec.h"
#include "common/hash256.h"
#include "common/result.h"
#include "consensus/base/consensus_errors.h"
#include "consensus/primitives/transaction.h"
#include "consensus/primitives/witness.h"

namespace solvenby {

// r then s, 32 big-endian bytes each.
using CompactSignature = std::array<std::uint8_t, 64>;

enum class NodeAction : std::uint8_t { Register = 0, Update = 1, Retire = 2 };

// A service node's registration, update or retirement, signed by its key.
// Layout: action u8, node key (33), sequence u32, expiry u32, reward lock
// (32), commission u16, extra term u32, name (u32 length, at most 64 bytes),
// then the 64-byte signature.
struct NodeRecord {
  NodeAction action = NodeAction::Register;
  PublicKey node_key{};
  std::uint32_t sequence = 0;    // 1 for a key's first registration, then +1
  std::uint32_t expiry = 0;      // last height at which it may be mined
  Hash256 reward_lock{};         // where the node's commission is paid
  std::uint16_t commission = 0;  // hundredths of a percent, at most 1,000
  std::uint32_t extra_term = 0;  // carried into the node's state; 0 in a retire
  Bytes name;                    // display name
  CompactSignature signature{};

  static constexpr std::uint32_t kMaxName = 64;
  static constexpr std::uint16_t kMaxCommission = 1000;

  // Everything but the signature: what the signature covers.
  void encode_body(codec::Writer& w) const;
  Bytes encode_body() const;
  // The body followed by the signature.
  void encode(codec::Writer& w) const;
  Bytes encode() const;
  // An action byte above 2 is Invalid("unknown node record action"); a name
  // over 64 bytes is TooLong before it is read.
  static Decoded<NodeRecord> decode(codec::Reader& r);
  bool operator==(const NodeRecord&) const = default;
};

// One stake output handed to a node (or withdrawn with the null key), signed
// by the stake's voting key. 141 bytes: stake outpoint (36), node key (33),
// sequence u32, expiry u32, signature (64).
struct DelegationItem {
  OutPoint stake{};
  PublicKey node_key{};        // all zero: withdraw the stake from its node
  std::uint32_t sequence = 0;  // one more than the last accepted for this stake
  std::uint32_t expiry = 0;
  CompactSignature signature{};

  static constexpr std::size_t kSize = 141;

  bool withdraws() const;
  void encode(codec::Writer& w) const;
  static Decoded<DelegationItem> decode(codec::Reader& r);
  bool operator==(const DelegationItem&) const = default;
};

// The content of a type-3 extension entry.
struct DelegationList {
  std::vector<DelegationItem> items;

  static constexpr std::uint32_t kMaxItems = 7;

  // u32 count, then the items.
  void encode(codec::Writer& w) const;
  Bytes encode() const;
  bool operator==(const DelegationList&) const = default;
};

namespace codec {
// A u32 count of at most 7 (TooLong above) and that many items.
Decoded<std::vector<DelegationItem>> read_list_delegation_items(Reader& r);
}  // namespace codec

namespace delegation {

inline constexpr std::uint32_t kNodeRecordType = 2;
inline constexpr std::uint32_t kDelegationListType = 3;

using TxRecord = std::variant<NodeRecord, DelegationList>;

// The records of a transaction in extension order, each entry decoded whole
// and format-checked; other extension types are skipped. Errors: Malformed
// (undecodable entry, bytes left over, a node key that is not a compressed
// point, commission over 1,000, a retire with a reward lock, commission,
// extra term or name, an empty list, a stake named twice, an item key that is
// neither null nor a compressed point) and InCoinbase (records in a
// transaction without inputs; decoding is checked first).
Result<std::vector<TxRecord>, RecordError> records_of_tx(const Transaction& tx);

// tagged_hash("SLVB/delegate/v1") over magic, the first input's outpoint,
// the item's stake outpoint, node key, sequence and expiry (117 bytes).
Hash256 record_hash(const DelegationItem& item, std::uint32_t magic, const OutPoint& first_input);

// tagged_hash("SLVB/sn-record/v1") over magic, the first input's outpoint and
// the record's body.
Hash256 service_node_record_hash(const NodeRecord& record, std::uint32_t magic,
                                 const OutPoint& first_input);

// True only when the key parses as a compressed point, r and s are below the
// group order, s is in the lower half, and ECDSA verification of `hash` (used
// as the digest as it is) succeeds.
bool verify_record_signature(const PublicKey& key, const Hash256& hash,
                             const CompactSignature& signature);

// total / 2,000, kept within 10,000,000,000 and 1,000,000,000,000 units.
std::uint64_t min_self_stake(std::uint64_t total);

// The most weight one node may carry: the larger of total / 20 and
// 2 * total / node_count (a count of 0 counts as 1), the latter in 128 bits;
// UINT64_MAX (no cap) when it does not fit 64 bits.
std::uint64_t concentration_cap(std::uint64_t total, std::uint32_t node_count);

}  // namespace delegation
}  // namespace solvenby
