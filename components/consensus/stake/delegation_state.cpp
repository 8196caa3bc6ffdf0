/*
 * Keeps the delegation registry (nodes, one entry per delegated stake, and the sequence numbers
 * that removed node keys continue from), commits to it with hashes and applies signed records to
 * it. Block application and the pooled check share one path, apply_all, which works through a
 * DelegationView; a Mode tells it where stakes are looked up and whether weight rules apply. In a
 * block, the view and the KeyWeights must describe the same moment, as an item updates both
 * together. The stake functions at the end turn registry entries into the effective key of a stake
 * and into weight per key.
 */
#include "consensus/stake/delegation_state.h"

#include <algorithm>
#include <limits>
#include <map>

#include "common/checked_math.h"
#include "common/hashes.h"

namespace solvenby {

namespace {

// A sequence at this value has no successor, so records for it are refused with Overflow.
constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();
// Stands for "no node" in the encoding of a DelegationRecord.
constexpr PublicKey kNullKey{};

Decoded<bool> read_strict_flag(codec::Reader& r) {
  const std::uint8_t b = SOLVENBY_TRY(codec::read_u8(r));
  // Accepting 2 as true would give one state two encodings: it would decode like 1 but be written
  // back as 1, so the bytes and the hashes over them would no longer match.
  if (b > 1) return fail(DecodeError::invalid("flag must be 0 or 1"));
  return b == 1;
}

void write_name(codec::Writer& w, const Bytes& name) {
  codec::write_bytes(w, name);
}

}  // namespace

// ---- records ----

void ServiceNodeRecord::encode(codec::Writer& w) const {
  // The order must match decode field for field. ServiceNode::leaf_hash also hashes these bytes,
  // so any change in layout changes the registry commitment.
  codec::write_u32(w, sequence);
  reward_lock.encode(w);
  codec::write_u16(w, commission);
  codec::write_u32(w, extra_term);
  write_name(w, name);
  // An optional part is led by a flag byte and left out entirely when absent, so the record's
  // length varies with its state as well as with its names.
  codec::write_u8(w, pending_terms ? 1 : 0);
  if (pending_terms) {
    pending_terms->reward_lock.encode(w);
    codec::write_u32(w, pending_terms->extra_term);
    write_name(w, pending_terms->name);
  }
  codec::write_u8(w, pending_commission ? 1 : 0);
  if (pending_commission) {
    codec::write_u16(w, pending_commission->commission);
    codec::write_u64(w, pending_commission->effective_height);
  }
  codec::write_u8(w, active ? 1 : 0);
  codec::write_u8(w, retiring ? 1 : 0);
  codec::write_u8(w, qualified ? 1 : 0);
  codec::write_u64(w, required_self_stake);
  codec::write_u8(w, grace_epoch ? 1 : 0);
  if (grace_epoch) codec::write_u64(w, *grace_epoch);
  codec::write_u8(w, low_stake_epochs);
  codec::write_u32(w, drawn);
  codec::write_u32(w, signed_count);
  codec::write_u8(w, offline ? 1 : 0);
  codec::write_u8(w, offline_streak);
}

Bytes ServiceNodeRecord::encode() const {
  return codec::encode_to_bytes(*this);
}

Decoded<ServiceNodeRecord> ServiceNodeRecord::decode(codec::Reader& r) {
  ServiceNodeRecord n;
  n.sequence = SOLVENBY_TRY(codec::read_u32(r));
  n.reward_lock = SOLVENBY_TRY(Hash256::decode(r));
  n.commission = SOLVENBY_TRY(codec::read_u16(r));
  n.extra_term = SOLVENBY_TRY(codec::read_u32(r));
  n.name = SOLVENBY_TRY(codec::read_vec(r, NodeRecord::kMaxName));
  // The flag decides whether the part's bytes follow at all; reading them without it would shift
  // every later field.
  if (SOLVENBY_TRY(read_strict_flag(r))) {
    PendingTerms t;
    t.reward_lock = SOLVENBY_TRY(Hash256::decode(r));
    t.extra_term = SOLVENBY_TRY(codec::read_u32(r));
    t.name = SOLVENBY_TRY(codec::read_vec(r, NodeRecord::kMaxName));
    n.pending_terms = std::move(t);
  }
  if (SOLVENBY_TRY(read_strict_flag(r))) {
    PendingCommission c;
    c.commission = SOLVENBY_TRY(codec::read_u16(r));
    c.effective_height = SOLVENBY_TRY(codec::read_u64(r));
    n.pending_commission = c;
  }
  n.active = SOLVENBY_TRY(read_strict_flag(r));
  n.retiring = SOLVENBY_TRY(read_strict_flag(r));
  n.qualified = SOLVENBY_TRY(read_strict_flag(r));
  n.required_self_stake = SOLVENBY_TRY(codec::read_u64(r));
  if (SOLVENBY_TRY(read_strict_flag(r))) n.grace_epoch = SOLVENBY_TRY(codec::read_u64(r));
  n.low_stake_epochs = SOLVENBY_TRY(codec::read_u8(r));
  n.drawn = SOLVENBY_TRY(codec::read_u32(r));
  n.signed_count = SOLVENBY_TRY(codec::read_u32(r));
  n.offline = SOLVENBY_TRY(read_strict_flag(r));
  n.offline_streak = SOLVENBY_TRY(codec::read_u8(r));
  return n;
}

void DelegationRecord::encode(codec::Writer& w) const {
  codec::write_u32(w, sequence);
  // Both key slots are written even when empty, as the null key, which fixes the record at 4 + 33
  // + 1 + 33 = 71 bytes. A node left in `pending` under a kind other than To is written as null
  // and does not reach the bytes.
  codec::write_raw(w, current_node ? *current_node : kNullKey);
  codec::write_u8(w, static_cast<std::uint8_t>(pending.kind));
  codec::write_raw(w, pending.kind == PendingChange::Kind::To ? pending.node : kNullKey);
}

Decoded<DelegationRecord> DelegationRecord::decode(codec::Reader& r) {
  DelegationRecord d;
  d.sequence = SOLVENBY_TRY(codec::read_u32(r));
  const PublicKey current = SOLVENBY_TRY(codec::read_array<33>(r));
  if (current != kNullKey) d.current_node = current;
  const std::uint8_t kind = SOLVENBY_TRY(codec::read_u8(r));
  const PublicKey key = SOLVENBY_TRY(codec::read_array<33>(r));
  const bool null_key = key == kNullKey;
  // Kind 1 must come with a key, kinds 0 and 2 with the null key. Kind 1 with a null key compares
  // true == true and is refused; kind 2 with a null key compares false == true and passes. This
  // admits just the pairs encode can write.
  if (kind > 2 || (kind == 1) == null_key) {
    return fail(DecodeError::invalid("bad pending delegation"));
  }
  d.pending.kind = static_cast<PendingChange::Kind>(kind);
  d.pending.node = key;
  return d;
}

// ---- the in-memory state ----

std::optional<std::uint32_t> DelegationState::tomb(const PublicKey& k) const {
  const std::uint32_t* n = tombs_.find(k);
  return n ? std::optional<std::uint32_t>(*n) : std::nullopt;
}

void DelegationState::put_node(const PublicKey& k, std::optional<ServiceNodeRecord> r) {
  // In this and the next two setters an empty optional means erase, so one call both stores and
  // removes, and undoing a change can be the same call with the old value.
  if (r) {
    nodes_.insert_or_assign(k, std::move(*r));
  } else {
    nodes_.erase(k);
  }
}

void DelegationState::put_tomb(const PublicKey& k, std::optional<std::uint32_t> n) {
  if (n) {
    tombs_.insert_or_assign(k, *n);
  } else {
    tombs_.erase(k);
  }
}

void DelegationState::upsert(const OutPoint& o, std::optional<DelegationRecord> r) {
  if (r) {
    entries_.insert_or_assign(o, std::move(*r));
  } else {
    entries_.erase(o);
  }
}

void DelegationState::encode(codec::Writer& w) const {
  // Three counted lists and then the totals. The walks must yield ascending keys, since decode
  // refuses any other order.
  codec::write_len(w, nodes_.size());
  nodes_.for_each([&](const PublicKey& k, const ServiceNodeRecord& n) {
    codec::write_raw(w, k);
    n.encode(w);
  });
  codec::write_len(w, entries_.size());
  entries_.for_each([&](const OutPoint& o, const DelegationRecord& d) {
    o.encode(w);
    d.encode(w);
  });
  codec::write_len(w, tombs_.size());
  tombs_.for_each([&](const PublicKey& k, std::uint32_t n) {
    codec::write_raw(w, k);
    codec::write_u32(w, n);
  });
  delegation::encode_u64_u32(w, totals_);
}

Bytes DelegationState::encode() const {
  return codec::encode_to_bytes(*this);
}

Decoded<DelegationState> DelegationState::decode(codec::Reader& r) {
  static const char* const kOrder = "delegation state out of order";
  DelegationState s;
  const std::uint32_t nodes = SOLVENBY_TRY(codec::read_count(r, kMaxItems));
  std::optional<PublicKey> prev_key;
  for (std::uint32_t i = 0; i < nodes; ++i) {
    const PublicKey k = SOLVENBY_TRY(codec::read_array<33>(r));
    ServiceNodeRecord n = SOLVENBY_TRY(ServiceNodeRecord::decode(r));
    // The order must be strictly ascending, so a repeated key fails as well: k < k is false.
    // Without this, insert_or_assign would let the later duplicate silently win, and several
    // encodings would give one state.
    if (prev_key && !(*prev_key < k)) return fail(DecodeError::invalid(kOrder));
    prev_key = k;
    s.nodes_.insert_or_assign(k, std::move(n));
  }
  const std::uint32_t entries = SOLVENBY_TRY(codec::read_count(r, kMaxItems));
  std::optional<OutPoint> prev_op;
  for (std::uint32_t i = 0; i < entries; ++i) {
    const OutPoint o = SOLVENBY_TRY(OutPoint::decode(r));
    DelegationRecord d = SOLVENBY_TRY(DelegationRecord::decode(r));
    if (prev_op && !(*prev_op < o)) return fail(DecodeError::invalid(kOrder));
    prev_op = o;
    s.entries_.insert_or_assign(o, d);
  }
  const std::uint32_t tombs = SOLVENBY_TRY(codec::read_count(r, kMaxItems));
  // Tombs begin an ordering of their own. Without the reset the first tomb would be compared with
  // the last node key and a valid state could be refused.
  prev_key.reset();
  for (std::uint32_t i = 0; i < tombs; ++i) {
    const PublicKey k = SOLVENBY_TRY(codec::read_array<33>(r));
    const std::uint32_t n = SOLVENBY_TRY(codec::read_u32(r));
    if (prev_key && !(*prev_key < k)) return fail(DecodeError::invalid(kOrder));
    prev_key = k;
    s.tombs_.insert_or_assign(k, n);
  }
  s.totals_ = SOLVENBY_TRY(delegation::decode_u64_u32(r));
  return s;
}

namespace {

// The three chunk builders of the registry commitment.
struct RegistryBuilder {
  ChunkBuilder nodes{chunks::kSnNodes.chunk_tag};
  ChunkBuilder entries{chunks::kSnPending.chunk_tag};
  ChunkBuilder tombs{chunks::kSnTombs.chunk_tag};

