// What the other coins' screens say from their statuses and history rows:
// each coin's table row, amounts with dollars, the history words, the fee
// rate field and the time words of Bitcoin's first-run preparation. Each
// text is a key with its values (a Phrase), so the screens only look them up.
import type { CoinChainStatus, CoinHistoryItem, EthHistory, EthHistoryItem, EthReplacePreview, EthStatus, SavedExport, SolHistory, SolHistoryItem, SolStatus, XmrHistoryItem, XmrStatus } from "../contract/types";
import { COIN_DECIMALS, SEND_DECIMALS, fromUnits, fullAmount, isZeroAmount, shortText, toUnits, type Coin } from "./amount";
import type { Phrase } from "./frame";
import { legOfTitle, type SwapLeg } from "./home";
import { groupedDecimal } from "./numbers";
import { capitalised } from "../i18n/refusals";
import { phraseOr } from "../i18n/known";

// The coins a screen is for: Ethereum's account holds two, ETH and USDC,
// each with its own home line, chip and Send screen.
export type WalletCoin = "BTC" | "LTC" | "SOL" | "ETH" | "USDC" | "XMR";
export const WALLET_COINS: readonly WalletCoin[] = ["BTC", "LTC", "SOL", "ETH", "USDC", "XMR"];
// The chains behind them, each with one status.
export type ChainCoin = Exclude<WalletCoin, "USDC">;
export const CHAIN_COINS: readonly ChainCoin[] = ["BTC", "LTC", "SOL", "ETH", "XMR"];

export function chainOf(coin: WalletCoin): ChainCoin {
  return coin === "USDC" ? "ETH" : coin;
}

export interface CoinInfo {
  ticker: WalletCoin;
  // The coin's name ("Bitcoin") and its name inside sentences ("bitcoin").
  name: string;
  inSentence: Phrase;
  // The unit of the fee rate field (advanced mode), or null for none.
  feeUnit: string | null;
}

export const COIN_INFO: Readonly<Record<WalletCoin, CoinInfo>> = {
  BTC: { ticker: "BTC", name: "settings.bitcoin.title", inSentence: { key: "coins.names.bitcoin" }, feeUnit: "sat/vB" },
  LTC: { ticker: "LTC", name: "settings.litecoin.title", inSentence: { key: "coins.names.litecoin" }, feeUnit: "lit/vB" },
  SOL: { ticker: "SOL", name: "settings.solana.title", inSentence: { text: "SOL" }, feeUnit: null },
  ETH: { ticker: "ETH", name: "settings.ethereum.title", inSentence: { text: "ETH" }, feeUnit: null },
  USDC: { ticker: "USDC", name: "coins.eth.usdcOnEthereum", inSentence: { text: "USDC" }, feeUnit: null },
  XMR: { ticker: "XMR", name: "settings.monero.title", inSentence: { text: "XMR" }, feeUnit: null },
};

// Whether a decimal amount text is above zero, whatever its decimals (the
// wallet sends ETH with up to 18).
// A coin's status as its page reads it, whichever coin it is.
export type AnyCoinStatus = CoinChainStatus | SolStatus | EthStatus | XmrStatus;

// Whether the status's amounts are figures the coin's wallet has read. Not
// yet: while Solana, Ethereum and Monero first ask their servers or nodes
// ("starting", "needs_start"), after a failed read (their amounts are then
// left at 0), while Monero has scanned nothing, and while Bitcoin or
// Litecoin has never reached its network or restores its history; USDC's
// also while its balance couldn't be read. An amount not known reads as
// checking, never as 0.
export function figuresKnown(s: AnyCoinStatus, coin?: WalletCoin): boolean {
  if (!s.running) return false;
  if (coin === "USDC" && "usdc_problem" in s && s.usdc_problem !== null) return false;
  if ("confirmations_needed" in s) return s.restoring === null && !(s.sync === "starting" && s.tip_height === 0);
  if (s.sync === "starting" || s.sync === "needs_start") return false;
  if ("scanned_to" in s) return s.scanned_to !== null;
  return s.sync !== "problem";
}

