// A scripted chat for the page tests: the chat commands are answered by a
// small chat of the test's own (a status, its contacts and their messages)
// in the page's context, so that the page's side of each step is seen as it
// is sent, and any screen of the Chat tab is reached without a relay.
// walkedChat is one whose answers lead through every chat screen in turn,
// for the walks that visit them all.

export const PROJECT_RELAY = "relay1.solvenby.test:7447";
export const HOSTILE_NAME = "<b>Bea</b> & <i>co</i>";
export const HOSTILE_NOTE = `<img src=x onerror=alert(1)> for lunch`;
export const ADDRESS = "slvb1qscriptedaddressforthechatrequest";

// The scripted chat: every call is kept with its arguments.
export function scriptedChat({ ready = false, contacts = [], groups = [], more = {}, address = ADDRESS } = {}) {
  const calls = [];
  const status = {
    ready,
    can_set_up: !ready,
    name: ready ? "Ana" : "",
    relays: ready ? [PROJECT_RELAY] : [],
    needs_relays: false,
    project_relays: [PROJECT_RELAY],
    problems: [],
    problem_phrases: [],
    last_sync: null,
    backed_up: null,
    other_chat_elsewhere: false,
  };
  const messages = [];
  const now = Math.floor(Date.now() / 1000);
  const answers = {
    chat_status: () => status,
    chat_restore: () => ({ restored: false, contacts: 0, problems: ["No relay had a backup of this wallet's chat."], problem_phrases: [null] }),
    chat_start_fresh: (a) => {
      Object.assign(status, { ready: true, relays: a.relays });
      return null;
    },
    chat_set_name: (a) => {
      status.name = a.name;
      return null;
    },
    chat_contacts: () => contacts,
    chat_groups: () => groups,
    chat_new_invite: () => ({ link: "solvenby:chat?i=00ff", qr: Array.from({ length: 21 }, (_, y) => Array.from({ length: 21 }, (_, x) => (x * y) % 3 === 0)), expires: now + 86400 }),
    chat_accept_invite: () => {
      contacts.push({ id: 5, name: HOSTILE_NAME, confirmed: true, needs_reconnect: false, reconnecting: false, no_answer: false, pending: 0, waiting: 0, unread: 2, safety_code: "1234 5678 9012" });
      const base = { outgoing: false, sent_at: now - 60, stored_at: now - 59, coin: "SLVB", address, payable: true, answered: false, warning: null };
      messages.push(
        { ...base, id: "1".repeat(32), kind: "text", text: "hi <script>x</script>", coin: null, address: null, payable: false },
        { ...base, id: "2".repeat(32), kind: "payment_request", text: "garbled", amount: null },
        { ...base, id: "3".repeat(32), kind: "payment_request", text: HOSTILE_NOTE, amount: "1.5" },
      );
      return { contact: 5, already: null };
    },
    chat_messages: () => messages,
    chat_mark_read: () => {
      contacts[0].unread = 0;
      return null;
    },
    chat_send_text: (a) => {
      messages.push({ id: String(messages.length).padStart(32, "a"), outgoing: true, sent_at: now, stored_at: now, kind: "text", text: a.text, coin: null, amount: null, address: null, payable: false, answered: false, warning: null });
      return null;
    },
  };
  return {
    calls,
    status,
    groups,
    of: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    async install(context) {
      await context.route(/\/ipc\/(chat_[a-z_]+|scan_chat_invite|channels|channel_[a-z_]+)$/, async (route) => {
        const cmd = new URL(route.request().url()).pathname.slice("/ipc/".length);
        const answer = more[cmd] ?? answers[cmd];
        // The channels are the bridge's own unless scripted.
        if (!answer && cmd.startsWith("channel")) return route.fallback();
        if (!answer) return route.fulfill({ status: 200, body: JSON.stringify({ err: `not scripted: ${cmd}` }) });
        // A picture comes as grey bytes with its size in the headers.
        const headers = route.request().headers();
        const args = cmd === "scan_chat_invite" ? { width: Number(headers["x-width"]), height: Number(headers["x-height"]) } : JSON.parse(route.request().postData() || "{}");
        calls.push({ cmd, args });
        await route.fulfill({ status: 200, headers: { "content-type": "application/json" }, body: JSON.stringify({ ok: answer(args) }) });
      });
    },
  };
}


