import { describe, expect, it } from "vitest";
import type { CoinChainStatus, CoinHistoryItem, EthHistoryItem, EthReplacePreview, SavedExport, SolHistoryItem, XmrHistoryItem } from "../contract/types";
import { lookup } from "../i18n/I18n";
import type { Coin } from "./amount";
import type { SwapLeg } from "./home";
import {
  asksHighFee,
  exportOutcome,
  chainOf,
  coinAmount,
  coinHistoryLine,
  dollarPhrase,
  dollarValue,
  ethHistoryLine,
  holdsOtherCoins,
  feeRateInput,
  figuresKnown,
  hasAmount,
  isPrintOrSave,
  monthStart,
  notSpendableParts,
  readyLeft,
  scheduledAmount,
  sendableNow,
  sendableAll,
  underDollarLimit,
  signedLine,
  solHistoryLine,
  viewAfterCoins,
  xmrHistoryLine,
  type AnyCoinStatus,
  type WalletCoin,
} from "./coins";

describe("dollar values", () => {
  it.each<[string, string, Coin, string | null]>([
    // amount, price, coin, dollars
    ["0.5", "60000", "BTC", "30,000.00"],
    ["0.50000000", "60000.00", "BTC", "30,000.00"],
    ["1", "0.01", "LTC", "0.01"],
    ["0.00000001", "60000", "BTC", "0.00"],
    ["0.12345678", "98765.43", "BTC", "12,193.26"],
    ["21000000", "100000", "BTC", "2,100,000,000,000.00"],
    // Monero has twelve decimals: the digits past the eighth count.
    ["0.000000009999", "1000000", "XMR", "0.00"],
    ["1.000000000001", "100", "XMR", "100.00"],
    ["2.5", "150.999", "XMR", "377.47"],
    ["0.25", "180.5", "SOL", "45.12"],
    // The wallet sends ETH with up to 18 decimals; past a cent they are cut.
    ["1.000000000000000001", "3000", "ETH", "3,000.00"],
    ["0.123456789123456789", "3000.01", "ETH", "370.37"],
    ["1", "abc", "BTC", null],
    ["", "100", "BTC", null],
    ["-1", "100", "BTC", null],
  ])("%s %s at $%s is $%s", (amount, price, coin, dollars) => {
    expect(dollarValue(amount, price, coin)).toBe(dollars);
  });

  it("says when there is no price and when it is out of date", () => {
    expect(dollarPhrase("0.5", null, true, "BTC")).toEqual({ key: "coins.shared.priceNotAvailable" });
    expect(dollarPhrase("0.5", "60000", true, "BTC")).toEqual({ key: "coins.shared.aboutDollars", values: { 1: { dollars: "30,000.00" } } });
    expect(dollarPhrase("0.5", "60000", false, "BTC")).toEqual({
      list: [{ key: "coins.shared.aboutDollars", values: { 1: { dollars: "30,000.00" } } }, { key: "coins.shared.priceOutOfDate" }],
      separator: "",
    });
  });
});

describe("the fee rate field", () => {
  it.each<[string, ReturnType<typeof feeRateInput>]>([
    ["", { rate: null }],
    ["  ", { rate: null }],
    ["1", { rate: 1 }],
    [" 25 ", { rate: 25 }],
    ["0", { error: true }],
    ["-3", { error: true }],
    ["2.5", { error: true }],
    ["1e3", { error: true }],
    ["12abc", { error: true }],
    ["9999999999", { error: true }],
  ])("%j reads %j", (text, read) => {
    expect(feeRateInput(text)).toEqual(read);
  });
});

const item = (over: Partial<CoinHistoryItem>): CoinHistoryItem => ({
  txid: "t",
  sent: "0",
  received: "0",
  fee: null,
  confirmations: 0,
  time: null,
  can_speed_up: false,
  confirming: false,
  ...over,
});

