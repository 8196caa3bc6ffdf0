// Feeds group control messages to ChatMachine::receive_group_control over a
// small set of stores: store 1 is a member of store 0's group and runs a
// group of its own in which store 0 has joined and store 2 is still
// invited. Each input is one invitation, inbox announcement, roster, leave
// or epoch notice from store 0 or store 2, built from the fuzzer's bytes
// around the real group ids, keys, inboxes and addresses (or decoded from
// them whole), handed over inside a transaction that is rolled back
// afterwards, so every input meets the same store. Nothing may crash, and
// whatever a taken message wrote must read back: every group record still
// opens and decodes.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/fuzz_check.h"
#include "messaging/machine/chat_machine.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_groups.h"
#include "messaging/testing/many_stores.h"
#include "sqlite/sqlite_db.h"

using namespace solvenby;
using namespace solvenby::messaging;

namespace {

constexpr std::uint64_t kNow = 1'700'000'000;
constexpr std::size_t kTarget = 1;

struct Net {
  std::optional<testing::ManyStores> stores;
  // What the inputs are built around: the two groups' ids and epochs and
  // every roster entry, inbox, relay and address the target knows.
  std::vector<Id16> groups;
  std::vector<std::uint64_t> epochs;
  std::vector<RosterMember> members;
  std::vector<Hash256> keys;
  RelayList relays;
};

std::filesystem::path& folder_made() {
  static std::filesystem::path folder;
  return folder;
}

void remove_folder() {
  std::error_code ec;
  if (!folder_made().empty()) std::filesystem::remove_all(folder_made(), ec);
}

template <class T>
T must(Result<T, ChatError> r) {
  if (!r) std::abort();
  return std::move(*r);
}

void must_settle(testing::ManyStores& net, std::uint64_t now) {
  (void)must(net.settle(now));
}

Net make_net() {
  // Under the test launcher the home is a folder of the run's own, removed
  // afterwards even when the fuzzer ends without running exit handlers.
  const char* home = std::getenv("HOME");
  std::string tmpl = (home != nullptr && home[0] == '/' ? std::filesystem::path(home)
                                                        : std::filesystem::temp_directory_path()) /
                     "group-control-fuzz-XXXXXX";
  const char* dir = ::mkdtemp(tmpl.data());
  if (dir == nullptr) std::abort();
  folder_made() = dir;
  std::atexit(remove_folder);

  Net n;
  n.stores.emplace(must(testing::ManyStores::make(folder_made(), 3, kNow)));
  testing::ManyStores& net = *n.stores;
  // Store 0's group, joined by 1 and 2.
  const auto first =
      must(ChatMachine(net[0]).create_group("first", {net.contact(0, 1), net.contact(0, 2)}, kNow));
  must_settle(net, kNow);
  for (std::size_t m : {1u, 2u}) {
    const auto list = must(net[m].groups().groups());
    if (list.empty()) std::abort();
    (void)must(ChatMachine(net[m]).join_group(list.back().id, kNow));
  }
  must_settle(net, kNow);
  // Store 1's group: store 0 joins, store 2 does not answer.
  const auto second = must(
      ChatMachine(net[1]).create_group("second", {net.contact(1, 0), net.contact(1, 2)}, kNow + 1));
  must_settle(net, kNow + 1);
  const auto at_zero = must(net[0].groups().groups());
  (void)must(ChatMachine(net[0]).join_group(at_zero.back().id, kNow + 1));
  must_settle(net, kNow + 1);

  for (std::int64_t id : {first.group, second.group}) {
    const std::size_t store = id == first.group ? 0 : 1;
    const auto g = must(net[store].groups().query_groups("id = ?1", id));
    if (!g) std::abort();
    n.groups.push_back(g->group_id);
    n.epochs.push_back(g->epoch);
  }
  for (const GroupRecord& g : must(net[kTarget].groups().all_groups())) {
    for (const RosterMember& m : g.members) {
      n.members.push_back(m);
      n.keys.push_back(m.inbox);
      n.keys.insert(n.keys.end(), m.addresses.begin(), m.addresses.end());
      n.relays.insert(n.relays.end(), m.relays.begin(), m.relays.end());
    }
    n.keys.push_back(g.inbox_address());
  }
  for (std::size_t i = 0; i < net.size(); ++i) {
    n.keys.push_back(net.key(i));
    n.keys.push_back(net[i].account().ed25519());
  }
  n.relays.push_back("c.example:3");
  return n;
}

template <class T>
const T& pick(FuzzedDataProvider& fdp, const std::vector<T>& from) {
  return from[fdp.ConsumeIntegralInRange<std::size_t>(0, from.size() - 1)];
}

Hash256 key_of(FuzzedDataProvider& fdp, const Net& n) {
  if (fdp.ConsumeBool()) return pick(fdp, n.keys);
  Hash256 k;
  const std::vector<std::uint8_t> b = fdp.ConsumeBytes<std::uint8_t>(32);
  std::copy(b.begin(), b.end(), k.bytes.begin());
  return k;
}

Id16 group_of(FuzzedDataProvider& fdp, const Net& n) {
  if (fdp.ConsumeIntegralInRange<int>(0, 7) != 0) return pick(fdp, n.groups);
  Id16 id{};
  const std::vector<std::uint8_t> b = fdp.ConsumeBytes<std::uint8_t>(16);
  std::copy(b.begin(), b.end(), id.begin());
  return id;
}

std::uint64_t epoch_of(FuzzedDataProvider& fdp, const Net& n, std::uint64_t now) {
  switch (fdp.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return pick(fdp, n.epochs) + fdp.ConsumeIntegralInRange<std::uint64_t>(0, 4) - 2;
    case 1:
      return now + fdp.ConsumeIntegralInRange<std::uint64_t>(604'790, 604'810);
    case 2:
      return now + fdp.ConsumeIntegralInRange<std::uint64_t>(0, 4'000);
    default:
      return fdp.ConsumeIntegral<std::uint64_t>();
  }
}

RelayList relays_of(FuzzedDataProvider& fdp, const Net& n) {
  RelayList out(fdp.ConsumeIntegralInRange<std::size_t>(0, 3));
  for (std::string& r : out)
    r = fdp.ConsumeBool() ? pick(fdp, n.relays) : fdp.ConsumeRandomLengthString(24);
  return out;
}

AddressList addresses_of(FuzzedDataProvider& fdp, const Net& n, std::size_t relays) {
  AddressList out(fdp.ConsumeBool() ? 0 : relays);
  for (Hash256& a : out) a = key_of(fdp, n);
  return out;
}

RosterMember member_of(FuzzedDataProvider& fdp, const Net& n) {
  RosterMember m = pick(fdp, n.members);
  // Most entries stay whole; some have one part changed.
  switch (fdp.ConsumeIntegralInRange<int>(0, 9)) {
    case 0:
      m.curve = key_of(fdp, n);
      break;
    case 1:
      m.ed25519 = key_of(fdp, n);
      break;
    case 2:
      m.inbox = key_of(fdp, n);
      break;
    case 3:
      m.relays = relays_of(fdp, n);
      m.addresses = addresses_of(fdp, n, m.relays.size());
      break;
    case 4:
      if (fdp.ConsumeBool())
        m.fallback.reset();
      else
        m.fallback = FallbackKey{fdp.ConsumeIntegral<std::uint64_t>(), key_of(fdp, n)};
      break;
    default:
      break;
  }
  return m;
}

std::optional<Payload> payload_of(FuzzedDataProvider& fdp, const Net& n, std::uint64_t now) {
  if (fdp.ConsumeIntegralInRange<int>(0, 15) == 0) {
    const std::vector<std::uint8_t> raw = fdp.ConsumeRemainingBytes<std::uint8_t>();
    auto decoded = payload::decode_exact(raw);
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
  }
  PayloadBody body;
  switch (fdp.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
      body = GroupInviteBody{group_of(fdp, n), fdp.ConsumeRandomLengthString(70)};
      break;
    case 1: {
      GroupInboxBody b{
          group_of(fdp, n), key_of(fdp, n), epoch_of(fdp, n, now), relays_of(fdp, n), {}};
      b.addresses = addresses_of(fdp, n, b.relays.size());
      body = std::move(b);
      break;
    }
    case 2: {
      GroupRosterBody b{
          group_of(fdp, n), epoch_of(fdp, n, now), fdp.ConsumeRandomLengthString(70), {}};
      b.members.resize(fdp.ConsumeIntegralInRange<std::size_t>(0, 5));
      for (RosterMember& m : b.members) m = member_of(fdp, n);
      body = std::move(b);
      break;
    }
    case 3:
      body = GroupLeaveBody{group_of(fdp, n)};
      break;
    default:
      body = GroupEpochBody{group_of(fdp, n), epoch_of(fdp, n, now)};
      break;
  }
  // Only what the payload reader takes reaches the store.
  auto decoded = payload::decode_exact(Payload(Id16{7}, now, std::move(body)).to_vec());
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Net n = make_net();
  testing::ManyStores& net = *n.stores;
  ChatStore& target = net[kTarget];
  FuzzedDataProvider fdp(data, size);
  const std::size_t from = fdp.ConsumeBool() ? 0 : 2;
  const bool over_session = fdp.ConsumeBool();
  const std::uint64_t now = kNow + fdp.ConsumeIntegralInRange<std::uint64_t>(0, 200'000);
  const std::optional<Payload> payload = payload_of(fdp, n, now);
  if (!payload) return 0;

  const auto sender = target.contacts().contact_by_id(net.contact(kTarget, from));
  FUZZ_CHECK(sender && *sender);
  auto sessions = target.contacts().sessions_of((*sender)->id);
  FUZZ_CHECK(sessions && !sessions->empty());
  auto session = target.contacts().load_session(sessions->back());
  FUZZ_CHECK(session.has_value());
  PreparedSession prepared;
  if (over_session) prepared = PreparedSession{&sessions->back(), &*session};

  // The body always fails, so whatever the payload changed rolls back.
  bool ran = false;
  auto undone = target.transaction([&]() -> Result<void, ChatError> {
    ran = true;
    auto got = ChatMachine(target).receive_group_control(**sender, *payload, prepared, now);
    if (got) {
      // What was taken reads back.
      auto all = target.groups().all_groups();
      FUZZ_CHECK(all.has_value());
      for (const GroupRecord& g : *all) {
        FUZZ_CHECK(g.members.size() <= kMaxRosterMembers && g.invited.size() <= kMaxRosterMembers);
        FUZZ_CHECK(g.roster_pending.size() <= kMaxRosterPending);
      }
      FUZZ_CHECK(target.groups().groups().has_value());
    }
    return fail(ChatError::of(ChatError::Kind::ReadLater));
  });
  FUZZ_CHECK(ran && !undone);
  return 0;
}
