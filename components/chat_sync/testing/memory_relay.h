// A relay kept in memory, for the tests of what the relay round does with
// relays: it files posted items by id, checks stamps against its difficulty,
// opens mailboxes only with a reference signed for this very connection (and
// public rooms with their unsigned reference), and
// deletes on request, as a relay of this system does. Scripts in front of
// its answers make it hostile (endless pages, foreign items, refusals,
// failures), and it records what was asked of it.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "chat_sync/link/relay_access.h"
#include "chat_sync/link/relay_link.h"

namespace solvenby::chat_sync::testing {

struct MemoryRelay {
  struct Item {
    Hash256 id;
    std::uint64_t seq = 0;
    Bytes envelope;
  };
  struct Post {
    Hash256 id;
    Hash256 item_hash;
    std::uint32_t bits = 0;  // the stamp's worth
  };
  using PostScript = std::function<std::optional<Result<RelayPostResult, SyncError>>(
      const Hash256& id, ByteView item)>;
  using PageScript = std::function<std::optional<Result<RelayPage, SyncError>>(
      std::span<const MailboxRef> refs, std::uint64_t after)>;

  Hash256 identity;
  std::uint8_t difficulty = 0;
  bool relays = true;
  bool up = true;  // false: the lookup fails
  std::size_t page_items = 500;
  // Answers before the relay's own; nothing lets the relay answer.
  PostScript on_post;
  PageScript on_list;
  std::function<std::optional<SyncError>()> on_drop;
  // Difficulties that the next greetings name, the first first.
  std::vector<std::uint8_t> next_difficulties;

  std::vector<Item> items;
  std::uint64_t next_seq = 1;
  int opened = 0;
  int statuses = 0;
  std::vector<Post> posts;
  std::vector<std::size_t> fetches;         // references per fetch
  std::vector<std::vector<Hash256>> drops;  // ids per drop

  std::size_t held_under(const Hash256& id) const {
    return static_cast<std::size_t>(
        std::count_if(items.begin(), items.end(), [&](const Item& i) { return i.id == id; }));
  }
};

class MemoryLink final : public RelayLink {
 public:
  MemoryLink(std::shared_ptr<MemoryRelay> relay, const Hash256& binding)
      : relay_(std::move(relay)), binding_(binding) {}

  Result<RelayStatus, SyncError> status() override {
    MemoryRelay& r = *relay_;
    ++r.statuses;
    if (!r.next_difficulties.empty()) {
      r.difficulty = r.next_difficulties.front();
      r.next_difficulties.erase(r.next_difficulties.begin());
    }
    RelayStatus st;
    st.relays = r.relays;
    st.relay_id = r.identity;
    st.client_key = binding_;
    st.retention = 86'400;
    st.max_envelope = kMaxEnvelopeBytes;
    st.difficulty = r.difficulty;
    return st;
  }

  Result<RelayPostResult, SyncError> post(const Hash256& id, ByteView item,
                                          std::uint64_t stamp) override {
    MemoryRelay& r = *relay_;
    r.posts.push_back({id, wire::sha256(item), chat_relay::stamp_bits(id, item, stamp)});
    if (r.on_post)
      if (auto scripted = r.on_post(id, item)) return std::move(*scripted);
    if (r.posts.back().bits < chat_relay::required_stamp_bits(r.difficulty, item))
      return RelayPostResult::BadStamp;
    for (const MemoryRelay::Item& i : r.items)
      if (i.id == id && i.envelope == Bytes(item.begin(), item.end()))
        return RelayPostResult::AlreadyHeld;
    r.items.push_back({id, r.next_seq++, Bytes(item.begin(), item.end())});
    return RelayPostResult::Stored;
  }

  Result<RelayPage, SyncError> list_page(std::span<const MailboxRef> refs,
                                         std::uint64_t after) override {
    MemoryRelay& r = *relay_;
    r.fetches.push_back(refs.size());
    if (r.on_list)
      if (auto scripted = r.on_list(refs, after)) return std::move(*scripted);
    const std::set<Hash256> opened = open(refs);
    RelayPage page;
    for (const MemoryRelay::Item& i : r.items) {
      if (i.seq <= after || !opened.contains(i.id)) continue;
      if (page.items.size() == r.page_items) {
        page.more = true;
        break;
      }
      page.items.push_back({i.id, i.seq, 0, i.envelope});
    }
    return page;
  }

  Result<void, SyncError> send_batch(const MailboxRef& ref, std::span<const Hash256> ids) override {
    MemoryRelay& r = *relay_;
    r.drops.emplace_back(ids.begin(), ids.end());
    if (r.on_drop)
      if (auto e = r.on_drop()) return fail(std::move(*e));
    const std::set<Hash256> opened = open(std::span(&ref, 1));
    const std::set<Hash256> gone(ids.begin(), ids.end());
    std::erase_if(r.items, [&](const MemoryRelay::Item& i) {
      return opened.contains(i.id) && gone.contains(wire::sha256(i.envelope));
    });
    return {};
  }

  std::optional<Hash256> relay_key() const override { return relay_->identity; }

 private:
  std::set<Hash256> open(std::span<const MailboxRef> refs) const {
    std::set<Hash256> out;
    for (const MailboxRef& ref : refs) {
      if (ref.is_public_room())
        out.insert(ref.key);
      else if (auto id = chat_relay::check_signed_ref(ref, relay_->identity, binding_))
        out.insert(*id);
    }
    return out;
  }

  std::shared_ptr<MemoryRelay> relay_;
  Hash256 binding_;
};

// Relays by name, and the opener that links to them (each link its own
// connection key).
struct MemoryRelays {
  std::map<std::string, std::shared_ptr<MemoryRelay>, std::less<>> by_name;
  std::uint64_t connections = 0;

  std::shared_ptr<MemoryRelay>& add(const std::string& name, const Hash256& identity,
                                    std::uint8_t difficulty = 0) {
    auto& r = by_name[name];
    r = std::make_shared<MemoryRelay>();
    r->identity = identity;
    r->difficulty = difficulty;
    return r;
  }

  RelayOpener opener() {
    return [this](std::string_view name, bool) -> Result<std::unique_ptr<RelayLink>, SyncError> {
      auto it = by_name.find(name);
      if (it == by_name.end() || !it->second->up)
        return fail(SyncError::other(std::string(kNoAnswerText)));
      ++it->second->opened;
      Hash256 binding;
      const std::uint64_t n = ++connections;
      for (std::size_t i = 0; i < 8; ++i)
        binding.bytes[i] = static_cast<std::uint8_t>(n >> (8 * i));
      binding.bytes[31] = 0x5a;
      return std::unique_ptr<RelayLink>(std::make_unique<MemoryLink>(it->second, binding));
    };
  }
};

}  // namespace solvenby::chat_sync::testing
