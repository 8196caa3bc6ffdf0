"""The records and commands of the end-to-end encrypted chat: its status,
relays, contacts, one-to-one messages, invites, payment requests, groups,
the official channels and bringing the chat back from the relays' backup
(merged into contract_schema.py). Contact and group ids are signed 64-bit
numbers; member and message ids are 32 lower-case hex digits. Every body
reads its arguments and runs one operation of the chat (app::Chat) or of
the official channels (app::channels::Channels) on the blocking pool; every
rule on the values is the app core's. The operations that try the relays
once more when none has answered yet (a new invite, accepting one, joining
a group) link to them through the chat's own relay links, and restoring
and starting fresh search the named relays through the chat's relay
opener, with no chat lock held: those are the operations' defaults."""

from schema_kinds import Arg, Cmd, Field, Plain, Record, Special  # noqa: F401

CHAT = "app_core/chat/chat.h"
CONTACTS = "app_core/chat/contact_ops.h"
MESSAGE = "app_core/chat/message_view.h"
GROUPS = "app_core/chat/group_ops.h"
CHANNELS = "app_core/chat/channel_views.h"
RESTORE = "app_core/chat/chat_restore.h"

ENUMS = ()

RECORDS = (
    Record("ChatStatus", "app::ChatStatus", (
        Field("ready", "boolean"),
        Field("can_set_up", "boolean"),
        Field("name", "string"),
        Field("relays", "list:string"),
        Field("needs_relays", "boolean"),
        Field("project_relays", "list:string"),
        Field("problems", "list:string"),
        Field("problem_phrases", "list:optional:phrase"),
        Field("last_sync", "optional:u64"),
        Field("backed_up", "optional:u64"),
        Field("other_chat_elsewhere", "boolean"),
        Field("other_chat_moved", "boolean"),
    ), header=CHAT, writer=True),
    Record("ChatContactView", "app::chat::ChatContactView", (
        Field("id", "i64"),
        Field("name", "string"),
        Field("confirmed", "boolean"),
        Field("needs_reconnect", "boolean"),
        Field("reconnecting", "boolean"),
        Field("no_answer", "boolean"),
        Field("pending", "u64"),
        Field("waiting", "u64"),
        Field("unread", "u64"),
        Field("safety_code", "string"),
    ), header=CONTACTS),
    Record("ChatMessageView", "app::chat::ChatMessageView", (
        Field("id", "string"),
        Field("outgoing", "boolean"),
        Field("sent_at", "u64"),
        Field("stored_at", "u64"),
        Field("kind", "string"),
        Field("text", "string"),
        Field("coin", "optional:string"),
        Field("amount", "optional:string"),
        Field("address", "optional:string"),
        Field("payable", "boolean"),
        Field("answered", "boolean"),
        Field("warning", "optional:string"),
        Field("warning_phrase", "optional:phrase"),
        Field("state", "string"),
    ), header=MESSAGE),
    Record("InviteLink", "app::chat::InviteLink", (
        Field("link", "string"),
        Field("qr", "qr"),
        Field("expires", "u64"),
    ), header=CONTACTS),
    Record("InviteAccepted", "app::chat::InviteAccepted", (
        Field("contact", "i64"),
        Field("already", "optional:string"),
    ), header=CONTACTS),
    Record("GroupMemberView", "app::chat::GroupMemberView", (
        Field("id", "string"),
        Field("name", "string"),
        Field("contact", "optional:i64"),
        Field("admin", "boolean"),
        Field("you", "boolean"),
        Field("linked", "boolean"),
        Field("safety_code", "string"),
    ), header=GROUPS),
    Record("ChatGroupView", "app::chat::ChatGroupView", (
        Field("id", "i64"),
        Field("name", "string"),
        Field("admin", "boolean"),
        Field("admin_name", "string"),
        Field("state", "string"),
        Field("members", "list:record:GroupMemberView"),
        Field("invited", "u64"),
        Field("needs_check", "boolean"),
        Field("unread", "u64"),
        Field("waiting", "u64"),
    ), header=GROUPS),
    Record("GroupMessageView", "app::chat::GroupMessageView", (
        Field("id", "string"),
        Field("outgoing", "boolean"),
        Field("from", "string"),
        Field("member", "string"),
        Field("sent_at", "u64"),
        Field("stored_at", "u64"),
        Field("text", "string"),
        Field("state", "string"),
    ), header=GROUPS),
    Record("ChatRestoreResult", "app::chat::ChatRestoreResult", (
        Field("restored", "boolean"),
        Field("contacts", "u64"),
        Field("problems", "list:string"),
        Field("problem_phrases", "list:optional:phrase"),
    ), header=RESTORE),
    Record("ChannelView", "app::channels::ChannelView", (
        Field("id", "string"),
        Field("name", "string"),
        Field("sub", "string"),
        Field("kind", "string"),
        Field("can_post", "boolean"),
        Field("can_vote", "boolean"),
        Field("unread", "u32"),
        Field("note", "optional:string"),
        Field("note_phrase", "optional:phrase"),
        Field("problem", "optional:string"),
        Field("problem_phrase", "optional:phrase"),
    ), header=CHANNELS),
    Record("ChannelPostView", "app::channels::ChannelPostView", (
        Field("id", "string"),
        Field("author", "string"),
        Field("team", "boolean"),
        Field("mine", "boolean"),
        Field("text", "string"),
        Field("time", "u64"),
        Field("votes", "optional:u32"),
        Field("my_vote", "boolean"),
    ), header=CHANNELS),
)


