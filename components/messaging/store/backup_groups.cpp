// The groups of a chat backup: rendered within their budget, read back and
// checked, and made again in a restored store.
#include <algorithm>
#include <array>
#include <set>
#include <string>

#include "common/hex.h"
#include "common/utf8.h"
#include "contract/json_document.h"
#include "contract/json_writer.h"
#include "contract/value_reader.h"
#include "messaging/store/chat_backups.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_groups.h"
#include "messaging/store/chat_store.h"

namespace solvenby::messaging {

using contract::JsonKind;
using contract::JsonValue;

// The rendered array holds each group's inbox key in hex, so the text is secret as a whole.
BackupGroupsText::~BackupGroupsText() { wipe_text(text); }
// Also covers records that restore_group drops or abandons halfway through a damaged array.
BackupGroup::~BackupGroup() { wipe_span(inbox_key.bytes); }

namespace {

// The names are in the order record_values returns, which restore_group reads by position, v[0] to
// v[7]. A change here must be matched in kArrayAt and in those indexes.
constexpr std::size_t kGroupKeys = 8;
constexpr std::string_view kKeys[kGroupKeys] = {"group", "epoch", "admin", "name",
                                                "inbox_key", "created", "members", "invited"};
// The position of each of kKeys in the array form (the written order).
constexpr std::size_t kArrayAt[kGroupKeys] = {0, 4, 1, 2, 3, 5, 6, 7};

// Must be as long as a key in hex, since render writes 64 characters over it in place.
constexpr char kKeyPlaceholder[] = "0000000000000000000000000000000000000000000000000000000000000000";

ChatError damaged() { return ChatError::damage("backup"); }

// Gives one group as a JSON object, or an empty string on failure, which backup_groups reports as
// damage. Roster and invitations are filled in only for our own groups; for others both arrays are
// written empty, because the reader requires all eight fields.
std::string render(const GroupRecord& g, bool ours) {
  json::Writer w(json::Layout::Compact);
  w.begin_object()
      .field("group", hex::encode(ByteView(g.group_id.data(), g.group_id.size())))
      .field("admin", g.admin.hex())
      .field("name", g.name);
  // The key goes in only once the text is whole, so that no buffer the
  // writer gave up on holds it.
  w.field("inbox_key", std::string_view(kKeyPlaceholder)).field("epoch", g.epoch).field("created", g.created).key("members").begin_array();
  if (ours)
    for (const RosterMember& m : g.members)
      w.begin_object().field("curve", m.curve.hex()).field("inbox", m.inbox.hex()).end_object();
  w.end_array().key("invited").begin_array();
  if (ours)
    for (const Hash256& k : g.invited) w.string(k.hex());
  w.end_array().end_object();
  auto text = std::move(w).finish();
  if (!text) return {};
  // Quotes inside a group name are escaped in JSON, so this can't match within the name written
  // earlier. It has no space after the colon and so depends on the compact layout.
  const std::string needle = "\"inbox_key\":\"";
  const std::size_t at = text->find(needle);
  if (at == std::string::npos) return {};
  hex::encode_into(g.inbox_key.view(),
                   std::span(reinterpret_cast<std::uint8_t*>(text->data() + at + needle.size()), 64));
  return std::move(*text);
}

// The length is checked first, so that the decoded text fills exactly the 32 bytes of the hash.
Result<Hash256, ChatError> hex32(const JsonValue& v) {
  if (v.kind() != JsonKind::String || v.text().size() != 64) return fail(damaged());
  Hash256 out;
  if (!hex::decode_into(v.text(), out.bytes)) return fail(damaged());
  return out;
}

Result<std::uint64_t, ChatError> unsigned_of(const JsonValue& v) {
  std::uint64_t out = 0;
  if (v.kind() != JsonKind::Integer || !contract::read_value(v, out)) return fail(damaged());
  return out;
}

// The eight values of a record in kKeys order, from either form.
Result<std::array<JsonValue, kGroupKeys>, ChatError> record_values(const JsonValue& r) {
  std::array<std::optional<JsonValue>, kGroupKeys> found;
  if (r.kind() == JsonKind::Array) {
    if (r.size() != kGroupKeys) return fail(damaged());
    for (std::size_t i = 0; i < kGroupKeys; ++i) found[i] = r.element(kArrayAt[i]);
  } else if (r.kind() == JsonKind::Object) {
    // Eight members with all eight names found leaves no room for an unknown field.
    if (r.size() != kGroupKeys) return fail(damaged());
    for (std::size_t i = 0; i < kGroupKeys; ++i) {
      found[i] = r.find(kKeys[i]);
      if (!found[i]) return fail(damaged());
    }
  } else {
    return fail(damaged());
  }
  return std::array<JsonValue, kGroupKeys>{*found[0], *found[1], *found[2], *found[3],
                                           *found[4], *found[5], *found[6], *found[7]};
}

}  // namespace

Result<BackupGroupsText, ChatError> ChatBackups::backup_groups(std::size_t limit) const {
  const std::size_t budget = std::min(limit, kMaxBackupGroupBytes);
  const Hash256 self = c_.account_.curve25519();
  std::vector<GroupRecord> groups = SOLVENBY_TRY(ChatGroups(c_).all_groups());
  std::erase_if(groups, [](const GroupRecord& g) { return !g.active(); });
  // Groups of other admins get the room first; ours, which carry rosters, share what is left. The
  // order within each part stays as it was.
  std::stable_partition(groups.begin(), groups.end(), [&](const GroupRecord& g) { return g.admin != self; });

  BackupGroupsText out;
  // Never more than the budget and the closing bracket: no reallocation
  // leaves a copy of an inbox key behind.
  out.text.reserve(budget + 2);
  out.text = "[";
  for (const GroupRecord& g : groups) {
    std::string one = render(g, g.admin == self);
    if (one.empty()) return fail(damaged());
    // The 2 stands for a comma and the closing bracket. With a budget of 200 and 120 bytes
    // written, a record of 78 just fits and one of 79 is left out; the loop goes on, as a shorter
    // one may still fit.
    if (out.text.size() + one.size() + 2 > budget) {
      ++out.left_out;
    } else {
      if (out.text.size() > 1) out.text += ',';
      out.text += one;
    }
    // This copy holds the inbox key too, whether or not the record was taken.
    wipe_text(one);
  }
  out.text += ']';
  return out;
}

Result<std::vector<BackupGroup>, ChatError> ChatBackups::restore_group(
    std::string_view text, const Hash256& our_curve, const Hash256& our_ed25519,
    const std::vector<std::pair<Hash256, Hash256>>& confirmed) {
  auto doc = contract::JsonDocument::parse(text);
  if (!doc || doc->root().kind() != JsonKind::Array) return fail(damaged());
  const JsonValue root = doc->root();
  if (root.size() > kMaxBackupGroups) return fail(damaged());

  std::vector<BackupGroup> out;
  // Spans all records and is filled before the choice to keep or drop one, so an address shared
  // with a dropped group still fails the whole array.
  std::set<Hash256> inboxes;
  for (std::size_t i = 0; i < root.size(); ++i) {
    const auto v = SOLVENBY_TRY(record_values(root.element(i)));
    BackupGroup g;
    // A group id is 16 bytes, so 32 hex digits; the length is checked before decoding into the
    // fixed array.
    if (v[0].kind() != JsonKind::String || v[0].text().size() != 32 || !hex::decode_into(v[0].text(), g.group_id))
      return fail(damaged());
    g.epoch = SOLVENBY_TRY(unsigned_of(v[1]));
    g.admin = SOLVENBY_TRY(hex32(v[2]));
    // Validity comes before counting, and the limit is in characters, not bytes.
    if (v[3].kind() != JsonKind::String || !utf8::is_valid(v[3].text()) || utf8::count(v[3].text()) > kMaxNameChars)
      return fail(damaged());
    g.name = std::string(v[3].text());
    g.inbox_key = SOLVENBY_TRY(hex32(v[4]));
    g.created = SOLVENBY_TRY(unsigned_of(v[5]));
    const JsonValue& members = v[6];
    const JsonValue& invited = v[7];
    if (members.kind() != JsonKind::Array || invited.kind() != JsonKind::Array ||
        members.size() + invited.size() > kMaxGroupInvited)
      return fail(damaged());

    // A throwaway record, used to derive the group's inbox address from its key with GroupRecord's
    // own method.
    GroupRecord probe;
    probe.inbox_key = g.inbox_key;
    const Hash256 group_inbox = probe.inbox_address();
    std::set<Hash256> curves, member_inboxes;
    for (std::size_t m = 0; m < members.size(); ++m) {
      const JsonValue e = members.element(m);
      if (e.kind() != JsonKind::Object || e.size() != 2) return fail(damaged());
      const auto curve = e.find("curve");
      const auto inbox = e.find("inbox");
      if (!curve || !inbox) return fail(damaged());
      const Hash256 c = SOLVENBY_TRY(hex32(*curve));
      const Hash256 a = SOLVENBY_TRY(hex32(*inbox));
      // Within one group, neither a member's curve key nor an inbox may appear twice.
      if (!curves.insert(c).second || !member_inboxes.insert(a).second) return fail(damaged());
      g.members.emplace_back(c, a);
    }
    for (std::size_t k = 0; k < invited.size(); ++k) g.invited.push_back(SOLVENBY_TRY(hex32(invited.element(k))));

    if (!inboxes.insert(group_inbox).second) return fail(damaged());
    // Our own entry is passed over: in a group of ours its inbox is the group's inbox, inserted
    // just above, and would count as a duplicate.
    for (const auto& [c, a] : g.members)
      if (c != our_curve && !inboxes.insert(a).second) return fail(damaged());
    for (const BackupGroup& kept : out)
      if (kept.admin == g.admin && kept.group_id == g.group_id) return fail(damaged());

    // From here on a record is well formed, and one that can't be made again is dropped with
    // continue instead of failing the others.
    if (g.admin == our_curve) {
      const bool own_entry = std::any_of(g.members.begin(), g.members.end(), [&](const auto& m) {
        return m.first == our_curve && m.second == group_inbox;
      });
      if (!own_entry) continue;
      g.admin_ed25519 = our_ed25519;
    } else {
      // The record names its admin by curve key only; the Ed25519 key comes from the confirmed
      // pair.
      const auto admin = std::find_if(confirmed.begin(), confirmed.end(),
                                      [&](const auto& c) { return c.first == g.admin; });
      if (admin == confirmed.end()) continue;
      g.admin_ed25519 = admin->second;
    }
    out.push_back(std::move(g));
  }
  return out;
}

Result<void, ChatError> ChatBackups::restore_groups(const std::vector<BackupGroup>& groups) {
  const Hash256 self = c_.account_.curve25519();
  for (const BackupGroup& b : groups) {
    GroupRecord g;
    // Computed with this store's keys, since the backup carries no tag.
    g.gid_tag = group::gid_tag(c_.keys_, b.admin, b.group_id);
    g.group_id = b.group_id;
    g.name = b.name;
    g.admin = b.admin;
    g.admin_ed25519 = b.admin_ed25519;
    g.inbox_key = b.inbox_key;
    // The inbox stays, since the other members know us by it, but the group
    // is read under a mailbox key of its own: the chat this one came from may
    // still be running, reading the old key's mailboxes and taking off the
    // relays for good what it can't read there, such as the answers to our
    // links.
    std::array<std::uint8_t, 8> epoch{};
    // Without random bytes the restore stops, as the epoch would otherwise stay all zero and be
    // the same for each group.
    if (!c_.random_->fill(epoch)) return fail(ChatError::of(ChatError::Kind::Random));
    // The first byte ends up highest: bytes 0, 0, 0, 0, 0, 0, 1, 2 give 258.
    for (const std::uint8_t byte : epoch) g.mailbox_epoch = (g.mailbox_epoch << 8) | byte;
    // Keeps 0 from being used as a fresh mailbox epoch.
    if (g.mailbox_epoch == 0) g.mailbox_epoch = 1;
    g.created = b.created;
    g.relink_until = kRelinkPending;
    // Only a group of ours takes roster, invitations and epoch from the backup. Any other gets
    // none of them and starts as Joining.
    if (b.admin == self) {
      for (const auto& [curve, inbox] : b.members) {
        if (curve == self) {
          g.members.push_back(RosterMember{self, c_.account_.ed25519(), inbox, {}, std::nullopt, {}});
          continue;
        }
        // The backup lists members without Ed25519 keys, so each is looked up among the contacts,
        // which must therefore be restored first. A member who isn't a contact is left off the
        // roster.
        const auto contact = SOLVENBY_TRY(ChatContacts(c_).contact_by_curve(curve));
        if (!contact) continue;
        g.members.push_back(RosterMember{curve, contact->ed25519, inbox, {}, std::nullopt, {}});
      }
      g.invited = b.invited;
      g.epoch = b.epoch;
      g.state = GroupState::Joined;
      g.restored = true;
      SOLVENBY_TRY(ChatGroups(c_).member_delivery(g));
    } else {
      g.state = GroupState::Joining;
    }
    // Comes last, once the record is complete. A failure ends the loop here, with earlier groups
    // already handed to insert_group.
    SOLVENBY_TRY(ChatGroups(c_).insert_group(g));
  }
  return {};
}

}  // namespace solvenby::messaging
