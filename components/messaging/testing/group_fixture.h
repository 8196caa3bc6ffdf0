// A fixture of several connected chat stores for the group tests, with
// the small readers they share: a store's group, its record, entry, links
// and texts, and the outcomes of handing envelopes over.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messaging/machine/chat_machine.h"
#include "messaging/store/chat_groups.h"
#include "messaging/testing/many_stores.h"
#include "messaging/testing/store_access.h"
#include "messaging/testing/store_fixture.h"

namespace solvenby::messaging::testing {

inline constexpr std::uint64_t kNow = 1'700'000'000;

template <class E>
inline std::size_t count_events(const std::vector<Handed>& handed, std::size_t to) {
  // Refused envelopes are passed over before the event is looked at, as a refusal holds no event.
  return static_cast<std::size_t>(std::count_if(handed.begin(), handed.end(), [&](const Handed& h) {
    return h.to == to && h.result && std::holds_alternative<E>(h.result->event);
  }));
}

// Refusals other than "read it later" (a link's first message can arrive
// before the roster that names its sender).
inline std::string failures(const std::vector<Handed>& handed, std::string_view allowed = {}) {
  // The result is text rather than a number, so that comparing it with "" prints who refused whom
  // and why.
  std::string out;
  for (const Handed& h : handed)
    if (!h.result && !h.result.error().is(ChatError::Kind::ReadLater) &&
        h.result.error().what != allowed)
      out += std::to_string(h.from) + "->" + std::to_string(h.to) + ": " +
             h.result.error().message() + "\n";
  return out;
}

// A derived fixture chooses the number of stores, and SetUp connects each with every other. Stores
// are addressed by index, while group and contact numbers are local to a store: a number read from
// one store means nothing in another.
class GroupFixture : public StoreFixture {
 protected:
  explicit GroupFixture(std::size_t stores) : stores_(stores) {}

  void SetUp() override {
    auto made = ManyStores::make(folder(), stores_, kNow);
    ASSERT_TRUE(made) << made.error().message();
    // The stores exist only from here on, so net() must not be used in a derived constructor.
    net_.emplace(std::move(*made));
  }

  ManyStores& net() { return *net_; }

  // Takes the last group listed, or 0 if there is none. A test with several groups in one store
  // has to keep their ids itself.
  std::int64_t group_of(std::size_t store) {
    auto list = net()[store].groups().groups();
    EXPECT_TRUE(list);
    if (!list || list->empty()) return 0;
    return list->back().id;
  }

  GroupEntry entry(std::size_t store, std::int64_t id) {
    auto list = net()[store].groups().groups();
    EXPECT_TRUE(list);
    for (GroupEntry& e : *list)
      if (e.id == id) return std::move(e);
    ADD_FAILURE() << "no group " << id << " in store " << store;
    return {};
  }

  std::vector<std::string> texts(std::size_t store, std::int64_t id) {
    std::vector<std::string> out;
    // Reads at most 100 messages, and each must have a text body: std::get throws on another kind.
    auto list = net()[store].groups().group_messages(id, 100);
    EXPECT_TRUE(list) << list.error().message();
    if (list)
      for (const GroupMessageItem& m : *list)
        out.push_back(std::get<TextBody>(m.payload.body).text);
    return out;
  }

  GroupRecord record(std::size_t store) {
    // The id is looked up in the same store that is queried, since the group's number differs from
    // store to store.
    auto g = net()[store].groups().query_groups("id = ?1", group_of(store));
    EXPECT_TRUE(g && *g);
    return g && *g ? std::move(**g) : GroupRecord{};
  }

  // Store i's link with store j in i's group.
  std::optional<GroupLinkRow> link(std::size_t i, std::size_t j) {
    const GroupRecord g = record(i);
    // The tag is made with store i's own keys, so it finds the row only in store i. The group id
    // and the member's key are the shared parts.
    auto l = net()[i].groups().group_link_by_member(
        group::member_inbox_tag(testing::StoreAccess::keys(net()[i]), g.group_id, net().key(j)));
    EXPECT_TRUE(l);
    return l ? *l : std::nullopt;
  }

  std::size_t refusals(const std::vector<Handed>& handed, const char* what) {
    return static_cast<std::size_t>(
        std::count_if(handed.begin(), handed.end(), [&](const Handed& h) {
          // Matches both the kind and the exact reason; the conversion to std::string compares the
          // text and not two pointers.
          return !h.result && h.result.error().is(ChatError::Kind::Unreadable) &&
                 std::string(h.result.error().what) == what;
        }));
  }

  // Store 0 makes a group of `members`, who all join; everything settles.
  std::int64_t make_group(const std::vector<std::size_t>& members, std::uint64_t now = kNow) {
    std::vector<std::int64_t> contacts;
    // The group is created by store 0, so the members must be given by its contact numbers.
    for (std::size_t m : members) contacts.push_back(net().contact(0, m));
    auto made = ChatMachine(net()[0]).create_group("friends", contacts, now);
    EXPECT_TRUE(made) << made.error().message();
    // The invitations have to arrive before the loop below, because group_of finds a member's
    // group only once the invitation is stored there.
    auto invited = net().settle(now);
    EXPECT_TRUE(invited);
    EXPECT_EQ(failures(*invited), "");
    for (std::size_t m : members) {
      EXPECT_EQ(count_events<ChatEvent::GroupInvited>(*invited, m), 1u);
      auto joined = ChatMachine(net()[m]).join_group(group_of(m), now);
      EXPECT_TRUE(joined) << joined.error().message();
    }
    // Carries the joins and the first messages of the members' links around. Envelopes that came
    // too early are offered again in later rounds.
    auto rest = net().settle(now);
    EXPECT_TRUE(rest);
    EXPECT_EQ(failures(*rest), "");
    // The id is store 0's own number for the group; a member's number comes from group_of.
    return made ? made->group : 0;
  }

  std::size_t stores_;
  std::optional<ManyStores> net_;
};

}  // namespace solvenby::messaging::testing
