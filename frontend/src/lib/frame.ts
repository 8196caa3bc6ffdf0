// What the main view's frame says about the wallet from the last overview:
// the sync line, the warning banners in their order, and the wallet status
// strip. Each text is a key with its values, so the view only looks it up.
import type { AnnouncementView, Overview, PhraseValue } from "../contract/types";
import { fullAmount, isZeroAmount, shortAmount } from "./amount";
import { groupedDecimal } from "./numbers";

// A text of the tables with its values, or a figure shown as it is.
// A value may itself be a text of the tables, or one of the program's typed
// values (an amount with its coin, an address, a moment, a span), so a
// phrase the program sends is a Phrase as it comes.
// A list is its phrases joined by the separator.
// Dollars and percents are decimal texts ("30000.00", "34.99") written in
// the language's way when the phrase is said (lib/numbers.ts).
export type Phrase =
  | { key: string; values?: Record<string, PhraseValue | Phrase> }
  | { text: string }
  | { list: Phrase[]; separator: string }
  | { dollars: string }
  | { percent: string };

// How the view words the program's typed values: each by the page's own
// formatting of that kind of value.
export interface ValueWords {
  time: TimeWords;
  amount(amount: string, coin: string): string;
  span(seconds: number): Phrase;
  // A span's or a moment's words for each option it takes
  // ("{2:about}", i18n/format.ts); none where the caller has no clock.
  options?(v: { span: number } | { time: number }): Record<string, string>;
  say(p: Phrase): string;
}

// A phrase's value as the view shows it: a text or count as it is, the
// rest through `words`.
export function valueText(v: PhraseValue | Phrase, words: ValueWords): string | number {
  if (typeof v !== "object") return v;
  if ("key" in v || "text" in v || "list" in v || "dollars" in v || "percent" in v) return words.say(v);
  if ("amount" in v) return words.amount(v.amount, v.coin);
  if ("address" in v) return v.address;
  if ("time" in v) return words.time(v.time);
  return words.say(words.span(v.span));
}

// The typed values' words where a caller gives none (the tables' own tests).
const PLAIN_WORDS: Omit<ValueWords, "say"> = {
  time: (seconds) => String(seconds),
  amount: (amount, coin) => `${amount} ${coin}`,
  span: (seconds) => ({ text: `${seconds} s` }),
};

// A phrase in the words of a language: `lookup` gives a key's text, `words`
// the program's typed values.
export function sayPhrase(
  p: Phrase,
  locale: string,
  lookup: (key: string, values: Record<string, string | number>) => string,
  line: (text: string) => string = (text) => text,
  words: Omit<ValueWords, "say"> = PLAIN_WORDS,
): string {
  const say = (q: Phrase): string => {
    if ("text" in q) return line(q.text);
    if ("list" in q) return q.list.map(say).join(q.separator);
    if ("dollars" in q) return groupedDecimal(q.dollars, locale);
    if ("percent" in q) return groupedDecimal(q.percent, locale);
    const values: Record<string, string | number> = {};
    const all: ValueWords = { ...words, say };
    for (const [name, v] of Object.entries(q.values ?? {})) {
      values[name] = valueText(v, all);
      if (words.options && typeof v === "object" && ("span" in v || "time" in v))
        for (const [option, text] of Object.entries(words.options(v))) values[`${name}:${option}`] = text;
    }
    return lookup(q.key, values);
  };
  return say(p);
}

// Unix seconds as the page shows a moment; given by the view.
export type TimeWords = (seconds: number) => string;

// How long the chain has had no new block, from the overview's whole
// minutes: in minutes under two hours, in hours under two days, else in days.
export function noBlockSpan(minutes: number): Phrase {
  if (minutes < 120) return { key: "main.sync.minutes", values: { 1: minutes } };
  if (minutes < 2880) return { key: "main.sync.hours", values: { 1: Math.floor(minutes / 60) } };
  return { key: "main.sync.days", values: { 1: Math.floor(minutes / 1440) } };
}