describe("Bitcoin and Litecoin history words", () => {
  it.each<[string, Partial<CoinHistoryItem>, boolean, unknown, unknown]>([
    ["a payment in, not in a block", { received: "0.25" }, false, { key: "coins.shared.received", values: { 1: "0.25", 2: "LTC" } }, { key: "coins.shared.notInBlockYet" }],
    // Sending to someone with change back: the net amount left the wallet.
    ["a send with change", { sent: "1.5", received: "0.4", confirmations: 2, confirming: true }, true, { key: "coins.shared.sent", values: { 1: "1.1", 2: "LTC" } }, { key: "coins.shared.confirming", values: { 1: 2, 2: 6 } }],
    // What arrived shows to the last litoshi: 0.39998615, never "0.39".
    ["a swap's claim less its fee", { received: "1.39998615", confirmations: 6 }, false, { key: "coins.shared.received", values: { 1: "1.39998615", 2: "LTC" } }, { key: "coins.shared.confirmed", values: { 1: 6 } }],
    ["confirmed once", { received: "3", confirmations: 6 }, false, { key: "coins.shared.received", values: { 1: "3", 2: "LTC" } }, { key: "coins.shared.confirmed", values: { 1: 6 } }],
    ["short of the needed blocks", { received: "3", confirmations: 5 }, false, { key: "coins.shared.received", values: { 1: "3", 2: "LTC" } }, { key: "coins.shared.confirming", values: { 1: 5, 2: 6 } }],
  ])("%s", (_, over, outgoing, title, state) => {
    const line = coinHistoryLine(item(over), "LTC", 6);
    expect(line.outgoing).toBe(outgoing);
    expect(line.title).toEqual(title);
    expect(line.state).toEqual(state);
  });

  // A swap's payments say which leg they are; a payment that is none
  // keeps its plain title.
  it.each([
    ["the lock", "aa", { sent: "0.50000141", fee: "0.00000141", confirmations: 6 }, "main.row.swapLockOf", "0.5"],
    ["the claim", "cc", { received: "1.39998615", confirmations: 6 }, "main.row.swapClaimOf", "1.39998615"],
    ["the refund", "ee", { received: "0.49998", confirmations: 6 }, "main.row.swapRefundOf", "0.49998"],
    ["no leg", "ff", { received: "3", confirmations: 6 }, "coins.shared.received", "3"],
  ])("names %s of a swap", (_, txid, over, key, amount) => {
    const legs = new Map<string, SwapLeg>([["aa", "lock"], ["cc", "claim"], ["ee", "refund"]]);
    const line = coinHistoryLine(item({ ...over, txid }), "LTC", 6, legs);
    expect(line.title).toEqual({ key, values: { 1: amount, 2: "LTC" } });
  });

  it("lists only the parts not yet spendable that are not zero", () => {
    const status = { incoming: "0.1", confirming: "0", confirming_words: "confirming, 1 of 6 blocks", change: "0.00000000", maturing: "2" } as CoinChainStatus;
    expect(notSpendableParts(status, "BTC")).toEqual([
      { list: [{ text: "0.1 BTC" }, { key: "coins.btc.arriving" }], separator: " " },
      { list: [{ text: "2 BTC" }, { key: "coins.btc.maturing" }], separator: " " },
    ]);
  });
});

const xmr = (over: Partial<XmrHistoryItem>): XmrHistoryItem => ({
  txid: "x",
  outgoing: false,
  amount: "1.5",
  fee: null,
  at_most: false,
  height: 100,
  confirmations: 3,
  needed: 10,
  state: "confirming",
  miner: false,
  unlock_block: null,
  unlock_time: null,
  about_time: null,
  sent_time: false,
  ...over,
});

