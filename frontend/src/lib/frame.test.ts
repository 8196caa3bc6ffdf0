import { describe, expect, it } from "vitest";
import type { ChainCheck, Overview } from "../contract/types";
import { lookup } from "../i18n/I18n";
import { bannerAnnouncements, noBlockSpan, OfflineGrace, sayPhrase, sendingPause, statusStrip, stillOfflineLine, syncLine, valueText, warningBanners, type Phrase } from "./frame";

const time = (s: number) => `t${s}`;

function overview(change: Partial<Overview> = {}): Overview {
  return {
    balance: "12.5",
    spendable: "10",
    not_spendable_yet: "2.5",
    staked: "0",
    unlocking: "0",
    incoming: "2.5",
    maturing: "0",
    pending_change: "0",
    wallet_height: 120,
    chain_height: 120,
    peers: 3,
    connection: "ok",
    last_block_time: 1000,
    no_block_minutes: null,
    safety_problem: false,
    phrase_checked: true,
    liquidity_pool_total: null,
    dev_fund_total: null,
    staking_apr: "4.20",
    combine_suggested: false,
    figures: "verified",
    mode: "full",
    key_changed_nodes: 0,
    unresolved_nodes: [],
    stake_check: null,
    finality_conflict: false,
    clock_lag_minutes: null,
    offline_too_long: false,
    balance_check: null,
    network: null,
    earned_24h: "0",
    earned_7d: "0",
    known_nodes: null,
    network_height: null,
    vote_wait: null,
    outside_nodes: [],
    ...change,
  };
}

const check = (change: Partial<ChainCheck> = {}): ChainCheck => ({
  label: "verified",
  work_only_from: null,
  branch: "none",
  pending_height: null,
  approval: null,
  upgrade_from: null,
  checkpoint_outdated: false,
  started_from: null,
  ...change,
});

const keys = (ps: Phrase[]) => ps.map((p) => ("text" in p ? p.text : "key" in p ? p.key : "list"));