// Whether the page may say the coin "can be sent now": only once its
// wallet is up to date with its network and holds some of it that can be
// spent (not while all of it is change or a payment waiting for a block).
export function sendableNow(s: AnyCoinStatus, coin?: WalletCoin): boolean {
  const spendable = "eth_spendable" in s ? (coin === "USDC" ? s.usdc_spendable : s.eth_spendable) : s.spendable;
  return s.running && s.sync === "ok" && figuresKnown(s, coin) && hasAmount(spendable);
}

export function hasAmount(text: string): boolean {
  return /^\d+(?:\.\d*)?$/.test(text.trim()) && /[1-9]/.test(text);
}

// The amounts a coin's status gives, whichever coin it is.
const HELD_FIELDS = ["spendable", "not_spendable_yet", "locked", "eth_spendable", "eth_confirming", "usdc_spendable", "usdc_confirming"] as const;

// Whether the wallet holds or has moved any other coin: a status with an
// amount that is not zero, or any other coin's history row. Home's "empty
// for now" is only true when it doesn't.
export function holdsOtherCoins(statuses: Partial<Record<string, AnyCoinStatus>>, rows: readonly unknown[]): boolean {
  if (rows.length > 0) return true;
  return Object.values(statuses).some((s) => {
    if (!s) return false;
    const fields = s as unknown as Record<string, unknown>;
    return HELD_FIELDS.some((f) => typeof fields[f] === "string" && hasAmount(fields[f] as string));
  });
}

// A scheduled payment's amount: the Ethereum and Monero lists send it with
// its ticker ("0.5 USDC"), the others without.
export function scheduledAmount(text: string, coin: WalletCoin): string {
  const m = /^(\S+) ([A-Z]{2,6})$/.exec(text.trim());
  return m ? coinAmount(m[1]!, m[2] as Coin) : coinAmount(text, coin);
}

// Decimal text to an integer of `decimals` places, digits past them cut;
// null for text that is not a non-negative decimal.
function unitsCut(text: string, decimals: number): bigint | null {
  const m = /^(\d+)(?:\.(\d*))?$/.exec(text.trim());
  if (!m) return null;
  const fraction = (m[2] ?? "").slice(0, decimals).padEnd(decimals, "0");
  return BigInt((m[1] ?? "0") + fraction);
}

// The dollar value of an amount of the coin at a price in dollars, exactly:
// the amount in the coin's units times the price in cents, over the units of
// one coin, cut to a cent. "30,000.00"; null when either is not a number.
export function dollarValue(amount: string, priceUsd: string, coin: Coin): string | null {
  const decimals = COIN_DECIMALS[coin];
  const units = unitsCut(amount, decimals);
  const cents = unitsCut(priceUsd, 2);
  if (units === null || cents === null) return null;
  const total = (units * cents) / 10n ** BigInt(decimals);
  const dollars = (total / 100n).toString().replace(/\B(?=(\d{3})+(?!\d))/g, ",");
  return `${dollars}.${(total % 100n).toString().padStart(2, "0")}`;
}

// "about $30,000.00" (the dollars in the language's marks when said), with
// " (price out of date)" after a price that is not
// fresh; "price not available yet" without a price.
export function dollarPhrase(amount: string, price: string | null, fresh: boolean, coin: Coin): Phrase {
  const value = price === null ? null : dollarValue(amount, price, coin);
  if (value === null) return { key: "coins.shared.priceNotAvailable" };
  const about: Phrase = { key: "coins.shared.aboutDollars", values: { 1: { dollars: value } } };
  return fresh ? about : { list: [about, { key: "coins.shared.priceOutOfDate" }], separator: "" };
}

// A note of a send's review as the page says it: the phrase the reply
// words it in, or its English where the reply has none; none without one.
export function reviewNote(text: string | null, phrase: Phrase | null | undefined): Phrase | null {
  if (text === null) return phrase ?? null;
  return phraseOr(phrase, text);
}

// A review's warning the same way; its English, written to stand alone
// or after a colon, starts with a capital and ends with a full stop.
export function reviewWarning(text: string | null, phrase: Phrase | null | undefined): Phrase | null {
  if (text === null) return phrase ?? null;
  return phraseOr(phrase, capitalised(text, "en"));
}

