// The own-coin send's advanced choices: the fee rate and the coins to spend.
import type { CoinView } from "../contract/types";
import { addAmounts } from "./amount";

export const FEE_CHOICES = ["low", "normal", "high", "custom"] as const;
export type FeeChoice = (typeof FEE_CHOICES)[number];

export const CUSTOM_FEE_MAX = 1000;

// The fee rate sent with `prepare_send` (base units per byte; null is the
// wallet's own rate), or an error when the custom rate is not a whole
// number from 1 to 1000 written with 1 to 4 digits.
export function feePerByte(choice: FeeChoice, custom: string): { rate: number | null } | { error: true } {
  switch (choice) {
    case "low":
      return { rate: 1 };
    case "normal":
      return { rate: null };
    case "high":
      return { rate: 5 };
    case "custom": {
      const text = custom.trim();
      if (!/^\d{1,4}$/.test(text)) return { error: true };
      const n = Number(text);
      return n >= 1 && n <= CUSTOM_FEE_MAX ? { rate: n } : { error: true };
    }
  }
}

// Only a spendable coin can be ticked.
export function canTick(coin: CoinView): boolean {
  return coin.status === "spendable";
}

// The chosen coins once a new list arrives: those that are gone or no
// longer spendable are dropped, the order of choosing kept.
export function keepChosen(chosen: readonly string[], coins: readonly CoinView[]): string[] {
  const spendable = new Set(coins.filter(canTick).map((c) => c.id));
  return chosen.filter((id) => spendable.has(id));
}

export function toggleChosen(chosen: readonly string[], coin: CoinView): string[] {
  if (chosen.includes(coin.id)) return chosen.filter((id) => id !== coin.id);
  return canTick(coin) ? [...chosen, coin.id] : [...chosen];
}

// The chosen coins' total, before the fee.
export function chosenTotal(chosen: readonly string[], coins: readonly CoinView[]): string {
  const picked = new Set(chosen);
  return coins.filter((c) => picked.has(c.id)).reduce((sum, c) => addAmounts(sum, c.amount), "0");
}
