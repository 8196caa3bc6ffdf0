/*
 * Helpers that turn peers, header chains, wallet data and blocks into the plain values the
 * Litecoin source works with. Peer groups and their hash let a set hold one entry per address
 * range. The height-range helpers read hashes and times from the chain, with time_at also looking
 * into a batch not yet stored. For fees, fee_sample builds on block_subsidy and block_weight,
 * while fee_floor converts what peers announced to the same unit.
 */
#include "btc_sync/litecoin/ltc_support.h"

#include <functional>
#include <limits>

namespace solvenby {

namespace {

// The running seed enters each step, so the same bytes in another order generally hash
// differently.
std::size_t mix(std::size_t seed, std::size_t v) {
  return seed ^ (v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

std::size_t LtcPeerGroupHasher::operator()(const LtcPeerGroup& g) const {
  // Starting from the variant's index gives the IPv4 and IPv6 forms different seeds.
  std::size_t h = g.key.index();
  std::visit(
      [&h](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, SocketAddress>) {
          h = mix(h, static_cast<std::size_t>(k.ip.family));
          for (std::uint8_t b : k.ip.bytes) h = mix(h, b);
          h = mix(h, k.port);
          h = mix(h, k.flow_info);
          h = mix(h, k.scope_id);
        } else {
          for (std::uint8_t b : k) h = mix(h, b);
        }
      },
      g.key);
  return h;
}

namespace ltc_source {

LtcPeerGroup peer_group(const SocketAddress& address, bool only_listed) {
  if (only_listed) return LtcPeerGroup{address};
  const IpAddress& ip = address.ip;
  if (ip.is_v4()) return LtcPeerGroup{LtcPeerGroup::V4{ip.bytes[0], ip.bytes[1]}};
  // A mapped address carries its IPv4 address in the last four bytes, so bytes 12 and 13 are its
  // /16. Such a peer falls into the same group as one given in plain IPv4 form.
  if (ip.is_v4_mapped()) return LtcPeerGroup{LtcPeerGroup::V4{ip.bytes[12], ip.bytes[13]}};
  return LtcPeerGroup{LtcPeerGroup::V6{ip.bytes[0], ip.bytes[1], ip.bytes[2], ip.bytes[3]}};
}

void insert_peer_groups(std::span<const SocketAddress> addresses, bool only_listed,
                        LtcPeerGroupSet& set) {
  for (const SocketAddress& a : addresses) set.insert(peer_group(a, only_listed));
}

Result<std::vector<Hash256>, MissingHeaders> block_hashes(const HeaderChain& chain,
                                                          std::uint32_t first, std::uint32_t last) {
  std::vector<Hash256> out;
  if (first > last) return out;
  // Capping the reservation at the chain's size keeps a huge requested range from reserving memory
  // for heights the chain cannot hold.
  out.reserve(std::min<std::size_t>(static_cast<std::size_t>(last - first) + 1, chain.size()));
  // The counter is 64 bits wide because a 32-bit one would wrap to 0 after 0xffffffff and the loop
  // would not end when last is that value.
  for (std::uint64_t h = first; h <= last; ++h) {
    const HeaderEntry* e = chain.entry_at(static_cast<std::uint32_t>(h));
    if (e == nullptr) return fail(MissingHeaders{static_cast<std::uint32_t>(h)});
    out.push_back(e->hash);
  }
  return out;
}

std::uint32_t time_at(const HeaderChain& chain, std::span<const HeaderEntry> batch,
                      std::uint32_t tip_height, std::uint32_t height) {
  if (height >= chain.first_height() && height > tip_height) {
    // The batch starts one above the tip: with the tip at 100, height 103 is batch[2]. A height
    // past the batch's end reads as 0.
    const std::uint64_t i = static_cast<std::uint64_t>(height) - tip_height - 1;
    return i < batch.size() ? batch[i].header.time : 0;
  }
  return chain.time_at(height);
}

// Walks backwards from d: d = 100 with k from 0 to 2 gives the times at 100, 99 and 98.
std::vector<std::uint32_t> previous_times(const HeaderChain& chain,
                                          std::span<const HeaderEntry> batch,
                                          std::uint32_t tip_height, std::uint32_t d,
                                          std::uint32_t k0, std::uint32_t k1) {
  std::vector<std::uint32_t> out;
  if (k0 > k1) return out;
  out.reserve(static_cast<std::size_t>(k1 - k0) + 1);
  for (std::uint64_t k = k0; k <= k1; ++k) {
    // Heights below 0 are never asked for; they read as height 0's time.
    const std::uint32_t h = k <= d ? d - static_cast<std::uint32_t>(k) : 0;
    out.push_back(time_at(chain, batch, tip_height, h));
  }
  return out;
}

std::vector<KnownBlock> checkpoints_from(const btc::LocalChain& chain, std::uint32_t from,
                                         std::uint32_t to) {
  std::vector<KnownBlock> out;
  const auto& cps = chain.checkpoints();
  // Going from the highest checkpoint down lets the first one at or below `from` end the loop,
  // while those above `to` are passed over. With from = 100 and to = 200, height 200 is kept and
  // 100 is not.
  for (auto it = cps.rbegin(); it != cps.rend(); ++it) {
    if (it->first <= from) break;
    if (it->first <= to) out.push_back(KnownBlock{it->first, it->second, std::nullopt});
  }
  return out;
}

std::vector<LtcContractWatch> watch_items(const btc::ContractWatchSet& set) {
  std::vector<LtcContractWatch> out;
  out.reserve(set.size());
  for (const auto& [key, watch] : set.watches()) {
    const auto tip = watch.local_chain().checkpoint_at(watch.local_chain().tip_height());
    out.push_back(LtcContractWatch{watch.contract().script_pubkey(), watch.descriptor_id(),
                                   BlockIdEntry{tip.first, tip.second}, btc::TxGraph{}});
  }
  return out;
}

std::uint64_t block_subsidy(LtcNetwork network, std::uint32_t height) {
  const std::uint32_t halvings = height / (network == LtcNetwork::Regtest ? 150u : 840'000u);
  // Shifting a 64-bit value by 64 or more is undefined in C++, so this case returns before the
  // shift. On the main network height 840,000 gives one halving and 2,500,000,000 litoshi.
  if (halvings >= 64) return 0;
  return std::uint64_t{5'000'000'000} >> halvings;
}

std::uint64_t block_weight(const BtcBlock& block) {
  const std::size_t n = block.txs.size();
  // The size of the transaction count in Bitcoin's variable-length form: 252 transactions take one
  // byte, 253 take three.
  const std::uint64_t count_size = n < 0xfd ? 1 : n <= 0xffff ? 3 : n <= 0xffffffffu ? 5 : 9;
  std::uint64_t weight = 4 * (80 + count_size);
  // Bytes outside the witness count four times and witness bytes once, which equals three times
  // the stripped size plus the full size: 200 stripped and 250 full bytes give 850.
  for (const btc::Transaction& tx : block.txs)
    weight += 3 * tx.serialize_without_witness().size() + tx.serialize().size();
  return weight;
}

// Example: at main network height 840,000 a coinbase paying 2,510,000,000 leaves 10,000,000 in
// fees; times 1,000 and divided by a weight of 4,000,000 that is 2,500.
std::optional<std::uint64_t> fee_sample(const BtcBlock& block, std::uint32_t height,
                                        LtcNetwork network) {
  if (block.txs.empty()) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t paid = 0;
  for (const btc::TxOut& o : block.txs.front().outputs) {
    if (o.value > kMax - paid) return std::nullopt;
    paid += o.value;
  }
  const std::uint64_t subsidy = block_subsidy(network, height);
  // A coinbase may claim less than the subsidy; that counts as no fees instead of wrapping below
  // zero.
  const std::uint64_t fees = paid > subsidy ? paid - subsidy : 0;
  const std::uint64_t scaled = fees > kMax / 1000 ? kMax : fees * 1000;
  return scaled / std::max<std::uint64_t>(block_weight(block), 1);
}

std::optional<std::uint64_t> fee_floor(std::span<const std::optional<std::int64_t>> announced) {
  std::optional<std::int64_t> least;
  for (const auto& a : announced)
    if (a && (!least || *a < *least)) least = *a;
  if (!least) return std::nullopt;
  // 1,000 bytes without witness data weigh 4,000 units, hence the division by four: 1,000 becomes
  // 250. One negative announcement is the least and brings the result to 0.
  return static_cast<std::uint64_t>(std::max<std::int64_t>(*least, 0)) / 4;
}

}  // namespace ltc_source

namespace ltc_store {

Result<BlockIdEntry, SnapshotError> read_list_record(codec::Reader& r) {
  ByteView bytes;
  if (!r.take(kListRecordSize, bytes)) return fail(SnapshotError{SnapshotError::kDamaged, 0});
  BlockIdEntry e;
  // Each byte is widened before its shift, so a top byte of 0x80 or more doesn't land in a signed
  // int's sign bit. The result doesn't depend on the host's byte order: 01 02 00 00 reads as 513.
  e.height = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
             static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  e.hash = Hash256::from(bytes.subspan(4, 32));
  return e;
}

}  // namespace ltc_store
}  // namespace solvenby