describe("Monero history words", () => {
  it.each<[string, Partial<XmrHistoryItem>, unknown]>([
    ["pending", { state: "pending", height: null, confirmations: 0 }, { key: "coins.shared.notInBlockYet" }],
    ["outgoing confirming", { outgoing: true }, { key: "coins.shared.confirming", values: { 1: 3, 2: 10 } }],
    // Seven more blocks at two minutes each.
    ["incoming confirming", {}, { key: "coins.xmr.confirmingIncoming", values: { 1: 3, 2: 10, 3: { key: "coins.xmr.aboutMinutes", values: { 1: 14 } } } }],
    ["locked to a block", { state: "locked", unlock_block: 900 }, { key: "coins.xmr.lockedUntilBlock", values: { 1: 900 } }],
    ["locked to a time", { state: "locked", unlock_time: 1000 }, { key: "coins.xmr.lockedUntilTime", values: { 1: "T1000" } }],
    ["locked, no more known", { state: "locked" }, { key: "coins.xmr.locked" }],
    ["done", { state: "done", confirmations: 12 }, { key: "coins.shared.confirmed", values: { 1: 12 } }],
  ])("%s", (_, over, state) => {
    expect(xmrHistoryLine(xmr(over), (s) => `T${s}`).state).toEqual(state);
  });

  it.each<[string, Partial<XmrHistoryItem>, unknown]>([
    ["a mining reward", { miner: true }, { key: "coins.xmr.miningReward", values: { 1: "1.5" } }],
    ["a send not yet final", { outgoing: true, at_most: true }, { key: "coins.xmr.sendingAtMost", values: { 1: "1.5" } }],
    ["a send", { outgoing: true }, { key: "coins.shared.sent", values: { 1: "1.5", 2: "XMR" } }],
    ["a receipt", {}, { key: "coins.shared.received", values: { 1: "1.5", 2: "XMR" } }],
  ])("titles %s", (_, over, title) => {
    expect(xmrHistoryLine(xmr(over), String).title).toEqual(title);
  });
});

const sol = (over: Partial<SolHistoryItem>): SolHistoryItem => ({
  txid: "s",
  sent: "0",
  received: "0",
  fee: null,
  confirmations: 1,
  time: null,
  can_speed_up: false,
  failed: false,
  other: false,
  confirming: false,
  ...over,
});

// Every coin's "Sent" is the amount that went to the payee, its fee apart,
// as Ethereum's and Monero's lines say it.
describe("a payment out gives its amount and its fee apart", () => {
  const fee = (f: string, c: string) => [{ key: "coins.shared.networkFee", values: { 1: f, 2: c } }];
  it.each<[string, () => { title: unknown; extras: unknown }, unknown, unknown]>([
    ["Litecoin with change", () => coinHistoryLine(item({ sent: "1", received: "0.89999859", fee: "0.00000141" }), "LTC", 6), "0.1", fee("0.00000141", "LTC")],
    ["Bitcoin without change", () => coinHistoryLine(item({ sent: "0.01234567", fee: "0.00001" }), "BTC", 6), "0.01233567", fee("0.00001", "BTC")],
    ["a fee not known", () => coinHistoryLine(item({ sent: "1", received: "0.4" }), "BTC", 6), "0.6", []],
    ["a receipt names no fee", () => coinHistoryLine(item({ received: "1", fee: "0.0001" }), "BTC", 6), "1", []],
    ["Solana", () => solHistoryLine(sol({ sent: "0.100005", fee: "0.000005" })), "0.1", fee("0.000005", "SOL")],
  ])("%s", (_, line, amount, extras) => {
    const l = line();
    expect((l.title as { values: Record<number, unknown> }).values[1]).toBe(amount);
    expect(l.extras).toEqual(extras);
  });
});

