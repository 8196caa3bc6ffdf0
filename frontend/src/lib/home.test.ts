import { describe, expect, it } from "vitest";
import type { CoinView, HistoryItem, NetworkShares, Overview, SwapView, TransactionDetails } from "../contract/types";
import { sayPhrase, type Phrase } from "./frame";
import { fillText, flatten } from "../i18n/format";
import { TABLES } from "../i18n/tables";
import { phraseText } from "./errors";
import {
  balanceUnread,
  basisPointsPercent,
  devFundPhrase,
  hashRateText,
  legRow,
  legTitle,
  moneyLines,
  networkPanel,
  ownRow,
  receivedTitle,
  pagedActivity,
  passesFilter,
  pendingParts,
  rowBadge,
  rowSign,
  rowTitle,
  runningSwaps,
  scheduledState,
  shownActivity,
  swapLegs,
  type ActivityRow,
  type HistoryFilter,
} from "./home";
import { canTick, chosenTotal, feePerByte, keepChosen, toggleChosen } from "./send";

function item(change: Partial<HistoryItem> = {}): HistoryItem {
  return {
    txid: "a".repeat(64),
    outgoing: false,
    amount: "1",
    to_self: false,
    fee: null,
    time: 1000,
    confirmations: 3,
    mined: false,
    staking_reward: false,
    helper_commission: false,
    votes: null,
    blocks_until_spendable: 0,
    staking: null,
    possibly_cancelled: false,
    final: false,
    inheritance: false,
    heir_claim: false,
    offer_fee: false,
    ...change,
  };
}

// A phrase as its key or text, values left out, for comparing shapes.
const said = (p: Phrase): string => ("text" in p ? p.text : "key" in p ? p.key : p.list.map(said).join(p.separator));

describe("history filter chips", () => {
  const kinds: Array<[string, ActivityRow]> = [
    ["received", ownRow(item())],
    ["sent", ownRow(item({ outgoing: true }))],
    ["sent to self", ownRow(item({ outgoing: true, to_self: true }))],
    ["mined", ownRow(item({ mined: true }))],
    ["staking reward (a coinbase too)", ownRow(item({ mined: true, staking_reward: true }))],
    ["helper commission (a coinbase too)", ownRow(item({ mined: true, helper_commission: true }))],
    ["staked (outgoing)", ownRow(item({ outgoing: true, staking: "staked" }))],
    ["unstaked", ownRow(item({ staking: "unstaked" }))],
    ["bitcoin in", { coin: "BTC", time: 5, outgoing: false, key: "b1" }],
    ["monero out", { coin: "XMR", time: 5, outgoing: true, key: "x1" }],
  ];
  // Which chips each kind passes, besides "all".
  const passes: Record<string, HistoryFilter[]> = {
    received: ["received"],
    sent: ["sent"],
    "sent to self": ["sent"],
    mined: ["mining"],
    "staking reward (a coinbase too)": ["staking"],
    "helper commission (a coinbase too)": ["staking"],
    "staked (outgoing)": ["staking"],
    unstaked: ["staking"],
    "bitcoin in": ["received"],
    "monero out": ["sent"],
  };
  it.each(kinds)("%s", (name, row) => {
    const got = (["all", "received", "sent", "mining", "staking"] as const).filter((f) => passesFilter(row, f));
    expect(got).toEqual(["all", ...passes[name]!]);
  });
});