describe("sync line", () => {
  it.each([
    ["offline, full node", { connection: "offline" }, false, ["main.sync.offline"]],
    ["offline, light", { connection: "offline" }, true, ["main.sync.lightMode", "main.sync.nodes", "main.sync.offlineLight"]],
    ["offline, light, an empty node list", { connection: "offline", known_nodes: 0 }, true, ["main.sync.lightMode", "main.sync.nodes", "main.sync.offline"]],
    ["stuck", { connection: "stuck", no_block_minutes: 36 }, false, ["main.sync.stuck"]],
    ["stalled regtest chain, caught up", { no_block_minutes: 36 }, false, ["main.sync.stuck"]],
    ["stalled regtest chain, catching up", { connection: "syncing", wallet_height: 50, no_block_minutes: 36 }, false, ["main.sync.stuck"]],
    ["stalled, light", { no_block_minutes: 36, stake_check: check() }, true, ["main.sync.lightMode", "main.sync.nodes", "main.sync.votesChecked", "main.sync.stuck"]],
    ["offline before stalled", { connection: "offline", no_block_minutes: 36 }, false, ["main.sync.offline"]],
    ["wallet behind the chain", { connection: "syncing", wallet_height: 50 }, false, ["main.sync.catchingUp"]],
    ["node behind the wallet", { connection: "syncing", wallet_height: 130 }, false, ["main.sync.nodeCatchingUp"]],
    ["light headers behind", { connection: "syncing", wallet_height: 130, stake_check: check() }, true, ["main.sync.lightMode", "main.sync.nodes", "main.sync.votesChecked", "main.sync.headersCatchingUp"]],
    ["work-only check", { stake_check: check({ label: "work_only", work_only_from: 90 }) }, true, ["main.sync.lightMode", "main.sync.nodes", "main.sync.workOnlySince", "main.sync.upToDate"]],
    ["up to date", {}, false, ["main.sync.upToDate"]],
    ["a test node alone on its own chain", { peers: 0 }, false, ["main.sync.alone"]],
    ["alone outweighs a vote wait and a stall", { peers: 0, no_block_minutes: 36, vote_wait: { block: 121, votes: 1, needed: 3, from: 4600 } }, false, ["main.sync.alone"]],
    ["no peer and offline", { peers: 0, connection: "offline" }, false, ["main.sync.offline"]],
    ["waiting for stake votes", { vote_wait: { block: 121, votes: 1, needed: 3, from: 4600 } }, false, ["main.sync.waitingForVotes"]],
    ["a stall outweighs a vote wait", { connection: "stuck", no_block_minutes: 95, vote_wait: { block: 121, votes: 1, needed: 3, from: 4600 } }, false, ["main.sync.stuck"]],
    ["days off, behind the peers' chain", { connection: "syncing", last_block_time: 1, network_height: 5000 }, false, ["main.sync.nodeCatchingUp"]],
  ] as const)("%s", (_, change, light, want) => {
    expect(keys(syncLine(overview(change as Partial<Overview>), light))).toEqual(want);
  });

  it("counts blocks in the order each line reads them", () => {
    expect(syncLine(overview({ connection: "syncing", wallet_height: 50, chain_height: 120 }), false)[0]).toEqual({ key: "main.sync.catchingUp", values: { 1: 50, 2: 120 } });
    expect(syncLine(overview({ connection: "syncing", wallet_height: 130, chain_height: 120 }), false)[0]).toEqual({ key: "main.sync.nodeCatchingUp", values: { 1: 120, 2: 130 } });
    expect(syncLine(overview({ connection: "syncing", chain_height: 120, network_height: 5000 }), false)[0]).toEqual({ key: "main.sync.nodeCatchingUp", values: { 1: 120, 2: 5000 } });
  });

  it("says the vote wait in the page's words, the moment on the user's clock", () => {
    const [line] = syncLine(overview({ vote_wait: { block: 121, votes: 1, needed: 3, from: 4600 } }), false);
    expect(line).toEqual({ key: "main.sync.waitingForVotes", values: { 1: 121, 2: 1, 3: 3, 4: { time: 4600 } } });
    const said = sayPhrase(line!, "en", (key, values) => lookup("en", key, values), undefined, {
      time: (s) => `t${s}`,
      amount: (a, c) => `${a} ${c}`,
      span: (s) => ({ text: `${s} s` }),
      options: () => ({ at: "1:16 am today" }),
    });
    expect(said).toBe("Waiting for stake votes on block 121: 1 of 3 so far; a block without them can come from 1:16 am today");
    // Nothing pauses sending for it.
    expect(sendingPause(overview({ vote_wait: { block: 121, votes: 1, needed: 3, from: 4600 } }))).toBeNull();
  });
});