describe("Solana history words", () => {
  it.each<[string, Partial<SolHistoryItem>, boolean, unknown, unknown]>([
    ["a payment in", { received: "1.5" }, false, { key: "coins.shared.received", values: { 1: "1.5", 2: "SOL" } }, { key: "coins.sol.confirmed" }],
    // A receipt shows every lamport that arrived, never cut to two places.
    ["a payment in with all its decimals", { received: "1.249994081" }, false, { key: "coins.shared.received", values: { 1: "1.249994081", 2: "SOL" } }, { key: "coins.sol.confirmed" }],
    // What left less the fee is what was sent; the fee follows apart.
    ["a payment out with its fee", { sent: "0.500005", fee: "0.000005" }, true, { key: "coins.shared.sent", values: { 1: "0.5", 2: "SOL" } }, { key: "coins.sol.confirmed" }],
    ["a failed payment costs its fee", { sent: "0.000005", fee: "0.000005", failed: true }, true, { key: "coins.sol.failed", values: { 1: "0.000005" } }, { key: "coins.sol.refused" }],
    ["other activity that took SOL", { sent: "0.002", received: "0.001", other: true }, true, { key: "coins.sol.other", values: { 1: { key: "main.row.minus" }, 2: "0.001" } }, { key: "coins.sol.confirmed" }],
    ["other activity that brought SOL", { received: "0.25", other: true }, false, { key: "coins.sol.other", values: { 1: { key: "main.row.plus" }, 2: "0.25" } }, { key: "coins.sol.confirmed" }],
    ["a payment on its way", { sent: "0.050005", fee: "0.000005", confirmations: 0, confirming: true }, true, { key: "coins.shared.sent", values: { 1: "0.05", 2: "SOL" } }, { key: "coins.shared.notInBlockYet" }],
  ])("%s", (_, over, outgoing, title, state) => {
    const line = solHistoryLine(sol(over));
    expect(line.outgoing).toBe(outgoing);
    expect(line.title).toEqual(title);
    expect(line.state).toEqual(state);
  });
});

const eth = (over: Partial<EthHistoryItem>): EthHistoryItem => ({
  id: "0x" + "ab".repeat(32),
  asset: "ETH",
  direction: "received",
  amount: "0.25",
  counterparty: "0x" + "12".repeat(20),
  fee: null,
  fee_is_max: false,
  status: "final",
  status_words: "Final",
  block: 7000,
  time: 1000,
  time_estimated: false,
  derived: false,
  ...over,
});

describe("Ethereum history words", () => {
  const from = { key: "coins.eth.fromAddress", values: { address: "0x1212\u2026121212" } };
  const to = { key: "coins.eth.toAddress", values: { address: "0x1212\u2026121212" } };
  it.each<[string, Partial<EthHistoryItem>, boolean, unknown[], unknown[]]>([
    ["ETH in", {}, false, [{ key: "coins.shared.received", values: { 1: "0.25", 2: "ETH" } }, from], [{ key: "coins.eth.ethereumBlock", values: { 1: 7000 } }]],
    [
      "USDC out, fee not yet charged, not in a block",
      { asset: "USDC", direction: "sent", amount: "12.5", fee: "0.00042", fee_is_max: true, block: null, status: "waiting", status_words: "Waiting to go into a block" },
      true,
      [{ key: "coins.shared.sent", values: { 1: "12.5", 2: "USDC" } }, to],
      [{ key: "coins.eth.feeUpTo", values: { 1: "0.00042" } }],
    ],
    [
      "ETH worked out from the balance, its time from the block",
      { counterparty: null, derived: true, time_estimated: true },
      false,
      [{ key: "coins.shared.received", values: { 1: "0.25", 2: "ETH" } }, { key: "coins.eth.derived" }],
      [{ key: "coins.eth.aboutTime", values: { 1: "T1000" } }, { key: "coins.eth.ethereumBlock", values: { 1: 7000 } }],
    ],
    ["a paid fee", { direction: "sent", fee: "0.0001" }, true, [{ key: "coins.shared.sent", values: { 1: "0.25", 2: "ETH" } }, to], [{ key: "coins.eth.fee", values: { 1: "0.0001" } }, { key: "coins.eth.ethereumBlock", values: { 1: 7000 } }]],
    // A cancel sent nothing: never "Sent".
    [
      "a cancelled payment",
      { direction: "sent", amount: "0.03", fee: "0.00003", status: "cancelled", status_words: "Cancelled: only the fee was paid" },
      true,
      [{ key: "coins.eth.cancelledPayment", values: { 1: "0.03", 2: "ETH" } }, to],
      [{ key: "coins.eth.fee", values: { 1: "0.00003" } }, { key: "coins.eth.ethereumBlock", values: { 1: 7000 } }],
    ],
    [
      "a cancel found by a restored wallet: nothing to itself",
      { direction: "sent", amount: "0", fee: "0.00003", status: "cancelled", status_words: "Cancelled: only the fee was paid" },
      true,
      [{ key: "coins.eth.cancelledNothing" }],
      [{ key: "coins.eth.fee", values: { 1: "0.00003" } }, { key: "coins.eth.ethereumBlock", values: { 1: 7000 } }],
    ],
  ])("%s", (_, over, outgoing, title, extras) => {
    const item = eth(over);
    const line = ethHistoryLine(item, (s) => `T${s}`);
    expect(line.outgoing).toBe(outgoing);
    expect(line.title).toEqual({ list: title, separator: "" });
    // The state is the wallet's own words, as text.
    expect(line.state).toEqual({ text: item.status_words });
    expect(line.extras).toEqual(extras);
  });
});