// Dollars the program sends ("1234.56") with the language's sign and marks.
export function usdText(amount: string, code: string): string {
  const n = groupedDecimal(amount, code);
  switch (code) {
    case "es":
      return `${n}\u00a0US$`;
    case "pt-BR":
      return `US$\u00a0${n}`;
    case "ru":
      return `${n}\u00a0$`;
    case "zh-CN":
      return `US$${n}`;
    default:
      return `$${n}`;
  }
}

// "1.14999859 LTC": every decimal the wallet sent (up to the coin's own),
// grouped by thousands, and the ticker. Every amount a coin screen shows of
// the user's money (balances, what can be sent, reviews, history) has this
// form, so nothing is hidden by cutting.
export function coinAmount(amount: string, coin: Coin): string {
  return `${fullAmount(amount)} ${coin}`;
}

// Solana counts every payment with a network fee of 5,000 lamports on top
// of its amount.
export const SOL_NETWORK_FEE = "0.000005";

// The most one payment can send where the page knows it exactly: Solana's
// spendable less its fixed network fee. Null for the other coins, whose
// fee depends on the coins spent or the network's rate: their "Send all"
// asks the wallet.
export function sendableAll(coin: WalletCoin, spendable: string): string | null {
  if (coin !== "SOL") return null;
  const d = COIN_DECIMALS.SOL;
  const left = toUnits(spendable, d) - toUnits(SOL_NETWORK_FEE, d);
  return left > 0n ? fromUnits(left, d) : "0";
}

// Dollars to a millionth, as the safety figures give them ("924.47"); none
// for text that isn't such a figure.
function microDollars(text: string): bigint | null {
  if (!/^\d+(?:\.\d{1,6})?$/.test(text.trim())) return null;
  return toUnits(text, 6);
}

// What one payment can send under the dollar limit left today, at the rate
// the limit counts the coin at: `all` when that fits, else less. The
// limit counts a payment with its network fee, so `fee` (in the coin, the
// fee of such a payment as far as it is known) is left out of the room.
// The dollars are taken a cent short and the rate a cent high (both
// figures are cut to cents), so the figure offered is one the wallet's own
// count takes. `all` as it is while the limit or the coin's rate isn't
// known.
export function underDollarLimit(all: string, leftUsd: string | null, rateUsd: string | null, coin: WalletCoin, fee = "0"): string {
  if (leftUsd === null || rateUsd === null) return all;
  const left = microDollars(leftUsd);
  const rate = microDollars(rateUsd);
  if (left === null || rate === null || rate === 0n) return all;
  const d = COIN_DECIMALS[coin];
  const cent = 10_000n;
  const room = left > cent ? ((left - cent) * 10n ** BigInt(d)) / (rate + cent) - toUnits(fee, d) : 0n;
  const most = toUnits(all, d);
  if (room >= most) return all;
  // Cut to the decimals a payment of the coin carries (Ethereum's nine).
  const step = 10n ** BigInt(d - SEND_DECIMALS[coin]);
  return room > 0n ? fromUnits(room - (room % step), d) : "0";
}

// A coin's sync line as a phrase: the one its status words it in, or its
// sentence where a reply has none.
export function syncPhrase(s: CoinChainStatus | XmrStatus | SolStatus | EthStatus | SolHistory | EthHistory): Phrase {
  const phrase: Phrase | undefined = (s as Partial<Pick<EthStatus, "sync_phrase">>).sync_phrase;
  return phraseOr(phrase, s.sync_words);
}

// A history's notes as phrases: the ones it words them in, or its sentences
// where a reply has none.
export function historyNotes(h: SolHistory | EthHistory): Phrase[] {
  const phrases: Phrase[] | undefined = (h as Partial<Pick<EthHistory, "note_phrases">>).note_phrases;
  return h.notes.map((text, i) => phraseOr(phrases?.[i], text));
}

