// Portuguese of Brazil (draft translation): the refusals group of the string tree.
// The program's refusals of a command, by the key of their phrase.
import type { Tree } from "../../format";

export const refusals = {
  seconds: { one: "{1} segundo", other: "{1} segundos" },
  approvalPaused: "Aprovações pausadas por {1} depois de um pedido cancelado.",
  approvalOpen: "Já há outra aprovação aberta. Responda a ela primeiro e depois tente de novo.",
} satisfies Tree;
