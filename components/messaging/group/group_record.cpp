/*
 * Converts group records and member links to their stored bytes and back, and keeps a record's
 * mailbox epochs, stamps and pending list in order. Writing produces the full form, while reading
 * also takes a shorter one that ends before the mailbox fields. Row ids and index tags are not
 * part of the bytes, so the decoders receive them from the caller and set them last. Reader and
 * writer must change together, since fields are recognised by position alone.
 */
#include "messaging/group/group_record.h"

#include <algorithm>

#include "common/checked_math.h"
#include "common/codec.h"
#include "common/utf8.h"

namespace solvenby::messaging {

namespace c = codec;

namespace {

// Counted in bytes: enough for 64 characters of four bytes each. A name stored in a record must
// stay within it, or the row cannot be read back.
constexpr std::size_t kMaxStoredName = 256;

ChatError bad_group() {
  return ChatError::damage("group");
}

// The raw buffer is wiped before the UTF-8 check, so it is cleared whether the name is accepted or
// refused.
Decoded<std::string> read_name(c::Reader& r) {
  Bytes raw = SOLVENBY_TRY(c::read_vec(r, kMaxStoredName));
  std::string name(raw.begin(), raw.end());
  wipe_bytes(raw);
  if (!utf8::is_valid(name)) return fail(DecodeError::invalid("name"));
  return name;
}

void write_keys(c::Writer& w, const std::vector<Hash256>& keys) {
  c::write_u32(w, static_cast<std::uint32_t>(keys.size()));
  for (const Hash256& k : keys) k.encode(w);
}

Decoded<std::vector<Hash256>> read_keys(c::Reader& r, std::uint32_t max) {
  return c::read_list<Hash256>(r, max, 32, [](c::Reader& in) { return read_key32(in); });
}

Decoded<GroupRecord> read_record(c::Reader& r) {
  GroupRecord g;
  g.group_id = SOLVENBY_TRY(read_id16(r));
  g.name = SOLVENBY_TRY(read_name(r));
  g.admin = SOLVENBY_TRY(read_key32(r));
  g.admin_ed25519 = SOLVENBY_TRY(read_key32(r));
  g.epoch = SOLVENBY_TRY(c::read_u64(r));
  const std::uint8_t state = SOLVENBY_TRY(c::read_u8(r));
  // 4 is Invited, the highest stored code; a new state needs this bound raised.
  if (state > 4) return fail(DecodeError::invalid("state"));
  g.state = static_cast<GroupState>(state);
  g.inbox_key = SOLVENBY_TRY(read_key32(r));
  g.created = SOLVENBY_TRY(c::read_u64(r));
  // The item size, 101, is that of the smallest member: three keys, then five bytes for an empty
  // relay list and the fallback flag.
  g.members = SOLVENBY_TRY(c::read_list<RosterMember>(
      r, kMaxRosterMembers, 32 * 3 + 5, [](c::Reader& in) { return payload::read_member(in); }));
  g.invited = SOLVENBY_TRY(read_keys(r, kMaxGroupInvited));
  g.roster_pending = SOLVENBY_TRY(read_keys(r, kMaxRosterPending));
  const std::uint8_t flags = SOLVENBY_TRY(c::read_u8(r));
  // Two bits are defined, so 3 means both are set and 4 or more is refused.
  if (flags >= 4) return fail(DecodeError::invalid("flags"));
  g.roster_dirty = (flags & 1) != 0;
  g.restored = (flags & 2) != 0;
  g.roster_sent_at = SOLVENBY_TRY(c::read_u64(r));
  g.relink_until = SOLVENBY_TRY(c::read_u64(r));
  // The tail fields keep their defaults here, including mailbox epoch 0. A single byte beyond this
  // point makes the whole tail required.
  if (r.at_end()) return g;  // the form from before the tail

  g.mailbox_epoch = SOLVENBY_TRY(c::read_u64(r));
  g.old_mailboxes = SOLVENBY_TRY(
      c::read_list<OldMailbox>(r, kMaxOldMailboxes, 16, [](c::Reader& in) -> Decoded<OldMailbox> {
        OldMailbox m;
        m.epoch = SOLVENBY_TRY(c::read_u64(in));
        m.until = SOLVENBY_TRY(c::read_u64(in));
        return m;
      }));
  g.announce_stamp = SOLVENBY_TRY(c::read_u64(r));
  // Address lists come one per member in roster order, without a count of their own, so the
  // members must already be read. A list may be empty; otherwise a member with two relays needs
  // exactly two addresses.
  for (RosterMember& m : g.members) {
    AddressList addresses = SOLVENBY_TRY(payload::read_addresses(r));
    if (!addresses.empty() && addresses.size() != m.relays.size())
      return fail(DecodeError::invalid("addresses"));
    m.addresses = std::move(addresses);
  }
  g.member_stamps = SOLVENBY_TRY(c::read_list<MemberStamp>(
      r, kMaxRosterMembers, 40, [](c::Reader& in) -> Decoded<MemberStamp> {
        MemberStamp s;
        s.member = SOLVENBY_TRY(read_key32(in));
        s.stamp = SOLVENBY_TRY(c::read_u64(in));
        return s;
      }));
  SOLVENBY_TRY(c::expect_end(r));
  return g;
}

}  // namespace

// Runs for moved-from and temporary records too, so each copy of the key is cleared when its
// record goes.
GroupRecord::~GroupRecord() {
  wipe_span(inbox_key.bytes);
}

Secret GroupRecord::mailbox_key() const {
  return seal::group_epoch_key(inbox_key.view(), mailbox_epoch);
}

Hash256 GroupRecord::inbox_address() const {
  return seal::seed_mailbox_address(inbox_key.view());
}

// Retires the current epoch and then switches. Moving from epoch 3 to 4 at time 1000 stores epoch
// 3 with until 173800. The same epoch again changes nothing, otherwise the current mailbox would
// also be listed as an old one.
void GroupRecord::set_mailbox_epoch(std::uint64_t new_epoch, std::uint64_t now) {
  if (new_epoch == mailbox_epoch) return;
  std::erase_if(old_mailboxes, [&](const OldMailbox& m) { return m.until <= now; });
  // Must come before mailbox_epoch is overwritten. Adding at the end keeps the list oldest first,
  // which the trimming below relies on when it drops from the front.
  old_mailboxes.push_back(OldMailbox{mailbox_epoch, checked::sat_add(now, kOldMailboxKept)});
  while (old_mailboxes.size() > kMaxOldMailboxes) old_mailboxes.erase(old_mailboxes.begin());
  mailbox_epoch = new_epoch;
}

// Replaces any earlier stamp, even a higher one, so a member has at most one entry; callers that
// care about order must compare first.
void GroupRecord::note_member_stamp(const Hash256& who, std::uint64_t stamp) {
  std::erase_if(member_stamps, [&](const MemberStamp& s) { return s.member == who; });
  member_stamps.push_back(MemberStamp{who, stamp});
}

std::uint64_t GroupRecord::member_stamp(const Hash256& who) const {
  for (const MemberStamp& s : member_stamps)
    if (s.member == who) return s.stamp;
  return 0;
}

// Does nothing when the list is full or already holds the key. The cap is the one read_record
// enforces, so a list filled here stays readable.
void GroupRecord::add_roster_pending(const Hash256& who) {
  if (roster_pending.size() >= kMaxRosterPending) return;
  if (std::find(roster_pending.begin(), roster_pending.end(), who) != roster_pending.end()) return;
  roster_pending.push_back(who);
}

// The pointer refers into members and is valid only until that vector changes.
const RosterMember* GroupRecord::member(const Hash256& curve) const {
  for (const RosterMember& m : members)
    if (m.curve == curve) return &m;
  return nullptr;
}

RosterMember* GroupRecord::member(const Hash256& curve) {
  for (RosterMember& m : members)
    if (m.curve == curve) return &m;
  return nullptr;
}

namespace group {

// Hashes the admin key in bytes 0 to 31 and the group id in 32 to 47, so one id under two admins
// gives two tags. Stored rows are found by this tag, so the layout must not change.
Hash256 gid_tag(const StoreKeys& keys, const Hash256& admin, const Id16& group_id) {
  std::array<std::uint8_t, 48> data{};
  std::copy(admin.bytes.begin(), admin.bytes.end(), data.begin());
  std::copy(group_id.begin(), group_id.end(), data.begin() + 32);
  return seal::blind_index(keys, "group", data);
}

Hash256 member_inbox_tag(const StoreKeys& keys, const Id16& group_id, const Hash256& member) {
  std::array<std::uint8_t, 48> data{};
  std::copy(group_id.begin(), group_id.end(), data.begin());
  std::copy(member.bytes.begin(), member.bytes.end(), data.begin() + 16);
  return seal::blind_index(keys, "group-member", data);
}

Bytes message_aad(const Hash256& gid_tag, ByteView tag) {
  Bytes out;
  row_label_into(out, "group-message", gid_tag.view(), tag);
  return out;
}

// Writes the fields in the order read_record expects. The result contains the inbox key in plain
// form.
Bytes encode_record(const GroupRecord& g) {
  c::Writer w;
  w.reserve(32 * 1024);
  c::write_raw(w, g.group_id);
  payload::write_text(w, g.name);
  g.admin.encode(w);
  g.admin_ed25519.encode(w);
  c::write_u64(w, g.epoch);
  c::write_u8(w, static_cast<std::uint8_t>(g.state));
  g.inbox_key.encode(w);
  c::write_u64(w, g.created);
  c::write_u32(w, static_cast<std::uint32_t>(g.members.size()));
  for (const RosterMember& m : g.members) payload::write_member(w, m);
  write_keys(w, g.invited);
  write_keys(w, g.roster_pending);
  c::write_u8(w, static_cast<std::uint8_t>((g.roster_dirty ? 1 : 0) | (g.restored ? 2 : 0)));
  c::write_u64(w, g.roster_sent_at);
  c::write_u64(w, g.relink_until);
  c::write_u64(w, g.mailbox_epoch);
  c::write_u32(w, static_cast<std::uint32_t>(g.old_mailboxes.size()));
  for (const OldMailbox& m : g.old_mailboxes) {
    c::write_u64(w, m.epoch);
    c::write_u64(w, m.until);
  }
  c::write_u64(w, g.announce_stamp);
  // Addresses follow in the tail, not beside each member, so that the part before the tail has the
  // same layout in both forms.
  for (const RosterMember& m : g.members) payload::write_addresses(w, m.addresses);
  // Filtered before writing because the count precedes the entries: stamps for A, B and C with
  // only A and C in the roster give a count of 2.
  std::vector<const MemberStamp*> kept;
  for (const MemberStamp& s : g.member_stamps)
    if (g.member(s.member) != nullptr) kept.push_back(&s);
  c::write_u32(w, static_cast<std::uint32_t>(kept.size()));
  for (const MemberStamp* s : kept) {
    s->member.encode(w);
    c::write_u64(w, s->stamp);
  }
  return w.take();
}

Result<GroupRecord, ChatError> decode_record(std::int64_t row_id, const Hash256& gid_tag,
                                             ByteView bytes) {
  c::Reader r(bytes);
  auto read = read_record(r);
  // Every decoding error becomes the same damage error; the detail is dropped.
  if (!read) return fail(bad_group());
  GroupRecord g = std::move(*read);
  g.row_id = row_id;
  g.gid_tag = gid_tag;
  return g;
}

Bytes encode_link(const GroupLinkRow& link) {
  c::Writer w;
  // The fixed part is three 32-byte keys, an 8-byte time and a flag byte, 105 in all; the 4 is the
  // length before the name.
  w.reserve(kGroupLinkFixedBytes + 4 + link.name.size());
  link.member.encode(w);
  link.member_inbox.encode(w);
  link.fallback_key.encode(w);
  c::write_u64(w, link.started_at);
  c::write_u8(w, static_cast<std::uint8_t>((link.started_by_us ? 1 : 0) | (link.answered ? 2 : 0)));
  payload::write_text(w, link.name);
  return w.take();
}

Result<GroupLinkRow, ChatError> decode_link(std::int64_t row_id, std::int64_t grp,
                                            const Hash256& member_tag, ByteView bytes) {
  c::Reader r(bytes);
  // The lambda lets SOLVENBY_TRY return a decoding error, which is then turned into the ChatError
  // this function returns.
  auto read = [&]() -> Decoded<GroupLinkRow> {
    GroupLinkRow l;
    l.member = SOLVENBY_TRY(read_key32(r));
    l.member_inbox = SOLVENBY_TRY(read_key32(r));
    l.fallback_key = SOLVENBY_TRY(read_key32(r));
    l.started_at = SOLVENBY_TRY(c::read_u64(r));
    const std::uint8_t flags = SOLVENBY_TRY(c::read_u8(r));
    l.started_by_us = (flags & 1) != 0;
    l.answered = (flags & 2) != 0;
    l.name = SOLVENBY_TRY(read_name(r));
    SOLVENBY_TRY(c::expect_end(r));
    return l;
  }();
  if (!read) return fail(ChatError::damage("group link"));
  GroupLinkRow l = std::move(*read);
  l.row_id = row_id;
  l.grp = grp;
  l.member_tag = member_tag;
  return l;
}

// Both lists have the same length, so index i pairs a relay with its address. With two relays and
// no addresses, the inbox appears twice.
std::pair<RelayList, AddressList> member_targets(const RosterMember& m) {
  std::pair<RelayList, AddressList> out{m.relays, {}};
  if (!m.addresses.empty() && m.addresses.size() == m.relays.size())
    out.second = m.addresses;
  else
    out.second.assign(m.relays.size(), m.inbox);
  return out;
}

}  // namespace group
}  // namespace solvenby::messaging