// The parts of what is not spendable yet that are not zero, in order.
export function notSpendableParts(s: CoinChainStatus, coin: "BTC" | "LTC"): Phrase[] {
  const parts: Array<[string, Phrase]> = [
    [s.incoming, { key: "coins.btc.arriving" }],
    [s.confirming, phraseOr(s.confirming_phrase, s.confirming_words)],
    [s.change, { key: "coins.btc.change" }],
    [s.maturing, { key: "coins.btc.maturing" }],
  ];
  return parts.filter(([amount]) => !isZeroAmount(amount, coin)).map(([amount, what]) => ({ list: [{ text: coinAmount(amount, coin) }, what], separator: " " }));
}

// What a payment out sent and its fee apart, as every coin's history says
// it: the net that left less the fee, when the fee is known and fits.
function sentAndFee(left: bigint, fee: string | null, d: number, coin: string): { amount: string; extras: Phrase[] } {
  const units = fee === null ? null : toUnits(fee, d);
  if (units === null || units > left) return { amount: fromUnits(left, d), extras: [] };
  return { amount: fromUnits(left - units, d), extras: [{ key: "coins.shared.networkFee", values: { 1: fullAmount(fromUnits(units, d)), 2: coin } }] };
}

// A Bitcoin or Litecoin history line: the direction and the amount (a send
// without its fee, which follows), and the state (the confirmations needed
// come from the coin's status).
// A swap's lock, claim or refund (by `legs`, the swaps' payments) says so.
export function coinHistoryLine(
  h: CoinHistoryItem,
  coin: "BTC" | "LTC",
  needed: number,
  legs?: ReadonlyMap<string, SwapLeg>,
): { outgoing: boolean; title: Phrase; state: Phrase; extras: Phrase[] } {
  const d = COIN_DECIMALS[coin];
  const net = toUnits(h.received, d) - toUnits(h.sent, d);
  const outgoing = net < 0n;
  const { amount, extras } = outgoing ? sentAndFee(-net, h.fee, d, coin) : { amount: fromUnits(net, d), extras: [] };
  const leg = legs?.get(h.txid);
  const title: Phrase = leg ? legOfTitle(leg, fullAmount(amount), coin) : { key: outgoing ? "coins.shared.sent" : "coins.shared.received", values: { 1: fullAmount(amount), 2: coin } };
  let state: Phrase;
  if (h.confirmations === 0) state = { key: "coins.shared.notInBlockYet" };
  else if (h.confirming || h.confirmations < needed) state = { key: "coins.shared.confirming", values: { 1: h.confirmations, 2: Math.max(needed, h.confirmations) } };
  else state = { key: "coins.shared.confirmed", values: { 1: h.confirmations } };
  return { outgoing, title, state, extras };
}

// A Solana history line: a failed payment costs only its fee; activity
// other than a plain payment in or out shows its net change.
export function solHistoryLine(h: SolHistoryItem): { outgoing: boolean; title: Phrase; state: Phrase; extras: Phrase[] } {
  const d = COIN_DECIMALS.SOL;
  const net = toUnits(h.received, d) - toUnits(h.sent, d);
  const outgoing = h.failed || net < 0n;
  const amount = fullAmount(fromUnits(net < 0n ? -net : net, d));
  let title: Phrase;
  let extras: Phrase[] = [];
  if (h.failed) title = { key: "coins.sol.failed", values: { 1: fullAmount(h.fee ?? "0") } };
  else if (h.other) title = { key: "coins.sol.other", values: { 1: { key: net < 0n ? "main.row.minus" : "main.row.plus" }, 2: amount } };
  else if (outgoing) {
    const split = sentAndFee(-net, h.fee, d, "SOL");
    extras = split.extras;
    title = { key: "coins.shared.sent", values: { 1: fullAmount(split.amount), 2: "SOL" } };
  } else title = { key: "coins.shared.received", values: { 1: amount, 2: "SOL" } };
  // A payment this wallet sent that no block holds yet is on its way.
  const state = h.failed ? "coins.sol.refused" : h.confirming ? "coins.shared.notInBlockYet" : "coins.sol.confirmed";
  return { outgoing, title, state: { key: state }, extras };
}

