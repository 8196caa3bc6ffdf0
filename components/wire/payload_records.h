// The records that belong to the peer protocol itself (peer address entry,
// status reply, served transaction entry, finality-list page), the counted
// list readers and writers every payload is built with, the two size
// accumulators behind the page and reply limits, and the conversions between
// header lists with and without proof hashes.
//
// Every list reader checks the u32 count against its cap before reading any
// element and reserves no more elements than the remaining input could hold
// at the element's smallest encoding, so a hostile count costs nothing
// beyond the bytes that actually arrived. Decoders return the first
// DecodeError and never require the input to end after the value. All
// functions are pure and safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "common/codec.h"
#include "common/hash256.h"
#include "consensus/block/block.h"
#include "consensus/block/block_filter.h"
#include "consensus/finality/attestation.h"
#include "consensus/finality/evidence.h"
#include "consensus/finality/ffg_lists.h"
#include "consensus/primitives/chunked_list.h"
#include "consensus/primitives/transaction.h"
#include "consensus/stake/delegation_state.h"
#include "consensus/stake/stake.h"
#include "consensus/stake/stake_root.h"
#include "wire/relay_records.h"

namespace solvenby {

namespace wire_limits {
inline constexpr std::uint32_t kMaxLocator = 64;
inline constexpr std::uint32_t kMaxIds = 500;
inline constexpr std::uint32_t kMaxMempoolIds = 5000;
inline constexpr std::uint32_t kMaxTxBranch = 32;
inline constexpr std::uint32_t kMaxChunkRoots = 8192;
inline constexpr std::uint32_t kMaxHeaders = 2000;
inline constexpr std::uint32_t kMaxFilters = 500;
inline constexpr std::uint32_t kMaxFilterBytes = 1'000'000;
inline constexpr std::uint32_t kMaxTxEntries = 31'250;
inline constexpr std::uint64_t kMaxTxPageBytes = 1'000'000;
inline constexpr std::uint32_t kMaxIdU64 = 8192;
inline constexpr std::uint32_t kMaxAttestations = 64;
inline constexpr std::uint32_t kMaxEvidence = 4;
inline constexpr std::uint32_t kMaxRelayRefs = 64;
inline constexpr std::uint32_t kMaxRelayEnvelopes = 500;
inline constexpr std::uint64_t kMaxRelayReplyBytes = 524'288;
inline constexpr std::uint32_t kMaxAddresses = 1000;
inline constexpr std::uint32_t kStakePageBudget = 4629;
inline constexpr std::uint32_t kDelegationPageBudget = 27'027;
inline constexpr std::uint32_t kFfgPageBudget = 20'833;
}  // namespace wire_limits

// One entry of an address list: 16 address bytes in IPv6 form (IPv4 as
// ::ffff:a.b.c.d), the port big-endian, the u64 time the sender's address
// book holds. 26 bytes.
struct PeerAddress {
  static constexpr std::size_t kEncodedSize = 26;
  using Ipv4 = std::array<std::uint8_t, 4>;
  using Ipv6 = std::array<std::uint8_t, 16>;  // flow information and scope are never sent

  std::variant<Ipv4, Ipv6> ip = Ipv4{};
  std::uint16_t port = 0;
  std::uint64_t time = 0;

  bool is_ipv4() const { return std::holds_alternative<Ipv4>(ip); }

  void encode(codec::Writer& w) const;
  // An IPv4-mapped address (ten zero bytes, 0xFF 0xFF) becomes an IPv4
  // address; every other one stays IPv6. Fails only on short input.
  static Decoded<PeerAddress> decode(codec::Reader& r);
  bool operator==(const PeerAddress&) const = default;
};

// Two further chain amounts of a status reply; the first is never below the
// second in what a sound node sends (the receiver checks, not the decoder).
struct StatusAmounts {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  bool operator==(const StatusAmounts&) const = default;
};

// The answer to a status request. The trailing pair has no presence byte:
// it is written when held and read when any byte is left after the flag.
struct StatusReply {
  Hash256 tip;
  std::uint64_t height = 0;
  std::uint64_t amount_a = 0;
  std::uint64_t amount_b = 0;
  std::uint64_t yield_bps = 0;
  std::uint64_t total_stake = 0;
  bool rewards_live = false;
  std::optional<StatusAmounts> extra;

