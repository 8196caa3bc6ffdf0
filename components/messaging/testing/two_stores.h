// Two chat stores that talk by handing each other's outbox rows to
// `receive`, as the relays would: a store with its relays pinned, the
// passing of every ready row from one to the other, and the first contact
// (invite, accept, hello, welcome and both fallback keys). Free of any test
// framework, for the tests, the fuzz target and the benchmark alike.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "messaging/machine/chat_machine.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_invites.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/store/chat_relays.h"
#include "messaging/store/chat_store.h"

namespace solvenby::messaging::testing {

inline const RelayList& test_relays() {
  static const RelayList relays{"a.example:1", "b.example:2"};
  return relays;
}

// A new store at `path` under the chat key of 32 bytes `key`, named, with
// the test relays pinned.
inline Result<std::unique_ptr<ChatStore>, ChatError> make_chat(const std::filesystem::path& path,
                                                               std::uint8_t key, std::string name) {
  NewStore start;
  start.name = std::move(name);
  start.relays = test_relays();
  start.relay_version = 10;
  auto account = SOLVENBY_TRY(olm::Account::create());
  auto store = SOLVENBY_TRY(ChatStore::create(path, Bytes(32, key), account, start));
  auto out = std::make_unique<ChatStore>(std::move(store));
  SOLVENBY_TRY(out->relays().pin_relay("a.example:1", Hash256::from(Bytes(32, 0xa1))));
  SOLVENBY_TRY(out->relays().pin_relay("b.example:2", Hash256::from(Bytes(32, 0xb2))));
  return out;
}

// Hands every ready row of `from` to `to` in order, each row taken off
// `from`'s outbox once offered; the events, or the first error.
inline Result<std::vector<ChatEvent>, ChatError> pass_all(ChatStore& from, ChatStore& to, std::uint64_t now) {
  std::vector<ChatEvent> events;
  const std::vector<Delivery> ready = SOLVENBY_TRY(from.outbox().ready_outbox());
  for (const Delivery& d : ready) {
    SOLVENBY_TRY(from.outbox().delete_outbox_item(d.id));
    events.push_back(SOLVENBY_TRY(ChatMachine(to).receive(d.address, d.envelope, now)));
  }
  return events;
}

// The contact ids each side gives the other.
struct Connected {
  std::int64_t alice_sees_bob = 0;
  std::int64_t bob_sees_alice = 0;
};

// Alice invites, Bob accepts; the hello, the welcome and both fallback
// keys pass. Both outboxes are empty afterwards.
inline Result<Connected, ChatError> connect(ChatStore& alice, ChatStore& bob, std::uint64_t now) {
  const Invite invite = SOLVENBY_TRY(ChatMachine(alice).new_invite(now, 86400));
  const Delivery hello = SOLVENBY_TRY(ChatMachine(bob).accept_invite(invite, now));
  SOLVENBY_TRY(bob.outbox().delete_outbox_item(hello.id));
  ChatEvent first = SOLVENBY_TRY(ChatMachine(alice).receive(hello.address, hello.envelope, now));
  const auto* connected = std::get_if<ChatEvent::Connected>(&first.event);
  if (connected == nullptr) return fail(ChatError::damage("no connection"));
  Connected out;
  out.alice_sees_bob = connected->contact;
  SOLVENBY_TRY(pass_all(alice, bob, now));
  SOLVENBY_TRY(pass_all(bob, alice, now));
  const auto alice_contact = SOLVENBY_TRY(bob.contacts().contact_by_key(alice.account().curve25519()));
  if (!alice_contact) return fail(ChatError::damage("no contact"));
  out.bob_sees_alice = alice_contact->id;
  return out;
}

}  // namespace solvenby::messaging::testing