// A chat whose answers lead through every screen of the Chat tab: set-up,
// where bringing chats back finds nothing and a fresh start without a relay
// asks for one and for a name; then the empty list, an invite made and one
// pasted (its person comes with messages and requests, one of them
// payable), a new group with that person and a group's invitation waiting,
// and the channels, one of them live with posts and votes. Outside text in
// it is markup, as in the page tests.
export function walkedChat() {
  const now = Math.floor(Date.now() / 1000);
  const contacts = [];
  const member = (id, name, extra = {}) => ({ id, name, contact: null, admin: false, you: false, linked: true, safety_code: "", ...extra });
  const groups = [
    { id: 2, name: HOSTILE_NAME, admin: false, admin_name: "Cy", state: "invited", members: [], invited: 0, needs_check: false, unread: 0, waiting: 0 },
  ];
  const groupPosts = [];
  const channel = (id, live) => ({ id, name: "", sub: "", kind: "official", can_post: live, can_vote: live, unread: live ? 2 : 0, note: live ? null : "Not open yet.", note_phrase: null, problem: null, problem_phrase: null });
  const channels = [channel("dev", false), channel("general", true), channel("ideas", true), channel("requests", true)];
  const posts = [
    { id: "p1", author: "", team: true, mine: false, text: "Welcome to the ideas channel.", time: now - 3 * 86400, votes: 12, my_vote: true },
    { id: "p2", author: HOSTILE_NAME, team: false, mine: false, text: HOSTILE_NOTE, time: now - 3600, votes: 3, my_vote: false },
  ];
  const chat = scriptedChat({
    contacts,
    groups,
    more: {
      // A fresh start with every relay box left empty asks for a relay.
      chat_start_fresh: (a) => {
        Object.assign(chat.status, { ready: true, relays: a.relays, needs_relays: a.relays.length === 0 });
        return null;
      },
      chat_set_relays: (a) => {
        Object.assign(chat.status, { relays: a.relays, needs_relays: false });
        return null;
      },
      chat_create_group: (a) => {
        groups.push({
          id: 9,
          name: a.name,
          admin: true,
          admin_name: "",
          state: "joined",
          members: [member("me", "Ana", { you: true, admin: true }), ...a.contacts.map((id) => member(`c${id}`, contacts.find((c) => c.id === id)?.name ?? "", { contact: id, safety_code: "42 42" })), member("gone", "", { linked: false })],
          invited: a.contacts.length,
          needs_check: false,
          unread: 0,
          waiting: 1,
        });
        groupPosts.push({ id: "g1", outgoing: false, from: HOSTILE_NAME, member: `c${a.contacts[0]}`, sent_at: now - 120, stored_at: now - 119, text: "<u>ready</u> at eight" }, { id: "g2", outgoing: false, from: "", member: "left-long-ago", sent_at: now - 60, stored_at: now - 59, text: "see you" });
        return 9;
      },
      chat_group_messages: () => groupPosts,
      chat_group_send_text: (a) => {
        groupPosts.push({ id: `g${groupPosts.length + 1}`, outgoing: true, from: "", member: "me", sent_at: now, stored_at: now, text: a.text });
        return null;
      },
      chat_group_mark_read: () => null,
      channels: () => channels,
      channel_messages: (a) => {
        const c = channels.find((c) => c.id === a.id);
        if (c) c.unread = 0;
        return a.id === "ideas" ? posts : [];
      },
      channel_vote: (a) => {
        const post = posts.find((p) => p.id === a.post);
        if (post && !post.my_vote) Object.assign(post, { votes: post.votes + 1, my_vote: true });
        return null;
      },
      channel_post: (a) => {
        posts.push({ id: `p${posts.length + 1}`, author: "Ana", team: false, mine: true, text: a.text, time: now, votes: 0, my_vote: false });
        return null;
      },
    },
  });
  return chat;
}