// An Ethereum history line: the direction, amount and asset with the other
// address; the state in the wallet's words; the fee, an estimated time and
// the block after.
export function ethHistoryLine(h: EthHistoryItem, time: (seconds: number) => string): { outgoing: boolean; title: Phrase; state: Phrase; extras: Phrase[] } {
  const outgoing = h.direction === "sent";
  const asset = h.asset === "USDC" ? "USDC" : "ETH";
  // A cancelled payment sent nothing: it names what it would have sent, or
  // (as a wallet restored from its words finds it: nothing to itself) no
  // amount and no address.
  const cancelled = outgoing && h.status === "cancelled";
  const nothing = cancelled && toUnits(h.amount, asset === "USDC" ? 6 : 18) === 0n;
  const parts: Phrase[] = [
    cancelled
      ? nothing
        ? { key: "coins.eth.cancelledNothing" }
        : { key: "coins.eth.cancelledPayment", values: { 1: fullAmount(h.amount), 2: asset } }
      : { key: outgoing ? "coins.shared.sent" : "coins.shared.received", values: { 1: fullAmount(h.amount), 2: asset } },
  ];
  if (h.counterparty !== null && !nothing) parts.push({ key: outgoing ? "coins.eth.toAddress" : "coins.eth.fromAddress", values: { address: shortText(h.counterparty, 6) } });
  if (h.derived) parts.push({ key: "coins.eth.derived" });
  const extras: Phrase[] = [];
  if (h.fee !== null) extras.push({ key: h.fee_is_max ? "coins.eth.feeUpTo" : "coins.eth.fee", values: { 1: fullAmount(h.fee) } });
  if (h.time !== null && h.time_estimated) extras.push({ key: "coins.eth.aboutTime", values: { 1: time(h.time) } });
  if (h.block !== null) extras.push({ key: "coins.eth.ethereumBlock", values: { 1: h.block } });
  return { outgoing, title: { list: parts, separator: "" }, state: phraseOr(h.status_phrase, h.status_words), extras };
}

// An Ethereum replacement whose new fee is above the most the payment should
// cost was not prepared: the program asks for the higher fee to be
// confirmed. Its note, or null for a replacement ready to review.
export function asksHighFee(p: EthReplacePreview | null | undefined): Phrase | null {
  if (!p || !p.asks_high_fee) return null;
  return { key: "coins.eth.highFeeAsked", values: { 1: fullAmount(p.new_fee), 2: fullAmount(p.fee_cap ?? "0") } };
}

// What saving a Monero export came to: no file chosen, a folder that looks
// synced to the cloud (nothing written; saving there needs the user's say),
// or the file saved.
export function exportOutcome(r: SavedExport | null): "none" | "cloud" | "saved" {
  if (r === null) return "none";
  return r.cloud_folder ? "cloud" : "saved";
}

// "about 5 minutes" or "about 3 hours" for a span of seconds: whole minutes
// (at least one) under 90 minutes, else whole hours.
export function aboutSpan(seconds: number): Phrase {
  const s = Math.max(0, seconds);
  if (s < 90 * 60) return { key: "coins.xmr.aboutMinutes", values: { 1: Math.max(1, Math.round(s / 60)) } };
  return { key: "coins.xmr.aboutHours", values: { 1: Math.round(s / 3600) } };
}

// When a waiting ETH or USDC payment was signed, with the most its fee can
// cost: "just now" under a minute, else the whole minutes.
export function signedLine(minutes: number, maxFee: string): Phrase {
  if (minutes < 1) return { key: "coins.eth.signedJustNow", values: { 1: fullAmount(maxFee) } };
  return { key: "coins.eth.signedAgo", values: { 1: minutes, 2: fullAmount(maxFee) } };
}

