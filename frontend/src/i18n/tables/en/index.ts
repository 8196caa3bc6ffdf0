// English: the page's reference table. Every other table holds the same keys.
// One file a top-level group, in the tree's order.
// The shell says some groups from a C++ copy of all five tables
// (components/shell/desktop/page_table.inc; the groups are listed in
// components/commands/schema/page_tables.py): after changing one of them in
// any language, run components/commands/schema/generate.py --root . again.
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

export const en = { common, main, chat, settings, coins, setup, earn, tools, soon, refusals, desktop } satisfies Tree;