describe("activity rows", () => {
  const rows = (times: Array<number | null>): ActivityRow[] => times.map((t, i) => ({ coin: "BTC", time: t, outgoing: false, key: String(i) }));
  const keysOf = (r: ActivityRow[]) => r.map((x) => (x.coin === "SLVB" ? x.item.txid : x.key));

  it("lists every coin's rows newest first by the time they show", () => {
    // The own wallet lists a payment in a new block first even when that
    // block carries an earlier time than the block before it: shown below
    // the later time all the same, never 8:58 above 8:59.
    const own = [ownRow(item({ txid: "unconfirmed", time: 0 })), ownRow(item({ txid: "s9", time: 9 })), ownRow(item({ txid: "s11", time: 11 })), ownRow(item({ txid: "s3", time: 3 }))];
    const btc: ActivityRow[] = [
      { coin: "BTC", time: 10, outgoing: false, key: "b10" },
      { coin: "BTC", time: null, outgoing: false, key: "bnew" },
      { coin: "BTC", time: 4, outgoing: false, key: "b4" },
    ];
    const { rows: shown } = shownActivity([...own, ...btc], "all", false);
    expect(keysOf(shown)).toEqual(["unconfirmed", "bnew", "s11", "b10", "s9", "b4", "s3"]);
  });

  it("puts the coin listed first ahead on equal times", () => {
    const mixed: ActivityRow[] = [{ coin: "XMR", time: 5, outgoing: true, key: "x" }, ownRow(item({ txid: "s", time: 5 }))];
    expect(keysOf(shownActivity(mixed, "all", false).rows)).toEqual(["x", "s"]);
  });

  it("counts an own item with time 0 as newest", () => {
    expect(ownRow(item({ time: 0 })).time).toBeNull();
  });

  it("folds to ten rows and offers the full count", () => {
    const many = rows(Array.from({ length: 13 }, (_, i) => i));
    expect(shownActivity(many, "all", false)).toMatchObject({ total: 13, folded: true });
    expect(shownActivity(many, "all", false).rows).toHaveLength(10);
    expect(shownActivity(many, "all", true)).toMatchObject({ total: 13, folded: false });
    expect(shownActivity(many.slice(0, 10), "all", false).folded).toBe(false);
  });

  it("counts only the rows that pass the filter", () => {
    const mixed = [...rows([1, 2]), ownRow(item({ mined: true })), ownRow(item({ mined: true, txid: "b".repeat(64) }))];
    expect(shownActivity(mixed, "mining", false).total).toBe(2);
  });
});

describe("activity from the history's pages", () => {
  const keysOf = (r: ActivityRow[]) => r.map((x) => (x.coin === "SLVB" ? x.item.txid : x.key));
  const own = (times: number[]) => times.map((t) => item({ txid: `s${t}`, time: t, outgoing: true }));

  it("counts every own row of the filter, not only those read", () => {
    // A wallet of 408 sends of which ten are read while folded.
    const shown = pagedActivity({ filter: "sent", items: own([500, 499, 498, 497, 496, 495, 494, 493, 492, 491]), total: 408 }, [], false);
    expect(shown).toMatchObject({ total: 408, folded: true });
    expect(shown.rows).toHaveLength(10);
  });

  it("holds back other coins' rows older than the last own row read", () => {
    const btc: ActivityRow[] = [
      { coin: "BTC", time: 30, outgoing: true, key: "b30" },
      { coin: "BTC", time: 5, outgoing: true, key: "b5" },
      { coin: "BTC", time: 1, outgoing: false, key: "in" },
    ];
    const partly = pagedActivity({ filter: "sent", items: own([40, 20, 10]), total: 6 }, btc, true);
    expect(keysOf(partly.rows)).toEqual(["s40", "b30", "s20", "s10"]);
    expect(partly.total).toBe(8);
    const whole = pagedActivity({ filter: "sent", items: own([40, 20, 10, 4, 3, 2]), total: 6 }, btc, true);
    expect(keysOf(whole.rows)).toEqual(["s40", "b30", "s20", "s10", "b5", "s4", "s3", "s2"]);
    expect(whole.folded).toBe(false);
  });

  it("shows the other coins' rows when the own coin has none of the filter", () => {
    const btc: ActivityRow[] = [{ coin: "BTC", time: 3, outgoing: false, key: "in" }];
    expect(keysOf(pagedActivity({ filter: "received", items: [], total: 0 }, btc, false).rows)).toEqual(["in"]);
  });
});

