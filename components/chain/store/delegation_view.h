// The chain's store-backed delegation view.
//
// DelegationChanges holds the delegation records one tip move (or one check
// or read-out) has changed and not yet written: a key present with no value
// is a deletion, a key absent leaves the store's record standing. It belongs
// to its move or call, never to the chain state between operations.
//
// ChainDelegationView is one stage of changes over a DelegationChanges: the
// delegation rules read through it (changes first, then the store) and
// write into the changes, and it journals each record's value before its
// first write, so that the stage can be turned into a DelegationUndo
// (finish) or taken back (rollback). Reads never fail toward the rules: a
// store failure or an undecodable record reads as absent (the meta as the
// initial meta) and its text is kept; the first kept text comes out when the
// stage ends. The whole family is scanned at most once per view.
//
// Thread-safety: none; views and changes live on the thread holding the
// node's chain lock.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "chain/store/chain_store.h"
#include "chain/store/delegation_undo.h"
#include "consensus/stake/delegation_state.h"

namespace solvenby {

enum class UndoSide : std::uint8_t { Old = 0, New = 1 };

struct DelegationChanges {
  std::optional<DelegationTotals> meta;
  std::map<PublicKey, std::optional<ServiceNodeRecord>> nodes;
  std::map<OutPoint, std::optional<DelegationRecord>> entries;
  std::map<PublicKey, std::optional<std::uint32_t>> tombs;

  bool empty() const { return !meta && nodes.empty() && entries.empty() && tombs.empty(); }
  // Sets every record `undo` names to its value on `side`.
  void apply_undo(const DelegationUndo& undo, UndoSide side);
  // Appends one put or delete per changed key to "delegation" (nodes, then
  // entries, then tombs, each in key order; then a put of "m" when the meta
  // is set; the meta is never deleted) and leaves the changes empty.
  void write_batch(StoreBatch& batch);

  bool operator==(const DelegationChanges&) const = default;
};

// The stored node, entry and tomb records, decoded once per view.
struct DelegationSnapshot {
  std::map<PublicKey, ServiceNodeRecord> nodes;
  std::map<OutPoint, DelegationRecord> entries;
  std::map<PublicKey, std::uint32_t> tombs;
};

class ChainDelegationView final : public DelegationView {
 public:
  ChainDelegationView(const ChainStore& store, DelegationChanges& changes)
      : store_(&store), changes_(&changes) {}
  ChainDelegationView(const ChainDelegationView&) = delete;
  ChainDelegationView& operator=(const ChainDelegationView&) = delete;

  std::optional<ServiceNodeRecord> node(const PublicKey& k) const override;
  std::optional<std::uint32_t> tomb(const PublicKey& k) const override;
  std::optional<DelegationRecord> entry(const OutPoint& o) const override;
  DelegationTotals totals() const override;
  void put_node(const PublicKey& k, std::optional<ServiceNodeRecord> r) override;
  void put_entry(const OutPoint& o, std::optional<DelegationRecord> r) override;
  void put_tomb(const PublicKey& k, std::optional<std::uint32_t> n) override;
  void put_totals(const DelegationTotals& t) override;
  std::vector<std::pair<PublicKey, ServiceNodeRecord>> nodes() const override;
  std::vector<std::pair<PublicKey, std::uint32_t>> tombs() const override;
  std::vector<std::pair<OutPoint, DelegationRecord>> entries() const override;

  // The stored records, scanned at first need. On a failure the snapshot is
  // empty for the rest of the view and the text ("corrupt delegation " and
  // a label, or the store's) is kept.
  std::shared_ptr<const DelegationSnapshot> load_all() const;

  // Ends the stage keeping its writes: the kept error, or what the stage
  // changed (keys whose value ended as it began are left out).
  Result<DelegationUndo, std::string> finish();
  // Ends the stage taking its writes back out of the changes (a created
  // record becomes a deletion), or returns the kept error and leaves them.
  Result<void, std::string> rollback();

  const std::optional<std::string>& error() const { return error_; }

 private:
  void note(std::string text) const {
    if (!error_) error_ = std::move(text);
  }
  std::optional<Bytes> read(const Bytes& key) const;

  const ChainStore* store_;
  DelegationChanges* changes_;
  std::map<PublicKey, std::optional<ServiceNodeRecord>> nodes_before_;
  std::map<OutPoint, std::optional<DelegationRecord>> entries_before_;
  std::map<PublicKey, std::optional<std::uint32_t>> tombs_before_;
  std::optional<DelegationTotals> meta_before_;
  mutable std::optional<std::string> error_;
  mutable std::shared_ptr<const DelegationSnapshot> snapshot_;
};

}  // namespace solvenby
