/*
 * Drives the node's outbound connections from one thread. run builds a DiscoveryLoop, calls pass
 * about every five seconds until a stop, then calls finish. A pass takes a snapshot of the peers
 * early on and its later steps work from that, while pending connects and feelers are read again
 * where an earlier step may have added some. An address travels from the book, the seeds or the
 * anchors through exclusion sets to one of the node's start functions. A pick from the book and
 * the record of its attempt share one hold of the book's lock, and the dial follows after it.
 */
#include "node/discovery/discovery.h"

#include <pthread.h>

#include <algorithm>

#include "common/stop_signal.h"
#include "node/discovery/anchors.h"
#include "node/discovery/seed_lookup.h"

namespace solvenby {

namespace {
// Seconds from t to now, or 0 when the wall clock has gone back behind t. A plain unsigned
// subtraction would wrap to a huge age and make every timer due at once.
std::uint64_t since(std::uint64_t now, std::uint64_t t) {
  return now > t ? now - t : 0;
}
}  // namespace

namespace {
std::vector<SocketAddress> socket_addresses(const std::vector<SeedEndpoint>& found) {
  std::vector<SocketAddress> out;
  out.reserve(found.size());
  for (const SeedEndpoint& e : found) out.push_back(SocketAddress{e.ip, e.port, e.flow_info, e.scope_id});
  return out;
}
}  // namespace

DiscoverySettings DiscoverySettings::for_node(DiscoveryNode& node) {
  DiscoverySettings s;
  s.peers_file = node.peers_file();
  s.anchors_file = node.anchors_file();
  s.feeler_interval = node.params().network == Network::regtest ? 5 : 120;
  s.report_due = [&node](std::uint64_t now) { return netstats::report_pending(node.daily_stats(), now); };
  return s;
}

namespace discovery {

std::optional<SocketAddress> pick_new_v6(const std::vector<SocketAddress>& candidates,
                                         const std::set<SocketAddress>& a,
                                         const std::set<SocketAddress>& b) {
  for (const SocketAddress& c : candidates)
    if (c.is_real_v6() && !a.contains(c) && !b.contains(c)) return c;
  return std::nullopt;
}

namespace {
void run(DiscoveryNode& node, const DiscoverySettings& settings, std::stop_token stop) {
  DiscoveryLoop loop(node, settings, node.wall().unix_seconds());
  // The wait comes before the pass, so the first pass runs about five seconds after the start.
  // Both stop conditions are tested again after the wait, so that a node told to stop meanwhile
  // starts no further connections.
  while (!stop.stop_requested() && !node.stopping()) {
    (void)wait_for_stop(stop, std::chrono::seconds(5));
    if (stop.stop_requested() || node.stopping()) break;
    loop.pass(node.wall().unix_seconds());
  }
  loop.finish();
}
}  // namespace

std::uint64_t next_redial_wait(std::uint64_t wait) {
  if (wait == 0) return kRedialFirst;
  // Comparing with half the limit caps the value before it is doubled. The waits run 5, 10, 20,
  // 40, 50: 20 is below 25 and doubles, 40 is not and gives 50.
  return wait >= kRedialLongest / 2 ? kRedialLongest : wait * 2;
}

std::vector<SocketAddress> known_to_redial(DiscoveryNode& node,
                                           const std::set<SocketAddress>& exclude,
                                           std::size_t max, bool heard_of) {
  const bool v6 = node.ipv6_reachable();
  std::vector<SocketAddress> out;
  // Starting from the excluded addresses lets the one insert in take refuse both those and
  // repeats, such as an anchor that is also a tried entry.
  std::set<SocketAddress> seen = exclude;
  auto take = [&](const SocketAddress& a) {
    if (out.size() >= max || (!v6 && a.is_real_v6())) return;
    if (seen.insert(a).second) out.push_back(a);
  };
  for (const SocketAddress& a : node.discovery_state().anchors()) take(a);
  // (last success, address) of the tried entries, then the others' in
  // address order.
  std::vector<std::pair<std::uint64_t, SocketAddress>> tried;
  std::vector<SocketAddress> others;
  // The lock is held just long enough to copy the addresses out; sorting and filtering happen
  // after it is released.
  node.discovery_state().with_book([&](AddrBook& book) {
    for (const auto& [a, e] : book.entries()) {
      if (e.tried) tried.emplace_back(e.last_success, a);
      else if (heard_of) others.push_back(a);
    }
  });
  // The stable sort leaves entries with the same last success in the order the book gave them.
  std::stable_sort(tried.begin(), tried.end(),
                   [](const auto& x, const auto& y) { return x.first > y.first; });
  for (const auto& [_, a] : tried) take(a);
  for (const SocketAddress& a : others) take(a);
  return out;
}

std::vector<SocketAddress> redial_known(DiscoveryNode& node, bool heard_of) {
  std::set<SocketAddress> exclude;
  // Rows of every kind are excluded here, inbound peers and clients too, so no second connection
  // is opened to an address already in the list.
  for (const PeerRow& row : node.peer_list()) exclude.insert(row.address);
  const std::set<SocketAddress> pending = node.pending_connects();
  exclude.insert(pending.begin(), pending.end());
  for (const SocketAddress& a : node.kept_peers()) exclude.insert(a);
  const std::set<SocketAddress> feelers = node.discovery_state().feelers();
  exclude.insert(feelers.begin(), feelers.end());
  // Must come before the subtraction below, which is unsigned and would wrap to a huge maximum
  // with more than 8 connects pending.
  if (pending.size() >= kOutboundTarget) return {};
  std::vector<SocketAddress> list =
      known_to_redial(node, exclude, kOutboundTarget - pending.size(), heard_of);
  for (const SocketAddress& a : list) {
    if (node.stopping()) break;
    node.start_connection(a);
  }
  return list;
}

std::function<void(DiscoveryNode&, std::stop_token)> hook(DiscoverySettings settings) {
  return [settings = std::move(settings)](DiscoveryNode& node, std::stop_token stop) {
    run(node, settings, std::move(stop));
  };
}

std::function<void(DiscoveryNode&, std::stop_token)> default_hook(
    std::function<std::vector<SocketAddress>()> seeds) {
  return [seeds = std::move(seeds)](DiscoveryNode& node, std::stop_token stop) {
    // The settings depend on the node's files and network, so they are made when the hook runs and
    // not when it is created.
    DiscoverySettings settings = DiscoverySettings::for_node(node);
    if (seeds) settings.seeds = seeds;
    run(node, settings, std::move(stop));
  };
}

std::function<std::vector<SocketAddress>()> seeds_from(
    std::vector<std::pair<std::string, std::uint16_t>> hosts,
    std::shared_ptr<const SeedResolver> resolver) {
  return [hosts = std::move(hosts), resolver = std::move(resolver)] {
    std::vector<SeedHost> list;
    list.reserve(hosts.size());
    for (const auto& [host, port] : hosts) list.push_back(SeedHost{host, port});
    return socket_addresses(seeds::resolve_hosts(list, *resolver));
  };
}

}  // namespace discovery

DiscoveryLoop::DiscoveryLoop(DiscoveryNode& node, DiscoverySettings settings, std::uint64_t start)
    : node_(node),
      settings_(std::move(settings)),
      last_save_(start),
      last_feeler_(start),
      next_v6_probe_(start + 3'600),
      next_report_check_(start + 60) {
  // Spreads the first report check over 60 to 1,859 seconds after the start. random_u64 uses
  // node_, which the initialiser list has set by now.
  next_report_check_ += random_u64() % 1'800;
}

std::uint64_t DiscoveryLoop::random_u64() {
  std::array<std::uint8_t, 8> b{};
  // Without random bytes the result is 0, a valid value for the callers: picks go on with that
  // number.
  if (!node_.random().fill(b)) return 0;
  std::uint64_t v = 0;
  for (std::uint8_t x : b) v = (v << 8) | x;
  return v;
}

std::vector<SocketAddress> DiscoveryLoop::seeds() {
  if (settings_.seeds) return settings_.seeds();
  return socket_addresses(seeds::resolve_seed_hosts(settings_.use_seeds, node_.params().network));
}

void DiscoveryLoop::pass(std::uint64_t now) {
  DiscoveryState& state = node_.discovery_state();

  // 2-3: the book's upkeep.
  if (settings_.peers_file && since(now, last_save_) >= discovery::kSaveInterval) {
    // Stale entries are purged under the same lock hold as the save, so the file is written from
    // the purged book.
    state.with_book([&](AddrBook& book) {
      book.purge_stale(now);
      (void)book.save(*settings_.peers_file);  // tried again at the next save
    });
    last_save_ = now;
  }
  state.with_book([&](AddrBook& book) { book.resolve_collisions(now); });

  // 4-6: who is connected.
  const std::set<SocketAddress> feelers = state.prune_feelers(now);
  std::set<SocketAddress> connected;
  std::vector<SocketAddress> out;
  for (const PeerRow& row : node_.peer_list()) {
    // Clients are left out of both lists: they count neither as connected nodes nor towards the
    // outbound target.
    if (row.client) continue;
    connected.insert(row.address);
    if (!row.inbound && !feelers.contains(row.address)) out.push_back(row.address);
  }
  std::set<Bytes> groups;
  for (const SocketAddress& a : out) groups.insert(addrbook::net_group(a));
  // The set peers have their own keeper: a second dial would only make a
  // second connection to the same node.
  const std::vector<SocketAddress> kept_list = node_.kept_peers();
  const std::set<SocketAddress> kept(kept_list.begin(), kept_list.end());
  state.with_book([&](AddrBook& book) {
    for (const SocketAddress& a : out) {
      // An address the book does not hold is passed over, not added. For the others both times
      // move forward on each pass while the connection lasts.
      if (BookEntry* e = book.find(a)) e->last_seen = e->last_success = now;
    }
  });

  // 7: anchors.
  std::vector<SocketAddress> anchors(out.begin(),
                                     out.begin() + std::min<std::size_t>(2, out.size()));
  // An empty list is not stored. When the last outbound peer is lost, the previous anchors stay in
  // the state, where redial_known looks for them.
  if (!anchors.empty() && anchors != saved_anchors_) {
    if (settings_.anchors_file) (void)anchors::save(*settings_.anchors_file, anchors);
    state.set_anchors(anchors);
    saved_anchors_ = anchors;
  }

  // 8: a feeler.
  if (!out.empty()) {
    last_outbound_ = now;
    if (since(now, last_feeler_) >= settings_.feeler_interval) {
      std::set<SocketAddress> exclude = connected;
      const std::set<SocketAddress> pending = node_.pending_connects();
      exclude.insert(pending.begin(), pending.end());
      exclude.insert(kept.begin(), kept.end());
      const std::uint64_t r = random_u64();
      const bool v6 = node_.ipv6_reachable();
      const auto candidate = state.with_book([&](AddrBook& book) {
        auto c = book.pick_feeler(exclude, now, r, v6);
        // Recorded before the book's lock is released, so another pick cannot come between
        // choosing the address and noting the attempt.
        if (c) book.record_attempt(*c, now);
        return c;
      });
      if (candidate) {
        // Registered before the dial, so that a connection made quickly is already known as a
        // feeler and the next pass does not count it as an outbound peer.
        state.set_feeler(*candidate, now);
        node_.start_feeler(*candidate);
      }
      // The interval restarts even when the book had no candidate, so an empty book is not
      // searched on every pass.
      last_feeler_ = now;
    }
  }

  // 9: the seeds, after a minute without outbound peers.
  if (settings_.use_seeds && since(now, last_outbound_) >= 60 &&
      since(now, last_seed_pass_) >= 300) {
    // last_outbound_ and last_seed_pass_ start at 0, so a node that has had no outbound peer yet
    // gets here on its first pass. Later rounds are at least 300 seconds apart.
    const std::vector<SocketAddress> s = seeds();
    state.note_seeds(s);
    for (const SocketAddress& a : s) {
      state.with_book([&](AddrBook& book) { book.add({{a, now}}, a, now); });
      // The pending connects are read again for each seed, because the dials of this same loop may
      // have added to them.
      if (connected.contains(a) || kept.contains(a) || node_.pending_connects().contains(a)) continue;
      node_.start_connection(a);
    }
    last_seed_pass_ = now;
  }

  // 10: an hourly IPv6 probe.
  if (settings_.use_seeds && !node_.ipv6_reachable() && now >= next_v6_probe_) {
    const std::vector<SocketAddress> s = seeds();
    if (auto c = discovery::pick_new_v6(s, connected, node_.pending_connects())) {
      state.note_seeds({*c});
      node_.start_connection(*c);
    }
    // Set whether or not a candidate was found, which keeps the seed lookup to once an hour while
    // IPv6 stays unreachable.
    next_v6_probe_ = now + 3'600;
  }

  // 11-12: the statistics report.
  state.prune_reports(now);
  if (settings_.use_seeds && settings_.report_due && now >= next_report_check_ &&
      settings_.report_due(now)) {
    std::vector<SocketAddress> s = seeds();
    state.note_seeds(s);
    if (!node_.ipv6_reachable())
      std::erase_if(s, [](const SocketAddress& a) { return a.is_real_v6(); });
    const std::set<SocketAddress> pending = node_.pending_connects();
    const bool any_connected = std::any_of(s.begin(), s.end(), [&](const SocketAddress& a) {
      return connected.contains(a) || pending.contains(a);
    });
    // A seed that is already connected or being dialled means no extra report connection. The test
    // for an empty list also protects the modulo from a zero divisor.
    if (!s.empty() && !any_connected) node_.start_report_connection(s[random_u64() % s.size()]);
    next_report_check_ = now + 3'600;
  }

  // 13: top the outbound connections up.
  const std::set<SocketAddress> pending = node_.pending_connects();
  // Pending connects count towards the target: with 5 outbound peers and 3 pending nothing is
  // dialled, with 2 pending one more is.
  if (out.size() + pending.size() < discovery::kOutboundTarget) {
    std::set<SocketAddress> exclude = connected;
    exclude.insert(pending.begin(), pending.end());
    // Read again rather than taken from the start of the pass, since the feeler step above may
    // have registered a new address.
    const std::set<SocketAddress> f = state.feelers();
    exclude.insert(f.begin(), f.end());
    exclude.insert(kept.begin(), kept.end());
    std::set<Bytes> ban_groups = groups;
    for (const SocketAddress& a : pending) ban_groups.insert(addrbook::net_group(a));
    // On regtest several peers may share one network group, so no group is barred there.
    if (node_.params().network == Network::regtest) ban_groups.clear();
    const std::uint64_t r = random_u64();
    const bool v6 = node_.ipv6_reachable();
    const auto candidate = state.with_book([&](AddrBook& book) {
      auto c = book.pick_for_connect(exclude, ban_groups, now, r, v6);
      if (c) book.record_attempt(*c, now);
      return c;
    });
    if (candidate) node_.start_connection(*candidate);
  }

  // 14: with no outbound peer, the known nodes again on the short back-off.
  if (!out.empty()) {
    // An outbound peer resets the back-off, so after the next loss the first redial round comes at
    // once and the 5 second wait follows it.
    redial_wait_ = 0;
    next_redial_ = 0;
  } else if (now >= next_redial_) {
    (void)discovery::redial_known(node_, false);
    redial_wait_ = discovery::next_redial_wait(redial_wait_);
    next_redial_ = now + redial_wait_;
  }
}

void DiscoveryLoop::finish() {
  if (!settings_.peers_file) return;
  node_.discovery_state().with_book(
      [&](AddrBook& book) { (void)book.save(*settings_.peers_file); });
}

}  // namespace solvenby
