// English: the page's reference table. Every other table holds the same keys.
// One file a top-level group, in the tree's order.
// The program says every key from a C++ copy of all five tables
// (components/contract/catalog_table.inc, written by
// components/commands/schema/page_tables.py): after changing a text in any
// language, run components/commands/schema/generate.py --root . again.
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
