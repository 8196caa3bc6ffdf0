// What the store's group files share: the sends that are tried again
// later instead of failing an operation, the next roster epoch, and a
// payload that reads back whole.
#pragma once

#include <algorithm>
#include <cstdint>

#include "common/checked_math.h"
#include "messaging/store/chat_store.h"
#include "messaging/store/sql_args.h"

namespace solvenby::messaging::detail {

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

}  // namespace solvenby::messaging::detail
