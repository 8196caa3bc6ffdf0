// The official channels of the Chat tab: the names the list shows (the
// program's, else the page's own), when "Coming soon" stands, the channel
// screen's header, and the vote buttons' state. Rendered to markup in
// English; posts and names from outside must come out as text.
import { createElement, type ReactElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { beforeAll, describe, expect, it, vi } from "vitest";
import type { ChannelPostView, ChannelView } from "../contract/types";
import { I18nProvider, lookup } from "../i18n/I18n";
import {
  channelRow,
  channelRows,
  ChannelHeader,
  ChannelPosts,
  ChannelScreen,
  ChannelsSection,
  comingSoon,
  voteButton,
} from "./ChatChannels";

beforeAll(() => {
  vi.stubGlobal("navigator", { languages: ["en-US"] });
});

const t = (key: string, values?: Record<string, string | number>) => lookup("en", key, values);
const render = (el: ReactElement) => renderToStaticMarkup(createElement(I18nProvider, null, el));
const text = (html: string) =>
  html.replace(/<[^>]*>/g, "").replace(/&#x27;/g, "'").replace(/&quot;/g, '"').replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&amp;/g, "&");

const HOSTILE = '<img src=x onerror="window.__pwned=1">';
const CLOSED = "Choose your chat relays first: the channels are read through them.";

const channel = (id: string, over: Partial<ChannelView> = {}): ChannelView => ({
  id,
  name: `${id} from the program`,
  sub: `${id} line`,
  kind: id === "dev" ? "team" : "open",
  can_post: id !== "dev",
  can_vote: id === "ideas" || id === "requests",
  unread: 0,
  note: null,
  note_phrase: null,
  problem: null,
  problem_phrase: null,
  ...over,
});
const all = (over: Partial<ChannelView> = {}) => ["dev", "general", "ideas", "requests"].map((id) => channel(id, over));

const post = (over: Partial<ChannelPostView> = {}): ChannelPostView => ({
  id: "ab".repeat(32),
  author: "Member 1a2b",
  team: false,
  mine: false,
  text: "hello",
  time: 1_767_000_000,
  votes: 3,
  my_vote: false,
  ...over,
});

describe("channel rows", () => {
  it("keep the table's order and take the names in the page's language, never the program's English", () => {
    // The program's list in another order, one channel missing and one
    // with an empty name.
    const listed = [channel("requests"), channel("dev", { name: "", sub: "" }), channel("general", { unread: 4 })];
    const rows = channelRows(listed, t);
    expect(rows.map((r) => r.id)).toEqual(["dev", "general", "ideas", "requests"]);
    expect(rows.map((r) => r.name)).toEqual([
      "Solvenby Developers",
      "General chat",
      "Suggestions",
      "New coin and token requests",
    ]);
    expect(rows[2]!.sub).toBe("Ideas for Solvenby, with votes");
    expect(rows[1]!.unread).toBe(4);
    expect(rows[2]!.view).toBeNull();
    expect(rows[2]!.live).toBe(false);
    // Before the first answer, the page's names.
    expect(channelRows(null, t).map((r) => r.name)).toEqual([
      "Solvenby Developers",
      "General chat",
      "Suggestions",
      "New coin and token requests",
    ]);
  });

  it.each<[string, ChannelView[] | null, boolean]>([
    ["every channel carries a note", all({ note: CLOSED }), true],
    ["one channel is live", [...all({ note: CLOSED }).slice(0, 3), channel("requests")], false],
    ["all are live", all(), false],
    ["the list has not answered yet", null, false],
    ["the program names no channel", [], true],
  ])("show Coming soon when %s: %s", (_, list, soon) => {
    expect(comingSoon(list)).toBe(soon);
    const shown = text(render(createElement(ChannelsSection, { channels: list, chosen: null, onChoose: () => undefined })));
    expect(shown.includes("Coming soon")).toBe(soon);
    expect(shown).toContain("Official Solvenby channels");
  });

  it("badge only channels with new posts, and show no name the program gives in place of the page's", () => {
    const list = all();
    list[0] = channel("dev", { name: HOSTILE, unread: 0 });
    list[3] = channel("requests", { unread: 12 });
    const html = render(createElement(ChannelsSection, { channels: list, chosen: "requests", onChoose: () => undefined }));
    expect(html).not.toContain("<img");
    expect(text(html)).not.toContain(HOSTILE);
    expect(text(html)).toContain("Solvenby Developers");
    expect(text(html).match(/\d+ new/g)).toEqual(["12 new"]);
    expect(html).toMatch(/aria-current="true"[^>]*>.*New coin and token requests/);
  });
});

describe("channel header", () => {
  it.each<[string, string, ChannelView | null, string[], string[]]>([
    [
      "a closed channel shows its about text and note, not the warning",
      "general",
      channel("general", { note: CLOSED, can_post: false, problem: "The channels' relays aren't answering right now." }),
      ["Coming soon", "An open room for everyone.", CLOSED],
      ["Anyone can post here.", "Public channel", "aren't answering"],
    ],
    [
      "a note the program words is said in the page's words",
      "ideas",
      channel("ideas", { note: "the program's own words", note_phrase: { key: "refusals.channelMainnetClosed", values: {} }, can_post: false }),
      [t("refusals.channelMainnetClosed")],
      ["the program's own words"],
    ],
    [
      "live General shows its problem and warning",
      "general",
      channel("general", { problem: "The channels' relays aren't answering right now." }),
      ["Public channel · team posts are signed and verified", "aren't answering", "Anyone can post here.", "The team will never message you first"],
      ["Coming soon"],
    ],
    ["a channel not in the list yet is not live", "ideas", null, ["Suggestions", "Coming soon", "Post an idea for Solvenby"], ["Public channel"]],
    ["live Suggestions has no General warning", "ideas", channel("ideas"), ["Public channel"], ["Anyone can post here.", "Coming soon"]],
  ])("%s", (_, id, view, shows, hides) => {
    const row = channelRow(id, view ? [view] : null, t);
    const shown = text(render(createElement(ChannelHeader, { row, onBack: () => undefined })));
    for (const s of shows) expect(shown).toContain(s);
    for (const s of hides) expect(shown).not.toContain(s);
  });
});

describe("channel posts and votes", () => {
  it.each<[string, ChannelPostView, ChannelView | null, boolean, { count: number; disabled: boolean } | null]>([
    ["open for a vote", post(), channel("ideas"), false, { count: 3, disabled: false }],
    ["after one's own vote", post({ my_vote: true, votes: 4 }), channel("ideas"), false, { count: 4, disabled: true }],
    ["where voting is not allowed now", post(), channel("ideas", { can_vote: false, note: CLOSED }), false, { count: 3, disabled: true }],
    ["while a vote is being sent", post(), channel("requests"), true, { count: 3, disabled: true }],
    ["before the list has answered", post({ votes: 0 }), null, false, { count: 0, disabled: true }],
    ["where votes are not counted", post({ votes: null }), channel("general"), false, null],
  ])("a post's vote button %s", (_, p, view, sending, want) => {
    expect(voteButton(p, view, sending)).toEqual(want);
  });

  it("name each vote button by its count and show posts as text", () => {
    const posts = [
      post({ id: "01".repeat(32), author: HOSTILE, text: `${HOSTILE}\nsecond line`, votes: 1 }),
      post({ id: "02".repeat(32), team: true, author: "Member ffff", votes: 2, my_vote: true }),
    ];
    const html = render(createElement(ChannelPosts, { posts, view: channel("ideas"), voting: false, now: 1_767_000_000, onVote: () => undefined }));
    expect(html).not.toContain("<img");
    expect(text(html)).toContain(HOSTILE);
    expect(html).toContain('aria-label="Vote for this: 1 vote"');
    expect(html).toContain('aria-label="Vote for this: 2 votes"');
    // What each button shows is within its name, and not only in
    // parentheses, which the checkers of a name leave out.
    const buttons = [...html.matchAll(/<button[^>]*aria-label="([^"]*)"[^>]*>([^<]*)<\/button>/g)];
    expect(buttons.map(([, , shown]) => shown)).toEqual(["1", "2"]);
    for (const [, label, shown] of buttons) expect(label.replace(/\([^)]*\)/g, "")).toContain(shown);
    // The team's post is labelled as the team's, not by its author name.
    expect(text(html)).toContain("Solvenby team ✓");
    expect(text(html)).not.toContain("Member ffff");
    expect(html.match(/<button[^>]*disabled=""/g)?.length).toBe(1);
  });

  // Posts from earlier days once emptied the page in the program's engine;
  // the engine check renders this in JavaScriptCore with TZ=America/New_York,
  // the zone set here for Node.
  it("show each post's day, from today back to 2011", () => {
    const zone = typeof process !== "undefined" ? process.env.TZ : undefined;
    if (typeof process !== "undefined") process.env.TZ = "America/New_York";
    try {
      const at = (iso: string) => Date.parse(iso) / 1000;
      const posts = ["2026-12-31T15:00:00Z", "2026-12-30T17:00:00Z", "2026-12-24T17:00:00Z", "2011-01-03T17:00:00Z"].map(
        (iso, i) => post({ id: String(i).repeat(64), time: at(iso) }),
      );
      const html = render(createElement(ChannelPosts, { posts, view: channel("ideas"), voting: false, now: at("2026-12-31T18:00:00Z"), onVote: () => undefined }));
      const days = [...html.matchAll(/<span class="when">([^<]*)<\/span>/g)].map((m) => (m[1] ?? "").replace(/\s/g, " "));
      expect(days).toEqual(["Today 10:00 AM", "Yesterday 12:00 PM", "Dec 24", "Jan 3, 2011"]);
    } finally {
      if (typeof process !== "undefined") {
        if (zone === undefined) delete process.env.TZ;
        else process.env.TZ = zone;
      }
    }
  });

  it("say when there are no posts", () => {
    const html = render(createElement(ChannelPosts, { posts: [], view: null, voting: false, now: 0, onVote: () => undefined }));
    expect(text(html)).toBe("No posts yet.");
  });
});

describe("channel composer", () => {
  it.each<[string, string, ChannelView[] | null, string | null, string | null]>([
    ["General takes posts while live", "general", all(), 'placeholder="Say hello to everyone"', ">Send</button>"],
    ["Suggestions posts with its own label", "ideas", all(), 'placeholder="Suggest an improvement"', ">Post</button>"],
    ["Requests posts with its own label", "requests", all(), 'placeholder="Request a coin or token"', ">Request</button>"],
    ["nothing is offered while every channel carries a note", "general", all({ note: CLOSED, can_post: false, can_vote: false }), null, null],
    ["nothing is offered before the list answers", "ideas", null, null, null],
  ])("%s", (_, id, channels, field, button) => {
    const html = render(createElement(ChannelScreen, { id, channels, onBack: () => undefined, onChanged: () => undefined }));
    if (field === null) expect(html).not.toContain("<textarea");
    else expect(html).toContain(field);
    if (button !== null) expect(html).toMatch(new RegExp(`<button type="submit" disabled=""${button}`));
    expect(text(html)).not.toContain("Only verified Solvenby team members post here.");
  });

  it("tells why the team channel takes no posts", () => {
    const html = render(createElement(ChannelScreen, { id: "dev", channels: all(), onBack: () => undefined, onChanged: () => undefined }));
    expect(html).not.toContain("<textarea");
    expect(text(html)).toContain("Only verified Solvenby team members post here. Have an idea? Post it in Suggestions.");
  });
});