describe("a swap's payments in the activity", () => {
  const swap = (change: Partial<SwapView>): SwapView => ({
    counter: 1,
    role: "maker",
    give: "SLVB",
    give_amount: "100",
    get: "LTC",
    get_amount: "0.4",
    state: "open",
    status: "Waiting for the other person to lock their LTC",
    deadline: null,
    act_by: null,
    restored: false,
    problem: null,
    created: 10,
    they_locked: false,
    lock_txid: null,
    claim_txids: [],
    refund_txids: [],
    ...change,
  });
  const swaps = [
    swap({ counter: 1, lock_txid: "lock1", claim_txids: ["claim1", "claim1b"] }),
    swap({ counter: 2, state: "refunded", lock_txid: "lock2", refund_txids: ["refund2"], created: 5 }),
    swap({ counter: 3, created: 20 }),
  ];
  const legs = swapLegs(swaps);

  // Own-coin rows: a swap's lock, claim (a re-priced one too) and refund
  // are named; any other payment keeps its kind.
  it.each([
    ["lock1", true, "main.row.swapLock"],
    ["claim1", false, "main.row.swapClaim"],
    ["claim1b", false, "main.row.swapClaim"],
    ["refund2", false, "main.row.swapRefund"],
    ["other", true, "main.row.sent"],
    ["other", false, "main.row.received"],
  ])("%s (outgoing %s) reads %s", (txid, outgoing, key) => {
    expect(legTitle(item({ txid, outgoing }), legs)).toBe(key);
  });

  it("names another coin's swap payment with the amount it had", () => {
    const row: ActivityRow = { coin: "LTC", time: 1, outgoing: false, key: "claim1", title: { key: "coins.shared.received", values: { 1: "0.39998615", 2: "LTC" } } };
    expect(legRow(row, legs)).toEqual({ ...row, title: { key: "main.row.swapClaimOf", values: { 1: "0.39998615", 2: "LTC" } } });
    const plain: ActivityRow = { ...row, key: "not a swap" };
    expect(legRow(plain, legs)).toBe(plain);
  });

  it("shows only the running swaps, newest first", () => {
    expect(runningSwaps(swaps).map((s) => s.counter)).toEqual([3, 1]);
    expect(runningSwaps([])).toEqual([]);
  });
});

describe("own-coin row", () => {
  it.each([
    ["inheritance before staking", item({ inheritance: true, staking: "staked" }), "main.row.inheritance"],
    ["staked", item({ staking: "staked", outgoing: true }), "main.row.staked"],
    ["unstaked", item({ staking: "unstaked" }), "main.row.unstaked"],
    ["the heir's claim of the owner's coins", item({ heir_claim: true, outgoing: true }), "main.row.heirClaim"],
    ["a swap offer's posting fee", item({ offer_fee: true, outgoing: true }), "main.row.swapOfferFee"],
    ["sent to self", item({ to_self: true, outgoing: true }), "main.row.sentToSelf"],
    ["sent", item({ outgoing: true }), "main.row.sent"],
    ["staking reward", item({ staking_reward: true, mined: true }), "main.row.stakingReward"],
    ["helper commission", item({ helper_commission: true, mined: true }), "main.row.helperCommission"],
    ["mined", item({ mined: true }), "main.row.mined"],
    ["received", item(), "main.row.received"],
  ])("title: %s", (_, h, key) => expect(rowTitle(h)).toBe(key));

  it.each([
    ["received", item(), "plus"],
    ["sent", item({ outgoing: true }), "minus"],
    ["the owner's move an heir watches", item({ inheritance: true }), ""],
    ["stake", item({ staking: "staked", outgoing: true }), ""],
  ])("sign: %s", (_, h, sign) => expect(rowSign(h)).toBe(sign));

  it.each([
    ["unconfirmed", item({ confirmations: 0, blocks_until_spendable: 5 }), "main.badge.waiting"],
    ["maturing", item({ mined: true, blocks_until_spendable: 40 }), "main.badge.notSpendableBlocks"],
    ["possibly cancelled", item({ possibly_cancelled: true, final: true }), null],
    ["stake", item({ staking: "staked", final: true }), "main.badge.done"],
    ["final", item({ final: true, mined: true }), "main.badge.final"],
    ["mature reward", item({ mined: true }), "main.badge.spendable"],
    ["plain", item(), "main.badge.confirmed"],
  ])("badge: %s", (_, h, key) => {
    const b = rowBadge(h);
    expect(b === null ? null : said(b)).toBe(key);
  });
});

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

describe("a restored balance not read yet", () => {
  it.each([
    ["restored, before its first scan, offline", { wallet_height: 0, chain_height: 0, connection: "offline" }, true],
    ["restored, the chain known but not scanned", { wallet_height: 0, chain_height: 120, connection: "syncing" }, true],
    ["no block scanned on a stalled chain", { wallet_height: 0, connection: "stuck" }, true],
    ["a chain of the first block alone, read", { wallet_height: 0, chain_height: 0, connection: "ok" }, false],
    ["catching up after a first block", { wallet_height: 1, chain_height: 120, connection: "syncing" }, false],
    ["offline after scanning", { wallet_height: 120, connection: "offline" }, false],
  ] as const)("%s", (_, change, want) => {
    expect(balanceUnread(overview(change), true)).toBe(want);
  });

  it("is nothing for a new wallet, which has nothing to read", () => {
    expect(balanceUnread(overview({ wallet_height: 0, chain_height: 0, connection: "offline" }), false)).toBe(false);
  });
});