// Home's "empty for now" only while no other coin holds or moved anything.
describe("whether the wallet holds other coins", () => {
  const btc = (spendable: string, not_spendable_yet = "0") => ({ spendable, not_spendable_yet }) as unknown as AnyCoinStatus;
  it.each<[string, Record<string, AnyCoinStatus>, unknown[], boolean]>([
    ["nothing anywhere", { BTC: btc("0"), LTC: btc("0.00000000") }, [], false],
    ["bitcoin held", { BTC: btc("0.01234567") }, [], true],
    ["bitcoin not spendable yet", { BTC: btc("0", "0.5") }, [], true],
    ["USDC only", { ETH: { eth_spendable: "0", eth_confirming: "0", usdc_spendable: "12.5", usdc_confirming: "0" } as unknown as AnyCoinStatus }, [], true],
    ["Monero locked", { XMR: { spendable: "0", locked: "0.25" } as unknown as AnyCoinStatus }, [], true],
    ["a payment made and gone", { BTC: btc("0") }, [{ coin: "BTC" }], true],
    ["no statuses yet", {}, [], false],
  ])("%s", (_, statuses, rows, holds) => {
    expect(holdsOtherCoins(statuses, rows)).toBe(holds);
  });
});

describe("amounts of the other coins", () => {
  it.each<[string, boolean]>([
    ["0", false],
    ["0.000000000000000000", false],
    ["0.000000000000000001", true],
    ["12", true],
    ["", false],
    ["abc1", false],
  ])("%j is above zero: %s", (text, above) => {
    expect(hasAmount(text)).toBe(above);
  });

  // Ethereum's and Monero's scheduled lists carry the ticker in the amount.
  it.each<[string, WalletCoin, string]>([
    ["0.5", "SOL", "0.5 SOL"],
    ["0.5 USDC", "ETH", "0.5 USDC"],
    ["1.25 ETH", "USDC", "1.25 ETH"],
    ["1.500000000000 XMR", "XMR", "1.500000000000 XMR"],
  ])("scheduled %j on the %s screen reads %j", (text, coin, shown) => {
    expect(scheduledAmount(text, coin)).toBe(shown);
  });

  // Every amount of the user's money shows every decimal the wallet sent,
  // in each coin's own, on Home's lines as on the coin pages.
  it.each<[string, Coin, string]>([
    ["1.14999859", "LTC", "1.14999859 LTC"],
    ["20999999.99999999", "BTC", "20,999,999.99999999 BTC"],
    ["0.00000001", "BTC", "0.00000001 BTC"],
    ["3.000000000", "SOL", "3.000000000 SOL"],
    ["12.000000001", "SOL", "12.000000001 SOL"],
    ["1.123456789012345678", "ETH", "1.123456789012345678 ETH"],
    ["1234.567891", "USDC", "1,234.567891 USDC"],
    ["7.000000000001", "XMR", "7.000000000001 XMR"],
    ["1000", "LTC", "1,000 LTC"],
    ["not known", "BTC", "not known BTC"],
  ])("%j %s reads %j", (text, coin, full) => {
    expect(coinAmount(text, coin)).toBe(full);
  });

  // "Send all" and "You can send up to": Solana's fixed fee comes off what
  // is spendable, so the figure shown is one the wallet takes; the other
  // coins' fees only the wallet can tell.
  it.each<[WalletCoin, string, string | null]>([
    ["SOL", "1.5", "1.499995"],
    ["SOL", "0.000005001", "0.000000001"],
    ["SOL", "0.000005", "0"],
    ["SOL", "0.000004", "0"],
    ["SOL", "0", "0"],
    ["USDC", "1234.567891", null],
    ["ETH", "1.5", null],
    ["BTC", "1.5", null],
    ["LTC", "1.5", null],
    ["XMR", "1.5", null],
  ])("%s with %j spendable can send all of %j", (coin, spendable, all) => {
    expect(sendableAll(coin, spendable)).toBe(all);
  });

  // "Up to" and Send all offer no more than the day's dollar limit takes:
  // a cent short of what is left, at a rate a cent high, less the fee the
  // limit counts with the payment, cut to the decimals a payment carries.
  it.each<[string, WalletCoin, string, string | null, string | null, string, string]>([
    ["SOL within the limit", "SOL", "1.499995", "500.00", "100.00", "0.000005", "1.499995"],
    ["SOL beyond it: cut to what the limit takes", "SOL", "5.969", "100.00", "50.00", "0.000005", "1.999395119"],
    ["SOL with nothing left today", "SOL", "5.969", "0.00", "50.00", "0.000005", "0"],
    ["SOL with a cent left", "SOL", "5.969", "0.01", "50.00", "0.000005", "0"],
    ["the limit not known", "SOL", "5.969", null, "50.00", "0.000005", "5.969"],
    ["the rate not known", "BTC", "1.5", "100.00", null, "0", "1.5"],
    ["a figure that doesn't read", "XMR", "5.969", "lots", "50.00", "0", "5.969"],
    ["a rate of nothing", "LTC", "2", "100.00", "0", "0", "2"],
    ["BTC beyond it, in satoshis", "BTC", "1.5", "924.47", "60000.00", "0", "0.01540766"],
    ["BTC with its fee kept aside", "BTC", "1.5", "924.47", "60000.00", "0.00000282", "0.01540484"],
    ["BTC within the limit once the fee is out", "BTC", "0.01", "924.47", "60000.00", "0.00000282", "0.01"],
    ["LTC with more fee than room", "LTC", "3", "0.05", "80.00", "0.001", "0"],
    ["XMR in piconero", "XMR", "5", "255.60", "150.00", "0.00003", "1.70378974535"],
    ["ETH cut to the nine decimals a payment carries", "ETH", "2.123456789123456789", "1000.00", "3000.00", "0.000021", "0.333307888"],
    ["USDC at about a dollar", "USDC", "5000", "924.47", "1.00", "0", "915.30693"],
  ])("%s", (_what, coin, all, left, rate, fee, offered) => {
    expect(underDollarLimit(all, left, rate, coin, fee)).toBe(offered);
  });

  it("puts USDC under Ethereum's chain", () => {
    expect(chainOf("USDC")).toBe("ETH");
    expect(chainOf("SOL")).toBe("SOL");
  });

  describe("the higher fee of a replacement", () => {
    const preview: EthReplacePreview = {
      id: "0x" + "a".repeat(64),
      kind: "speed_up",
      asset: "ETH",
      amount: "0.01",
      to: "0xabc",
      new_fee: "0.01",
      extra_fee: "0.009",
      asks_high_fee: true,
      fee_cap: "0.0025",
    };
    it("is offered only when the program asks for it, with both fees in the page's words", () => {
      const note = asksHighFee(preview);
      expect(note).toEqual({ key: "coins.eth.highFeeAsked", values: { 1: "0.01", 2: "0.0025" } });
      expect(lookup("en", "coins.eth.highFeeAsked", { 1: "0.01", 2: "0.0025" })).toBe(
        "The new fee could be up to 0.01 ETH, more than this payment should cost (at most 0.0025 ETH).",
      );
      for (const code of ["es", "pt-BR", "ru", "zh-CN"] as const) {
        const words = lookup(code, "coins.eth.highFeeAsked", { 1: "0.01", 2: "0.0025" });
        expect(words).toContain("0.01");
        expect(words).toContain("0.0025");
        expect(words).not.toContain("more than");
      }
      expect(asksHighFee({ ...preview, asks_high_fee: false })).toBeNull();
      expect(asksHighFee(null)).toBeNull();
    });
  });

  it.each<[SavedExport | null, string]>([
    [null, "none"],
    [{ path: "/home/a/Dropbox/keys.json", full: true, cloud_folder: true }, "cloud"],
    [{ path: "/home/a/keys.json", full: false, cloud_folder: false }, "saved"],
    // The folder's name is the program's business: only its answer counts.
    [{ path: "/home/a/Dropbox/keys.json", full: false, cloud_folder: false }, "saved"],
    [{ path: "/media/usb/keys.json", full: false, cloud_folder: true }, "cloud"],
  ])("a Monero export saved as %j came to %s", (r, outcome) => {
    expect(exportOutcome(r)).toBe(outcome);
  });
});

