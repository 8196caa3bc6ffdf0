// Simplified Chinese (draft translation): the refusals group of the string tree.
// The program's refusals of a command, by the key of their phrase.
import type { Tree } from "../../format";

export const refusals = {
  seconds: { other: "{1} 秒" },
  approvalPaused: "已取消一次请求，批准暂停 {1}。",
  approvalOpen: "已有另一个批准窗口打开。请先处理它，然后再试一次。",
} satisfies Tree;