  void encode(codec::Writer& w) const;
  // Reads to the end of `r` when the pair is there: callers hand it a
  // reader over exactly the reply's bytes. A pair cut short is an
  // unexpected end; the flag is Invalid("flag") unless 0 or 1.
  static Decoded<StatusReply> decode(codec::Reader& r);
  bool operator==(const StatusReply&) const = default;
};

// One served transaction of a transaction page.
struct TxEntry {
  std::uint64_t position = 0;  // set by the chain store that builds pages
  Transaction tx;
  std::uint32_t index = 0;      // in its block
  std::vector<Hash256> branch;  // Merkle branch, at most 32

  void encode(codec::Writer& w) const;
  Bytes encode() const;
  static Decoded<TxEntry> decode(codec::Reader& r);
  bool operator==(const TxEntry&) const = default;
};

// The finality-list part of a state page: five lists sharing one budget of
// 20,833 entries (each list's cap is the budget less the lists before it).
struct FfgListsPage {
  std::vector<FfgValidator> validators;
  std::vector<FfgStake> stakes;
  std::vector<FfgUnbonding> unbonding;
  std::vector<FfgKeyEpoch> proven_keys;
  std::vector<FinalityKey> banned_keys;

  void encode(codec::Writer& w) const;
  static Decoded<FfgListsPage> decode(codec::Reader& r);
  bool operator==(const FfgListsPage&) const = default;
};

// The delegation-state part of a state page: three lists sharing one budget
// of 27,027 entries in the same way.
struct ServiceNodeEntry {
  PublicKey node_key{};
  ServiceNodeRecord record;
  bool operator==(const ServiceNodeEntry&) const = default;
};
struct PendingDelegationEntry {
  OutPoint outpoint{};
  DelegationRecord record;
  bool operator==(const PendingDelegationEntry&) const = default;
};
struct KeyU32 {
  PublicKey key{};
  std::uint32_t value = 0;
  bool operator==(const KeyU32&) const = default;
};

struct DelegationPage {
  std::vector<ServiceNodeEntry> service_nodes;
  std::vector<PendingDelegationEntry> pending;
  std::vector<KeyU32> tombs;

  void encode(codec::Writer& w) const;
  static Decoded<DelegationPage> decode(codec::Reader& r);
  bool operator==(const DelegationPage&) const = default;
};

// One entry of a filter list: a block id and the block's filter.
struct FilterEntry {
  Hash256 block_id;
  BlockFilter filter;  // at most 1,000,000 filter bytes
  bool operator==(const FilterEntry&) const = default;
};

// An (id, u64) pair of a finality snapshot.
struct IdU64 {
  Hash256 id;
  std::uint64_t value = 0;
  bool operator==(const IdU64&) const = default;
};

// The optional record of a finality-snapshot reply.
struct FinalitySnapshot {
  StakeRootRecord stake_root;
  std::vector<IdU64> pairs;     // at most 8,192
  ChunkListSummary chunk_list;  // at most 8,192 roots, ceil(count / 1024) of them
  ChunkRoots chunk_roots;
  FfgCheckpoints checkpoints;
  FfgChunkRoots ffg_chunk_roots;