// "No new block for …" while the overview (or the node information) says
// the chain has stalled; none while blocks come.
export function noBlockLine(minutes: number | null): Phrase | null {
  return minutes === null ? null : { key: "main.sync.stuck", values: { 1: noBlockSpan(minutes) } };
}

// Why the wallet sends nothing now, as the key of the send form's line:
// offline, or no new block for a while (the banners say the same); null
// while it can send, or before the first overview.
export function sendingPause(o: Pick<Overview, "connection"> | null): string | null {
  if (o === null) return null;
  if (o.connection === "offline") return "main.send.pausedOffline";
  if (o.connection === "stuck") return "main.send.pausedStuck";
  return null;
}

// The sync line of the status strip and of the connection panel. In light
// mode it leads with the mode, the node count and how the chain was checked,
// all joined by " · ". A stalled chain says so in place of being up to date
// or catching up; a next block that waits for stake votes says how many it
// has and from when it may come without them; a node behind its peers'
// longer chain is catching up with it, however old its tip.
export function syncLine(o: Overview, light: boolean): Phrase[] {
  let state: Phrase;
  const stalled = noBlockLine(o.no_block_minutes);
  const wait = o.vote_wait;
  if (o.connection === "offline") state = { key: light && o.known_nodes !== 0 ? "main.sync.offlineLight" : "main.sync.offline" };
  // Connected with no peer is a test node alone on its own chain: never
  // "up to date", with no network to be up to date with.
  else if (o.peers === 0) state = { key: "main.sync.alone", values: { 1: o.chain_height } };
  else if (stalled) state = stalled;
  else if (o.network_height !== null && o.network_height > o.chain_height)
    state = { key: "main.sync.nodeCatchingUp", values: { 1: o.chain_height, 2: o.network_height } };
  else if (wait && o.connection === "ok")
    state = { key: "main.sync.waitingForVotes", values: { 1: wait.block, 2: wait.votes, 3: wait.needed, 4: { time: wait.from } } };
  else if (o.connection === "syncing") {
    if (o.wallet_height > o.chain_height)
      state = light
        ? { key: "main.sync.headersCatchingUp", values: { 1: o.chain_height, 2: o.wallet_height } }
        : { key: "main.sync.nodeCatchingUp", values: { 1: o.chain_height, 2: o.wallet_height } };
    else state = { key: "main.sync.catchingUp", values: { 1: o.wallet_height, 2: o.chain_height } };
  } else state = { key: "main.sync.upToDate", values: { 1: o.chain_height } };
  if (!light) return [state];
  const parts: Phrase[] = [{ key: "main.sync.lightMode" }, { key: "main.sync.nodes", values: { 1: o.peers } }];
  const check = o.stake_check;
  if (check) {
    parts.push(
      check.label === "work_only" && check.work_only_from !== null
        ? { key: "main.sync.workOnlySince", values: { 1: check.work_only_from } }
        : { key: "main.sync.votesChecked" },
    );
  }
  parts.push(state);
  return parts;
}

export type BannerAction = "tryAgain" | "openNode";

export interface Banner {
  id: string;
  // Alerts show in full at all times; the others are folded notes.
  alert: boolean;
  parts: Phrase[];
  action?: BannerAction;
  // A note that opens unfolded: the cause of what the others tell.
  unfolded?: boolean;
}

// A light client connects to its nodes again at every unlock, so an
// offline overview is told only once it has lasted this long.
export const OFFLINE_GRACE_MS = 5000;

export class OfflineGrace {
  private since: number | null = null;
  // Whether the connection seen at `nowMs` is told as offline; when not
  // yet, in how many milliseconds it will be.
  see(connection: string, nowMs: number): { told: boolean; waitMs: number | null } {
    if (connection !== "offline") {
      this.since = null;
      return { told: false, waitMs: null };
    }
    if (this.since === null) this.since = nowMs;
    const left = this.since + OFFLINE_GRACE_MS - nowMs;
    return left <= 0 ? { told: true, waitMs: null } : { told: false, waitMs: left };
  }
}