def _chat(name, args, reply, op=None):
    """A chat command whose body is generated: the chat's operation `op`
    (default: the name without its "chat_")."""
    return Cmd(name, "blocking", "swaps_chat", args, reply,
               Plain("chat", "written", op or name[len("chat_"):]))


def _channel(name, args, reply, op):
    return Cmd(name, "blocking", "swaps_chat", args, reply, Plain("channels", "written", op))


_CONTACT = Arg("contact", "i64")
_GROUP = Arg("group", "i64")
_LIMIT = Arg("limit", "u32")
_CHANNEL = Arg("id", "string")
_RELAYS = Arg("relays", "list:string")

COMMANDS = (
    _chat("chat_status", (), "record:ChatStatus"),
    _chat("chat_set_name", (Arg("name", "string"),), "null"),
    _chat("chat_set_relays", (_RELAYS,), "null"),
    _chat("chat_contacts", (), "list:record:ChatContactView"),
    _chat("chat_messages", (_CONTACT, _LIMIT), "list:record:ChatMessageView"),
    _chat("chat_send_text", (_CONTACT, Arg("text", "string")), "null"),
    _chat("chat_new_invite", (), "record:InviteLink"),
    _chat("chat_accept_invite", (Arg("link", "string"),), "record:InviteAccepted"),
    _chat("chat_cancel_pending", (_CONTACT,), "u64"),
    _chat("chat_mark_read", (_CONTACT,), "null"),
    _chat("chat_request_payment", (_CONTACT, Arg("amount", "string"), Arg("note", "string")), "null"),
    _chat("chat_tell_paid", (_CONTACT, Arg("message", "string"), Arg("txid", "string")), "null"),
    # Its input is the picture upload, not JSON arguments: written by hand.
    Cmd("scan_chat_invite", "blocking", "swaps_chat", None, "optional:string", Special("chat")),
    _chat("chat_groups", (), "list:record:ChatGroupView"),
    _chat("chat_group_messages", (_GROUP, _LIMIT), "list:record:GroupMessageView"),
    _chat("chat_group_mark_read", (_GROUP,), "null"),
    _chat("chat_create_group", (Arg("name", "string"), Arg("contacts", "list:i64")), "i64"),
    _chat("chat_group_add", (_GROUP, Arg("contacts", "list:i64")), "null"),
    _chat("chat_group_remove", (_GROUP, Arg("member", "string")), "null"),
    _chat("chat_group_confirm", (_GROUP,), "null"),
    _chat("chat_group_join", (_GROUP,), "null"),
    _chat("chat_group_leave", (_GROUP,), "null"),
    _chat("chat_group_send_text", (_GROUP, Arg("text", "string")), "null"),
    # The official channels.
    _channel("channels", (), "list:record:ChannelView", "list"),
    _channel("channel_messages", (_CHANNEL,), "list:record:ChannelPostView", "messages"),
    _channel("channel_post", (_CHANNEL, Arg("text", "string")), "null", "post"),
    _channel("channel_vote", (_CHANNEL, Arg("post", "string")), "null", "vote"),
    # Bringing the chat back, starting it fresh, keeping this one.
    _chat("chat_restore", (_RELAYS,), "record:ChatRestoreResult"),
    _chat("chat_start_fresh", (_RELAYS,), "null"),
    _chat("chat_keep_this_chat", (), "null"),
)
