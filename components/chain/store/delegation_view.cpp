/*
 * Lays pending delegation changes over the stored "delegation" family. Getters look in
 * DelegationChanges first and then in the store; puts touch only the changes, after keeping the
 * value each key had before its first put. From those kept values finish() builds the undo record
 * and rollback() restores the earlier state, while DelegationChanges::write_batch moves the
 * changes into a store batch. Getters have no way to return an error, so a failed read looks
 * absent and its text is left for finish() and rollback(), which check error_ before anything
 * else.
 */
#include "chain/store/delegation_view.h"

namespace solvenby {

namespace {

// A side without a value is stored as an empty optional, which marks the key as deleted; leaving
// the key out would let the stored record show through.
template <class K, class V>
void set_side(std::map<K, std::optional<V>>& into,
              const std::vector<DelegationUndo::Change<K, V>>& list, UndoSide side) {
  for (const auto& c : list) into[c.key] = side == UndoSide::Old ? c.old_value : c.new_value;
}

// A stored value decoded whole; a failure reads as absent and keeps its
// text in `error` unless one is kept already.
template <class T, class F>
std::optional<T> decode_value(const std::optional<Bytes>& bytes, F&& dec,
                              std::optional<std::string>& error) {
  // A missing key is an ordinary answer and sets no error, unlike bytes that fail to decode.
  if (!bytes) return std::nullopt;
  auto v = codec::decode_whole(*bytes, dec);
  if (!v) {
    if (!error) error = "corrupt delegation state: " + v.error().message();
    return std::nullopt;
  }
  return std::move(*v);
}

// Works on a copy, so the cached snapshot stays as loaded, and returns pairs in key order. Stored
// {A:1, B:2} with changes {B:empty, C:3} gives {A:1, C:3}.
template <class K, class V>
std::vector<std::pair<K, V>> overlay(const std::map<K, V>& stored,
                                     const std::map<K, std::optional<V>>& changed) {
  std::map<K, V> out = stored;
  for (const auto& [k, v] : changed) {
    if (v) {
      out.insert_or_assign(k, *v);
    } else {
      out.erase(k);
    }
  }
  return {out.begin(), out.end()};
}

// Compares only the first and last values, so a key that came back to where it began leaves no
// change: a tomb going 3, 4, 3 is dropped, while 3, 4 gives old 3 and new 4. Walking the map
// yields the key order that the undo lists keep.
template <class K, class V>
void diff(const std::map<K, std::optional<V>>& before, const std::map<K, std::optional<V>>& current,
          std::vector<DelegationUndo::Change<K, V>>& out) {
  for (const auto& [k, prior] : before) {
    auto it = current.find(k);
    std::optional<V> now = it == current.end() ? std::nullopt : it->second;
    if (prior != now) out.push_back({k, prior, std::move(now)});
  }
}

}  // namespace

// Overwrites just the keys the undo names, so order matters across several records. If one moved a
// tomb from 1 to 2 and the next from 2 to 3, taking the Old side newest first ends at 1, but
// oldest first ends at 2.
void DelegationChanges::apply_undo(const DelegationUndo& undo, UndoSide side) {
  set_side(nodes, undo.nodes, side);
  set_side(entries, undo.entries, side);
  set_side(tombs, undo.tombs, side);
  if (undo.meta) meta = side == UndoSide::Old ? undo.meta->old_value : undo.meta->new_value;
}

// A key in a map was touched, and an empty value there means delete. The changes are cleared at
// the end, so until the batch is written, a view over them reads the older stored values.
void DelegationChanges::write_batch(StoreBatch& batch) {
  constexpr ColumnFamily cf = ColumnFamily::Delegation;
  for (const auto& [k, v] : nodes) {
    if (v) {
      batch.put(cf, delegation_key::node(k), v->encode());
    } else {
      batch.del(cf, delegation_key::node(k));
    }
  }
  for (const auto& [o, v] : entries) {
    if (v) {
      batch.put(cf, delegation_key::entry(o), codec::encode_to_bytes(*v));
    } else {
      batch.del(cf, delegation_key::entry(o));
    }
  }
  for (const auto& [k, v] : tombs) {
    if (v) {
      codec::Writer w(4);
      codec::write_u32(w, *v);
      batch.put(cf, delegation_key::tomb(k), w.take());
    } else {
      batch.del(cf, delegation_key::tomb(k));
    }
  }
  if (meta) {
    codec::Writer w(12);
    delegation::encode_u64_u32(w, *meta);
    batch.put(cf, delegation_key::meta(), w.take());
  }
  *this = DelegationChanges{};
}

std::optional<Bytes> ChainDelegationView::read(const Bytes& key) const {
  auto v = store_->get(ColumnFamily::Delegation, key);
  // The result is the same as for an absent key; only the noted text tells the two apart.
  if (!v) {
    note(std::move(v).error());
    return std::nullopt;
  }
  return std::move(*v);
}

std::optional<ServiceNodeRecord> ChainDelegationView::node(const PublicKey& k) const {
  // A hit ends the lookup even when its value is empty, which is how a pending deletion hides the
  // stored record.
  if (auto it = changes_->nodes.find(k); it != changes_->nodes.end()) return it->second;
  return decode_value<ServiceNodeRecord>(
      read(delegation_key::node(k)), [](codec::Reader& r) { return ServiceNodeRecord::decode(r); },
      error_);
}

std::optional<std::uint32_t> ChainDelegationView::tomb(const PublicKey& k) const {
  if (auto it = changes_->tombs.find(k); it != changes_->tombs.end()) return it->second;
  return decode_value<std::uint32_t>(
      read(delegation_key::tomb(k)), [](codec::Reader& r) { return codec::read_u32(r); }, error_);
}

std::optional<DelegationRecord> ChainDelegationView::entry(const OutPoint& o) const {
  if (auto it = changes_->entries.find(o); it != changes_->entries.end()) return it->second;
  return decode_value<DelegationRecord>(
      read(delegation_key::entry(o)), [](codec::Reader& r) { return DelegationRecord::decode(r); },
      error_);
}

DelegationTotals ChainDelegationView::totals() const {
  if (changes_->meta) return *changes_->meta;
  auto t = decode_value<DelegationTotals>(
      read(delegation_key::meta()), [](codec::Reader& r) { return delegation::decode_u64_u32(r); },
      error_);
  // Reached both when no totals are stored and when they could not be read; in the second case the
  // error is already kept.
  return t ? *t : delegation::initial_totals();
}

void ChainDelegationView::put_node(const PublicKey& k, std::optional<ServiceNodeRecord> r) {
  // Must run before the assignment below, since node(k) reads through the changes. Only the first
  // put of a key is kept: one that held A, then is put as B and C, still has A as its earlier
  // value.
  if (!nodes_before_.contains(k)) nodes_before_.emplace(k, node(k));
  changes_->nodes[k] = std::move(r);
}

void ChainDelegationView::put_entry(const OutPoint& o, std::optional<DelegationRecord> r) {
  if (!entries_before_.contains(o)) entries_before_.emplace(o, entry(o));
  changes_->entries[o] = std::move(r);
}

void ChainDelegationView::put_tomb(const PublicKey& k, std::optional<std::uint32_t> n) {
  if (!tombs_before_.contains(k)) tombs_before_.emplace(k, tomb(k));
  changes_->tombs[k] = n;
}

void ChainDelegationView::put_totals(const DelegationTotals& t) {
  // totals() returns a value even for an empty store, so the initial totals then count as the
  // earlier ones and rollback() writes them back.
  if (!meta_before_) meta_before_ = totals();
  changes_->meta = t;
}

// Gives the stored records alone, without pending changes. While snapshot_ is set it is returned
// as it stands, with no new scan.
std::shared_ptr<const DelegationSnapshot> ChainDelegationView::load_all() const {
  if (snapshot_) return snapshot_;
  auto snap = std::make_shared<DelegationSnapshot>();
  auto pairs = store_->scan(ColumnFamily::Delegation);
  const auto fail_with = [&](std::string text) {
    note(std::move(text));
    // Drops the partly filled snapshot and caches an empty one, so callers still get a valid
    // pointer and later calls do not scan again.
    snapshot_ = std::make_shared<const DelegationSnapshot>();
    return snapshot_;
  };
  if (!pairs) return fail_with(std::move(pairs).error());
  for (const auto& [key, value] : *pairs) {
    // An empty key has no kind byte, so both subspan(1) and key[0] would reach past its end.
    if (key.empty()) continue;
    const ByteView rest = ByteView(key).subspan(1);
    switch (key[0]) {
      case delegation_key::kEntry: {
        auto op = codec::decode_whole(rest, [](codec::Reader& r) { return OutPoint::decode(r); });
        if (!op) return fail_with("corrupt delegation entry key");
        auto rec = codec::decode_whole(
            value, [](codec::Reader& r) { return DelegationRecord::decode(r); });
        if (!rec) return fail_with("corrupt delegation entry");
        snap->entries.insert_or_assign(*op, std::move(*rec));
        break;
      }
      case delegation_key::kNode: {
        // One kind byte and 33 key bytes. The check has to come before the copy below, which would
        // otherwise overrun or half fill `k`.
        if (key.size() != 34) return fail_with("corrupt delegation node key");
        auto rec = codec::decode_whole(
            value, [](codec::Reader& r) { return ServiceNodeRecord::decode(r); });
        if (!rec) return fail_with("corrupt delegation node");
        PublicKey k;
        std::copy(rest.begin(), rest.end(), k.begin());
        snap->nodes.insert_or_assign(k, std::move(*rec));
        break;
      }
      case delegation_key::kTomb: {
        if (key.size() != 34) return fail_with("corrupt delegation tomb key");
        // With exactly four bytes present read_u32 can't run short, which is why its result is
        // dereferenced below without a test.
        if (value.size() != 4) return fail_with("corrupt delegation tomb");
        codec::Reader r(value);
        PublicKey k;
        std::copy(rest.begin(), rest.end(), k.begin());
        snap->tombs.insert_or_assign(k, *codec::read_u32(r));
        break;
      }
      // The totals record lands here, as totals() reads it by its own key; unknown kinds are
      // passed over too.
      default:
        break;
    }
  }
  snapshot_ = std::move(snap);
  return snapshot_;
}

std::vector<std::pair<PublicKey, ServiceNodeRecord>> ChainDelegationView::nodes() const {
  return overlay(load_all()->nodes, changes_->nodes);
}

std::vector<std::pair<PublicKey, std::uint32_t>> ChainDelegationView::tombs() const {
  return overlay(load_all()->tombs, changes_->tombs);
}

std::vector<std::pair<OutPoint, DelegationRecord>> ChainDelegationView::entries() const {
  return overlay(load_all()->entries, changes_->entries);
}

Result<DelegationUndo, std::string> ChainDelegationView::finish() {
  // A failed read may have recorded an existing value as absent, and an undo built from that would
  // delete the record when applied.
  if (error_) return fail(*error_);
  DelegationUndo u;
  diff(nodes_before_, changes_->nodes, u.nodes);
  diff(entries_before_, changes_->entries, u.entries);
  diff(tombs_before_, changes_->tombs, u.tombs);
  // Totals that were put but ended equal to the earlier ones are left out, as diff does for the
  // lists.
  if (meta_before_ && changes_->meta && *meta_before_ != *changes_->meta) {
    u.meta = DelegationUndo::MetaChange{*meta_before_, *changes_->meta};
  }
  return u;
}

Result<void, std::string> ChainDelegationView::rollback() {
  if (error_) return fail(*error_);
  // Restores values, not the set of touched keys. A key first touched through this view stays in
  // the changes with its earlier value, so write_batch would put that value again, or delete a key
  // that was absent.
  for (const auto& [k, v] : nodes_before_) changes_->nodes[k] = v;
  for (const auto& [k, v] : entries_before_) changes_->entries[k] = v;
  for (const auto& [k, v] : tombs_before_) changes_->tombs[k] = v;
  if (meta_before_) changes_->meta = meta_before_;
  return {};
}

}  // namespace solvenby
