// Several chat stores that hand each other their outbox rows directly, as
// the relays would: every ready row goes to the store that reads its
// mailbox, is taken off the sender's outbox once offered (kept when the
// reader asks to read it later), and rounds repeat until nothing moves.
// Free of any test framework.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "messaging/machine/chat_machine.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/testing/two_stores.h"

namespace solvenby::messaging::testing {

// What one offered envelope gave.
struct Handed {
  std::size_t from = 0;
  std::size_t to = 0;
  Result<ChatEvent, ChatError> result;
};

class ManyStores {
 public:
  // `count` stores in `folder`, named "p0", "p1", ..., each connected to
  // every other one.
  static Result<ManyStores, ChatError> make(const std::filesystem::path& folder, std::size_t count,
                                            std::uint64_t now) {
    ManyStores out;
    for (std::size_t i = 0; i < count; ++i) {
      auto store =
          SOLVENBY_TRY(make_chat(folder / ("chat" + std::to_string(i) + ".db"),
                                 static_cast<std::uint8_t>(0x40 + i), "p" + std::to_string(i)));
      out.stores_.push_back(std::move(store));
    }
    out.ids_.assign(count, std::vector<std::int64_t>(count, 0));
    for (std::size_t i = 0; i < count; ++i)
      for (std::size_t j = i + 1; j < count; ++j) {
        const Connected c = SOLVENBY_TRY(connect(*out.stores_[i], *out.stores_[j], now));
        out.ids_[i][j] = c.alice_sees_bob;
        out.ids_[j][i] = c.bob_sees_alice;
      }
    return out;
  }

  ChatStore& operator[](std::size_t i) { return *stores_[i]; }
  std::size_t size() const { return stores_.size(); }
  // The contact number under which store `i` knows store `j`.
  std::int64_t contact(std::size_t i, std::size_t j) const { return ids_[i][j]; }
  const Hash256& key(std::size_t i) const { return keys_cache(i); }

  // Store `i` is now `store`: the same person's chat brought back
  // elsewhere. The others' contacts stay as they are. The store it was,
  // handed nothing from now on.
  std::unique_ptr<ChatStore> replace(std::size_t i, std::unique_ptr<ChatStore> store) {
    std::unique_ptr<ChatStore> was = std::exchange(stores_[i], std::move(store));
    curves_.clear();
    return was;
  }

  // A held store is handed nothing: what is meant for it stays in the
  // senders' outboxes until it is let go.
  void hold(std::size_t i, bool held = true) {
    if (held_.size() != stores_.size()) held_.assign(stores_.size(), false);
    held_[i] = held;
  }
  bool held(std::size_t i) const { return i < held_.size() && held_[i]; }

  // The store that reads the mailbox, if any but `from`.
  std::optional<std::size_t> reader(std::size_t from, const Hash256& address) {
    for (std::size_t i = 0; i < stores_.size(); ++i) {
      if (i == from) continue;
      auto used = stores_[i]->contacts().mailbox_in_use(address);
      if (used && *used) return i;
    }
    return std::nullopt;
  }

  // One round: every ready row of every store, in store order, offered
  // once. The outcomes in order.
  Result<std::vector<Handed>, ChatError> round(std::uint64_t now) {
    std::vector<Handed> out;
    for (std::size_t i = 0; i < stores_.size(); ++i) {
      const std::vector<Delivery> ready = SOLVENBY_TRY(stores_[i]->outbox().ready_outbox());
      for (const Delivery& d : ready) {
        const auto to = reader(i, d.address);
        if (!to || held(*to)) continue;
        auto got = ChatMachine(*stores_[*to]).receive(d.address, d.envelope, now);
        if (got || !got.error().is(ChatError::Kind::ReadLater))
          SOLVENBY_TRY(stores_[i]->outbox().delete_outbox_item(d.id));
        out.push_back(Handed{i, *to, std::move(got)});
      }
    }
    return out;
  }

  // Rounds until one hands nothing over but envelopes kept for later (at
  // most `rounds`); every outcome in order.
  Result<std::vector<Handed>, ChatError> settle(std::uint64_t now, int rounds = 12) {
    std::vector<Handed> all;
    for (int n = 0; n < rounds; ++n) {
      std::vector<Handed> got = SOLVENBY_TRY(round(now));
      const bool moved = std::any_of(got.begin(), got.end(), [](const Handed& h) {
        return h.result || !h.result.error().is(ChatError::Kind::ReadLater);
      });
      for (Handed& h : got) all.push_back(std::move(h));
      if (!moved) break;
    }
    return all;
  }

 private:
  const Hash256& keys_cache(std::size_t i) const {
    if (curves_.size() != stores_.size()) {
      curves_.clear();
      for (const auto& s : stores_) curves_.push_back(s->account().curve25519());
    }
    return curves_[i];
  }

  std::vector<std::unique_ptr<ChatStore>> stores_;
  std::vector<std::vector<std::int64_t>> ids_;
  std::vector<bool> held_;
  mutable std::vector<Hash256> curves_;
};

}  // namespace solvenby::messaging::testing
