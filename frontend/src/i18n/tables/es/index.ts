// Spanish (draft translation).
// One file a top-level group, in the tree's order.
import type { Tree } from "../../format";
import { common } from "./common";
import { main } from "./main";
import { chat } from "./chat";
import { settings } from "./settings";
import { coins } from "./coins";
import { setup } from "./setup";
import { earn } from "./earn";
import { tools } from "./tools";
import { soon } from "./soon";
import { refusals } from "./refusals";
import { desktop } from "./desktop";

export const es: Tree = { common, main, chat, settings, coins, setup, earn, tools, soon, refusals, desktop };
