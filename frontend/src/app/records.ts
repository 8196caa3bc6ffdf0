// The reply records the page reads, with the fields it uses. They follow
// the program's records field for field; replies of commands whose records
// the generated types do not carry yet are read through these.
import type { Preferences } from "../contract/types";

export interface AppStatus {
  network: string;
  wallet_exists: boolean;
  unlocked: boolean;
  backup_confirmed: boolean;
  preferences: Preferences;
  family_available: boolean;
  mode: string;
  swaps_live: boolean;
  market_open: boolean;
}

export interface Overview {
  balance: string;
  spendable: string;
  not_spendable_yet: string;
  staked: string;
  unlocking: string;
  incoming: string;
  maturing: string;
  pending_change: string;
  wallet_height: number;
  chain_height: number;
  peers: number;
  connection: string;
  combine_suggested: boolean;
  earned_24h: string;
}

export interface Notice {
  id: number;
  time: number;
  kind: string;
  title: string;
  body: string;
  read: boolean;
}

export interface HistoryItem {
  txid: string;
  outgoing: boolean;
  amount: string | null;
  to_self: boolean;
  fee: string | null;
  time: number;
  confirmations: number;
  mined: boolean;
  staking_reward: boolean;
  blocks_until_spendable: number;
  staking: string | null;
  possibly_cancelled: boolean;
  final: boolean;
}

export type QrMatrix = boolean[][];

export interface ReceiveAddress {
  address: string;
  qr: QrMatrix;
}

export interface AddressCheck {
  valid: boolean;
  problem: string | null;
}

export interface PaymentLinkInfo {
  address: string;
  amount: string | null;
  message: string | null;
  warning: string | null;
}

export interface SendPreview {
  address: string;
  amount: string;
  fee: string;
  total: string;
  new_recipient: boolean;
  lookalike_of: string | null;
  to_name: string | null;
  needs_wait: boolean;
  fee_per_byte: number;
  high_fee: boolean;
  coins_chosen: number;
  choices_dropped: boolean;
  cancels_dropped: boolean;
  combines: number;
}

export interface TransactionDetails {
  txid: string;
  kind: string;
  amount: string | null;
  fee: string | null;
  total: string | null;
  time: number;
  confirmations: number;
  block: number | null;
  blocks_until_spendable: number;
  recipient: string | null;
  paid_to: string[];
  possibly_cancelled: boolean;
  final: boolean;
  blocks_until_final: number | null;
}

export interface AddressBookEntry {
  address: string;
  name: string;
}