// The line under the offline banner once "Try again" has settled, from the
// overview asked for then: none when the wallet is back online.
// A full node says what it dialled: the nodes it knows, or that it knows
// none and where one is added; a light wallet without a node in its list
// says the same of its list.
export function stillOfflineLine(after: Overview, light: boolean): Phrase | null {
  if (after.connection !== "offline") return null;
  if (after.known_nodes === 0) return { key: "main.banner.nobodyToDial" };
  if (!light && after.known_nodes !== null) return { key: "main.banner.stillOfflineTried", values: { 1: after.known_nodes } };
  // Nodes refused for a new key are reached: the list is not to blame.
  return { key: light && after.key_changed_nodes === 0 ? "main.banner.stillOfflineLight" : "main.banner.stillOffline" };
}

// The warning banners, in the order they show. `offlineTold` false holds
// the offline banner back (OfflineGrace).
export function warningBanners(o: Overview, light: boolean, advanced: boolean, time: TimeWords, offlineTold = true): Banner[] {
  const out: Banner[] = [];
  // Nodes that showed a new key come first: while they are refused the
  // wallet may be offline for that alone, so the note is then shown whole.
  if (o.key_changed_nodes > 0)
    out.push({
      id: "keyChanged",
      alert: false,
      parts: [{ key: "main.banner.keyChanged", values: { 1: o.key_changed_nodes } }],
      ...(o.connection === "offline" ? { unfolded: true } : {}),
    });
  const check = o.stake_check;
  if (check) {
    const approval = check.approval;
    if (approval) {
      const how =
        approval.reason === "too_deep"
          ? { key: "main.banner.splitTooDeep", values: { 1: approval.blocks } }
          : { key: "main.banner.splitApart", values: { 1: approval.blocks } };
      out.push({
        id: "split",
        alert: true,
        parts: [
          { key: "main.banner.split", values: { 1: approval.fork_height, 2: how } },
          { key: advanced ? "main.banner.splitNextAdvanced" : "main.banner.splitNextSimple" },
        ],
      });
    }
    if (check.upgrade_from !== null) out.push({ id: "upgrade", alert: false, parts: [{ key: "main.banner.upgrade", values: { 1: check.upgrade_from } }] });
    if (check.checkpoint_outdated) out.push({ id: "checkpoint", alert: false, parts: [{ key: "main.banner.checkpointOutdated" }] });
    if (check.label === "work_only")
      out.push({ id: "workOnly", alert: false, parts: [{ key: "main.banner.workOnly", values: { 1: check.work_only_from ?? "…" } }] });
  }
  if (o.connection === "offline" && offlineTold) {
    const parts: Phrase[] = [{ key: "main.banner.offline", values: { 1: time(o.last_block_time) } }];
    // A node whose key changed is refused on purpose: its own banner says
    // so, and the node list is not to blame.
    // A wallet that knows no node of its network (a light one with an
    // empty list) can only be told one.
    if (o.known_nodes === 0) parts.push({ key: "main.banner.nobodyToDial" });
    else if (light && o.key_changed_nodes === 0) parts.push({ key: "main.banner.offlineLight" });
    // It says that sending is paused: shown whole, never cut at the
    // window's width behind "More".
    out.push({ id: "offline", alert: false, parts, action: "tryAgain", unfolded: true });
  }
  // A stalled chain: sending is paused where the connection counts it as
  // stuck; on the regression-test network it is told alone.
  if (o.connection !== "offline" && o.no_block_minutes !== null) {
    const values = { 1: noBlockSpan(o.no_block_minutes), 2: o.chain_height };
    if (o.connection === "stuck") {
      const parts: Phrase[] = [{ key: "main.banner.stuck", values }];
      if (check?.branch === "heavier_pending") parts.push({ key: "main.banner.stuckHeavier" });
      out.push({ id: "stuck", alert: false, parts, unfolded: true });
    } else out.push({ id: "noBlock", alert: false, parts: [{ key: "main.banner.noBlock", values }], unfolded: true });
  }
  if (o.unresolved_nodes.length > 0) {
    const values = { 1: o.unresolved_nodes.length, 2: o.unresolved_nodes.join(", ") };
    // It says where to act: shown whole, never cut behind "More".
    out.push({ id: "nodesNotFound", alert: false, parts: [{ key: "main.banner.nodesNotFound", values }], unfolded: true });
  }
  if (o.safety_problem) out.push({ id: "safety", alert: false, parts: [{ key: "main.banner.safetyProblem" }] });
  if (o.finality_conflict) {
    const parts: Phrase[] = [{ key: "main.banner.finalityConflict" }];
    if (advanced) parts.push({ key: "main.banner.finalityConflictAdvanced" });
    out.push({ id: "finality", alert: true, parts });
  }
  if (o.offline_too_long) out.push({ id: "offlineTooLong", alert: true, parts: [{ key: "main.banner.offlineTooLong" }] });
  if (o.clock_lag_minutes !== null)
    out.push({ id: "clockLag", alert: false, parts: [{ key: "main.banner.clockLag", values: { 1: o.clock_lag_minutes } }] });
  return out;
}

