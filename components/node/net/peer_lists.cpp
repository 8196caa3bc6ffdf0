/*
 * Turns the peer table into flat lists in two stages. The table functions copy out handles, keys,
 * addresses and reported best blocks; the tip functions then filter those copies with a block test
 * and no longer touch the table, so a slow test need not run under its lock. Neither stage removes
 * duplicates.
 */
#include "node/net/peer_lists.h"

#include <algorithm>

#include "node/discovery/addr_book.h"

namespace solvenby::peers {

namespace {
bool outbound_full(const PeerHandle& p) {
  return !p.inbound() && !p.client();
}
bool listed_key(std::span<const noise::PublicKey> listed, const noise::PublicKey& k) {
  return std::find(listed.begin(), listed.end(), k) != listed.end();
}
}  // namespace

// The copied shared pointers keep each handle alive even if its peer is erased from the table
// afterwards.
std::vector<std::shared_ptr<PeerHandle>> full_node_handles(const PeerTable& table) {
  std::vector<std::shared_ptr<PeerHandle>> out;
  for (const auto& [_, p] : table)
    if (!p->client()) out.push_back(p);
  return out;
}

std::vector<noise::PublicKey> listed_outbound_keys(const PeerTable& table,
                                                   std::span<const noise::PublicKey> listed) {
  std::vector<noise::PublicKey> out;
  for (const auto& [_, p] : table)
    if (outbound_full(*p) && listed_key(listed, p->static_key)) out.push_back(p->static_key);
  return out;
}

// A peer with no reported best block still gets an entry, with an empty optional;
// listed_keys_in_sync drops it later.
std::vector<KeyTip> outbound_key_tips(const PeerTable& table, const BestBlockOf& best_block) {
  std::vector<KeyTip> out;
  for (const auto& [_, p] : table)
    if (outbound_full(*p)) out.push_back({p->static_key, best_block(*p)});
  return out;
}

std::vector<AddressTip> outbound_address_tips(const PeerTable& table,
                                              const BestBlockOf& best_block) {
  std::vector<AddressTip> out;
  for (const auto& [_, p] : table)
    if (outbound_full(*p)) out.push_back({p->address, best_block(*p)});
  return out;
}

std::vector<noise::PublicKey> listed_keys_in_sync(std::span<const KeyTip> tips,
                                                  std::span<const noise::PublicKey> listed,
                                                  const BlockTest& in_sync) {
  std::vector<noise::PublicKey> out;
  for (const KeyTip& t : tips)
    if (listed_key(listed, t.key) && t.best_block && in_sync(*t.best_block)) out.push_back(t.key);
  return out;
}

std::vector<Bytes> in_sync_net_groups(std::span<const AddressTip> tips, const BlockTest& in_sync) {
  std::vector<Bytes> out;
  for (const AddressTip& t : tips)
    if (t.best_block && in_sync(*t.best_block)) out.push_back(addrbook::net_group(t.address));
  return out;
}

std::vector<std::uint64_t> legacy_peer_ids(const PeerTable& table) {
  std::vector<std::uint64_t> out;
  for (const auto& [id, p] : table)
    if (p->version <= 29) out.push_back(id);
  return out;
}

}  // namespace solvenby::peers