describe("time and month words", () => {
  it.each<[number, unknown]>([
    [0, { key: "coins.xmr.aboutMinutes", values: { 1: 1 } }],
    [59, { key: "coins.xmr.aboutMinutes", values: { 1: 1 } }],
    [600, { key: "coins.xmr.aboutMinutes", values: { 1: 10 } }],
    [89 * 60, { key: "coins.xmr.aboutMinutes", values: { 1: 89 } }],
    [90 * 60, { key: "coins.xmr.aboutHours", values: { 1: 2 } }],
    [10 * 3600, { key: "coins.xmr.aboutHours", values: { 1: 10 } }],
  ])("%i seconds left", (seconds, span) => {
    expect(readyLeft(seconds)).toEqual({ key: "coins.btc.readyLeft", values: { 1: span } });
  });

  it.each<[string, number | null]>([
    ["2026-10", Date.UTC(2026, 9, 1) / 1000],
    [" 2024-01 ", Date.UTC(2024, 0, 1) / 1000],
    ["2026-13", null],
    ["2026-00", null],
    ["2026-1", null],
    ["October 2026", null],
    ["", null],
  ])("month %j starts at %j", (text, start) => {
    expect(monthStart(text)).toBe(start);
  });
});

describe("a coin switched off", () => {
  it.each<[string, { tab: string; coinPage: WalletCoin; sendCoin: "SLVB" | WalletCoin }, WalletCoin[], { tab: string; sendCoin: "SLVB" | WalletCoin }]>([
    ["its page gives Home", { tab: "coin", coinPage: "LTC", sendCoin: "SLVB" }, ["BTC"], { tab: "home", sendCoin: "SLVB" }],
    ["its Send gives Home and the own coin", { tab: "send", coinPage: "BTC", sendCoin: "XMR" }, ["BTC"], { tab: "home", sendCoin: "SLVB" }],
    ["elsewhere the chips still go back", { tab: "stake", coinPage: "BTC", sendCoin: "LTC" }, [], { tab: "stake", sendCoin: "SLVB" }],
    ["another coin's page stays", { tab: "coin", coinPage: "BTC", sendCoin: "BTC" }, ["BTC"], { tab: "coin", sendCoin: "BTC" }],
    ["Ethereum off takes USDC's Send with it", { tab: "send", coinPage: "ETH", sendCoin: "USDC" }, ["SOL"], { tab: "home", sendCoin: "SLVB" }],
    ["Solana off leaves Ethereum's page", { tab: "coin", coinPage: "ETH", sendCoin: "SOL" }, ["ETH", "USDC"], { tab: "coin", sendCoin: "SLVB" }],
  ])("%s", (_, view, on, next) => {
    expect(viewAfterCoins(view, on)).toEqual(next);
  });
});