  void encode(codec::Writer& w) const;
  static Decoded<FinalitySnapshot> decode(codec::Reader& r);
  bool operator==(const FinalitySnapshot&) const = default;
};

namespace codec {

Decoded<Hash256> read_array32(Reader& r);
Decoded<std::array<std::uint8_t, 33>> read_array33(Reader& r);
Decoded<std::array<std::uint8_t, 48>> read_array48(Reader& r);
Decoded<std::array<std::uint8_t, 64>> read_array64(Reader& r);

Decoded<std::vector<Hash256>> read_hash_list(Reader& r, std::uint32_t max);
Decoded<std::vector<Hash256>> read_list_hash32(Reader& r, std::uint32_t max);
Decoded<std::vector<FilterEntry>> read_list_extensions(Reader& r, std::uint32_t max);
Decoded<std::vector<TxEntry>> read_list_tx_entries(Reader& r, std::uint32_t max);
Decoded<std::vector<IdU64>> read_list_id_u64(Reader& r, std::uint32_t max);
Decoded<std::vector<Attestation>> read_list_attestations(Reader& r, std::uint32_t max);
Decoded<std::vector<Evidence>> read_list_evidence(Reader& r, std::uint32_t max);
Decoded<std::vector<BlockHeader>> read_list_headers(Reader& r, std::uint32_t max);
Decoded<std::vector<HeaderWithProof>> read_list_headers_with_proof(Reader& r, std::uint32_t max);
Decoded<std::vector<HeaderWithProofHash>> read_list_headers_with_proof_hash(Reader& r,
                                                                            std::uint32_t max);
Decoded<std::vector<RelayRef>> read_list_relay_refs(Reader& r, std::uint32_t max);
Decoded<std::vector<RelayEnvelope>> read_list_relay_envelopes(Reader& r, std::uint32_t max);
Decoded<std::vector<ServiceNodeEntry>> read_list_service_nodes(Reader& r, std::uint32_t max);
Decoded<std::vector<PendingDelegationEntry>> read_list_delegations(Reader& r, std::uint32_t max);
Decoded<std::vector<KeyU32>> read_list_key_u32(Reader& r, std::uint32_t max);
Decoded<std::vector<StakeEntry>> read_list_stake_entries(Reader& r, std::uint32_t max);
Decoded<std::vector<PeerAddress>> read_list_peer_addresses(Reader& r, std::uint32_t max);
Decoded<std::vector<Vote>> read_list_votes(Reader& r, std::uint32_t max);

}  // namespace codec

namespace wire {

// Counted lists: the count with codec::write_len, then each element.
void write_hash_list(codec::Writer& w, const std::vector<Hash256>& ids);
void write_tx_entries(codec::Writer& w, const std::vector<TxEntry>& entries);
void write_headers(codec::Writer& w, const std::vector<BlockHeader>& headers);
void write_headers_with_proof(codec::Writer& w, const std::vector<HeaderWithProof>& headers);
void write_headers_with_proof_hash(codec::Writer& w,
                                   const std::vector<HeaderWithProofHash>& headers);
void write_relay_envelopes(codec::Writer& w, const std::vector<RelayEnvelope>& items);
void write_relay_refs(codec::Writer& w, const std::vector<RelayRef>& refs);
void write_filter_entries(codec::Writer& w, const std::vector<FilterEntry>& entries);
void write_id_u64_list(codec::Writer& w, const std::vector<IdU64>& pairs);
void write_attestations(codec::Writer& w, const std::vector<Attestation>& items);
void write_evidence(codec::Writer& w, const std::vector<Evidence>& items);
void write_peer_addresses(codec::Writer& w, const std::vector<PeerAddress>& items);
void write_stake_entries(codec::Writer& w, const std::vector<StakeEntry>& entries);
void write_votes(codec::Writer& w, const std::vector<Vote>& votes);

// The sum of the encoded sizes of the entries (each encoded on its own).
std::uint64_t tx_entries_size(const std::vector<TxEntry>& entries);
// The sum of the envelope byte lengths; the other fields are not counted.
std::uint64_t items_size(const std::vector<RelayEnvelope>& items);

// Drops each record's proof hash, keeping the order.
std::vector<BlockHeader> strip_header_proofs(const std::vector<HeaderWithProofHash>& headers);
// Pairs each header with a proof hash of 32 zero bytes, keeping the order.
std::vector<HeaderWithProofHash> headers_with_zero_proof_hash(
    const std::vector<BlockHeader>& headers);

}  // namespace wire
}  // namespace solvenby
