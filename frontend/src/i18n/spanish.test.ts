// The Spanish table speaks to the reader one way, as "tú" ("Tienes",
// "pega"), and names the wallet one way, "cartera". A text or sentence that
// begins with "Su" reads as the formal "your" even where it means "their",
// so labels about the other person say whose it is instead.
import { describe, expect, it } from "vitest";
import { flatten, isPlural, type Entry } from "./format";
import { TABLES } from "./tables";

const texts = (entry: Entry): string[] => (isPlural(entry) ? Object.values(entry).filter((v): v is string => typeof v === "string") : [entry]);

// The notices' texts are the shell's table's too (noticeTexts.test.ts) and
// change with it.
const spanish = [...flatten(TABLES.es).entries()]
  .filter(([key]) => !key.startsWith("tools.notices.said."))
  .flatMap(([key, entry]) => texts(entry).map((text) => ({ key, text })));

describe("the Spanish table", () => {
  it.each([
    ["one word for the wallet", /\bbilleteras?\b/i],
    ["no formal address", /\busted\b|\b(?:Introduzca|Escriba|Pegue|Elija|Pulse|Compruebe|Revise|Vuelva|Asegúrese|Copie|Seleccione|Guarde|Ingrese|Haga|Tenga)\b/],
    ["no text or sentence that begins with Su", /(?:^|[.:!?]\s+|\(\s*)Sus?\b/],
  ])("%s", (_, wrong) => {
    expect(spanish.filter(({ text }) => wrong.test(text)).map(({ key, text }) => `${key}: ${text}`)).toEqual([]);
  });
});
