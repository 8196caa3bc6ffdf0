// The delegation state: registered service nodes, one delegation entry per
// stake output that ever carried an accepted delegation item, the last
// record number of recently retired nodes (tombs) and two totals.
//
// Two ways to hold it share one set of rules. DelegationState is an
// in-memory value on persistent maps (copies are cheap and never see later
// changes of the original: a block starts from its parent's copy).
// DelegationView is the interface a store-backed view implements; the
// `_node` functions take one, the `_light` functions a DelegationState.
//
// Rule functions return the first RecordError and may have written part of
// a block's changes before failing: the caller drops its working copy.
// Decoders return DecodeError. Plain values; no shared state.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/codec.h"
#include "common/hash256.h"
#include "common/persistent_map.h"
#include "consensus/base/consensus_errors.h"
#include "consensus/base/network_params.h"
#include "consensus/primitives/chunked_list.h"
#include "consensus/stake/delegation_records.h"
#include "consensus/stake/stake.h"

namespace solvenby {

struct PendingTerms {
  Hash256 reward_lock{};
  std::uint32_t extra_term = 0;
  Bytes name;
  bool operator==(const PendingTerms&) const = default;
};

struct PendingCommission {
  std::uint16_t commission = 0;
  std::uint64_t effective_height = 0;
  bool operator==(const PendingCommission&) const = default;
};

// One registered service node.
struct ServiceNodeRecord {
  std::uint32_t sequence = 0;
  Hash256 reward_lock{};
  std::uint16_t commission = 0;
  std::uint32_t extra_term = 0;
  Bytes name;  // at most 64 bytes
  std::optional<PendingTerms> pending_terms;
  std::optional<PendingCommission> pending_commission;
  bool active = true;
  bool retiring = false;
  bool qualified = false;
  std::uint64_t required_self_stake = 0;
  std::optional<std::uint64_t> grace_epoch;
  std::uint8_t low_stake_epochs = 0;
  std::uint32_t drawn = 0;
  std::uint32_t signed_count = 0;  // the `signed` duty counter
  bool offline = false;
  std::uint8_t offline_streak = 0;

  void encode(codec::Writer& w) const;
  Bytes encode() const;
  // Flag bytes other than 0 or 1 are Invalid("flag must be 0 or 1"); names
  // over 64 bytes are TooLong.
  static Decoded<ServiceNodeRecord> decode(codec::Reader& r);
  bool operator==(const ServiceNodeRecord&) const = default;
};

// The delegation entry of one stake output; 71 bytes stored.
struct DelegationRecord {
  static constexpr std::size_t kEncodedSize = 71;

  std::uint32_t sequence = 0;
  std::optional<PublicKey> current_node;
  PendingChange pending;

  DelegationChange change() const { return DelegationChange{current_node, pending}; }

  void encode(codec::Writer& w) const;
  // Invalid("bad pending delegation") for a kind above 2, kind 1 with the
  // null key, or kind 0 or 2 with any other key. A zero current key is none.
  static Decoded<DelegationRecord> decode(codec::Reader& r);
  bool operator==(const DelegationRecord&) const = default;
};

struct DelegationTotals {
  std::uint64_t min_self_stake = 10'000'000'000;
  std::uint32_t node_count = 0;
  bool operator==(const DelegationTotals&) const = default;
};

// Read-and-write access to a delegation state, as a store-backed view with
// an overlay offers it. Listings are in key order with changes applied.
class DelegationView {
 public:
  virtual ~DelegationView() = default;
  virtual std::optional<ServiceNodeRecord> node(const PublicKey& k) const = 0;
  virtual std::optional<std::uint32_t> tomb(const PublicKey& k) const = 0;
  virtual std::optional<DelegationRecord> entry(const OutPoint& o) const = 0;
  virtual DelegationTotals totals() const = 0;
  virtual void put_node(const PublicKey& k, std::optional<ServiceNodeRecord> r) = 0;
  virtual void put_entry(const OutPoint& o, std::optional<DelegationRecord> r) = 0;
  virtual void put_tomb(const PublicKey& k, std::optional<std::uint32_t> n) = 0;
  virtual void put_totals(const DelegationTotals& t) = 0;
  virtual std::vector<std::pair<PublicKey, ServiceNodeRecord>> nodes() const = 0;
  virtual std::vector<std::pair<PublicKey, std::uint32_t>> tombs() const = 0;
  virtual std::vector<std::pair<OutPoint, DelegationRecord>> entries() const = 0;
};

class DelegationState {
 public:
  static constexpr std::uint32_t kMaxItems = 2'200'000;

  using NodeMap = PersistentMap<PublicKey, ServiceNodeRecord>;
  using EntryMap = PersistentMap<OutPoint, DelegationRecord>;
  using TombMap = PersistentMap<PublicKey, std::uint32_t>;

  const ServiceNodeRecord* node(const PublicKey& k) const { return nodes_.find(k); }
  std::optional<std::uint32_t> tomb(const PublicKey& k) const;
  const DelegationRecord* find(const OutPoint& o) const { return entries_.find(o); }
  const DelegationTotals& totals() const { return totals_; }

  void put_node(const PublicKey& k, std::optional<ServiceNodeRecord> r);
  void put_tomb(const PublicKey& k, std::optional<std::uint32_t> n);
  void upsert(const OutPoint& o, std::optional<DelegationRecord> r);
  void set_totals(const DelegationTotals& t) { totals_ = t; }

  const NodeMap& nodes() const { return nodes_; }
  const EntryMap& entries() const { return entries_; }
  const TombMap& tombs() const { return tombs_; }