  void node(const PublicKey& k, const ServiceNodeRecord& n) {
    // A node record has no fixed length, so its 32-byte leaf hash is pushed; entries and tombs
    // have fixed sizes and go in as they are.
    const Hash256 leaf = ServiceNode::leaf_hash(k, n);
    chunks::push(nodes, leaf.view());
  }
  void entry(const OutPoint& o, const DelegationRecord& d) {
    codec::Writer w(36 + DelegationRecord::kEncodedSize);
    o.encode(w);
    d.encode(w);
    chunks::push(entries, w.view());
  }
  void tomb(const PublicKey& k, std::uint32_t n) {
    codec::Writer w(37);
    codec::write_raw(w, k);
    codec::write_u32(w, n);
    chunks::push(tombs, w.view());
  }
  ChunkRoots finish(const DelegationTotals& t) {
    // The totals are carried beside the three list roots so that registry_hash can commit to them
    // too.
    ChunkRoots r;
    r.nodes = chunks::finish(nodes);
    r.entries = chunks::finish(entries);
    r.tombs = chunks::finish(tombs);
    r.min_self_stake = t.min_self_stake;
    r.node_count = t.node_count;
    return r;
  }
};

}  // namespace

ChunkRoots DelegationState::root() const {
  // root_of fills the same builder from a view's listings, so both give the same roots for the
  // same items in the same order. A change to what is pushed belongs in RegistryBuilder, where it
  // reaches both.
  RegistryBuilder b;
  nodes_.for_each([&](const PublicKey& k, const ServiceNodeRecord& n) { b.node(k, n); });
  entries_.for_each([&](const OutPoint& o, const DelegationRecord& d) { b.entry(o, d); });
  tombs_.for_each([&](const PublicKey& k, std::uint32_t n) { b.tomb(k, n); });
  return b.finish(totals_);
}

Hash256 DelegationState::root_light() const {
  return delegation::registry_hash(root()).first;
}

// ---- the view over a value ----

std::optional<ServiceNodeRecord> StateDelegationView::node(const PublicKey& k) const {
  const ServiceNodeRecord* n = s_.node(k);
  // Returned by value, so the answer stays valid when the record is later replaced or erased
  // through the view.
  return n ? std::optional<ServiceNodeRecord>(*n) : std::nullopt;
}

std::optional<DelegationRecord> StateDelegationView::entry(const OutPoint& o) const {
  const DelegationRecord* d = s_.find(o);
  return d ? std::optional<DelegationRecord>(*d) : std::nullopt;
}

std::vector<std::pair<PublicKey, ServiceNodeRecord>> StateDelegationView::nodes() const {
  std::vector<std::pair<PublicKey, ServiceNodeRecord>> out;
  out.reserve(s_.nodes().size());
  // The same walk that DelegationState::root uses, so root_of over this view meets the nodes in
  // the same order.
  s_.nodes().for_each(
      [&](const PublicKey& k, const ServiceNodeRecord& n) { out.emplace_back(k, n); });
  return out;
}

std::vector<std::pair<PublicKey, std::uint32_t>> StateDelegationView::tombs() const {
  std::vector<std::pair<PublicKey, std::uint32_t>> out;
  out.reserve(s_.tombs().size());
  s_.tombs().for_each([&](const PublicKey& k, std::uint32_t n) { out.emplace_back(k, n); });
  return out;
}

std::vector<std::pair<OutPoint, DelegationRecord>> StateDelegationView::entries() const {
  std::vector<std::pair<OutPoint, DelegationRecord>> out;
  out.reserve(s_.entries().size());
  s_.entries().for_each(
      [&](const OutPoint& o, const DelegationRecord& d) { out.emplace_back(o, d); });
  return out;
}

Hash256 ServiceNode::leaf_hash(const PublicKey& key, const ServiceNodeRecord& r) {
  codec::Writer w;
  // The leading zero byte, the key and then the record are hashed together. The key has to be part
  // of the leaf because the record does not contain it, and two nodes with equal terms would
  // otherwise share a leaf.
  codec::write_u8(w, 0);
  codec::write_raw(w, key);
  r.encode(w);
  return hashes::tagged_hash("SLVB/sn-node/v1", w.view());
}

namespace delegation {

void encode_u64_u32(codec::Writer& w, const DelegationTotals& t) {
  codec::write_u64(w, t.min_self_stake);
  codec::write_u32(w, t.node_count);
}

Decoded<DelegationTotals> decode_u64_u32(codec::Reader& r) {
  DelegationTotals t;
  t.min_self_stake = SOLVENBY_TRY(codec::read_u64(r));
  t.node_count = SOLVENBY_TRY(codec::read_u32(r));
  return t;
}

ChunkRoots root_of(const DelegationView& v) {
  // Reads the three listings in full, so it needs a view that really lists its content;
  // OverlayView returns empty lists.
  RegistryBuilder b;
  for (const auto& [k, n] : v.nodes()) b.node(k, n);
  for (const auto& [o, d] : v.entries()) b.entry(o, d);
  for (const auto& [k, n] : v.tombs()) b.tomb(k, n);
  return b.finish(v.totals());
}

std::pair<Hash256, std::uint32_t> registry_hash(const ChunkRoots& roots) {
  // 108 bytes: three 32-byte list roots, a u64 and a u32. Their order is part of the commitment.
  // The node count is returned beside the hash as well as being hashed into it.
  codec::Writer w(32 * 3 + 12);
  chunks::list_root(roots.nodes, chunks::kSnNodes.list_tag).encode(w);
  chunks::list_root(roots.entries, chunks::kSnPending.list_tag).encode(w);
  chunks::list_root(roots.tombs, chunks::kSnTombs.list_tag).encode(w);
  codec::write_u64(w, roots.min_self_stake);
  codec::write_u32(w, roots.node_count);
  return {hashes::tagged_hash("SLVB/sn-registry/v2", w.view()), roots.node_count};
}

std::uint64_t commission_effective_height(std::uint16_t current, std::uint16_t next,
                                          std::uint64_t height, const NetworkParams& p) {
  // An epoch length of 0 counts as 1, which keeps the divisions below defined.
  const std::uint64_t e = p.stake_epoch == 0 ? 1 : p.stake_epoch;
  // The first multiple of e at or above x, saturating.
  auto round_up = [e](std::uint64_t x) {
    const std::uint64_t q = x / e + (x % e != 0 ? 1 : 0);
    return checked::sat_mul(q, e);
  };
  // An equal or lower commission starts at the first epoch boundary after `height`. With epochs of
  // 100, height 250 gives 300, and height 300 gives 400, since rounding starts from 301.
  if (next <= current) return round_up(checked::sat_add(height, 1));
  // A raise waits from the next epoch start for seven epochs or the unlock delay, whichever is
  // longer, so stakers have that long to react. With epochs of 100, height 250 and an unlock delay
  // of 950: 300 + max(700, 950) = 1,250, rounded up to 1,300.
  const std::uint64_t next_start = checked::sat_mul(height / e + 1, e);
  return round_up(checked::sat_add(next_start, std::max(checked::sat_mul(7, e), p.unlock_delay)));
}

namespace {

// Writes kept aside from a base view: the pooled check runs the block rules
// on it so that later records of the same transaction see earlier ones,
// and then drops it.
class OverlayView final : public DelegationView {
 public:
  explicit OverlayView(const DelegationView& base) : base_(base) {}
  std::optional<ServiceNodeRecord> node(const PublicKey& k) const override {
    auto it = nodes_.find(k);
    // A key found here with an empty value was erased in the overlay and must be answered as
    // absent; falling through to the base would bring the erased record back.
    return it != nodes_.end() ? it->second : base_.node(k);
  }
  std::optional<std::uint32_t> tomb(const PublicKey& k) const override {
    auto it = tombs_.find(k);
    return it != tombs_.end() ? it->second : base_.tomb(k);
  }
  std::optional<DelegationRecord> entry(const OutPoint& o) const override {
    auto it = entries_.find(o);
    return it != entries_.end() ? it->second : base_.entry(o);
  }
  // Totals are replaced as a whole: once put_totals has run, the base's are no longer consulted.
  DelegationTotals totals() const override { return totals_ ? *totals_ : base_.totals(); }
  void put_node(const PublicKey& k, std::optional<ServiceNodeRecord> r) override {
    nodes_[k] = std::move(r);
  }
  void put_entry(const OutPoint& o, std::optional<DelegationRecord> r) override {
    entries_[o] = std::move(r);
  }
  void put_tomb(const PublicKey& k, std::optional<std::uint32_t> n) override { tombs_[k] = n; }
  void put_totals(const DelegationTotals& t) override { totals_ = t; }
  // Listings are not needed by the record rules.
  std::vector<std::pair<PublicKey, ServiceNodeRecord>> nodes() const override { return {}; }
  // Empty rather than a merge with the base, so code that walks the registry must not be given an
  // overlay.
  std::vector<std::pair<PublicKey, std::uint32_t>> tombs() const override { return {}; }
  std::vector<std::pair<OutPoint, DelegationRecord>> entries() const override { return {}; }