describe("home money", () => {
  it("leaves out the not-spendable piece when there is none", () => {
    expect(moneyLines(overview({ not_spendable_yet: "0" }))[0]!.map(said)).toEqual(["main.home.walletLine", "main.home.onlyYourKeys"]);
    expect(moneyLines(overview())[0]!.map(said)).toEqual(["main.home.walletLine", "main.home.walletLineNotYet", "main.home.onlyYourKeys"]);
  });

  // The user's own money shows every decimal, whatever its size: never
  // "1,234.56" beside "0.12345678".
  it("shows every decimal of the wallet's money", () => {
    const [wallet] = moneyLines(overview({ spendable: "1234.56789012", not_spendable_yet: "0.00000001" }));
    expect(wallet!.map((p) => ("values" in p ? p.values : null))).toEqual([{ amount: "1,234.56789012 SLVB" }, { amount: "0.00000001 SLVB" }, null]);
  });

  it("lists only the parts that are not zero, in order", () => {
    const o = overview({ incoming: "0", staked: "1", unlocking: "0.00000000", maturing: "50", pending_change: "0.1" });
    expect(pendingParts(o)).toEqual([
      { key: "main.home.pendingStaked", amount: "1" },
      { key: "main.home.pendingMaturing", amount: "50" },
      { key: "main.home.pendingChange", amount: "0.1" },
    ]);
  });

  it.each([
    [null, "verified", "main.home.devFundUnavailable"],
    ["100.5", "verified", "main.home.devFundAmount"],
    ["100.5", "nodes", "main.home.devFundAmountByNodes"],
  ] as const)("dev fund %s from %s", (total, figures, key) => {
    expect(said(devFundPhrase(overview({ dev_fund_total: total, figures })))).toBe(key);
  });
});

describe("network panel", () => {
  it.each([
    ["0", "0 H/s"],
    ["7", "7 H/s"],
    ["999", "999 H/s"],
    ["1000", "1.00 kH/s"],
    ["1234", "1.23 kH/s"],
    ["12345", "12.3 kH/s"],
    ["123456", "123 kH/s"],
    // Cut, not rounded into the next unit.
    ["999999", "999 kH/s"],
    ["1999999", "1.99 MH/s"],
    ["5000000000000", "5.00 TH/s"],
    ["1" + "0".repeat(24), "1.00 YH/s"],
    ["1" + "0".repeat(27), "1000 YH/s"],
    ["0012", "12 H/s"],
    ["12.5", "12.5"],
  ])("hash rate %s", (text, shown) => expect(hashRateText(text)).toBe(shown));

  it.each([
    [0, "0.0%"],
    [5, "0.1%"],
    [1234, "12.3%"],
    [10000, "100.0%"],
  ])("share of %d basis points", (bp, shown) => expect(basisPointsPercent(bp)).toBe(shown));

  const shares = (change: Partial<NetworkShares> = {}): NetworkShares => ({
    lanes: [
      { algo: "sha256d", hashes_per_second: "0", sample_blocks: 0, blocks_of_last_100: 0 },
      { algo: "randomx", hashes_per_second: "2500", sample_blocks: 4, blocks_of_last_100: 40 },
      { algo: "kawpow", hashes_per_second: "90000", sample_blocks: 30, blocks_of_last_100: 57 },
      { algo: "future", hashes_per_second: "1", sample_blocks: 30, blocks_of_last_100: 3 },
    ],
    staked_share_bp: 2500,
    voting_share_bp: 1200,
    shares_from: "verified",
    cap_in_force: true,
    cap_limit: 60,
    cap_active_algos: 3,
    cap_active_blocks: 10,
    ...change,
  });

  it("says nobody mines a zero lane, marks a thin sample as an estimate and keeps an unknown lane's name", () => {
    const p = networkPanel(shares(), false);
    expect(p.lanes.map((l) => [l.name, l.meaning, l.rate.map(said).join("")])).toEqual([
      ["SHA-256", "main.network.lanes.sha256d", "main.network.nobodyMining"],
      ["RandomX", "main.network.lanes.randomx", "2.50 kH/smain.network.estimate"],
      ["KawPow", "main.network.lanes.kawpow", "90.0 kH/s"],
      ["future", null, "1 H/s"],
    ]);
    expect(p.staked!.map(said)).toEqual(["25.0%"]);
  });

  it("never says nobody mines a lane that found blocks, however slight its rate", () => {
    // A regression-test chain at the lowest difficulty: all 100 blocks on
    // one lane whose rate rounds to nothing.
    const lanes = [{ algo: "randomx", hashes_per_second: "0", sample_blocks: 100, blocks_of_last_100: 100 }];
    const p = networkPanel(shares({ lanes }), true);
    expect(p.lanes[0]!.rate.map(said)).toEqual(["main.network.tooSmallToMeasure", " · ", "main.network.ofLast100"]);
  });

  it("adds block counts and voting in advanced mode", () => {
    const p = networkPanel(shares(), true);
    expect(p.lanes[2]!.rate.map(said)).toEqual(["90.0 kH/s", " · ", "main.network.ofLast100"]);
    expect(p.staked!.map(said)).toEqual(["25.0%", " · ", "main.network.voting"]);
    expect(said(p.note)).toBe("main.network.noteAdvanced");
  });

  it("marks lanes within four blocks of the limit while it is in force", () => {
    const p = networkPanel(shares(), false);
    expect(p.lanes.map((l) => l.near)).toEqual([false, false, true, false]);
    expect(p.capLines).toEqual([{ key: "main.network.nearCap", values: { 1: "KawPow", 2: 57, 3: 60 } }]);
    expect(networkPanel(shares({ lanes: shares().lanes.slice(0, 2) }), false).capLines).toEqual([]);
  });

  it("tells when the busiest lane nears a limit not yet in force", () => {
    const p = networkPanel(shares({ cap_in_force: false }), false);
    expect(p.lanes.every((l) => !l.near)).toBe(true);
    expect(p.capLines).toEqual([{ key: "main.network.capOff", values: { 1: "KawPow", 2: 57, 3: 60, 4: 3, 5: 10 } }]);
    const calm = shares({ cap_in_force: false, lanes: shares().lanes.map((l) => ({ ...l, blocks_of_last_100: 20 })) });
    expect(networkPanel(calm, false).capLines).toEqual([]);
  });

  it("says in the simple note what the figures mean, Staked only while it shows, and when they come from nodes", () => {
    expect(said(networkPanel(shares(), false).note)).toBe("main.network.noteSimple");
    expect(said(networkPanel(shares({ shares_from: "nodes" }), false).note)).toBe("main.network.noteSimpleReported");
    expect(said(networkPanel(shares({ staked_share_bp: null }), false).note)).toBe("main.network.noteSimpleNoStake");
    expect(said(networkPanel(shares({ staked_share_bp: null, shares_from: "nodes" }), false).note)).toBe("main.network.noteSimpleNoStakeReported");
  });
});

