// The records of the helper-node and delegation commands. Their page types
// are not generated yet (the commands answer "not built" in this version),
// so the page reads them as the contract words them.
import type { Reachability, RunsOn } from "../contract/types";

export interface HelperNodeView {
  key: string;
  name: string;
  founder_run: boolean;
  commission_percent: string;
  pending_commission_percent: string | null;
  pending_commission_from: number | null;
  status: string;
  seats: number;
  carried: number;
  self_stake: string;
  claimed: string;
  cap: string;
  open: boolean;
}

export interface DelegableStake {
  id: string;
  amount: string;
  current: string | null;
  pending: string | null;
  delegable: boolean;
}

export interface HelperNodes {
  available: boolean;
  reason: string | null;
  helpers: HelperNodeView[];
  stakes: DelegableStake[];
  next_boundary: number;
  blocks_until_boundary: number;
}

export interface DelegationPreview {
  action: string;
  helper: string | null;
  commission_percent: string | null;
  stakes: number;
  amount: string;
  fee: string;
  blocks_until_effective: number;
}

export interface HelperNodeStatus {
  key: string;
  runs_on: RunsOn;
  stage: string;
  registered: boolean;
  name: string;
  commission_percent: string | null;
  pending_commission_percent: string | null;
  pending_commission_from: number | null;
  self_stake: string;
  delegations: number;
  delegated: string;
  seats: number;
  carried: number;
  claimed: string;
  cap: string;
  commission_earned: string | null;
  running_here: boolean;
  uptime_secs: number | null;
  had_peer_percent: number | null;
  votes_signed: number | null;
  reachable: boolean | null;
  next_seq: number;
}

export interface HelperSetup {
  available: boolean;
  reason: string | null;
  opens_at: number | null;
  opens_in_secs: number | null;
  min_self_stake: string;
  cap: string;
  active_helpers: number;
  spendable: string;
  reachability: Reachability;
  mine: HelperNodeStatus | null;
}

export interface HelperRecordPreview {
  action: string;
  name: string | null;
  commission_percent: string | null;
  fee: string;
  commission_from: number | null;
}
