// The reply records the page reads, as the schema generates them.

export type {
  AddressBookEntry,
  AddressCheck,
  AppStatus,
  HistoryItem,
  Notice,
  Overview,
  PaymentLinkInfo,
  ReceiveAddress,
  SendPreview,
  TransactionDetails,
} from "../contract/types";

export type QrMatrix = boolean[][];
