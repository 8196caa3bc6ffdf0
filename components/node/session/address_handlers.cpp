// Addresses from and for peers: the answer to GetAddr and the Addr messages
// the address book takes in.
#include <map>

#include "node/discovery/addr_book.h"
#include "node/session/handlers.h"

namespace solvenby {

namespace {
constexpr std::uint64_t kGetAddrCharge = 1'024;
constexpr std::size_t kAddrAnswer = 1'000;
constexpr std::size_t kUnsolicitedAddr = 10;
constexpr std::uint64_t kFreshAddress = 600;
}  // namespace

// Answers inbound peers only, and at most once per session. The fixed charge is taken before the
// book is consulted, so a peer whose window is used up costs no lookup.
HandlerResult handle_get_addr(Session& s, Message::GetAddr&) {
  if (!s.peer().inbound() || s.exchange.getaddr_answered) return {};
  const std::uint64_t now = s.now();
  if (!s.budget().charge_serve(now, kGetAddrCharge)) return {};
  std::array<std::uint8_t, 8> draw{};
  std::uint64_t seed = 0;
  if (s.node().random().fill(draw)) {
    // Folds the bytes in with the first as the most significant: 0x01 then 0x02 gives 0x0102.
    for (std::uint8_t b : draw) seed = (seed << 8) | b;
  }
  std::vector<TimedAddress> picked = s.node().discovery_state().with_book(
      [&](AddrBook& book) { return book.addresses_for_peer(kAddrAnswer, now, seed); });
  Message::Addr answer;
  answer.addresses.reserve(picked.size());
  for (const TimedAddress& t : picked) answer.addresses.push_back(addrbook::to_peer_address(t.address, t.time));
  SOLVENBY_TRY(s.send(Message(std::move(answer))));
  // Set only after a successful send; a request refused by the budget leaves the peer free to ask
  // again.
  s.exchange.getaddr_answered = true;
  return {};
}

HandlerResult handle_addr(Session& s, Message::Addr& m) {
  if (s.peer().client()) return {};
  const bool answer = s.exchange.expect_addr;
  // Cleared before any other check, so one request lets exactly one Addr message through as its
  // answer; the next is treated as unsolicited.
  s.exchange.expect_addr = false;
  if (!answer) {
    if (m.addresses.size() > kUnsolicitedAddr) return {};
    for (std::size_t i = 0; i < m.addresses.size(); ++i) {
      // One token per address. When the bucket runs dry midway the whole message is dropped, and
      // the tokens already taken stay spent.
      if (!s.budget().take(Bucket::Addresses)) return {};
    }
  }
  std::vector<TimedAddress> items;
  items.reserve(m.addresses.size());
  std::map<SocketAddress, std::uint64_t> announced;
  for (const PeerAddress& p : m.addresses) {
    items.push_back(TimedAddress{addrbook::from_peer_address(p), p.time});
    // Keyed by the converted address, the same form the book returns, so the lookup below matches.
    // If an address is repeated, its last time wins.
    announced[items.back().address] = p.time;
  }
  const std::uint64_t now = s.now();
  std::vector<TimedAddress> stored = s.node().discovery_state().with_book([&](AddrBook& book) {
    return book.add_from_message(std::move(items), s.peer().address, now);
  });
  if (answer) return {};
  // The book stores announced times two hours back, so freshness is judged
  // by the time the peer announced, which is also what is passed on.
  std::vector<PeerAddress> fresh;
  for (const TimedAddress& t : stored) {
    const std::uint64_t time = announced[t.address];
    // With now at 10,000, an announced time of 9,400 is still relayed and 9,399 is not.
    if (time + kFreshAddress >= now) {
      fresh.push_back(addrbook::to_peer_address(t.address, time));
    }
  }
  s.node().relay_addresses(std::move(fresh), s.peer_number());
  return {};
}

}  // namespace solvenby
