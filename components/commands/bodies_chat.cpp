// The bodies of the chat commands: the chat's status, name and relays, the
// contacts and their conversations, invites, payment requests, groups, the
// official channels, and bringing the chat back from the relays' backup.
//
// Each body reads its arguments in the command's order (the first failure
// is the reply and the app core is not called) and runs the one app-core
// chat operation of its command on the blocking pool, moving the values it
// read and a reference to the app core into the work. The values reach the
// operation exactly as read: every trim, limit and check is the chat's, and
// its sentences are the replies unchanged. No argument is secret.
//
// The operations that try the relays once more when none has answered yet
// (a new invite, accepting one, joining a group) link to them at once
// through the chat's own relay links. Restoring and starting fresh search
// the relays named in the arguments through the chat's relay opener, with
// no chat lock held.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_core/chat/channels.h"
#include "app_core/chat/chat.h"
#include "app_core/chat/chat_restore.h"
#include "app_core/chat/contact_ops.h"
#include "app_core/chat/group_ops.h"
#include "app_core/chat/relay_links.h"
#include "commands/body_support.h"
#include "commands/picture_upload.h"

namespace solvenby::commands::bodies {

using contract::Reply;
namespace chat = app::chat;

namespace {

std::string owned(std::string_view text) { return std::string(text); }

}  // namespace

// ---- Status, name and relays ----

Reply chat_status(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  return reply_written(f.blocking([core = std::move(core)] { return core->chat().status(); }));
}

Reply chat_set_name(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(name, f.args().required<std::string_view>("name"));
  return reply_written(
      f.blocking([core = std::move(core), name = owned(name)] { return core->chat().set_name(name); }));
}

Reply chat_set_relays(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(relays, f.args().required<std::vector<std::string>>("relays"));
  return reply_written(f.blocking(
      [core = std::move(core), relays = std::move(relays)] { return core->chat().set_relays(relays); }));
}

// ---- Contacts and their conversations ----

Reply chat_contacts(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  return reply_written(f.blocking([core = std::move(core)] { return core->chat().contacts(); }));
}

Reply chat_messages(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(contact, f.args().required<std::int64_t>("contact"));
  TRY_PARAM(limit, f.args().required<std::uint32_t>("limit"));
  return reply_written(f.blocking(
      [core = std::move(core), contact, limit] { return core->chat().messages(contact, limit); }));
}

Reply chat_send_text(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(contact, f.args().required<std::int64_t>("contact"));
  TRY_PARAM(text, f.args().required<std::string_view>("text"));
  return reply_written(f.blocking([core = std::move(core), contact, text = owned(text)] {
    return core->chat().send_text(contact, text);
  }));
}

Reply chat_mark_read(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(contact, f.args().required<std::int64_t>("contact"));
  return reply_written(
      f.blocking([core = std::move(core), contact] { return core->chat().mark_read(contact); }));
}

Reply chat_cancel_pending(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(contact, f.args().required<std::int64_t>("contact"));
  return reply_written(
      f.blocking([core = std::move(core), contact] { return core->chat().cancel_pending(contact); }));
}

// ---- Invites ----

Reply chat_new_invite(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  return reply_written(f.blocking([core = std::move(core)] { return core->chat().new_invite(chat::connect_relays_now); }));
}

Reply chat_accept_invite(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(link, f.args().required<std::string_view>("link"));
  return reply_written(f.blocking(
      [core = std::move(core), link = owned(link)] { return core->chat().accept_invite(link, chat::connect_relays_now); }));
}

Reply scan_chat_invite(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(picture, read_picture_upload(f.payload()));
  return reply_written(f.blocking([core = std::move(core), picture = std::move(picture)] {
    return core->chat().scan_invite(picture.width, picture.height, picture.bytes);
  }));
}

// ---- Payment requests ----

Reply chat_request_payment(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(contact, f.args().required<std::int64_t>("contact"));
  TRY_PARAM(amount, f.args().required<std::string_view>("amount"));
  TRY_PARAM(note, f.args().required<std::string_view>("note"));
  return reply_written(
      f.blocking([core = std::move(core), contact, amount = owned(amount), note = owned(note)] {
        return core->chat().request_payment(contact, amount, note);
      }));
}

Reply chat_tell_paid(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(contact, f.args().required<std::int64_t>("contact"));
  TRY_PARAM(message, f.args().required<std::string_view>("message"));
  TRY_PARAM(txid, f.args().required<std::string_view>("txid"));
  return reply_written(
      f.blocking([core = std::move(core), contact, message = owned(message), txid = owned(txid)] {
        return core->chat().tell_paid(contact, message, txid);
      }));
}

// ---- Groups ----

Reply chat_groups(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  return reply_written(f.blocking([core = std::move(core)] { return core->chat().groups(); }));
}

Reply chat_group_messages(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(group, f.args().required<std::int64_t>("group"));
  TRY_PARAM(limit, f.args().required<std::uint32_t>("limit"));
  return reply_written(f.blocking(
      [core = std::move(core), group, limit] { return core->chat().group_messages(group, limit); }));
}

Reply chat_group_mark_read(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(group, f.args().required<std::int64_t>("group"));
  return reply_written(
      f.blocking([core = std::move(core), group] { return core->chat().group_mark_read(group); }));
}

Reply chat_create_group(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(name, f.args().required<std::string_view>("name"));
  TRY_PARAM(contacts, f.args().required<std::vector<std::int64_t>>("contacts"));
  return reply_written(
      f.blocking([core = std::move(core), name = owned(name), contacts = std::move(contacts)] {
        return core->chat().create_group(name, contacts);
      }));
}

Reply chat_group_add(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(group, f.args().required<std::int64_t>("group"));
  TRY_PARAM(contacts, f.args().required<std::vector<std::int64_t>>("contacts"));
  return reply_written(f.blocking([core = std::move(core), group, contacts = std::move(contacts)] {
    return core->chat().group_add(group, contacts);
  }));
}

Reply chat_group_remove(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(group, f.args().required<std::int64_t>("group"));
  TRY_PARAM(member, f.args().required<std::string_view>("member"));
  return reply_written(f.blocking([core = std::move(core), group, member = owned(member)] {
    return core->chat().group_remove(group, member);
  }));
}

Reply chat_group_confirm(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(group, f.args().required<std::int64_t>("group"));
  return reply_written(
      f.blocking([core = std::move(core), group] { return core->chat().group_confirm(group); }));
}

Reply chat_group_join(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(group, f.args().required<std::int64_t>("group"));
  return reply_written(
      f.blocking([core = std::move(core), group] { return core->chat().group_join(group, chat::connect_relays_now); }));
}

Reply chat_group_leave(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(group, f.args().required<std::int64_t>("group"));
  return reply_written(
      f.blocking([core = std::move(core), group] { return core->chat().group_leave(group); }));
}

Reply chat_group_send_text(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(group, f.args().required<std::int64_t>("group"));
  TRY_PARAM(text, f.args().required<std::string_view>("text"));
  return reply_written(f.blocking([core = std::move(core), group, text = owned(text)] {
    return core->chat().group_send_text(group, text);
  }));
}

// ---- The official channels ----

// Listing the channels has no failure of its own, so the list is always
// the reply: what keeps them closed or unread stands in each row.
Reply channels(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  return reply_written(f.blocking([core = std::move(core)] { return core->channels().list(); }));
}

Reply channel_messages(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(id, f.args().required<std::string_view>("id"));
  return reply_written(
      f.blocking([core = std::move(core), id = owned(id)] { return core->channels().messages(id); }));
}

Reply channel_post(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(id, f.args().required<std::string_view>("id"));
  TRY_PARAM(text, f.args().required<std::string_view>("text"));
  return reply_written(f.blocking([core = std::move(core), id = owned(id), text = owned(text)] {
    return core->channels().post(id, text);
  }));
}

Reply channel_vote(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(id, f.args().required<std::string_view>("id"));
  TRY_PARAM(post, f.args().required<std::string_view>("post"));
  return reply_written(f.blocking([core = std::move(core), id = owned(id), post = owned(post)] {
    return core->channels().vote(id, post);
  }));
}

// ---- Bringing the chat back, starting fresh, keeping this chat ----

Reply chat_restore(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(relays, f.args().required<std::vector<std::string>>("relays"));
  return reply_written(f.blocking([core = std::move(core), relays = std::move(relays)] {
    return core->chat().restore(relays, core->chat().unlocked_relay_opener());
  }));
}

Reply chat_start_fresh(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(relays, f.args().required<std::vector<std::string>>("relays"));
  return reply_written(f.blocking([core = std::move(core), relays = std::move(relays)] {
    return core->chat().start_fresh(relays, core->chat().unlocked_relay_opener());
  }));
}

Reply chat_keep_this_chat(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  return reply_written(f.blocking([core = std::move(core)] { return core->chat().keep_this_chat(); }));
}

}  // namespace solvenby::commands::bodies
