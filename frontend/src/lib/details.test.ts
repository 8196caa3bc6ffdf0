import { describe, expect, it } from "vitest";
import type { HistoryItem, TransactionDetails } from "../contract/types";
import { detailsState, goneTexts } from "./details";
import type { Phrase } from "./frame";

function details(change: Partial<TransactionDetails> = {}): TransactionDetails {
  return {
    txid: "a".repeat(64),
    kind: "received",
    amount: "1",
    fee: null,
    total: null,
    time: 1000,
    confirmations: 3,
    block: 7,
    blocks_until_spendable: 0,
    recipient: null,
    paid_to: [],
    possibly_cancelled: false,
    final: false,
    blocks_until_final: 12,
    ...change,
  };
}

const key = (p: Phrase | null) => (p === null ? null : "key" in p ? p.key : "text" in p ? p.text : "list");

describe("transaction details state", () => {
  it.each([
    ["received, unconfirmed", details({ confirmations: 0, block: null }), "tools.details.waitingForConfirmation", ["tools.details.confirmingReceived"]],
    ["sent, unconfirmed", details({ kind: "sent", confirmations: 0, block: null }), "tools.details.waitingForConfirmation", ["tools.details.confirming"]],
    ["confirmed, not final yet", details(), "tools.details.confirmed", ["tools.details.inBlock", "tools.details.finalIn"]],
    ["confirmed long ago, its block not final: no minutes promised", details({ confirmations: 317, blocks_until_final: 0 }), "tools.details.confirmed", ["tools.details.inBlock", "tools.details.finalWaiting"]],
    ["final", details({ final: true, blocks_until_final: null }), "tools.details.final", ["tools.details.inBlock", "tools.details.cantBeReversedSuffix"]],
    ["young reward", details({ kind: "mined", blocks_until_spendable: 60 }), "tools.details.notSpendableYet", ["tools.details.inBlock", "tools.details.finalIn", "tools.details.spendableIn"]],
    ["possibly cancelled: no Confirmed", details({ possibly_cancelled: true }), null, ["tools.details.inBlock", "tools.details.finalIn"]],
    ["a stake is not called Confirmed", details({ kind: "staked" }), null, ["tools.details.inBlock", "tools.details.finalIn"]],
    ["unstake, unlocking", details({ kind: "unstaked", blocks_until_spendable: 20 }), "tools.details.notSpendableYet", ["tools.details.inBlock", "tools.details.finalIn", "tools.details.spendableIn", "tools.details.unstakedUnlock"]],
  ])("%s", (_, d, word, lines) => {
    const s = detailsState(d);
    expect(key(s.word)).toBe(word);
    expect(s.lines.map(key)).toEqual(lines);
  });

  it("warns while the block may be cancelled", () => {
    expect(key(detailsState(details({ possibly_cancelled: true })).warning)).toBe("tools.details.possiblyCancelledText");
    expect(detailsState(details()).warning).toBeNull();
  });
});

describe("a transaction gone from the history", () => {
  const seen = (change: Partial<HistoryItem>) => ({ outgoing: false, confirmations: 0, ...change }) as HistoryItem;
  it.each([
    ["an own send never confirmed", seen({ outgoing: true }), "tools.details.didNotGoThrough", "tools.details.ownPaymentDropped"],
    ["an own send that was in a block", seen({ outgoing: true, confirmations: 2 }), "tools.details.noLongerShowing", "tools.details.ownPaymentDropped"],
    ["a payment to this wallet", seen({}), "tools.details.noLongerShowing", "tools.details.receivedGone"],
    ["never seen here", undefined, "tools.details.noLongerShowing", "tools.details.notInHistory"],
  ])("%s", (_, last, heading, text) => expect(goneTexts(last)).toEqual({ heading, text }));
});
