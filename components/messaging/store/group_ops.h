// What the group steps share, in the store and the chat machine: the sends
// that are tried again later instead of failing an operation, the next
// roster epoch, a payload that reads back whole, and small list helpers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "common/checked_math.h"
#include "messaging/store/chat_store.h"
#include "messaging/store/sql_args.h"

namespace solvenby::messaging::detail {

// The least time between two rosters of one group.
inline constexpr std::uint64_t kRosterSpacing = 600;

// A send that could not go now and is owed for later.
inline bool send_deferred(const ChatError& e) {
  return e.is(ChatError::Kind::UnansweredCodes) || e.is(ChatError::Kind::Unreadable) ||
         e.is(ChatError::Kind::OutboxFull) || e.is(ChatError::Kind::RelaysNotAnswered);
}

// The larger of epoch + 1 (staying at the top) and now.
inline std::uint64_t next_epoch(std::uint64_t epoch, std::uint64_t now) {
  return std::max(checked::sat_add(epoch, std::uint64_t{1}), now);
}

bool payload_fits(const Payload& p);

template <class T>
bool contains(const std::vector<T>& v, const T& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

inline void erase_key(std::vector<Hash256>& v, const Hash256& k) {
  std::erase(v, k);
}

// The roster's members other than `self`.
inline std::vector<Hash256> members_but(const GroupRecord& g, const Hash256& self) {
  std::vector<Hash256> out;
  for (const RosterMember& m : g.members)
    if (m.curve != self) out.push_back(m.curve);
  return out;
}

// Where a roster member's copies go.
inline Route route_of(const RosterMember& m) {
  auto [relays, addresses] = group::member_targets(m);
  return Route{std::move(relays), std::move(addresses)};
}

inline void append(std::vector<Delivery>& out, std::vector<Delivery>&& more) {
  std::move(more.begin(), more.end(), std::back_inserter(out));
}

}  // namespace solvenby::messaging::detail
