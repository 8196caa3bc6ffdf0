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
      f.blocking([core = std::move(core), name = owned(name)] { return chat::chat_set_name(*core, name); }));
}

Reply chat_set_relays(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(relays, f.args().required<std::vector<std::string>>("relays"));
  return reply_written(f.blocking(
      [core = std::move(core), relays = std::move(relays)] { return chat::chat_set_relays(*core, relays); }));
}

// ---- Contacts and their conversations ----

Reply chat_contacts(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  return reply_written(f.blocking([core = std::move(core)] { return chat::chat_contacts(*core); }));
}

Reply chat_messages(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(contact, f.args().required<std::int64_t>("contact"));
  TRY_PARAM(limit, f.args().required<std::uint32_t>("limit"));
  return reply_written(f.blocking(
      [core = std::move(core), contact, limit] { return chat::chat_messages(*core, contact, limit); }));
}

Reply chat_send_text(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(contact, f.args().required<std::int64_t>("contact"));
  TRY_PARAM(text, f.args().required<std::string_view>("text"));
  return reply_written(f.blocking([core = std::move(core), contact, text = owned(text)] {
    return chat::chat_send_text(*core, contact, text);
  }));
}

Reply chat_mark_read(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(contact, f.args().required<std::int64_t>("contact"));
  return reply_written(
      f.blocking([core = std::move(core), contact] { return chat::chat_mark_read(*core, contact); }));
}

Reply chat_cancel_pending(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(contact, f.args().required<std::int64_t>("contact"));
  return reply_written(
      f.blocking([core = std::move(core), contact] { return chat::chat_cancel_pending(*core, contact); }));
}

// ---- Invites ----

Reply chat_new_invite(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  return reply_written(f.blocking([core = std::move(core)] { return chat::chat_new_invite(*core, chat::connect_relays_now); }));
}

Reply chat_accept_invite(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(link, f.args().required<std::string_view>("link"));
  return reply_written(f.blocking(
      [core = std::move(core), link = owned(link)] { return chat::chat_accept_invite(*core, link, chat::connect_relays_now); }));
}

Reply scan_chat_invite(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(picture, read_picture_upload(f.payload()));
  return reply_written(f.blocking([core = std::move(core), picture = std::move(picture)] {
    return chat::scan_chat_invite(*core, picture.width, picture.height, picture.bytes);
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
        return chat::chat_request_payment(*core, contact, amount, note);
      }));
}

Reply chat_tell_paid(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(contact, f.args().required<std::int64_t>("contact"));
  TRY_PARAM(message, f.args().required<std::string_view>("message"));
  TRY_PARAM(txid, f.args().required<std::string_view>("txid"));
  return reply_written(
      f.blocking([core = std::move(core), contact, message = owned(message), txid = owned(txid)] {
        return chat::chat_tell_paid(*core, contact, message, txid);
      }));
}

// ---- Groups ----

Reply chat_groups(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  return reply_written(f.blocking([core = std::move(core)] { return chat::chat_groups(*core); }));
}

Reply chat_group_messages(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(group, f.args().required<std::int64_t>("group"));
  TRY_PARAM(limit, f.args().required<std::uint32_t>("limit"));
  return reply_written(f.blocking(
      [core = std::move(core), group, limit] { return chat::chat_group_messages(*core, group, limit); }));
}

Reply chat_group_mark_read(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(group, f.args().required<std::int64_t>("group"));
  return reply_written(
      f.blocking([core = std::move(core), group] { return chat::chat_group_mark_read(*core, group); }));
}

Reply chat_create_group(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(name, f.args().required<std::string_view>("name"));
  TRY_PARAM(contacts, f.args().required<std::vector<std::int64_t>>("contacts"));
  return reply_written(
      f.blocking([core = std::move(core), name = owned(name), contacts = std::move(contacts)] {
        return chat::chat_create_group(*core, name, contacts);
      }));
}

Reply chat_group_add(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(group, f.args().required<std::int64_t>("group"));
  TRY_PARAM(contacts, f.args().required<std::vector<std::int64_t>>("contacts"));
  return reply_written(f.blocking([core = std::move(core), group, contacts = std::move(contacts)] {
    return chat::chat_group_add(*core, group, contacts);
  }));
}

Reply chat_group_remove(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(group, f.args().required<std::int64_t>("group"));
  TRY_PARAM(member, f.args().required<std::string_view>("member"));
  return reply_written(f.blocking([core = std::move(core), group, member = owned(member)] {
    return chat::chat_group_remove(*core, group, member);
  }));
}

Reply chat_group_confirm(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(group, f.args().required<std::int64_t>("group"));
  return reply_written(
      f.blocking([core = std::move(core), group] { return chat::chat_group_confirm(*core, group); }));
}

Reply chat_group_join(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(group, f.args().required<std::int64_t>("group"));
  return reply_written(
      f.blocking([core = std::move(core), group] { return chat::chat_group_join(*core, group, chat::connect_relays_now); }));
}

Reply chat_group_leave(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(group, f.args().required<std::int64_t>("group"));
  return reply_written(
      f.blocking([core = std::move(core), group] { return chat::chat_group_leave(*core, group); }));
}

Reply chat_group_send_text(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(group, f.args().required<std::int64_t>("group"));
  TRY_PARAM(text, f.args().required<std::string_view>("text"));
  return reply_written(f.blocking([core = std::move(core), group, text = owned(text)] {
    return chat::chat_group_send_text(*core, group, text);
  }));
}

// ---- The official channels ----

// Listing the channels has no failure of its own, so the list is always
// the reply: what keeps them closed or unread stands in each row.
Reply channels(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  return reply_written(f.blocking([core = std::move(core)] { return app::channels::list(*core); }));
}

Reply channel_messages(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(id, f.args().required<std::string_view>("id"));
  return reply_written(
      f.blocking([core = std::move(core), id = owned(id)] { return app::channels::messages(*core, id); }));
}

Reply channel_post(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(id, f.args().required<std::string_view>("id"));
  TRY_PARAM(text, f.args().required<std::string_view>("text"));
  return reply_written(f.blocking([core = std::move(core), id = owned(id), text = owned(text)] {
    return app::channels::post(*core, id, text);
  }));
}

Reply channel_vote(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(id, f.args().required<std::string_view>("id"));
  TRY_PARAM(post, f.args().required<std::string_view>("post"));
  return reply_written(f.blocking([core = std::move(core), id = owned(id), post = owned(post)] {
    return app::channels::vote(*core, id, post);
  }));
}

// ---- Bringing the chat back, starting fresh, keeping this chat ----

Reply chat_restore(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(relays, f.args().required<std::vector<std::string>>("relays"));
  return reply_written(f.blocking([core = std::move(core), relays = std::move(relays)] {
    return chat::chat_restore(*core, relays, core->chat().unlocked_relay_opener());
  }));
}

Reply chat_start_fresh(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  TRY_PARAM(relays, f.args().required<std::vector<std::string>>("relays"));
  return reply_written(f.blocking([core = std::move(core), relays = std::move(relays)] {
    return chat::chat_start_fresh(*core, relays, core->chat().unlocked_relay_opener());
  }));
}

Reply chat_keep_this_chat(CommandFrame& f) {
  TRY_PARAM(core, f.service<Service::Core>());
  return reply_written(f.blocking([core = std::move(core)] { return chat::chat_keep_this_chat(*core); }));
}

}  // namespace solvenby::commands::bodies
