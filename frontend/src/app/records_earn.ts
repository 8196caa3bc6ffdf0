// The records of the helper-node and delegation commands, as the contract
// schema generates them (components/commands/schema/schema_sends.py).
export type {
  DelegableStake,
  DelegationPreview,
  HelperNodeStatus,
  HelperNodes,
  HelperNodeView,
  HelperRecordPreview,
  HelperSetup,
} from "../contract/types";
