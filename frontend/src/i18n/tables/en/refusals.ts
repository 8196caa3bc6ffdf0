// English: the refusals group of the string tree.
// The program's refusals of a command, by the key of their phrase.
import type { Tree } from "../../format";

export const refusals = {
  seconds: { one: "{1} second", other: "{1} seconds" },
  approvalPaused: "Approval paused for {1} after a cancelled request.",
  approvalOpen: "Another approval is already open. Answer that one first, then try again.",
} satisfies Tree;
