// What the root view shows, from the last status and the welcome choice.
import type { AppStatus, HistoryItem } from "../app/records";

export type SetupStep = "welcome" | "create" | "restore" | "people" | "connection";
export type RootScreen =
  | "starting"
  | "welcome"
  | "create"
  | "restore"
  | "people"
  | "connection"
  | "unlock"
  | "backup"
  | "preferences"
  | "main";

export function rootScreen(status: AppStatus | null, step: SetupStep): RootScreen {
  if (!status) return "starting";
  if (!status.wallet_exists) {
    if (step === "people" && !status.family_available) return "welcome";
    return step;
  }
  if (!status.unlocked) return "unlock";
  if (!status.backup_confirmed) return "backup";
  if (!status.preferences.chosen) return "preferences";
  return "main";
}

// The wizard's progress: the step of three, or none for the other screens.
export function setupStepNumber(screen: RootScreen): number | null {
  return screen === "create" ? 1 : screen === "backup" ? 2 : screen === "preferences" ? 3 : null;
}

export type TabId =
  | "home"
  | "send"
  | "spend"
  | "stake"
  | "mine"
  | "swap"
  | "trade"
  | "pools"
  | "chat"
  | "explorer"
  | "node"
  | "predict"
  | "meme"
  | "venpay"
  | "games";

export interface TabView {
  id: TabId;
  soon: boolean;
}

const ADVANCED_ONLY: ReadonlySet<TabId> = new Set(["spend", "pools", "explorer", "node", "predict", "meme", "venpay", "games"]);

// The sidebar's section buttons in order, each with its "Coming soon" tag.
export function sidebarTabs(advanced: boolean, status: Pick<AppStatus, "swaps_live" | "market_open">): TabView[] {
  const all: TabView[] = [
    { id: "home", soon: false },
    { id: "send", soon: false },
    { id: "spend", soon: true },
    { id: "stake", soon: false },
    { id: "mine", soon: false },
    { id: "swap", soon: !(status.swaps_live || status.market_open) },
    { id: "trade", soon: !status.market_open },
    { id: "pools", soon: true },
    { id: "chat", soon: false },
    { id: "explorer", soon: false },
    { id: "node", soon: false },
    { id: "predict", soon: true },
    { id: "meme", soon: true },
    { id: "venpay", soon: false },
    { id: "games", soon: true },
  ];
  return all.filter((t) => advanced || !ADVANCED_ONLY.has(t.id));
}

// The tab to show once advanced mode is left: an advanced-only one gives Home.
export function tabAfterMode(tab: string, advanced: boolean): string {
  return !advanced && ADVANCED_ONLY.has(tab as TabId) ? "home" : tab;
}

// Incoming payments not yet in a block.
export function arrivingCount(history: readonly HistoryItem[]): number {
  return history.filter((h) => !h.outgoing && !h.mined && h.confirmations === 0).length;
}

// The tab a key moves to in a row of tabs (the tabs pattern): the arrow
// keys to the next or the one before, round at the ends, Home and End to
// the first and the last; null for any other key.
export function tabKeyMove<T>(tabs: readonly T[], current: T, key: string): T | null {
  const at = tabs.indexOf(current);
  if (at < 0 || tabs.length === 0) return null;
  switch (key) {
    case "ArrowRight":
      return tabs[(at + 1) % tabs.length]!;
    case "ArrowLeft":
      return tabs[(at - 1 + tabs.length) % tabs.length]!;
    case "Home":
      return tabs[0]!;
    case "End":
      return tabs[tabs.length - 1]!;
    default:
      return null;
  }
}
