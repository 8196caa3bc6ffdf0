// Russian (draft translation): the refusals group of the string tree.
// The program's refusals of a command, by the key of their phrase.
import type { Tree } from "../../format";

export const refusals = {
  seconds: { one: "{1} секунду", few: "{1} секунды", many: "{1} секунд", other: "{1} секунды" },
  approvalPaused: "Подтверждения приостановлены на {1} после отменённого запроса.",
  approvalOpen: "Уже открыто другое подтверждение. Сначала ответьте на него, затем попробуйте снова.",
} satisfies Tree;
