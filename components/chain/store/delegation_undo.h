// The "delegation" column family's keys and the DelegationUndo record: the
// before and after values of every delegation record one stage of changes
// touched, stored inside a block's undo record.
//
// Keys: "m" (meta), "n" + 33-byte node key, "t" + 33-byte tomb key, "e" +
// 36-byte outpoint. DelegationUndo encodes its three lists (nodes, entries,
// tombs), each a u32 count of elements (key, old as flag byte and value,
// new as flag byte and value), then a meta flag byte and, when 1, the old
// and new (u64, u32). Decoding allows 10,000,000 elements per list, reserves
// no more than the input can hold, and fails with Invalid "option flag" or
// "meta flag" on a flag byte other than 0 or 1. Pure values and functions.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/bytes.h"
#include "common/codec.h"
#include "consensus/primitives/transaction.h"
#include "consensus/stake/delegation_state.h"

namespace solvenby {

namespace delegation_key {
inline constexpr std::uint8_t kMeta = 'm';
inline constexpr std::uint8_t kNode = 'n';
inline constexpr std::uint8_t kTomb = 't';
inline constexpr std::uint8_t kEntry = 'e';
Bytes meta();
Bytes node(const PublicKey& k);
Bytes tomb(const PublicKey& k);
Bytes entry(const OutPoint& o);
}  // namespace delegation_key

struct DelegationUndo {
  static constexpr std::uint32_t kMaxChanges = 10'000'000;

  template <class K, class V>
  struct Change {
    K key{};
    std::optional<V> old_value;
    std::optional<V> new_value;
    bool operator==(const Change&) const = default;
  };
  using NodeChange = Change<PublicKey, ServiceNodeRecord>;
  using EntryChange = Change<OutPoint, DelegationRecord>;
  using TombChange = Change<PublicKey, std::uint32_t>;

  struct MetaChange {
    DelegationTotals old_value;
    DelegationTotals new_value;
    bool operator==(const MetaChange&) const = default;
  };

  std::vector<NodeChange> nodes;  // each list in key order
  std::vector<EntryChange> entries;
  std::vector<TombChange> tombs;
  std::optional<MetaChange> meta;  // only when the meta changed

  bool empty() const { return nodes.empty() && entries.empty() && tombs.empty() && !meta; }

  void encode(codec::Writer& w) const;
  Bytes encode() const;
  static Decoded<DelegationUndo> decode(codec::Reader& r);

  bool operator==(const DelegationUndo&) const = default;
};

}  // namespace solvenby
