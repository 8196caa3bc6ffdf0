// What the transaction details say about a transaction's state, and what
// they say once it has left the history.
import type { HistoryItem, TransactionDetails } from "../contract/types";
import type { Phrase } from "./frame";

export interface DetailsState {
  // The bold word: waiting, confirmed, final or not spendable yet.
  word: Phrase | null;
  lines: Phrase[];
  warning: Phrase | null;
}

export function detailsState(d: TransactionDetails): DetailsState {
  if (d.confirmations === 0) {
    return {
      word: { key: "tools.details.waitingForConfirmation" },
      lines: [{ key: d.kind === "received" ? "tools.details.confirmingReceived" : "tools.details.confirming" }],
      warning: null,
    };
  }
  const stake = d.kind === "staked" || d.kind === "unstaked";
  const spendable = d.blocks_until_spendable === 0;
  let word: Phrase | null = null;
  if (d.final) word = { key: "tools.details.final" };
  else if (spendable && !d.possibly_cancelled && !stake) word = { key: "tools.details.confirmed" };
  else if (!spendable) word = { key: "tools.details.notSpendableYet" };
  const lines: Phrase[] = [];
  if (d.block !== null) lines.push({ key: "tools.details.inBlock", values: { 1: d.block } });
  if (d.final) lines.push({ key: "tools.details.cantBeReversedSuffix" });
  // Past the estimate the block waits for the network's finality, which
  // may be late or not running at all: no more minutes are promised.
  else if (d.blocks_until_final !== null)
    lines.push(d.blocks_until_final > 0 ? { key: "tools.details.finalIn", values: { 1: d.blocks_until_final } } : { key: "tools.details.finalWaiting" });
  // One block comes about every minute, so the blocks left are the minutes.
  if (!spendable) lines.push({ key: "tools.details.spendableIn", values: { 1: d.blocks_until_spendable } });
  if (d.kind === "unstaked") lines.push({ key: "tools.details.unstakedUnlock" });
  const warning: Phrase | null = d.possibly_cancelled ? { key: "tools.details.possiblyCancelledText" } : null;
  return { word, lines, warning };
}

// The heading and the text once the transaction is no longer in the
// history, by what the history last showed of it.
export function goneTexts(lastSeen: HistoryItem | undefined): { heading: string; text: string } {
  if (lastSeen?.outgoing) return { heading: lastSeen.confirmations === 0 ? "tools.details.didNotGoThrough" : "tools.details.noLongerShowing", text: "tools.details.ownPaymentDropped" };
  if (lastSeen && !lastSeen.outgoing) return { heading: "tools.details.noLongerShowing", text: "tools.details.receivedGone" };
  return { heading: "tools.details.noLongerShowing", text: "tools.details.notInHistory" };
}