describe("Receive's recently received lines", () => {
  const base = { txid: "a", time: 1, amount: "1", fee: null, confirmations: 3, outgoing: false, to_self: false, staking: null } as unknown as HistoryItem;
  it.each([
    ["a payment", {}, "main.incoming.received"],
    ["a mined block", { mined: true }, "main.row.mined"],
    ["a staking reward", { mined: true, staking_reward: true }, "main.row.stakingReward"],
    ["a helper's commission", { mined: true, helper_commission: true }, "main.row.helperCommission"],
  ])("name %s", (_, change, key) => expect(receivedTitle({ ...base, ...change } as HistoryItem)).toBe(key));
});

describe("the simple note on a new chain", () => {
  const EN = flatten(TABLES.en);
  const english = (p: Phrase): string => sayPhrase(p, "en", (key, values) => fillText(EN.get(key) as string, values));
  it("leaves the lanes to their lines above it", () => {
    const lanes = [
      { algo: "sha256d", hashes_per_second: "0", sample_blocks: 0, blocks_of_last_100: 0 },
      { algo: "scrypt", hashes_per_second: "0", sample_blocks: 100, blocks_of_last_100: 100 },
      { algo: "randomx", hashes_per_second: "90000", sample_blocks: 30, blocks_of_last_100: 0 },
    ];
    const panel = networkPanel(
      { lanes, staked_share_bp: 0, voting_share_bp: null, shares_from: "verified", cap_in_force: false, cap_limit: 60, cap_active_algos: 3, cap_active_blocks: 10 },
      false,
    );
    expect(english(panel.note)).toBe(
      "How hard each kind of miner works to keep Solvenby secure (hashrate). Staked is how much of the coins issued so far is locked in stakes.",
    );
    const spanish = flatten(TABLES.es);
    const bare = networkPanel(
      { lanes, staked_share_bp: null, voting_share_bp: null, shares_from: "verified", cap_in_force: false, cap_limit: 60, cap_active_algos: 3, cap_active_blocks: 10 },
      false,
    ).note;
    expect(sayPhrase(bare, "es", (key, values) => fillText(spanish.get(key) as string, values))).toBe(
      "Cuánto trabaja cada tipo de minero para mantener Solvenby seguro (tasa de hash).",
    );
  });
});