describe("keys blocked while Monero keys show", () => {
  it.each<[string, boolean, boolean, boolean]>([
    ["p", true, false, true],
    ["P", true, false, true],
    ["s", false, true, true],
    ["S", true, false, true],
    ["p", false, false, false],
    ["c", true, false, false],
    ["a", false, true, false],
  ])("%s with ctrl %s, command %s: %s", (key, ctrlKey, metaKey, blocked) => {
    expect(isPrintOrSave({ key, ctrlKey, metaKey })).toBe(blocked);
  });
});

describe("figures not yet known read as checking", () => {
  const base = { available: true, enabled: true, running: true, sync_words: "", price_usd: null, price_fresh: false, network: "regtest" };
  const btc = (over: Partial<CoinChainStatus>): AnyCoinStatus => ({
    ...base,
    spendable: "0.5",
    not_spendable_yet: "0",
    incoming: "0",
    change: "0",
    maturing: "0",
    confirming: "0",
    confirming_words: "",
    confirmations_needed: 1,
    tip_height: 120,
    sync: "ok",
    restoring: null,
    ...over,
  });
  const sol = (sync: string, spendable = "0.5"): AnyCoinStatus => ({ ...base, spendable, not_spendable_yet: "0", sync });
  const eth = (sync: string, usdc_problem: string | null = null, eth_spendable = "0.5"): AnyCoinStatus => ({
    ...base,
    eth_spendable,
    eth_confirming: "0",
    usdc_spendable: "12",
    usdc_confirming: "0",
    usdc_problem,
    waiting: 0,
    waiting_words: null,
    sync,
    delegation_warning: null,
    delegation_warning_phrase: null,
  });
  const xmr = (sync: string, scanned_to: number | null): AnyCoinStatus =>
    ({ ...base, spendable: "0.5", locked: "0", sync, scanned_to, scan_from: null, ring_retry: false }) as unknown as AnyCoinStatus;
  // [what, status, coin, figures known, "can be sent now"]
  it.each([
    ["Bitcoin up to date", btc({}), "BTC", true, true],
    ["Bitcoin connecting, its wallet read before", btc({ sync: "starting" }), "BTC", true, false],
    ["Bitcoin connecting for the first time", btc({ sync: "starting", tip_height: 0 }), "BTC", false, false],
    ["Litecoin restoring its history", btc({ sync: "starting", restoring: { block: 5, of: 90 } }), "LTC", false, false],
    ["Bitcoin with a sync problem keeps its wallet's figures", btc({ sync: "problem" }), "BTC", true, false],
    ["SOL just after unlocking", sol("starting"), "SOL", false, false],
    ["SOL whose servers failed", sol("problem"), "SOL", false, false],
    ["SOL checked", sol("ok"), "SOL", true, true],
    ["ETH just after unlocking", eth("starting"), "ETH", false, false],
    ["USDC just after unlocking", eth("starting"), "USDC", false, false],
    ["ETH checked, USDC's balance unread", eth("ok", "no answer"), "ETH", true, true],
    ["USDC's balance unread", eth("ok", "no answer"), "USDC", false, false],
    ["Monero no node ever answered", xmr("problem", null), "XMR", false, false],
    ["Monero asking its nodes", xmr("starting", null), "XMR", false, false],
    ["Monero scanning from a known height", xmr("scanning", 900), "XMR", true, false],
    ["Monero up to date", xmr("ok", 1000), "XMR", true, true],
    // Up to date, but nothing of it can be spent yet: nothing to say "now" of.
    ["Litecoin up to date, all of it change waiting for a block", btc({ spendable: "0", change: "0.9" }), "LTC", true, false],
    ["SOL up to date with none", sol("ok", "0"), "SOL", true, false],
    ["ETH up to date with none, USDC held", eth("ok", null, "0.000"), "ETH", true, false],
    ["USDC held with no ETH", eth("ok", null, "0"), "USDC", true, true],
  ] as Array<[string, AnyCoinStatus, WalletCoin, boolean, boolean]>)("%s", (_, status, coin, known, sendable) => {
    expect(figuresKnown(status, coin)).toBe(known);
    expect(sendableNow(status, coin)).toBe(sendable);
  });
});

describe("signedLine", () => {
  it.each([
    [0, "· signed just now · fee at most 0.0002 ETH"],
    [1, "· signed 1 minute ago · fee at most 0.0002 ETH"],
    [5, "· signed 5 minutes ago · fee at most 0.0002 ETH"],
  ])("signed %d minutes ago", (minutes, want) => {
    const p = signedLine(minutes, "0.0002");
    expect("key" in p && lookup("en", p.key, p.values as Record<string, number | string>)).toBe(want);
  });
});