  // Three counted lists (nodes, entries, tombs) in key order, then u64
  // min_self_stake and u32 node_count.
  void encode(codec::Writer& w) const;
  Bytes encode() const;
  // At most 2,200,000 items a list; a key not above the one before is
  // Invalid("delegation state out of order").
  static Decoded<DelegationState> decode(codec::Reader& r);

  // The chunk summaries of the three lists and the totals.
  ChunkRoots root() const;
  // The registry hash of root().
  Hash256 root_light() const;

  bool operator==(const DelegationState&) const = default;

 private:
  NodeMap nodes_;
  EntryMap entries_;
  TombMap tombs_;
  DelegationTotals totals_;
};

// A DelegationView over a DelegationState value, for running the shared
// rules on the in-memory state.
class StateDelegationView final : public DelegationView {
 public:
  explicit StateDelegationView(DelegationState& s) : s_(s) {}
  std::optional<ServiceNodeRecord> node(const PublicKey& k) const override;
  std::optional<std::uint32_t> tomb(const PublicKey& k) const override { return s_.tomb(k); }
  std::optional<DelegationRecord> entry(const OutPoint& o) const override;
  DelegationTotals totals() const override { return s_.totals(); }
  void put_node(const PublicKey& k, std::optional<ServiceNodeRecord> r) override {
    s_.put_node(k, std::move(r));
  }
  void put_entry(const OutPoint& o, std::optional<DelegationRecord> r) override {
    s_.upsert(o, std::move(r));
  }
  void put_tomb(const PublicKey& k, std::optional<std::uint32_t> n) override { s_.put_tomb(k, n); }
  void put_totals(const DelegationTotals& t) override { s_.set_totals(t); }
  std::vector<std::pair<PublicKey, ServiceNodeRecord>> nodes() const override;
  std::vector<std::pair<PublicKey, std::uint32_t>> tombs() const override;
  std::vector<std::pair<OutPoint, DelegationRecord>> entries() const override;

 private:
  DelegationState& s_;
};

namespace ServiceNode {
// tagged_hash("SLVB/sn-node/v1", 0x00, node key, record encoding).
Hash256 leaf_hash(const PublicKey& key, const ServiceNodeRecord& r);
}  // namespace ServiceNode

namespace delegation {

inline DelegationTotals initial_totals() {
  return DelegationTotals{};
}
void encode_u64_u32(codec::Writer& w, const DelegationTotals& t);
Decoded<DelegationTotals> decode_u64_u32(codec::Reader& r);

// The chunk summaries of a view's three lists and its totals.
ChunkRoots root_of(const DelegationView& v);

// tagged_hash("SLVB/sn-registry/v2", the three list roots, u64 minimum,
// u32 node count) and the node count.
std::pair<Hash256, std::uint32_t> registry_hash(const ChunkRoots& roots);

// The stake entry of an outpoint at this point of a block, or nullptr.
using StakeLookup = std::function<const StakeEntry*(const OutPoint&)>;

// Applies one transaction's records in order. A transaction without records
// changes nothing. `total_stake` is the total the concentration cap is
// taken from.
Result<void, RecordError> apply_records_node(DelegationView& v, std::span<const TxRecord> records,
                                             const OutPoint& first_input, const StakeLookup& stakes,
                                             KeyWeights& weights, const NetworkParams& p,
                                             std::uint64_t height, std::uint64_t total_stake);
Result<void, RecordError> apply_records_light(DelegationState& s, std::span<const TxRecord> records,
                                              const OutPoint& first_input,
                                              const StakeLookup& stakes, KeyWeights& weights,
                                              const NetworkParams& p, std::uint64_t height,
                                              std::uint64_t total_stake);

// The unspent coin of an outpoint; nothing when absent or unreadable.
using CoinLookup = std::function<std::optional<Coin>(const OutPoint&)>;

// The pooled check of a transaction's records against the tip's view for
// the next block's height: the same checks in the same order, a stake must
// be an unspent stake coin (its own voting key read from the coin), no
// self-stake minimum and no cap. Writes nothing to `tip`.
Result<void, RecordError> check_records_node(const DelegationView& tip,
                                             std::span<const TxRecord> records,
                                             const OutPoint& first_input, const CoinLookup& coins,
                                             const NetworkParams& p, std::uint64_t height);

// Removes the delegation entries of spent stake outputs.
void remove_spent(DelegationView& v, std::span<const OutPoint> spent);

// The first multiple of the stake epoch at which a commission change made
// at `height` takes effect: the next boundary for a cut or no change, seven
// epochs (or the unlock delay) after the next boundary for a raise.
std::uint64_t commission_effective_height(std::uint16_t current, std::uint16_t next,
                                          std::uint64_t height, const NetworkParams& p);

}  // namespace delegation

namespace stake {

// The entry with its delegation fields filled from the view: the node's key,
// commission (0 while offline) and reward lock when the stake's current node
// is registered, qualified and not retiring; its own key otherwise.
StakeEntry fill_delegation_fields(const DelegationView& v, StakeEntry e);
StakeEntry fill_delegation_fields_light(const DelegationState& s, StakeEntry e);

// Subtracts a spent stake under its current delegation entry.
void merge_delegation(KeyWeights& w, const DelegationView& v, const StakeEntry& e);

// Both weight maps built from scratch over every stake entry.
KeyWeights apply_delegations_node(const DelegationView& v, std::span<const StakeEntry> all);
KeyWeights apply_delegations_light(const DelegationState& s, std::span<const StakeEntry> all);

}  // namespace stake
}  // namespace solvenby