describe("warning banners", () => {
  const approval = { fork: "aa", fork_height: 100, tip: "bb", tip_height: 140, reason: "too_deep", blocks: 12 };

  it("come in their order, alerts marked", () => {
    const all = overview({
      connection: "stuck",
      no_block_minutes: 36,
      stake_check: check({ approval, upgrade_from: 7, checkpoint_outdated: true, label: "work_only", work_only_from: 3, branch: "heavier_pending" }),
      key_changed_nodes: 2,
      unresolved_nodes: ["nosuch.invalid:39333", "gone.example:39333"],
      safety_problem: true,
      finality_conflict: true,
      offline_too_long: true,
      clock_lag_minutes: 14,
    });
    const banners = warningBanners(all, true, false, time);
    expect(banners.map((b) => b.id)).toEqual(["keyChanged", "split", "upgrade", "checkpoint", "workOnly", "stuck", "nodesNotFound", "safety", "finality", "offlineTooLong", "clockLag"]);
    // Online, the key note folds like the others.
    expect(banners[0]!.unfolded).toBeUndefined();
    expect(banners.filter((b) => b.alert).map((b) => b.id)).toEqual(["split", "finality", "offlineTooLong"]);
    expect(banners.find((b) => b.id === "nodesNotFound")!.parts).toEqual([
      { key: "main.banner.nodesNotFound", values: { 1: 2, 2: "nosuch.invalid:39333, gone.example:39333" } },
    ]);
    expect(keys(banners.find((b) => b.id === "stuck")!.parts)).toEqual(["main.banner.stuck", "main.banner.stuckHeavier"]);
    // A stalled chain pauses sending: that note opens whole too.
    expect(banners.find((b) => b.id === "stuck")!.unfolded).toBe(true);
  });

  it.each([
    ["too deep, simple mode", "too_deep", false, "main.banner.splitTooDeep", "main.banner.splitNextSimple"],
    ["far apart, advanced mode", "too_far_past_fork", true, "main.banner.splitApart", "main.banner.splitNextAdvanced"],
  ] as const)("split %s", (_, reason, advanced, how, next) => {
    const [split] = warningBanners(overview({ stake_check: check({ approval: { ...approval, reason } }) }), true, advanced, time);
    expect(split!.parts).toEqual([{ key: "main.banner.split", values: { 1: 100, 2: { key: how, values: { 1: 12 } } } }, { key: next }]);
  });

  it("offline offers to try again, with the light note in light mode", () => {
    const [full] = warningBanners(overview({ connection: "offline" }), false, false, time);
    // It tells that sending is paused: whole, never folded to one cut line.
    expect(full).toEqual({ id: "offline", alert: false, parts: [{ key: "main.banner.offline", values: { 1: "t1000" } }], action: "tryAgain", unfolded: true });
    const [light] = warningBanners(overview({ connection: "offline" }), true, false, time);
    expect(keys(light!.parts)).toEqual(["main.banner.offline", "main.banner.offlineLight"]);
    // A node refused for its changed key: its own note says why, first and
    // whole even behind other notes, and the list is not blamed.
    const refused = warningBanners(
      overview({ connection: "offline", key_changed_nodes: 1, stake_check: check({ upgrade_from: 7 }) }),
      true,
      false,
      time,
    );
    expect(refused.map((b) => b.id)).toEqual(["keyChanged", "upgrade", "offline"]);
    expect(refused[0]!.unfolded).toBe(true);
    expect(keys(refused[2]!.parts)).toEqual(["main.banner.offline"]);
    // Held back while the grace runs.
    expect(warningBanners(overview({ connection: "offline" }), true, false, time, false)).toEqual([]);
  });

  it.each([
    ["back online: nothing, the banner goes", { connection: "ok" }, true, null],
    ["still offline, full node", { connection: "offline" }, false, "main.banner.stillOffline"],
    ["still offline, light", { connection: "offline" }, true, "main.banner.stillOfflineLight"],
    ["still offline, light, a node refused for its key", { connection: "offline", key_changed_nodes: 1 }, true, "main.banner.stillOffline"],
    ["still offline, a full node that knows nobody", { connection: "offline", known_nodes: 0 }, false, "main.banner.nobodyToDial"],
    ["still offline, light, an empty node list", { connection: "offline", known_nodes: 0 }, true, "main.banner.nobodyToDial"],
    ["still offline, light, two nodes in its list", { connection: "offline", known_nodes: 2 }, true, "main.banner.stillOfflineLight"],
  ] as const)("after a try: %s", (_, fields, light, key) => {
    expect(stillOfflineLine(overview(fields), light)).toEqual(key === null ? null : { key });
  });

  it("after a try, a full node says how many known nodes it dialled", () => {
    expect(stillOfflineLine(overview({ connection: "offline", known_nodes: 2 }), false)).toEqual({ key: "main.banner.stillOfflineTried", values: { 1: 2 } });
    expect(lookup("en", "main.banner.stillOfflineTried", { 1: 2 })).toBe(
      "Still can't reach the network: the 2 nodes this computer knows were dialled again just now and none answered. The wallet keeps trying them on its own, at least once a minute.",
    );
  });

  it("offline with nobody to dial points to Settings, under Connection", () => {
    const [banner] = warningBanners(overview({ connection: "offline", known_nodes: 0 }), false, false, time);
    expect(keys(banner!.parts)).toEqual(["main.banner.offline", "main.banner.nobodyToDial"]);
    expect(banner!.action).toBe("tryAgain");
    const [known] = warningBanners(overview({ connection: "offline", known_nodes: 3 }), false, false, time);
    expect(keys(known!.parts)).toEqual(["main.banner.offline"]);
    // A light wallet with an empty list: the list is not blamed, it is
    // where a node is added.
    const [light] = warningBanners(overview({ connection: "offline", known_nodes: 0 }), true, false, time);
    expect(keys(light!.parts)).toEqual(["main.banner.offline", "main.banner.nobodyToDial"]);
    const [listed] = warningBanners(overview({ connection: "offline", known_nodes: 1 }), true, false, time);
    expect(keys(listed!.parts)).toEqual(["main.banner.offline", "main.banner.offlineLight"]);
  });

  it("the unknown-name and stalled-chain notes open whole, never cut", () => {
    const open = (o: Overview) => warningBanners(o, false, false, time).map((b) => [b.id, b.unfolded === true]);
    expect(open(overview({ unresolved_nodes: ["nosuch.invalid:39333"] }))).toEqual([["nodesNotFound", true]]);
    expect(open(overview({ no_block_minutes: 95 }))).toEqual([["noBlock", true]]);
    expect(open(overview({ connection: "stuck", no_block_minutes: 95 }))).toEqual([["stuck", true]]);
  });

  it("tells offline only once it has lasted 5 seconds, as at an unlock's reconnect", () => {
    const grace = new OfflineGrace();
    const seen = ([connection, at]: [string, number]) => grace.see(connection, at);
    const steps: [string, number][] = [["offline", 1000], ["offline", 3000], ["ok", 4000], ["offline", 5000], ["offline", 9999], ["offline", 10000]];
    expect(steps.map(seen)).toEqual([
      { told: false, waitMs: 5000 },
      { told: false, waitMs: 3000 },
      { told: false, waitMs: null },
      { told: false, waitMs: 5000 },
      { told: false, waitMs: 1 },
      { told: true, waitMs: null },
    ]);
  });

  it("none for a healthy wallet; the console line only in advanced mode", () => {
    expect(warningBanners(overview(), false, false, time)).toEqual([]);
    expect(keys(warningBanners(overview({ finality_conflict: true }), false, true, time)[0]!.parts)).toEqual(["main.banner.finalityConflict", "main.banner.finalityConflictAdvanced"]);
  });
});