export interface StripLine {
  label: Phrase;
  // The value's parts: one line, joined by " · " (the sync line), or the
  // figure with its notes under it.
  value: Phrase[];
  joined?: boolean;
  bad?: boolean;
}

// The wallet status strip of the sidebar. `o` is null until the first
// overview arrives: every value is then "…".
export function statusStrip(o: Overview | null, light: boolean): StripLine[] {
  const waiting: Phrase[] = [{ text: "…" }];
  if (!o) {
    return [
      { label: { key: "main.strip.youCanSpend" }, value: waiting },
      { label: { key: "main.strip.staking" }, value: waiting },
      { label: { key: "main.strip.network" }, value: waiting },
      { label: { key: "main.strip.liquidityPool" }, value: waiting },
    ];
  }
  const spend: Phrase[] = [{ text: `${fullAmount(o.spendable)} SLVB` }];
  if (!isZeroAmount(o.not_spendable_yet)) spend.push({ key: "main.strip.plusNotSpendable", values: { 1: fullAmount(o.not_spendable_yet) } });

  const staking: Phrase[] = [
    isZeroAmount(o.staked) ? { key: "main.strip.notStaking" } : { key: "main.strip.staked", values: { 1: fullAmount(o.staked) } },
  ];
  if (light) staking.push({ key: "main.strip.stakingNeedsFullNode" });
  else if (o.staking_apr === null) staking.push({ key: "main.strip.rateUnavailable" });
  else if (o.staking_apr === "0.00") staking.push({ key: "main.strip.rewardsStart" });
  else staking.push({ key: o.figures === "nodes" ? "main.strip.paysByNodes" : "main.strip.pays", values: { 1: { percent: o.staking_apr } } });

  const pool: Phrase[] =
    o.liquidity_pool_total === null
      ? [{ key: "main.strip.notAvailable" }]
      : [{ text: `${shortAmount(o.liquidity_pool_total)} SLVB` }];
  if (o.liquidity_pool_total !== null && o.figures === "nodes") pool.push({ key: "main.strip.shownByNodes" });

  return [
    { label: { key: "main.strip.youCanSpend" }, value: spend },
    { label: { key: "main.strip.staking" }, value: staking },
    { label: { key: "main.strip.network" }, value: syncLine(o, light), joined: true, bad: o.connection === "offline" || o.no_block_minutes !== null },
    { label: { key: "main.strip.liquidityPool" }, value: pool },
  ];
}

// The announcements shown as banners: the important ones always, the info
// ones only while Home shows, none the user dismissed. Critical ones show as
// a dialog instead.
export function bannerAnnouncements(list: readonly AnnouncementView[], dismissed: ReadonlySet<number>, onHome: boolean): AnnouncementView[] {
  return list.filter((a) => !dismissed.has(a.id) && (a.level === "important" || (a.level === "info" && onHome)));
}