// A Monero history line: its title and its state words.
export function xmrHistoryLine(h: XmrHistoryItem, time: (seconds: number) => string): { title: Phrase; state: Phrase; extras: Phrase[] } {
  const title: Phrase = h.miner
    ? { key: "coins.xmr.miningReward", values: { 1: fullAmount(h.amount) } }
    : h.outgoing
      ? h.at_most
        ? { key: "coins.xmr.sendingAtMost", values: { 1: fullAmount(h.amount) } }
        : { key: "coins.shared.sent", values: { 1: fullAmount(h.amount), 2: "XMR" } }
      : { key: "coins.shared.received", values: { 1: fullAmount(h.amount), 2: "XMR" } };
  let state: Phrase;
  if (h.state === "pending" || h.height === null) state = { key: "coins.shared.notInBlockYet" };
  else if (h.state === "confirming") {
    if (h.outgoing) state = { key: "coins.shared.confirming", values: { 1: h.confirmations, 2: h.needed } };
    else {
      const more = Math.max(0, h.needed - h.confirmations);
      state = { key: "coins.xmr.confirmingIncoming", values: { 1: h.confirmations, 2: h.needed, 3: aboutSpan(more * 120) } };
    }
  } else if (h.state === "locked") {
    if (h.unlock_block !== null) state = { key: "coins.xmr.lockedUntilBlock", values: { 1: h.unlock_block } };
    else if (h.unlock_time !== null) state = { key: "coins.xmr.lockedUntilTime", values: { 1: time(h.unlock_time) } };
    else state = { key: "coins.xmr.locked" };
  } else state = { key: "coins.shared.confirmed", values: { 1: h.confirmations } };
  const extras: Phrase[] = [];
  if (h.outgoing && h.fee !== null) extras.push({ key: "coins.xmr.networkFee", values: { 1: fullAmount(h.fee) } });
  return { title, state, extras };
}

// The fee rate field of Bitcoin and Litecoin: empty is the network's rate
// (null); a whole number above 0 is the rate; anything else is refused.
export function feeRateInput(text: string): { rate: number | null } | { error: true } {
  const t = text.trim();
  if (t === "") return { rate: null };
  if (!/^\d{1,9}$/.test(t)) return { error: true };
  const n = Number(t);
  return n > 0 ? { rate: n } : { error: true };
}

// Bitcoin's preparation time left: whole minutes under 90 minutes (at least
// one), else whole hours.
export function readyLeft(seconds: number): Phrase {
  return { key: "coins.btc.readyLeft", values: { 1: aboutSpan(seconds) } };
}

// The first second of a month ("2026-10") in UTC, as Unix seconds; null for
// text that is not a month.
export function monthStart(text: string): number | null {
  const m = /^(\d{4})-(\d{2})$/.exec(text.trim());
  if (!m) return null;
  const year = Number(m[1]);
  const month = Number(m[2]);
  if (month < 1 || month > 12 || year < 1970) return null;
  return Date.UTC(year, month - 1, 1) / 1000;
}

// The coin's status in the shape the shared screens read.
export interface CoinState {
  enabled: boolean;
  running: boolean;
  spendable: string;
  syncWords: string;
  price: string | null;
  fresh: boolean;
}

export function coinState(s: CoinChainStatus | XmrStatus | SolStatus | EthStatus, coin: WalletCoin): CoinState {
  const spendable = "eth_spendable" in s ? (coin === "USDC" ? s.usdc_spendable : s.eth_spendable) : s.spendable;
  // USDC is counted in dollars already: it has no price of its own here.
  const price = coin === "USDC" ? null : s.price_usd;
  return { enabled: s.enabled, running: s.running, spendable, syncWords: s.sync_words, price, fresh: s.price_fresh };
}

// Where the main view goes when the coins that are on change: a coin page or
// a Send/Receive of a coin that went off gives Home, and the coin chips go
// back to the own coin.
export function viewAfterCoins(
  view: { tab: string; coinPage: WalletCoin; sendCoin: "SLVB" | WalletCoin },
  on: readonly WalletCoin[],
): { tab: string; sendCoin: "SLVB" | WalletCoin } {
  let { tab, sendCoin } = view;
  if (sendCoin !== "SLVB" && !on.includes(sendCoin)) {
    sendCoin = "SLVB";
    if (tab === "send") tab = "home";
  }
  if (tab === "coin" && !on.includes(view.coinPage)) tab = "home";
  return { tab, sendCoin };
}

// Whether a key press asks to print or save the page (Ctrl or Command with
// P or S, Shift or not).
export function isPrintOrSave(e: { key: string; ctrlKey: boolean; metaKey: boolean }): boolean {
  return (e.ctrlKey || e.metaKey) && ["p", "s"].includes(e.key.toLowerCase());
}