 private:
  // Held by reference: the base must outlive the overlay and is read through its const interface
  // alone.
  const DelegationView& base_;
  std::map<PublicKey, std::optional<ServiceNodeRecord>> nodes_;
  std::map<OutPoint, std::optional<DelegationRecord>> entries_;
  std::map<PublicKey, std::optional<std::uint32_t>> tombs_;
  std::optional<DelegationTotals> totals_;
};

bool expiry_ok(std::uint32_t expiry, std::uint64_t h, const NetworkParams& p) {
  // Both ends are inclusive. At height 1,000 with epochs of 100, expiries 1,000 to 1,100 pass
  // while 999 and 1,101 fail. The upper bound keeps a signed record from staying usable for long,
  // and a height beyond 32 bits accepts no record, since `expiry` cannot reach it.
  return h <= expiry && expiry <= checked::sat_add(h, p.stake_epoch);
}

// What differs between the block rules and the pooled check.
struct Mode {
  // Decides which pointers below must be set: false needs `stakes` and `weights`, true needs
  // `coins`. The ones not needed stay null and are not read in that mode.
  bool pooled = false;
  const delegation::StakeLookup* stakes = nullptr;  // block rules
  const delegation::CoinLookup* coins = nullptr;    // pooled check
  KeyWeights* weights = nullptr;                    // block rules
  // Used for the concentration cap alone, which the pooled check skips.
  std::uint64_t total_stake = 0;
};

// The stake's amount and own voting key, or nothing when it is not a stake.
std::optional<std::pair<std::uint64_t, PublicKey>> stake_of(const Mode& m, const OutPoint& o,
                                                            StakeEntry* entry_out) {
  // In a block the stake comes from the stake set and the whole entry is copied out for the weight
  // updates. In the pooled check a coin is enough: `entry_out` is left untouched, which is fine
  // because apply_item reads it under block rules alone.
  if (!m.pooled) {
    const StakeEntry* e = (*m.stakes)(o);
    if (!e) return std::nullopt;
    *entry_out = *e;
    return std::pair{e->amount, e->voting_key};
  }
  std::optional<Coin> c = (*m.coins)(o);
  if (!c) return std::nullopt;
  const auto* s = std::get_if<OutputKind::Stake>(&c->output.kind.value);
  if (!s) return std::nullopt;
  return std::pair{c->output.amount, s->voting_key};
}

Result<void, RecordError> apply_item(DelegationView& v, const DelegationItem& item,
                                     const OutPoint& first_input, const NetworkParams& p,
                                     std::uint64_t h, const Mode& m) {
  if (!expiry_ok(item.expiry, h, p)) return fail(RecordError::Expired);
  StakeEntry stake_entry;
  const auto stake = stake_of(m, item.stake, &stake_entry);
  if (!stake) return fail(RecordError::NotAStake);
  // A stake without an entry counts as sequence 0, so its first item must carry 1.
  const DelegationRecord old = v.entry(item.stake).value_or(DelegationRecord{});
  // Must come before the addition: 4,294,967,295 + 1 would wrap to 0 and an item with sequence 0
  // would match.
  if (old.sequence == kMax32) return fail(RecordError::Overflow);
  if (item.sequence != old.sequence + 1) return fail(RecordError::BadSequence);
  const PublicKey& own_key = stake->second;
  // The voting key of the stake itself signs, whichever node the stake is currently with. The
  // signature check follows the cheap comparisons, so an item with a wrong sequence costs no curve
  // arithmetic.
  if (!delegation::verify_record_signature(
          own_key, delegation::record_hash(item, p.magic, first_input), item.signature)) {
    return fail(RecordError::BadSignature);
  }
  // current_node is carried over: an item changes just the sequence and the pending change, and a
  // pending change not yet carried out is replaced by the new one.
  DelegationRecord next = old;
  next.sequence = item.sequence;
  const bool withdraw = item.withdraws();
  if (!withdraw) {
    if (item.node_key == own_key) return fail(RecordError::SelfDelegation);
    const std::optional<ServiceNodeRecord> node = v.node(item.node_key);
    // The view already holds what earlier records of this transaction wrote, so a node registered
    // just before is found here. `qualified` is not asked; fill_with looks at it when the stake's
    // effective key is worked out.
    if (!node || node->retiring) return fail(RecordError::UnknownNode);
    next.pending = PendingChange::to(item.node_key);
  } else {
    next.pending = PendingChange::withdraw();
  }
  if (!m.pooled) {
    // The stake's contribution under the old change is taken out before it is put in under the new
    // one. Skipping the first step would count the same stake twice when it moves from one node to
    // another.
    stake::merge_changes(*m.weights, stake_entry, old.change(), false);
    stake::merge_changes(*m.weights, stake_entry, next.change(), true);
  }
  v.put_entry(item.stake, next);
  if (!withdraw && !m.pooled) {
    const std::uint64_t cap = delegation::concentration_cap(m.total_stake, v.totals().node_count);
    // Compared after the merge, so the weight includes this stake, and a weight equal to the cap
    // passes. With a total of 1,000,000 and 10 nodes the cap is 200,000: a node at 200,000 is
    // accepted and one at 200,001 is refused. A withdrawal is not measured, as it names no node.
    if (m.weights->total_stake(item.node_key) > cap) return fail(RecordError::OverCap);
  }
  return {};
}

Result<void, RecordError> apply_node_record(DelegationView& v, const NodeRecord& rec,
                                            const OutPoint& first_input, const NetworkParams& p,
                                            std::uint64_t h, const Mode& m) {
  if (!expiry_ok(rec.expiry, h, p)) return fail(RecordError::Expired);
  const std::optional<ServiceNodeRecord> node = v.node(rec.node_key);
  std::uint32_t last = 0;
  if (!node) {
    if (rec.action != NodeAction::Register) return fail(RecordError::UnknownNode);
    // A key that was a node before continues from its tomb: with 7 stored, the next registration
    // must carry 8. Numbers already used by the key therefore do not become valid again. Without a
    // tomb the first number is 1.
    last = v.tomb(rec.node_key).value_or(0);
  } else {
    // This comes before the retiring test, so registering again is AlreadyRegistered for as long
    // as the node's record exists, retiring or not.
    if (rec.action == NodeAction::Register) return fail(RecordError::AlreadyRegistered);
    // To every other action a retiring node looks unknown, so a retirement can be neither updated
    // nor repeated.
    if (node->retiring) return fail(RecordError::UnknownNode);
    last = node->sequence;
  }
  if (last == kMax32) return fail(RecordError::Overflow);
  if (rec.sequence != last + 1) return fail(RecordError::BadSequence);
  if (!delegation::verify_record_signature(
          rec.node_key, delegation::service_node_record_hash(rec, p.magic, first_input),
          rec.signature)) {
    return fail(RecordError::BadSignature);
  }
  switch (rec.action) {
    case NodeAction::Register: {
      // The weights already include the delegation items applied earlier in the block's run over
      // them, so moving own stake away before registering counts against the minimum. An amount
      // equal to the minimum is enough.
      if (!m.pooled && m.weights->self_stake(rec.node_key) < v.totals().min_self_stake) {
        return fail(RecordError::BelowMinimum);
      }
      ServiceNodeRecord n;
      n.sequence = rec.sequence;
      n.reward_lock = rec.reward_lock;
      n.commission = rec.commission;
      n.extra_term = rec.extra_term;
      n.name = rec.name;
      v.put_node(rec.node_key, std::move(n));
      break;
    }
    case NodeAction::Update: {
      ServiceNodeRecord n = *node;
      n.sequence = rec.sequence;
      // Terms in force are left alone; the new ones wait in the pending fields, and a second
      // update replaces those of the first.
      n.pending_terms = PendingTerms{rec.reward_lock, rec.extra_term, rec.name};
      // Raise or cut is judged against the commission in force, not a pending one. With 100 in
      // force and 500 pending, an update to 300 is still a raise and its wait starts over from
      // `h`.
      n.pending_commission = PendingCommission{
          rec.commission,
          delegation::commission_effective_height(node->commission, rec.commission, h, p)};
      v.put_node(rec.node_key, std::move(n));
      break;
    }
    case NodeAction::Retire: {
      ServiceNodeRecord n = *node;
      n.sequence = rec.sequence;
      // The record stays in the registry with its terms; the flag alone stops new delegations and
      // makes fill_with return the node's stakes to their own keys.
      n.retiring = true;
      v.put_node(rec.node_key, std::move(n));
      break;
    }
  }
  return {};
}

Result<void, RecordError> apply_all(DelegationView& v, std::span<const TxRecord> records,
                                    const OutPoint& first_input, const NetworkParams& p,
                                    std::uint64_t h, const Mode& m) {
  // Tested before the activation height, so a transaction without records passes at any height.
  if (records.empty()) return {};
  if (h < p.delegation_height) return fail(RecordError::NotYetActive);
  for (const TxRecord& rec : records) {
    if (const auto* list = std::get_if<DelegationList>(&rec)) {
      for (const DelegationItem& item : list->items) {
        // The first error ends the run, but what earlier items wrote to the view and the weights
        // stays written; this function does not roll anything back.
        SOLVENBY_TRY(apply_item(v, item, first_input, p, h, m));
      }
    } else {
      SOLVENBY_TRY(apply_node_record(v, std::get<NodeRecord>(rec), first_input, p, h, m));
    }
  }
  return {};
}

}  // namespace

Result<void, RecordError> apply_records_node(DelegationView& v, std::span<const TxRecord> records,
                                             const OutPoint& first_input, const StakeLookup& stakes,
                                             KeyWeights& weights, const NetworkParams& p,
                                             std::uint64_t height, std::uint64_t total_stake) {
  // `pooled` stays false, so the minimum self stake and the concentration cap are enforced here.
  Mode m;
  m.stakes = &stakes;
  m.weights = &weights;
  m.total_stake = total_stake;
  return apply_all(v, records, first_input, p, height, m);
}

Result<void, RecordError> apply_records_light(DelegationState& s, std::span<const TxRecord> records,
                                              const OutPoint& first_input,
                                              const StakeLookup& stakes, KeyWeights& weights,
                                              const NetworkParams& p, std::uint64_t height,
                                              std::uint64_t total_stake) {
  StateDelegationView v(s);
  return apply_records_node(v, records, first_input, stakes, weights, p, height, total_stake);
}

Result<void, RecordError> check_records_node(const DelegationView& tip,
                                             std::span<const TxRecord> records,
                                             const OutPoint& first_input, const CoinLookup& coins,
                                             const NetworkParams& p, std::uint64_t height) {
  // The writes go to a scratch overlay, which lets later records build on earlier ones while `tip`
  // stays unchanged. With no weights at hand, OverCap and BelowMinimum cannot arise, so a
  // transaction accepted here may still be refused in a block.
  OverlayView scratch(tip);
  Mode m;
  m.pooled = true;
  m.coins = &coins;
  return apply_all(scratch, records, first_input, p, height, m);
}

void remove_spent(DelegationView& v, std::span<const OutPoint> spent) {
  for (const OutPoint& o : spent) {
    // Testing first avoids a pointless write for the spent outputs that have no entry. Weights are
    // not touched here.
    if (v.entry(o)) v.put_entry(o, std::nullopt);
  }
}

}  // namespace delegation

namespace stake {

namespace {

// Decides who votes with a stake. It starts from the stake's own key and hands over to the current
// node if that node exists, is qualified and is not retiring; a pending change has no effect.
// `node_of` returns a pointer that has to stay valid until this returns.
template <class NodeOf>
StakeEntry fill_with(const std::optional<PublicKey>& current, StakeEntry e, NodeOf&& node_of) {
  // The defaults are set first so that an early return leaves no values from an earlier fill in
  // `e`.
  e.effective_voting_key = e.voting_key;
  e.commission = 0;
  e.node_reward_lock = Hash256{};
  if (!current) return e;
  const ServiceNodeRecord* n = node_of(*current);
  if (!n || !n->qualified || n->retiring) return e;
  e.effective_voting_key = *current;
  // An offline node keeps the voting key and the reward lock but earns no commission.
  e.commission = n->offline ? 0 : n->commission;
  e.node_reward_lock = n->reward_lock;
  return e;
}

}  // namespace

StakeEntry fill_delegation_fields(const DelegationView& v, StakeEntry e) {
  const std::optional<DelegationRecord> d = v.entry(e.outpoint);
  // v.node returns a copy, so it is parked here: the lambda's pointer would dangle if it referred
  // to a local of its own.
  std::optional<ServiceNodeRecord> held;
  return fill_with(d ? d->current_node : std::nullopt, std::move(e),
                   [&](const PublicKey& k) -> const ServiceNodeRecord* {
                     held = v.node(k);
                     return held ? &*held : nullptr;
                   });
}

StakeEntry fill_delegation_fields_light(const DelegationState& s, StakeEntry e) {
  // Same rule as fill_delegation_fields, but the state hands out pointers to its records, so
  // nothing needs to be copied.
  const DelegationRecord* d = s.find(e.outpoint);
  return fill_with(d ? d->current_node : std::nullopt, std::move(e),
                   [&](const PublicKey& k) { return s.node(k); });
}

void merge_delegation(KeyWeights& w, const DelegationView& v, const StakeEntry& e) {
  // Has to run while the entry is still in `v`. After remove_spent the lookup finds nothing, and
  // the stake would be taken out as if undelegated, leaving the node with weight it no longer has.
  const std::optional<DelegationRecord> d = v.entry(e.outpoint);
  merge_changes(w, e, d ? d->change() : DelegationChange{}, false);
}

KeyWeights apply_delegations_node(const DelegationView& v, std::span<const StakeEntry> all) {
  // Builds the weights from nothing, so `all` must list a stake once; a repeated entry would be
  // counted twice. Stakes without a delegation entry are merged with a default DelegationChange.
  KeyWeights w;
  for (const StakeEntry& e : all) {
    const std::optional<DelegationRecord> d = v.entry(e.outpoint);
    merge_changes(w, e, d ? d->change() : DelegationChange{}, true);
  }
  return w;
}

KeyWeights apply_delegations_light(const DelegationState& s, std::span<const StakeEntry> all) {
  KeyWeights w;
  for (const StakeEntry& e : all) {
    // Must stay in step with apply_delegations_node: for the same registry and stakes both have to
    // give the same weights, whichever form the registry is held in.
    const DelegationRecord* d = s.find(e.outpoint);
    merge_changes(w, e, d ? d->change() : DelegationChange{}, true);
  }
  return w;
}

}  // namespace stake
}  // namespace solvenby
