// English: the refusals group of the string tree.
// The program's refusals of a command, by the key of their phrase.
import type { Tree } from "../../format";

export const refusals = {
  seconds: { one: "{1} second", other: "{1} seconds" },
  approvalPaused: "Approval paused for {1} after a cancelled request.",
  approvalOpen: "Another approval is already open. Answer that one first, then try again.",
  zeroAmount: "The amount must be more than zero.",
  xmrOpensWhenUnlocked: "XMR opens when this wallet is unlocked.",
  xmrNotFoundYet: "Your XMR hasn't been found yet, so nothing can be sent. Try again once the scan has run.",
  xmrAmount: "Enter the amount in XMR as a number with at most 12 decimal places, for example 0.5.",
  xmrNothingToConfirm: "There is no XMR payment waiting to be confirmed.",
  xmrDeclined: "You didn't approve it, so nothing was sent. You can confirm it again or cancel it.",
  xmrScanDamaged: "The XMR scan's saved records couldn't be read, so they were set aside and your XMR is being looked for again. Until that is done, a payment on its way may show as spendable.",
  xmrFeeRose: "Monero's network fee rose above the most this wallet pays per unit of size since you reviewed the payment, so nothing was sent. Review it again.",
  xmrNotWhatWasShown: "This is not what was shown for confirming. Go back and start again.",
  xmrNodes: "Not enough Monero nodes answered to make the payment. Nothing was sent: try again in a moment.",
  xmrBuild: "The payment couldn't be put together. Nothing was sent.",
  xmrRingRetry: "Choosing this payment's privacy decoys failed before; trying again tells the nodes more about which coins are yours, so it needs your go-ahead. Nothing was sent. Choose \"Try again\" to go ahead; using other Monero nodes first is better.",
  xmrNotEnough: "There isn't enough XMR for this amount and the network fee. Nothing was sent: try a little less.",
  xmrFeeTooHigh: "The network fee would be {1}, more than any payment should cost; nothing was signed.",
  xmrRecordMismatch: "The wallet's record of an output doesn't match; scan again before sending.",
  xmrBehind: "The wallet is behind the Monero chain; let it catch up, then send.",
  xmrTooManyInputs: "This amount needs more than {1} of this wallet's coins in one payment; send less, or send it in parts.",
  xmrGivenUpUnspendable: "A payment given up earlier can still reach the network, so the next payment must spend one of its coins, and none of them can be spent right now; try again later.",
} satisfies Tree;
