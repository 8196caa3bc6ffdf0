// Spanish (draft translation): the refusals group of the string tree.
// The program's refusals of a command, by the key of their phrase.
import type { Tree } from "../../format";

export const refusals = {
  seconds: { one: "{1} segundo", other: "{1} segundos" },
  approvalPaused: "Aprobaciones en pausa durante {1} tras una solicitud cancelada.",
  approvalOpen: "Ya hay otra aprobación abierta. Respóndela primero y luego inténtalo de nuevo.",
} satisfies Tree;
