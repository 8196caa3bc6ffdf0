// Group links and texts: what arrives on a group inbox (a member starting a
// link through our fallback key, answers over links, texts), the rule for
// two links started at once, the per-member waiting queues for those
// without a working link, and the group messages kept once each with their
// read marker and the posts that carry our own (sending a text is the chat
// machine's).
#include <sqlite3.h>

#include "common/codec.h"
#include "common/secret.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_groups.h"
#include "messaging/store/chat_invites.h"
#include "messaging/store/chat_meta.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/store/group_ops.h"

namespace solvenby::messaging {

using detail::bind_all;
using detail::blob_at;
using detail::int_at;
using detail::next_row;
using detail::route_of;

namespace {

// The cap counts rows under one member tag, and that tag is made from the group id and the
// member's key, so somebody who shares two groups with us has a separate allowance in each.
constexpr std::int64_t kMaxWaitingPerMember = 200;
// Length of the fixed head before the payload in a stored message, 41 bytes: the outgoing flag at
// 0, the stored time at 1 to 8, the writer's key at 9 to 40. store_group_message writes this
// layout and group_messages reads it by offset, so the two must change together.
constexpr std::size_t kStoredBodyHead = 1 + 8 + 32;

ChatError unreadable(const char* what) {
  return ChatError::unreadable(what);
}

}  // namespace

// Without pre-key information the message belongs to a link we already have, and each link of the
// group is tried. With it, the member's existing session is tried first, and only when that can't
// read the message is a new session made. Refusals come back as errors, and the account, the link
// and the seen mark are written only inside a transaction.
Result<ChatEvent, ChatError> ChatGroups::receive_group_link(
    GroupRecord& g, const Envelope& env, const std::optional<olm::PreKeyInfo>& prekey,
    const Hash256& seen, std::uint64_t now) {
  if (!g.active()) return fail(unreadable("not in that group"));
  if (!prekey) {
    // An ordinary message doesn't say who sent it, so the link whose session can decrypt it also
    // tells us the sender.
    const std::vector<GroupLinkRow> links = SOLVENBY_TRY(group_links(g.row_id));
    for (const GroupLinkRow& l : links) {
      olm::Session session = SOLVENBY_TRY(group_link_session(l));
      // Olm numbers its message types 0 for pre-key and 1 for ordinary. The session was unpickled
      // from the row for this try, so a failed attempt changes nothing that is stored.
      auto plain = session.decrypt(olm::Message{1, env.body});
      if (!plain) continue;
      // A plaintext that doesn't decode in full is passed over like a failed decryption, and the
      // session's step forward is dropped with it because only receive_group_message saves the
      // link.
      if (!payload::decode_exact(plain->view())) continue;
      GroupLinkRow link = l;
      return receive_group_message(g, link, session, plain->view(), seen, now);
    }
    return fail(unreadable("decrypt"));
  }

  const Hash256& sender = prekey->identity_key;
  const Hash256 member_tag = group::member_inbox_tag(c_.keys_, g.group_id, sender);
  std::optional<GroupLinkRow> existing = SOLVENBY_TRY(group_link_by_member(member_tag));
  // An Olm sender keeps using the pre-key form until it has read a reply, so this form alone
  // doesn't mean a new session. Going straight to a new one would refuse the second message of a
  // link the member has just started.
  if (existing) {
    olm::Session session = SOLVENBY_TRY(group_link_session(*existing));
    if (auto plain = session.decrypt(olm::Message{0, env.body})) {
      auto again = SOLVENBY_TRY(group_link_by_member(member_tag));
      if (!again) return fail(ChatError::damage("group link"));
      return receive_group_message(g, *again, session, plain->view(), seen, now);
    }
  }
  const RosterMember* entry = g.member(sender);
  // A sender missing from our copy of the roster gets no session. What hold_for_later returns goes
  // back to the caller as the error.
  if (entry == nullptr) return fail(ChatInvites(c_).hold_for_later(g.inbox_address(), sender, seen, now));
  if (!SOLVENBY_TRY(ChatInvites(c_).is_own_fallback_key(prekey->one_time_key)))
    return fail(unreadable("not our fallback key"));
  // The 80 bytes are the group id at 0 to 15, the sender's identity key at 16 to 47 and the base
  // key at 48 to 79. Each outbound Olm session has its own base key, so the tag names this one
  // start.
  std::array<std::uint8_t, 80> start{};
  std::copy(g.group_id.begin(), g.group_id.end(), start.begin());
  std::copy(sender.bytes.begin(), sender.bytes.end(), start.begin() + 16);
  std::copy(prekey->base_key.bytes.begin(), prekey->base_key.bytes.end(), start.begin() + 48);
  const Hash256 start_tag = c_.tag("group-link", start);
  // A fallback key isn't used up by the session it starts, so Olm itself would accept the same
  // first message again. The row written to reconnect_seen below is what turns a repeat away.
  if (SOLVENBY_TRY(ChatMeta(c_).reconnect_seen_exists(start_tag)))
    return fail(unreadable("session already started"));

  // The inbound session is made against a copy of the account. The live account is replaced only
  // after the commit, so any refusal or failed write before that leaves it as it was.
  olm::Account copy = SOLVENBY_TRY(c_.account_.copy());
  auto made = olm::Session::inbound(copy, sender, env.body);
  if (!made) return fail(unreadable("session"));
  olm::Session session = std::move(*made);
  Payload hello;
  {
    auto plain = session.decrypt(olm::Message{0, env.body});
    if (!plain) return fail(unreadable("session"));
    auto decoded = payload::decode_exact(plain->view());
    if (!decoded) return fail(unreadable("payload"));
    hello = std::move(*decoded);
  }
  const auto* body = std::get_if<GroupHelloBody>(&hello.body);
  if (body == nullptr) return fail(unreadable("first message must say hello"));
  // The hello names its group inside the encrypted text, and that has to agree with the group
  // whose inbox it arrived on.
  if (body->group != g.group_id) return fail(unreadable("hello for another group"));
  // If both sides started at once, the session begun by the lower key stands. With our key 10 and
  // theirs 20, we refuse their hello, while they find 20 < 10 false and take ours. Otherwise times
  // decide: a link we began at 1000 and saw answered at 1030 holds 1030, so a hello made at 1010
  // is refused and one made at 1031 replaces the link.
  if (existing) {
    if (existing->started_by_us && !existing->answered) {
      if (c_.account_.curve25519() < sender) return fail(unreadable("our session stands"));
    } else if (hello.time <= existing->started_at) {
      // A link of ours that was answered holds the time of the member's
      // answer: a hello the member made before answering is the start it
      // gave up for ours (a copy read late from another relay, or posted
      // after the answer), and taking it would leave each side on a session
      // the other no longer has.
      return fail(unreadable("an older session"));
    }
  }

  Id16 pid{};
  if (!c_.random_->fill(pid)) return fail(ChatError::of(ChatError::Kind::Random));
  const std::string name = SOLVENBY_TRY(ChatMeta(c_).own_name());
  const Payload answer(pid, now, GroupHelloBody{g.group_id, name});
  const RosterMember member = *entry;

  // These writes stand or fall together. Were the answer queued without the link being saved, the
  // member would write to a session we no longer hold.
  auto done = c_.transaction([&]() -> Result<bool, ChatError> {
    const Bytes envelope = SOLVENBY_TRY(ChatContacts(c_).encrypt_payload(session, answer));
    // Group posts sit in the outbox under the negated group row id, so group 7 uses -7 and can't
    // be taken for contact 7. delete_group_rows finds them by the same number.
    SOLVENBY_TRY(
        ChatOutbox(c_).enqueue_outbox(0, -g.row_id, member.inbox, route_of(member), envelope, OutboxClass::Group));
    // Each encryption moves the session's ratchet on, so the waiting texts go out before
    // save_group_link stores it. Saving first would keep an older state, and the next send would
    // use the same message keys again.
    SOLVENBY_TRY(flush_group_waiting(g.row_id, member, member_tag, session));
    GroupLinkRow link;
    link.grp = g.row_id;
    link.member_tag = member_tag;
    link.member = sender;
    link.member_inbox = member.inbox;
    // The link is dated by the member's clock, as it is compared with the time in that member's
    // later hellos.
    link.started_at = hello.time;
    link.answered = true;
    link.name = body->name;
    SOLVENBY_TRY(save_group_link(link, session));
    const Hash256 key_tag = c_.tag("fallback", prekey->one_time_key.view());
    SOLVENBY_TRY(c_.exec("INSERT INTO reconnect_seen (tag, key_tag) VALUES (?1, ?2)",
                      {start_tag.view(), key_tag.view()}));
    SOLVENBY_TRY(ChatMeta(c_).save_account(copy));
    // Marking the envelope as seen inside the transaction keeps a failed attempt from being
    // recorded as handled.
    SOLVENBY_TRY(ChatInvites(c_).mark_seen(seen, now));
    return true;
  });
  if (!done) return fail(std::move(done).error());
  // Memory follows the database: the new account is taken over only once its saved form is
  // committed.
  c_.account_ = std::move(copy);
  return ChatEvent{ChatEvent::GroupLinked{g.row_id}};
}

// Takes a plaintext that `session` has just decrypted, stores what it says and saves the advanced
// session. `link` is changed in memory even when the transaction fails, so callers pass a copy
// they can throw away.
Result<ChatEvent, ChatError> ChatGroups::receive_group_message(GroupRecord& g, GroupLinkRow& link,
                                                              olm::Session& session,
                                                              ByteView plaintext,
                                                              const Hash256& seen,
                                                              std::uint64_t now) {
  // A link row alone doesn't prove membership, so the current roster is asked each time.
  const RosterMember* sender = g.member(link.member);
  if (sender == nullptr) return fail(unreadable("not in the group"));
  auto decoded = payload::decode_exact(plaintext);
  if (!decoded) return fail(unreadable("payload"));
  const Payload payload = std::move(*decoded);
  const RosterMember member = *sender;
  return c_.transaction([&]() -> Result<ChatEvent, ChatError> {
    // Read before the flag is overwritten: dating the link, reporting it and flushing the queue
    // all happen on the first answer only.
    const bool was_answered = link.answered;
    link.answered = true;
    // The first answer to a link of ours dates it: only a later start from
    // the member replaces it.
    if (!was_answered && link.started_by_us)
      link.started_at = std::max(link.started_at, payload.time);
    ChatEvent event{ChatEvent::Nothing{}};
    if (payload.kind() == PayloadKind::Text) {
      // A text can itself be the first answer. The event is then the new message and not
      // GroupLinked, though the waiting queue is still flushed below.
      event = SOLVENBY_TRY(store_group_message(g, link.member, false, payload, now));
    } else if (const auto* hello = std::get_if<GroupHelloBody>(&payload.body);
               hello && hello->group == g.group_id) {
      // A later hello on an answered link only updates the member's name and gives no event.
      link.name = hello->name;
      if (!was_answered) event.event = ChatEvent::GroupLinked{g.row_id};
    } else {
      // Failing here also gives up the session's step forward, since the link hasn't been saved
      // yet.
      return fail(unreadable("not a group message"));
    }
    if (!was_answered)
      SOLVENBY_TRY(flush_group_waiting(g.row_id, member, link.member_tag, session));
    SOLVENBY_TRY(save_group_link(link, session));
    SOLVENBY_TRY(ChatInvites(c_).mark_seen(seen, now));
    return event;
  });
}

Hash256 ChatGroups::member_tag(const Id16& group_id, const Hash256& member) const {
  return group::member_inbox_tag(c_.keys_, group_id, member);
}

// Ties each outbox row to the tag of the message it carries, so that the state of one group text
// can be found from its separate posts to the members.
Result<void, ChatError> ChatGroups::note_group_posts(const GroupRecord& g, const Hash256& writer,
                                                     const Id16& payload_id,
                                                     const std::vector<Delivery>& posts) {
  const Hash256 message = group_message_tag(g, writer, payload_id);
  for (const Delivery& d : posts)
    SOLVENBY_TRY(c_.exec("INSERT OR REPLACE INTO message_posts (outbox, message) VALUES (?1, ?2)",
                         {d.id, message.view()}));
  return {};
}

Result<void, ChatError> ChatGroups::queue_group_waiting(std::int64_t group,
                                                       const Hash256& member_tag,
                                                       ByteView payload, const Hash256& message) {
  const std::int64_t n = SOLVENBY_TRY(
      c_.query_int("SELECT COUNT(*) FROM group_waiting WHERE member_tag = ?1", {member_tag.view()}));
  // With 199 rows waiting this payload becomes the 200th. With 200 it is left out and the call
  // still succeeds, so the oldest texts are the ones kept.
  if (n >= kMaxWaitingPerMember) return {};
  const Bytes sealed = SOLVENBY_TRY(c_.seal_under(aad("group-waiting", member_tag.view()), payload));
  // The insert after this one reads last_insert_rowid(), so no other insert may come between them.
  SOLVENBY_TRY(c_.exec("INSERT INTO group_waiting (grp, member_tag, sealed) VALUES (?1, ?2, ?3)",
                       {group, member_tag.view(), ByteView(sealed)}));
  // REPLACE: a row id used before (its row since gone) names this row now.
  return c_.exec("INSERT OR REPLACE INTO waiting_posts (waiting, message) VALUES (last_insert_rowid(), ?1)",
                 {message.view()});
}

// `member_tags` names the queues to keep. An empty set clears every queue of the group.
Result<void, ChatError> ChatGroups::keep_group_waiting(std::int64_t group,
                                                      const std::set<Hash256>& member_tags) {
  // The tags are gathered first so that the SELECT is finished before rows are deleted from the
  // table it reads.
  std::vector<Bytes> waiting;
  {
    auto st =
        SOLVENBY_TRY(c_.statement("SELECT DISTINCT member_tag FROM group_waiting WHERE grp = ?1"));
    SOLVENBY_TRY(bind_all(*st, {group}));
    while (SOLVENBY_TRY(next_row(*st))) waiting.push_back(SOLVENBY_TRY(blob_at(*st, 0)));
  }
  for (const Bytes& t : waiting) {
    const Hash256 member_tag = SOLVENBY_TRY(key32(t));
    if (!member_tags.contains(member_tag))
      SOLVENBY_TRY(c_.exec("DELETE FROM group_waiting WHERE member_tag = ?1", {member_tag.view()}));
  }
  return {};
}

// Encrypts the waiting payloads for one member, oldest first, and moves them to the outbox.
// Callers run it inside a transaction and save the session afterwards, because it advances
// `session` without storing it.
Result<void, ChatError> ChatGroups::flush_group_waiting(std::int64_t group,
                                                       const RosterMember& member,
                                                       const Hash256& member_tag,
                                                       olm::Session& session) {
  struct Row {
    std::int64_t id;
    Bytes sealed;
  };
  std::vector<Row> rows;
  {
    auto st = SOLVENBY_TRY(
        c_.statement("SELECT id, sealed FROM group_waiting WHERE member_tag = ?1 ORDER BY id"));
    SOLVENBY_TRY(bind_all(*st, {member_tag.view()}));
    while (SOLVENBY_TRY(next_row(*st)))
      rows.push_back(Row{SOLVENBY_TRY(int_at(*st, 0)), SOLVENBY_TRY(blob_at(*st, 1))});
  }
  const Route route = route_of(member);
  for (const Row& row : rows) {
    const Secret plain = SOLVENBY_TRY(
        seal::open(c_.keys_.seal.view(), aad("group-waiting", member_tag.view()), row.sealed));
    auto decoded = payload::decode_exact(plain.view());
    // These bytes were sealed by our own queue, so a payload that won't decode is reported as
    // damage and not as a bad message from a member.
    if (!decoded) return fail(ChatError::damage("group message"));
    const Bytes envelope = SOLVENBY_TRY(ChatContacts(c_).encrypt_payload(session, *decoded));
    auto queued = ChatOutbox(c_).enqueue_outbox(0, -group, member.inbox, route, envelope, OutboxClass::Group);
    if (!queued) {
      // A full outbox ends the flush without an error: rows already moved stay moved, and this one
      // and those after it keep waiting in order. The session has spent a message key on the
      // envelope that was dropped, and Olm receivers accept such gaps.
      if (queued.error().is(ChatError::Kind::OutboxFull)) return {};
      return fail(std::move(queued).error());
    }
    // The message's send state follows the post from here on.
    SOLVENBY_TRY(c_.exec("INSERT OR REPLACE INTO message_posts (outbox, message)\n"
                         "  SELECT ?1, message FROM waiting_posts WHERE waiting = ?2",
                         {*queued, row.id}));
    // The row just copied into message_posts is read from waiting_posts, so it can be deleted only
    // after that copy.
    SOLVENBY_TRY(c_.exec("DELETE FROM waiting_posts WHERE waiting = ?1", {row.id}));
    SOLVENBY_TRY(c_.exec("DELETE FROM group_waiting WHERE id = ?1", {row.id}));
  }
  return {};
}

// Hashes in 64 bytes: group id at 0, writer's key at 16, payload id at 48. With the writer
// included, two members who happen to pick the same payload id still get separate messages, while
// a second copy of one message gets the same tag.
Hash256 ChatGroups::group_message_tag(const GroupRecord& g, const Hash256& writer,
                                     const Id16& payload_id) const {
  std::array<std::uint8_t, 64> what{};
  std::copy(g.group_id.begin(), g.group_id.end(), what.begin());
  std::copy(writer.bytes.begin(), writer.bytes.end(), what.begin() + 16);
  std::copy(payload_id.begin(), payload_id.end(), what.begin() + 48);
  return c_.tag("group-message", what);
}

// Seals and stores one message, ours or a member's. A repeat is no error and gives the Nothing
// event, so a text fetched twice is announced once.
Result<ChatEvent, ChatError> ChatGroups::store_group_message(const GroupRecord& g,
                                                            const Hash256& writer, bool outgoing,
                                                            const Payload& payload,
                                                            std::uint64_t now) {
  const Hash256 message_tag = group_message_tag(g, writer, payload.id);
  codec::Writer w;
  w.reserve(payload::kEncodeReserve);
  codec::write_u8(w, outgoing ? 1 : 0);
  codec::write_u64(w, now);
  writer.encode(w);
  payload.encode(w);
  Bytes plain = w.take();
  auto sealed = c_.seal_under(group::message_aad(g.gid_tag, message_tag.view()), plain);
  // Wiped before the result is looked at, so the readable bytes are cleared whether or not sealing
  // worked.
  wipe_bytes(plain);
  if (!sealed) return fail(std::move(sealed).error());
  SOLVENBY_TRY(c_.exec("INSERT OR IGNORE INTO group_messages (grp, tag, body) VALUES (?1, ?2, ?3)",
                    {g.row_id, message_tag.view(), ByteView(*sealed)}));
  // Must directly follow the insert. When the insert was ignored, sqlite3_last_insert_rowid would
  // still give the row of some earlier insert.
  if (sqlite3_changes(c_.db()) == 0) return ChatEvent{ChatEvent::Nothing{}};
  const std::int64_t row = sqlite3_last_insert_rowid(c_.db());
  // Writing in a group counts as having read it up to that point, so our own text never shows as
  // unread.
  if (outgoing) SOLVENBY_TRY(ChatMeta(c_).set_group_read_marker(g.row_id, row));
  auto item = std::make_unique<MessageItem>();
  item->payload = payload;
  item->stored_at = now;
  item->outgoing = outgoing;
  item->member = writer;
  return ChatEvent{ChatEvent::NewGroupMessage{g.row_id, std::move(item)}};
}

// Picks the newest `limit` messages and returns them oldest first: from rows 1 to 10 with a limit
// of 3 the query gives 10, 9, 8 and the caller gets 8, 9, 10.
Result<std::vector<GroupMessageItem>, ChatError> ChatGroups::group_messages(
    std::int64_t id, std::uint32_t limit) const {
  auto found = SOLVENBY_TRY(query_groups("id = ?1", id));
  if (!found) return fail(ChatError::of(ChatError::Kind::NoSuchGroup));
  std::vector<GroupMessageItem> out;
  auto st = SOLVENBY_TRY(
      c_.statement("SELECT tag, body FROM group_messages WHERE grp = ?1 ORDER BY id DESC LIMIT ?2"));
  // Widening from 32 unsigned bits keeps the limit from turning negative, which SQLite would take
  // as no limit. A limit of 0 gives an empty list.
  SOLVENBY_TRY(bind_all(*st, {id, static_cast<std::int64_t>(limit)}));
  while (SOLVENBY_TRY(next_row(*st))) {
    const Bytes message_tag = SOLVENBY_TRY(blob_at(*st, 0));
    const Secret plain =
        SOLVENBY_TRY(seal::open(c_.keys_.seal.view(), group::message_aad(found->gid_tag, message_tag),
                                detail::blob_view(*st, 1)));
    // Checked before the reads at fixed offsets below, which need all 41 bytes to be there.
    if (plain.size() < kStoredBodyHead) return fail(ChatError::damage("group message"));
    const ByteView v = plain.view();
    auto decoded = payload::decode_exact(v.subspan(kStoredBodyHead));
    if (!decoded) return fail(ChatError::damage("group message"));
    GroupMessageItem& item = out.emplace_back();
    item.outgoing = v[0] != 0;
    item.stored_at = SOLVENBY_TRY(read_u64_at(v, 1));
    item.member = Hash256::from(v.subspan(9, 32));
    item.payload = std::move(*decoded);
    if (item.outgoing) item.state = SOLVENBY_TRY(ChatOutbox(c_).send_state(message_tag));
  }
  std::reverse(out.begin(), out.end());
  return out;
}

Result<void, ChatError> ChatGroups::mark_group_read(std::int64_t id) {
  // MAX over no rows is NULL and not a number, so an empty group returns early and keeps its
  // marker.
  if (SOLVENBY_TRY(c_.query_int("SELECT COUNT(*) FROM group_messages WHERE grp = ?1", {id})) == 0)
    return {};
  const std::int64_t last =
      SOLVENBY_TRY(c_.query_int("SELECT MAX(id) FROM group_messages WHERE grp = ?1", {id}));
  return ChatMeta(c_).set_group_read_marker(id, last);
}

}  // namespace solvenby::messaging
