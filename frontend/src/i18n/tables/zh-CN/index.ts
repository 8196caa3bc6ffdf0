// Simplified Chinese (draft translation).
// One file a top-level group, in the tree's order.
import type { Tree } from "../../format";
import { common } from "./common";
import { main } from "./main";
import { settings } from "./settings";
import { setup } from "./setup";
import { tools } from "./tools";
import { soon } from "./soon";

export const zhCN: Tree = { common, main, settings, setup, tools, soon };
