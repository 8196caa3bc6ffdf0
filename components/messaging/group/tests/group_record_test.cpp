// The group record and link forms: both record forms, every refusal of the
// reader, the small record operations and where posts to a member go.
#include "messaging/group/group_record.h"

#include <gtest/gtest.h>

#include "common/codec.h"

namespace solvenby::messaging {
namespace {

// A hash whose bytes are all b, so keys made from different numbers differ and one number names
// the same key throughout the tests.
Hash256 fill(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

// A joined group with a value in each field of the tail, so that anything lost in encoding shows
// in the comparison. The two members cover both address forms: the first has two relays with one
// address each, the second one relay and no addresses.
GroupRecord sample() {
  GroupRecord g;
  g.group_id.fill(7);
  g.name = "Ünïcode group";
  g.admin = fill(1);
  g.admin_ed25519 = fill(2);
  g.epoch = 99;
  g.state = GroupState::Joined;
  g.inbox_key = fill(3);
  g.created = 5;
  g.members.push_back(RosterMember{fill(1),
                                   fill(2),
                                   fill(4),
                                   {"a.example:1", "b.example:2"},
                                   FallbackKey{8, fill(5)},
                                   {fill(6), fill(7)}});
  g.members.push_back(RosterMember{fill(9), fill(10), fill(11), {"c.example:3"}, std::nullopt, {}});
  g.invited = {fill(12)};
  g.roster_pending = {fill(9)};
  g.roster_dirty = true;
  g.roster_sent_at = 11;
  g.relink_until = kRelinkPending;
  g.mailbox_epoch = 3;
  g.old_mailboxes = {{0, 1000}, {2, 2000}};
  g.announce_stamp = 44;
  g.member_stamps = {{fill(9), 12}};
  return g;
}

// The encoding up to relink_until: the earlier form.
Bytes without_tail(const GroupRecord& g) {
  // Emptying the tail's lists first gives the tail a known length, since each list then costs just
  // its u32 count. With the two members of sample() that is 8 + 4 + 8 + 8 + 4 = 32 bytes to cut
  // off.
  GroupRecord plain = g;
  plain.mailbox_epoch = 0;
  plain.old_mailboxes.clear();
  plain.announce_stamp = 0;
  plain.member_stamps.clear();
  for (RosterMember& m : plain.members) m.addresses.clear();
  Bytes full = group::encode_record(plain);
  // Tail: u64 + u32 + u64 + a u32 per member + u32.
  full.resize(full.size() - (8 + 4 + 8 + 4 * plain.members.size() + 4));
  return full;
}

TEST(GroupRecordTest, TheFullFormReadsBackAndTheEarlierFormReadsWithAnEmptyTail) {
  const GroupRecord g = sample();
  const Hash256 gid = fill(0x99);
  auto back = group::decode_record(12, gid, group::encode_record(g));
  ASSERT_TRUE(back) << back.error().message();
  GroupRecord want = g;
  // The row id and the group tag are not in the encoded bytes; decode_record takes them from its
  // arguments, so the expected record needs them filled in.
  want.row_id = 12;
  want.gid_tag = gid;
  EXPECT_EQ(*back, want);

  auto old = group::decode_record(1, gid, without_tail(g));
  ASSERT_TRUE(old) << old.error().message();
  EXPECT_EQ(old->mailbox_epoch, 0u);
  EXPECT_TRUE(old->old_mailboxes.empty());
  EXPECT_TRUE(old->member_stamps.empty());
  EXPECT_TRUE(old->members[0].addresses.empty());
  // relink_until ends the earlier form, so reading it back also shows that without_tail cut at the
  // right byte.
  EXPECT_EQ(old->relink_until, kRelinkPending);
  // Written back, it has the full form.
  EXPECT_EQ(group::encode_record(*old).size(), without_tail(g).size() + 8 + 4 + 8 + 4 * 2 + 4);
}

TEST(GroupRecordTest, TheReaderRefusesEveryBrokenForm) {
  const GroupRecord g = sample();
  const Bytes good = group::encode_record(g);
  const Bytes early = without_tail(g);
  auto patched = [&](std::size_t at, std::uint8_t v) {
    Bytes b = good;
    b[at] = v;
    return b;
  };
  // The state byte follows the 16-byte group id, the name with its u32 length, the two admin keys
  // and the epoch. size() counts bytes, not characters: as UTF-8 the sample's 13 characters take
  // 15 bytes, which puts the state at 107.
  const std::size_t state_at = 16 + 4 + g.name.size() + 32 + 32 + 8;
  // The flags byte is the first of the last 17 bytes of the earlier form. The full form begins
  // with the same layout, so the offset fits good too.
  const std::size_t flags_at = early.size() - 17;
  struct Case {
    const char* name;
    Bytes bytes;
  };
  Bytes partial_tail = early;
  partial_tail.resize(early.size() + 8, 0);  // mailbox_epoch alone
  Bytes trailing = good;
  trailing.push_back(0);
  Bytes bad_name = good;
  // Offset 20 is the first byte of the name, and 0xff occurs nowhere in valid UTF-8.
  bad_name[16 + 4] = 0xff;
  Bytes long_name;
  {
    GroupRecord n = g;
    // The encoder writes the over-long name without refusing it, so the limit is the reader's to
    // hold.
    n.name = std::string(257, 'x');
    long_name = group::encode_record(n);
  }
  Bytes wrong_addresses;
  {
    GroupRecord n = g;
    n.members[0].addresses.pop_back();  // one address for two relays
    wrong_addresses = group::encode_record(n);
  }
  // State 4 and flags 3 are accepted further down, so 5 and 4 here are the first values past each
  // range. The cut at 40 bytes ends five bytes into the admin key, which starts at 35.
  const Case cases[] = {
      {"state 5", patched(state_at, 5)},
      {"flags 4", patched(flags_at, 4)},
      {"only part of the tail", partial_tail},
      {"a byte after the tail", trailing},
      {"a name that is not UTF-8", bad_name},
      {"a name of 257 bytes", long_name},
      {"addresses neither none nor one per relay", wrong_addresses},
      {"cut short", Bytes(good.begin(), good.begin() + 40)},
      {"empty", Bytes{}},
  };
  for (const Case& c : cases) {
    auto r = group::decode_record(1, Hash256{}, c.bytes);
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().is(ChatError::Kind::Damaged)) << c.name;
    EXPECT_EQ(r.error().damaged, "group") << c.name;
  }
  auto invited = group::decode_record(1, Hash256{}, patched(state_at, 4));
  ASSERT_TRUE(invited);
  EXPECT_EQ(invited->state, GroupState::Invited);
  EXPECT_EQ(group::decode_record(1, Hash256{}, patched(state_at, 0))->state, GroupState::Joining);
  // Flags 3 sets the two known bits together. A higher bit is refused in a group record, while a
  // link record ignores it.
  auto both = group::decode_record(1, Hash256{}, patched(flags_at, 3));
  ASSERT_TRUE(both);
  EXPECT_TRUE(both->roster_dirty && both->restored);
}

TEST(GroupRecordTest, StampsOfPeopleNoLongerInTheRosterAreNotWritten) {
  GroupRecord g = sample();
  // 0x42 is no member of the sample, so its stamp is held in memory but dropped by the encoder.
  // The stamp of member 9 moves from 12 to 13 and is written.
  g.note_member_stamp(fill(0x42), 5);
  g.note_member_stamp(fill(9), 13);
  EXPECT_EQ(g.member_stamp(fill(9)), 13u);
  auto back = group::decode_record(1, Hash256{}, group::encode_record(g));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->member_stamps, (std::vector<MemberStamp>{{fill(9), 13}}));
}

TEST(GroupRecordTest, MailboxEpochsKeepThePreviousOneForTwoDays) {
  GroupRecord g = sample();
  g.old_mailboxes = {{0, 1000}};
  const auto before = g.old_mailboxes;
  g.set_mailbox_epoch(g.mailbox_epoch, 10);
  EXPECT_EQ(g.old_mailboxes, before) << "the same epoch changes nothing";
  g.set_mailbox_epoch(7, 1000);  // the entry until 1000 is due and goes
  EXPECT_EQ(g.old_mailboxes, (std::vector<OldMailbox>{{3, 1000 + kOldMailboxKept}}));
  EXPECT_EQ(g.mailbox_epoch, 7u);
  // Each call files the epoch it replaces, so the last one, e = 47, files 46, which is 8 + 38. The
  // list stops at its cap and the newest entry stays at the back.
  for (std::uint64_t e = 8; e < 8 + 40; ++e) g.set_mailbox_epoch(e, 2000);
  EXPECT_EQ(g.old_mailboxes.size(), kMaxOldMailboxes);
  EXPECT_EQ(g.old_mailboxes.back().epoch, 8u + 38);
  // Five seconds before the largest time, a wrapped sum would give an end in the past and the
  // entry would be due at once.
  g.set_mailbox_epoch(100, ~std::uint64_t{0} - 5);
  EXPECT_EQ(g.old_mailboxes.back().until, ~std::uint64_t{0}) << "saturates";

  // Epoch 0 reads at the inbox key itself; the address never moves.
  GroupRecord h = sample();
  h.mailbox_epoch = 0;
  EXPECT_EQ(Hash256::from(h.mailbox_key().view()), h.inbox_key);
  const Hash256 address = h.inbox_address();
  h.mailbox_epoch = 5;
  EXPECT_NE(Hash256::from(h.mailbox_key().view()), h.inbox_key);
  EXPECT_EQ(h.inbox_address(), address);
}

TEST(GroupRecordTest, TheRosterOwedHoldsEachKeyOnceAndAtMostSixtyFour) {
  GroupRecord g;
  g.add_roster_pending(fill(1));
  g.add_roster_pending(fill(1));
  EXPECT_EQ(g.roster_pending.size(), 1u);
  // The first bytes run from 2 to 81, so 80 distinct keys join the one already held; the surplus
  // over the cap is not kept.
  for (int i = 0; i < 80; ++i) {
    Hash256 k;
    k.bytes[0] = static_cast<std::uint8_t>(i + 2);
    g.add_roster_pending(k);
  }
  EXPECT_EQ(g.roster_pending.size(), kMaxRosterPending);
}

TEST(GroupRecordTest, PostsGoToTheMembersAddressesOnlyWhenItGaveOnePerRelay) {
  const RosterMember two{fill(1),      fill(2),           fill(3), {"a.example:1", "b.example:2"},
                         std::nullopt, {fill(4), fill(5)}};
  EXPECT_EQ(group::member_targets(two).second, (AddressList{fill(4), fill(5)}));
  RosterMember none = two;
  none.addresses.clear();
  EXPECT_EQ(group::member_targets(none).second, (AddressList{fill(3), fill(3)}));
  // One address for two relays cannot be matched up, so it counts like none: the member's inbox
  // address is used once for each relay.
  RosterMember one = two;
  one.addresses.pop_back();
  EXPECT_EQ(group::member_targets(one).second, (AddressList{fill(3), fill(3)}));
  RosterMember no_relays = none;
  no_relays.relays.clear();
  EXPECT_TRUE(group::member_targets(no_relays).first.empty());
  EXPECT_TRUE(group::member_targets(no_relays).second.empty());
}

TEST(GroupRecordTest, LinkRecordsReadBackAndIgnoreUnknownFlagBits) {
  GroupLinkRow l;
  l.member = fill(1);
  l.member_inbox = fill(2);
  l.fallback_key = fill(3);
  l.started_at = 77;
  l.started_by_us = true;
  l.name = "Bob";
  Bytes bytes = group::encode_link(l);
  ASSERT_EQ(bytes.size(), kGroupLinkFixedBytes + 4 + 3);
  auto back = group::decode_link(5, 6, fill(9), bytes);
  ASSERT_TRUE(back);
  GroupLinkRow want = l;
  want.row_id = 5;
  want.grp = 6;
  want.member_tag = fill(9);
  EXPECT_EQ(*back, want);
  // Byte 104 is the flags byte, after three 32-byte keys and the u64 start time. 0xff sets the two
  // known flags along with bits that have no meaning here.
  bytes[32 * 3 + 8] = 0xff;
  back = group::decode_link(5, 6, fill(9), bytes);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->started_by_us && back->answered);
  bytes.push_back(0);
  back = group::decode_link(5, 6, fill(9), bytes);
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error().damaged, "group link");
}

}  // namespace
}  // namespace solvenby::messaging
