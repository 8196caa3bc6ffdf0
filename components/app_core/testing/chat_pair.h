// Two light-mode AppCores whose chats share relays kept in memory, each
// moved only by its own chat tick on its own manual clock, and connected
// through an invite made by one and accepted by the other.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app_core/chat/chat.h"
#include "app_core/chat/relay_links.h"
#include "app_core/core/app_core.h"
#include "app_core/testing/light_core.h"
#include "chat_sync/testing/memory_relay.h"

namespace solvenby::app_core_testing {

inline const std::vector<std::string> kPairRelays = {"a.example:1", "b.example:2"};
inline constexpr const char* kPairPassword = "correct horse battery";

struct ChatPerson : LightCore {
  ~ChatPerson() { core->session().lock_wallet(); }
  // A new wallet whose chat uses the pair's relays under `name`.
  bool open(chat_sync::testing::MemoryRelays& relays, const std::string& name) {
    if (!core->session().create_wallet(kPairPassword)) return false;
    core->chat().set_relay_opener(relays.opener());
    return core->chat().set_relays(kPairRelays).has_value() && core->chat().set_name(name).has_value();
  }
  // One round: the clock moved past any round pause, then the tick.
  void round() {
    clock.advance(std::chrono::seconds(31));
    (void)core->chat().tick();
  }
  std::vector<app::chat::ChatContactView> contacts() {
    auto c = core->chat().contacts();
    return c ? *c : std::vector<app::chat::ChatContactView>{};
  }
};

// The relays added, both chats opened ("Alice" and "Bob"), an invite of
// Alice's accepted by Bob and rounds on both sides until each has the other
// confirmed (at most 10 each): Bob's id at Alice and Alice's at Bob, or
// the reason it didn't come to that.
inline std::string connect_pair(chat_sync::testing::MemoryRelays& relays, ChatPerson& alice, ChatPerson& bob,
                                std::int64_t& bob_at_alice, std::int64_t& alice_at_bob) {
  Hash256 a, b;
  a.bytes.fill(0xa1);
  b.bytes.fill(0xb2);
  relays.add(kPairRelays[0], a);
  relays.add(kPairRelays[1], b);
  if (!alice.open(relays, "Alice") || !bob.open(relays, "Bob")) return "a chat did not open";
  // The first rounds pin the relays, so invites can name them.
  alice.round();
  bob.round();
  auto invite = alice.core->chat().new_invite(app::chat::connect_relays_now);
  if (!invite) return invite.error().english();
  auto accepted = bob.core->chat().accept_invite(invite->link, app::chat::connect_relays_now);
  if (!accepted) return accepted.error().english();
  for (int i = 0; i <= 10; ++i) {
    auto on_a = alice.contacts(), on_b = bob.contacts();
    if (on_a.size() == 1 && on_b.size() == 1 && on_a[0].confirmed && on_b[0].confirmed) {
      bob_at_alice = on_a[0].id;
      alice_at_bob = on_b[0].id;
      return {};
    }
    if (i == 10) break;
    alice.round();
    bob.round();
  }
  return "the two never connected";
}

}  // namespace solvenby::app_core_testing
