// Simplified Chinese (draft translation).
// One file a top-level group, in the tree's order.
import type { Tree } from "../../format";
import { common } from "./common";
import { main } from "./main";
import { settings } from "./settings";
import { setup } from "./setup";
import { earn } from "./earn";
import { tools } from "./tools";

export const zhCN: Tree = { common, main, settings, setup, earn, tools };