describe("status strip", () => {
  it("waits with … until the first overview", () => {
    expect(statusStrip(null, false).map((l) => keys(l.value))).toEqual([["…"], ["…"], ["…"], ["…"]]);
  });

  it.each([
    ["light mode", { staked: "5" }, true, ["main.strip.staked", "main.strip.stakingNeedsFullNode"]],
    ["no rate", { staking_apr: null }, false, ["main.strip.notStaking", "main.strip.rateUnavailable"]],
    ["voting not started", { staking_apr: "0.00" }, false, ["main.strip.notStaking", "main.strip.rewardsStart"]],
    ["rate from nodes", { figures: "nodes" }, false, ["main.strip.notStaking", "main.strip.paysByNodes"]],
    ["verified rate", {}, false, ["main.strip.notStaking", "main.strip.pays"]],
  ] as const)("staking: %s", (_, change, light, want) => {
    expect(keys(statusStrip(overview(change as Partial<Overview>), light)[1]!.value)).toEqual(want);
  });

  it("spendable with what is not spendable yet, a pool from nodes, a bad network", () => {
    const [spend, , network, pool] = statusStrip(overview({ connection: "offline", liquidity_pool_total: "1234.5", figures: "nodes" }), false);
    expect(keys(spend!.value)).toEqual(["10 SLVB", "main.strip.plusNotSpendable"]);
    expect(network!.bad).toBe(true);
    expect(network!.joined).toBe(true);
    expect(keys(pool!.value)).toEqual(["1,234.50 SLVB", "main.strip.shownByNodes"]);
    expect(keys(statusStrip(overview({ not_spendable_yet: "0" }), false)[0]!.value)).toEqual(["10 SLVB"]);
    // What the user can spend is never cut; the network's pool is a figure in the short form.
    const [cut] = statusStrip(overview({ spendable: "1.24999408", not_spendable_yet: "0" }), false);
    expect(keys(cut!.value)).toEqual(["1.24999408 SLVB"]);
    expect(keys(statusStrip(overview(), false)[3]!.value)).toEqual(["main.strip.notAvailable"]);
  });
});

describe("announcement banners", () => {
  const a = (id: number, level: string, dismissable = false) => ({ id, level, text: `t${id}`, issued: 0, expires: 0, dismissable, can_update_now: false });
  const list = [a(1, "info", true), a(2, "important"), a(3, "critical"), a(4, "info")];
  it.each([
    ["on Home: info and important", new Set<number>(), true, [1, 2, 4]],
    ["elsewhere: important only", new Set<number>(), false, [2]],
    ["a dismissed one is gone at once", new Set([1]), true, [2, 4]],
  ] as const)("%s", (_, dismissed, onHome, want) => {
    expect(bannerAnnouncements(list, dismissed, onHome).map((x) => x.id)).toEqual(want);
  });
});

