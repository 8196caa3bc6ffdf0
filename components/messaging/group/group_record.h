// A chat group as the store keeps it: the group record with its roster and
// mailbox epochs, the pairwise link with one member, their byte forms, the
// blind indexes they are found by and the labels they are sealed under, and
// the small operations on a record that the group code shares (mailbox key,
// inbox address, new mailbox epoch, member stamps, the roster owed, where
// to post to a member). Pure data: no database here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/hash256.h"
#include "common/result.h"
#include "common/secret.h"
#include "messaging/formats/payload.h"
#include "messaging/seal/error.h"
#include "messaging/seal/seal.h"

namespace solvenby::messaging {

// Our standing in a group, with its stored code.
enum class GroupState : std::uint8_t {
  Joining = 0,
  Joined = 1,
  Removed = 2,
  Left = 3,
  Invited = 4
};

inline constexpr std::uint32_t kMaxGroupInvited = 32;
inline constexpr std::uint32_t kMaxRosterPending = 64;
inline constexpr std::uint32_t kMaxOldMailboxes = 32;
inline constexpr std::uint64_t kOldMailboxKept = 172800;
inline constexpr std::uint64_t kRelinkPending = ~std::uint64_t{0};

struct OldMailbox {
  std::uint64_t epoch = 0;
  std::uint64_t until = 0;
  bool operator==(const OldMailbox&) const = default;
};

struct MemberStamp {
  Hash256 member;
  std::uint64_t stamp = 0;
  bool operator==(const MemberStamp&) const = default;
};

struct GroupRecord {
  std::int64_t row_id = 0;  // from the row
  Hash256 gid_tag;          // from the row
  Id16 group_id{};
  std::string name;
  Hash256 admin;
  Hash256 admin_ed25519;
  std::uint64_t epoch = 0;
  GroupState state = GroupState::Invited;
  Hash256 inbox_key;  // secret, wiped with the record
  std::uint64_t created = 0;
  std::vector<RosterMember> members;  // member addresses live in each entry
  std::vector<Hash256> invited;
  std::vector<Hash256> roster_pending;
  bool roster_dirty = false;
  bool restored = false;
  std::uint64_t roster_sent_at = 0;
  std::uint64_t relink_until = 0;
  std::uint64_t mailbox_epoch = 0;
  std::vector<OldMailbox> old_mailboxes;  // oldest first
  std::uint64_t announce_stamp = 0;
  std::vector<MemberStamp> member_stamps;

  GroupRecord() = default;
  GroupRecord(const GroupRecord&) = default;
  GroupRecord(GroupRecord&&) = default;
  GroupRecord& operator=(const GroupRecord&) = default;
  GroupRecord& operator=(GroupRecord&&) = default;
  ~GroupRecord();
  bool operator==(const GroupRecord&) const = default;

  bool active() const { return state == GroupState::Joining || state == GroupState::Joined; }
  // Our current group mailbox key: inbox_key at epoch 0, else derived.
  Secret mailbox_key() const;
  // The mailbox address of inbox_key, whatever the epoch.
  Hash256 inbox_address() const;
  // Moves to a new mailbox epoch; the previous one stays read two days.
  void set_mailbox_epoch(std::uint64_t epoch, std::uint64_t now);
  void note_member_stamp(const Hash256& member, std::uint64_t stamp);
  // The member's stamp, 0 when none.
  std::uint64_t member_stamp(const Hash256& member) const;
  void add_roster_pending(const Hash256& member);
  // The roster entry with that Curve25519 key, if any.
  const RosterMember* member(const Hash256& curve) const;
  RosterMember* member(const Hash256& curve);
};

// Our pairwise link with one member of a group.
struct GroupLinkRow {
  std::int64_t row_id = 0;
  std::int64_t grp = 0;
  Hash256 member_tag;
  Hash256 member;
  Hash256 member_inbox;
  Hash256 fallback_key;  // zero when the member started the link
  std::uint64_t started_at = 0;
  bool started_by_us = false;
  bool answered = false;
  std::string name;
  bool operator==(const GroupLinkRow&) const = default;
};

inline constexpr std::size_t kGroupLinkFixedBytes = 105;

namespace group {

Hash256 gid_tag(const StoreKeys& keys, const Hash256& admin, const Id16& group_id);
Hash256 member_inbox_tag(const StoreKeys& keys, const Id16& group_id, const Hash256& member);
// "SLVB/chat/group-message/" ‖ gid_tag ‖ tag.
Bytes message_aad(const Hash256& gid_tag, ByteView tag);

// The full form (19 items); the caller wipes it. Stamps of people no longer
// in the roster are left out.
Bytes encode_record(const GroupRecord& group);
// Either form: one ending after relink_until, or the whole tail. Damaged
// "group" for anything else.
Result<GroupRecord, ChatError> decode_record(std::int64_t row_id, const Hash256& gid_tag,
                                             ByteView bytes);
Bytes encode_link(const GroupLinkRow& link);
// Damaged "group link" for anything but the 105 bytes and a name.
Result<GroupLinkRow, ChatError> decode_link(std::int64_t row_id, std::int64_t grp,
                                            const Hash256& member_tag, ByteView bytes);

// A member's relays and, per relay, the address to post to: its own
// addresses when it gave one per relay, else its inbox on every relay.
std::pair<RelayList, AddressList> member_targets(const RosterMember& member);

}  // namespace group
}  // namespace solvenby::messaging
