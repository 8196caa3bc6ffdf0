// Groups: their rows, links, texts and roster upkeep; the user's group
// commands, what members send us over their contact sessions, bringing a
// group into line with its roster and the periodic step are the chat
// machine's.
// A face over one ChatStore (store.groups()), holding only a reference to the
// store's shared core (store_core.h), which keeps the connection, keys and caches.
#pragma once

#include <set>

#include "messaging/store/store_core.h"

namespace solvenby::messaging {

class ChatGroups {
 public:
  explicit ChatGroups(StoreCore& core) : c_(core) {}
  using Arg = StoreCore::Arg;

  // Groups: rows. None of these begins a transaction.
  // The group of the first row matching "id = ?1", "gid_tag = ?1" or
  // "inbox_tag = ?1"; none when no row matches.
  Result<std::optional<GroupRecord>, ChatError> query_groups(std::string_view condition, Arg parameter) const;
  Result<std::vector<GroupRecord>, ChatError> all_groups() const;
  Result<std::optional<GroupRecord>, ChatError> group_by_gid(const Hash256& admin, const Id16& group_id) const;
  Result<std::int64_t, ChatError> insert_group(const GroupRecord& group);
  Result<void, ChatError> update_group(const GroupRecord& group);
  Result<std::vector<GroupLinkRow>, ChatError> group_links(std::int64_t group) const;
  Result<std::optional<GroupLinkRow>, ChatError> group_link_by_member(const Hash256& member_tag) const;

  // Stores a link with its session; a new link (row_id 0) replaces any
  // older one of that member and gets its row_id.
  Result<void, ChatError> save_group_link(GroupLinkRow& link, const olm::Session& session);
  Result<olm::Session, ChatError> group_link_session(const GroupLinkRow& link) const;
  Result<void, ChatError> delete_group_link(std::int64_t link);

  // Refreshes the roster's delivery details: our own entry, and each
  // contact member's relays and fallback key.
  Result<void, ChatError> member_delivery(GroupRecord& group);

  // The groups in state invited whose admin is `admin`.
  Result<std::int64_t, ChatError> groups_with_member(const Hash256& admin) const;

  // The groups we are in or invited to, counting towards their limit.
  Result<std::int64_t, ChatError> active_group_count() const;
  // The blind index of a group's id under its admin.
  Hash256 gid_tag(const Hash256& admin, const Id16& group_id) const;

  // Groups: membership (the steps are the chat machine's).
  Result<std::vector<GroupEntry>, ChatError> groups() const;
  // Drops a group's row (its links and waiting rows go with
  // delete_group_rows).
  Result<void, ChatError> delete_group(std::int64_t group);

  // The contacts to invite, in the order given, or why they can't be.
  Result<std::vector<ChatContact>, ChatError> check_new_members(const GroupRecord& group,
                                                                const std::vector<std::int64_t>& contacts) const;

  // Sends the roster to each recipient (the full one to members, the
  // admin-only one to anyone else); the roster stays owed to those who
  // cannot be reached now. Changes the record in memory only.
  Result<std::vector<Delivery>, ChatError> notify_group(GroupRecord& group, const std::vector<Hash256>& recipients,
                                                        std::uint64_t now, PreparedSession* prepared);
  Result<std::vector<Delivery>, ChatError> send_group_control(std::int64_t contact, const PayloadBody& body,
                                                              std::uint64_t now, PreparedSession* prepared);
  Result<void, ChatError> delete_group_rows(std::int64_t group);

  // Groups: mailboxes and upkeep.
  // Our inbox announcement; raises announce_stamp in the record.
  Result<GroupInboxBody, ChatError> inbox_announcement(GroupRecord& group, std::uint64_t now);
  Result<RosterMember, ChatError> own_roster_entry(const GroupRecord& group);

  Result<void, ChatError> update_groups_for_relays();
  Result<void, ChatError> mark_rosters_dirty(const std::optional<Hash256>& member);
  Result<void, ChatError> check_member_mailbox(const std::vector<RosterMember>& members, const Hash256& member,
                                               const Hash256& owner, const AddressList& addresses) const;

  // Groups: links and texts.
  Result<ChatEvent, ChatError> receive_group_link(GroupRecord& group, const Envelope& env,
                                                  const std::optional<olm::PreKeyInfo>& prekey, const Hash256& seen,
                                                  std::uint64_t now);
  // The blind index of a member's inbox in a group.
  Hash256 member_tag(const Id16& group_id, const Hash256& member) const;
  // Ties each post of our message `payload_id` in the group to the
  // message, so its send state follows its envelopes.
  Result<void, ChatError> note_group_posts(const GroupRecord& group, const Hash256& writer,
                                           const Id16& payload_id,
                                           const std::vector<Delivery>& posts);
  // Keeps our message for a member whose link isn't answered yet; its send
  // state counts it as on its way (`message` is its group_message_tag).
  Result<void, ChatError> queue_group_waiting(std::int64_t group, const Hash256& member_tag, ByteView payload,
                                              const Hash256& message);
  // Drops the group's waiting rows of everyone but the members whose tags
  // (member_tag) are given.
  Result<void, ChatError> keep_group_waiting(std::int64_t group, const std::set<Hash256>& member_tags);
  // Queues the member's waiting messages over its link, each post tied to
  // its message as note_group_posts ties one.
  Result<void, ChatError> flush_group_waiting(std::int64_t group, const RosterMember& member,
                                              const Hash256& member_tag, olm::Session& session);
  Result<ChatEvent, ChatError> receive_group_message(GroupRecord& group, GroupLinkRow& link, olm::Session& session,
                                                     ByteView plaintext, const Hash256& seen, std::uint64_t now);
  Result<ChatEvent, ChatError> store_group_message(const GroupRecord& group, const Hash256& writer, bool outgoing,
                                                   const Payload& payload, std::uint64_t now);
  Result<std::vector<GroupMessageItem>, ChatError> group_messages(std::int64_t group, std::uint32_t limit) const;
  Result<void, ChatError> mark_group_read(std::int64_t group);
  // The row tag of `writer`'s message `payload_id` in the group.
  Hash256 group_message_tag(const GroupRecord& group, const Hash256& writer, const Id16& payload_id) const;

 private:
  StoreCore& c_;
};

}  // namespace solvenby::messaging