describe("scheduled payments", () => {
  const s = { id: 1, address: "x", amount: "2", ready_at: 500 };
  it.each([
    [{ ...s, ready: true }, 100, "ready"],
    [{ ...s, ready: false }, 500, "waitOver"],
    [{ ...s, ready: false }, 499, "waiting"],
  ] as const)("%o at %d", (view, now, state) => expect(scheduledState(view, now)).toBe(state));
});

describe("fee choice", () => {
  it.each([
    ["low", "", { rate: 1 }],
    ["normal", "abc", { rate: null }],
    ["high", "", { rate: 5 }],
    ["custom", "1", { rate: 1 }],
    ["custom", " 1000 ", { rate: 1000 }],
    ["custom", "0250", { rate: 250 }],
    ["custom", "0", { error: true }],
    ["custom", "1001", { error: true }],
    ["custom", "00001", { error: true }],
    ["custom", "2.5", { error: true }],
    ["custom", "-3", { error: true }],
    ["custom", "", { error: true }],
    ["custom", "１２", { error: true }],
  ] as const)("%s %j", (choice, custom, want) => expect(feePerByte(choice, custom)).toEqual(want));
});

describe("coin choice", () => {
  const coin = (id: string, amount: string, status = "spendable"): CoinView => ({ id, amount, address: "a", confirmations: 5, status, blocks_until_spendable: status === "spendable" ? 0 : 7 });
  const list = [coin("t:0", "1.25"), coin("t:1", "0.00000001"), coin("t:2", "50", "maturing"), coin("t:3", "3", "unlocking")];

  it("ticks only spendable coins and unticks any", () => {
    expect(list.map(canTick)).toEqual([true, true, false, false]);
    expect(toggleChosen([], list[2]!)).toEqual([]);
    expect(toggleChosen(["t:0"], list[1]!)).toEqual(["t:0", "t:1"]);
    expect(toggleChosen(["t:0", "t:1"], list[0]!)).toEqual(["t:1"]);
  });

  it("drops chosen coins that are gone or no longer spendable when the list loads", () => {
    const later = [coin("t:0", "1.25", "unlocking"), coin("t:1", "0.00000001")];
    expect(keepChosen(["t:0", "t:1", "t:9"], later)).toEqual(["t:1"]);
  });

  it("adds the chosen amounts exactly", () => {
    expect(chosenTotal(["t:0", "t:1"], list)).toBe("1.25000001");
    expect(chosenTotal([], list)).toBe("0");
  });
});

describe("a helper's commission in other languages", () => {
  it.each([
    ["es", "Comisión del nodo ayudante", "Ganaste 0.5 SLVB como comisión de tu nodo ayudante"],
    ["ru", "Комиссия узла-помощника", "Вы заработали 0.5 SLVB как комиссию вашего узла-помощника"],
  ] as const)("%s names the row and its details", async (code, row, heading) => {
    const { detailsHeading } = await import("../app/Details");
    const words = flatten(TABLES[code]);
    expect(words.get(rowTitle(item({ mined: true, helper_commission: true })))).toBe(row);
    const key = detailsHeading({ kind: "helper_commission", confirmations: 4, amount: "0.5" } as TransactionDetails);
    expect(fillText(words.get(key) as string, { 1: "0.5 SLVB" })).toBe(heading);
  });
});

describe("a reward's wait in Activity", () => {
  // In minutes as Home and the details say it, with its blocks beside.
  it.each([
    ["en", 40, "Not spendable yet: about 40 minutes (40 more blocks)"],
    ["en", 1, "Not spendable yet: about 1 minute (1 more block)"],
    ["es", 40, "Aún no se puede gastar: unos 40 minutos (40 bloques más)"],
    ["ru", 5, "Пока нельзя потратить: примерно 5 минут (ещё 5 блоков)"],
  ] as const)("%s, %d blocks", (code, blocks, text) => {
    const badge = rowBadge(item({ mined: true, blocks_until_spendable: blocks }));
    expect(badge && phraseText(badge, code)).toBe(text);
  });
});
