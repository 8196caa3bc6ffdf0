// The reply records the page reads: the generated ones, and (until the
// schema carries it) the overview with the fields the page uses.

export type {
  AddressBookEntry,
  AddressCheck,
  AppStatus,
  HistoryItem,
  Notice,
  PaymentLinkInfo,
  ReceiveAddress,
  SendPreview,
  TransactionDetails,
} from "../contract/types";

export type QrMatrix = boolean[][];

// Not among the generated records yet.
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
