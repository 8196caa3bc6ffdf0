/*
 * Builds the keys of the "delegation" family and turns DelegationUndo records into bytes and back.
 * Overloads of put_key and put_value let one template write all three lists. Return types can't
 * select an overload, so get_key and get_value take a null pointer, never read, whose type does.
 * encode and decode must visit the fields in the same order, since the bytes carry no field names.
 */
#include "chain/store/delegation_undo.h"

namespace solvenby {

namespace delegation_key {

namespace {
// The leading kind byte keeps records apart that share one family: a node and a tomb may have the
// same 33-byte public key. Such keys come to 1 + 33 = 34 bytes, entry keys to 1 + 36 = 37.
Bytes keyed(std::uint8_t kind, ByteView rest) {
  Bytes k;
  k.reserve(1 + rest.size());
  k.push_back(kind);
  k.insert(k.end(), rest.begin(), rest.end());
  return k;
}
}  // namespace

Bytes meta() {
  return Bytes{kMeta};
}
Bytes node(const PublicKey& k) {
  return keyed(kNode, k);
}
Bytes tomb(const PublicKey& k) {
  return keyed(kTomb, k);
}
Bytes entry(const OutPoint& o) {
  codec::Writer w(36);
  o.encode(w);
  return keyed(kEntry, w.view());
}

}  // namespace delegation_key

namespace {

void put_key(codec::Writer& w, const PublicKey& k) {
  codec::write_raw(w, k);
}
void put_key(codec::Writer& w, const OutPoint& o) {
  o.encode(w);
}
void put_value(codec::Writer& w, const ServiceNodeRecord& r) {
  r.encode(w);
}
void put_value(codec::Writer& w, const DelegationRecord& r) {
  r.encode(w);
}
void put_value(codec::Writer& w, std::uint32_t v) {
  codec::write_u32(w, v);
}

template <class V>
void put_optional(codec::Writer& w, const std::optional<V>& v) {
  // An absent value costs just the zero flag. In a change, an absent old value means the record
  // was created, an absent new value that it was deleted.
  codec::write_u8(w, v ? 1 : 0);
  if (v) put_value(w, *v);
}

template <class C>
void put_changes(codec::Writer& w, const std::vector<C>& list) {
  // The count goes first because the elements have no end mark.
  codec::write_len(w, list.size());
  for (const C& c : list) {
    put_key(w, c.key);
    put_optional(w, c.old_value);
    put_optional(w, c.new_value);
  }
}

Decoded<PublicKey> get_key(codec::Reader& r, PublicKey*) {
  return codec::read_array<33>(r);
}
Decoded<OutPoint> get_key(codec::Reader& r, OutPoint*) {
  return OutPoint::decode(r);
}
Decoded<ServiceNodeRecord> get_value(codec::Reader& r, ServiceNodeRecord*) {
  return ServiceNodeRecord::decode(r);
}
Decoded<DelegationRecord> get_value(codec::Reader& r, DelegationRecord*) {
  return DelegationRecord::decode(r);
}
Decoded<std::uint32_t> get_value(codec::Reader& r, std::uint32_t*) {
  return codec::read_u32(r);
}

template <class V>
Decoded<std::optional<V>> get_optional(codec::Reader& r) {
  const bool present = SOLVENBY_TRY(codec::read_flag(r, "option flag"));
  if (!present) return std::optional<V>{};
  return std::optional<V>(SOLVENBY_TRY(get_value(r, static_cast<V*>(nullptr))));
}

// Smallest encoded element: a 33-byte key and two absent flags.
constexpr std::size_t kMinElement = 35;

template <class C, class K, class V>
Decoded<std::vector<C>> get_changes(codec::Reader& r) {
  // The minimum size is 33 + 1 + 1 = 35 bytes. Outpoint keys make an entry at least 36 + 2 = 38,
  // so 35 is a lower bound that holds for all three lists.
  return codec::read_list<C>(r, DelegationUndo::kMaxChanges, kMinElement,
                             [](codec::Reader& in) -> Decoded<C> {
                               C c;
                               c.key = SOLVENBY_TRY(get_key(in, static_cast<K*>(nullptr)));
                               c.old_value = SOLVENBY_TRY(get_optional<V>(in));
                               c.new_value = SOLVENBY_TRY(get_optional<V>(in));
                               return c;
                             });
}

}  // namespace

void DelegationUndo::encode(codec::Writer& w) const {
  put_changes(w, nodes);
  put_changes(w, entries);
  put_changes(w, tombs);
  // The totals are written as a pair or not at all: one byte when unchanged, otherwise 1 + 12 + 12
  // = 25 bytes.
  codec::write_u8(w, meta ? 1 : 0);
  if (meta) {
    delegation::encode_u64_u32(w, meta->old_value);
    delegation::encode_u64_u32(w, meta->new_value);
  }
}

Bytes DelegationUndo::encode() const {
  return codec::encode_to_bytes(*this);
}

// Stops after the meta part and does not look at what follows, so a caller that needs the input
// used up must check that itself.
Decoded<DelegationUndo> DelegationUndo::decode(codec::Reader& r) {
  DelegationUndo u;
  // The extra parentheses keep the commas between template arguments from splitting the macro's
  // argument.
  u.nodes = SOLVENBY_TRY((get_changes<NodeChange, PublicKey, ServiceNodeRecord>(r)));
  u.entries = SOLVENBY_TRY((get_changes<EntryChange, OutPoint, DelegationRecord>(r)));
  u.tombs = SOLVENBY_TRY((get_changes<TombChange, PublicKey, std::uint32_t>(r)));
  if (SOLVENBY_TRY(codec::read_flag(r, "meta flag"))) {
    MetaChange m;
    m.old_value = SOLVENBY_TRY(delegation::decode_u64_u32(r));
    m.new_value = SOLVENBY_TRY(delegation::decode_u64_u32(r));
    u.meta = m;
  }
  return u;
}

}  // namespace solvenby