describe("a phrase's values from the program", () => {
  const words = {
    time: (s: number) => `t${s}`,
    amount: (a: string, c: string) => `${a}~${c}`,
    span: (s: number): Phrase => ({ key: "span", values: { 1: s } }),
    say: (p: Phrase): string => ("key" in p ? `${p.key}(${Object.values(p.values ?? {}).map((v) => valueText(v, words)).join(",")})` : "?"),
  };
  it("words each kind by the view's own formatting", () => {
    const cases: Array<[Parameters<typeof valueText>[0], string | number]> = [
      ["Ana", "Ana"],
      [3, 3],
      [{ amount: "1000", coin: "BTC" }, "1000~BTC"],
      [{ address: "bc1q" }, "bc1q"],
      [{ time: 1700 }, "t1700"],
      [{ span: 90 }, "span(90)"],
      [{ key: "outer", values: { 1: { key: "inner", values: { 1: 2 } }, 2: { time: 5 } } }, "outer(inner(2),t5)"],
    ];
    for (const [value, said] of cases) expect(valueText(value, words)).toBe(said);
  });
});

describe("a stalled chain", () => {
  it.each([
    [1, "main.sync.minutes", 1],
    [119, "main.sync.minutes", 119],
    [120, "main.sync.hours", 2],
    [2879, "main.sync.hours", 47],
    [2880, "main.sync.days", 2],
  ] as const)("%i minutes are said as %s %i", (minutes, key, n) => {
    expect(noBlockSpan(minutes)).toEqual({ key, values: { 1: n } });
  });

  it("pauses sending in the banner only where the connection is stuck", () => {
    const ids = (o: Overview) => warningBanners(o, false, false, time).map((b) => b.id);
    expect(ids(overview({ connection: "stuck", no_block_minutes: 36 }))).toEqual(["stuck"]);
    expect(ids(overview({ no_block_minutes: 36 }))).toEqual(["noBlock"]);
    expect(ids(overview({ connection: "offline", no_block_minutes: 36 }))).toEqual(["offline"]);
    expect(ids(overview())).toEqual([]);
    const [told] = warningBanners(overview({ no_block_minutes: 150, chain_height: 370 }), false, false, time);
    expect(told!.parts).toEqual([{ key: "main.banner.noBlock", values: { 1: { key: "main.sync.hours", values: { 1: 2 } }, 2: 370 } }]);
  });

  it.each([
    ["en", 36, "No new block for 36 minutes"],
    ["en", 61, "No new block for 61 minutes"],
    ["en", 1500, "No new block for 25 hours"],
    ["ru", 21, "Нет нового блока уже 21 минуту"],
    ["ru", 36, "Нет нового блока уже 36 минут"],
    ["es", 36, "Ningún bloque nuevo desde hace 36 minutos"],
    ["zh-CN", 2880, "已有 2 天没有新区块"],
  ] as const)("%s says %i minutes in the sidebar as %s", (code, minutes, want) => {
    const [line] = statusStrip(overview({ no_block_minutes: minutes }), false).filter((l) => "key" in l.label && l.label.key === "main.strip.network");
    expect(line!.bad).toBe(true);
    expect(line!.value.map((p) => sayPhrase(p, code, (key, values) => lookup(code, key, values))).join(" · ")).toBe(want);
  });
});

describe("sendingPause", () => {
  // What the send form says instead of offering amounts: the wallet's own
  // refusal while offline or stalled, never while it only catches up.
  it.each([
    ["offline", "Sending is paused while you are offline. Your money is safe."],
    ["stuck", "Sending is paused until the wallet sees a new block, so that your balance is up to date."],
    ["syncing", null],
    ["ok", null],
  ] as const)("%s", (connection, want) => {
    const key = sendingPause(overview({ connection }));
    expect(key === null ? null : lookup("en", key)).toBe(want);
  });
  it("before the first overview, nothing", () => expect(sendingPause(null)).toBeNull());
});
