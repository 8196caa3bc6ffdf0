// String tables: one tree of keys a language. An entry is a text with named
// placeholders ("{address}") or numbered ones ("{1}"), or a family of plural
// forms chosen by the language's plural rules (a missing form falls back to
// `other`), and a form "=1" taken for exactly one before the rules' form.
// A family counts value 1 unless its `count` names another place ("3").
//
// A numbered placeholder may ask for its value in another way with an
// option after a colon, said alike by the page and the shell
// (components/contract/catalog.h):
//   {1:length}    a span as its rounded length ("3 hours", "1 минута")
//   {1:in}        the same as a time from now ("in 3 hours", "через 1 минуту")
//   {1:about}     a moment on the user's clock rounded to ten minutes, with
//                 its day ("5:30 PM today")
//   {1:at}        the same to the minute
//   {1:left}      the length from now until a moment; {1:left-in} as a
//                 time from now

export interface PluralEntry {
  zero?: string;
  one?: string;
  two?: string;
  few?: string;
  many?: string;
  other: string;
  "=1"?: string;
  // The place of the value whose count picks the form; "1" when absent.
  count?: string;
}

export type Entry = string | PluralEntry;
export interface Tree {
  [name: string]: Entry | Tree;
}

const PLURAL_FORMS = new Set(["zero", "one", "two", "few", "many", "other", "=1", "count"]);

// A plural family holds only plural forms, each a text, `other` among them; a
// group may have a key named `other` of its own and stays a group.
export function isPlural(value: Entry | Tree): value is PluralEntry {
  return (
    typeof value === "object" &&
    typeof (value as PluralEntry).other === "string" &&
    Object.entries(value).every(([form, text]) => PLURAL_FORMS.has(form) && typeof text === "string")
  );
}

// Every key of the tree with its entry, in table order.
export function flatten(tree: Tree, prefix = ""): Map<string, Entry> {
  const out = new Map<string, Entry>();
  for (const [name, value] of Object.entries(tree)) {
    const key = prefix ? `${prefix}.${name}` : name;
    if (typeof value === "string" || isPlural(value)) out.set(key, value);
    else for (const [k, v] of flatten(value, key)) out.set(k, v);
  }
  return out;
}

export type Values = Record<string, string | number>;

// A placeholder, its name and its option ("{2:about}": "2", "about").
const PLACEHOLDER = /\{([A-Za-z0-9_]+)(?::([a-z]+(?:-[a-z]+)?))?\}/g;

// The placeholder names of a text, in order of first use (an option's
// place is named once, as the value it says).
export function placeholders(text: string): string[] {
  const names: string[] = [];
  for (const m of text.matchAll(PLACEHOLDER)) if (m[1] && !names.includes(m[1])) names.push(m[1]);
  return names;
}

// Fills the placeholders with values, "{2:about}" with the value named
// "2:about"; one without a value stays as written.
export function fillText(text: string, values: Values = {}): string {
  return text.replace(PLACEHOLDER, (whole, name: string, option: string | undefined) => {
    const key = option ? `${name}:${option}` : name;
    return Object.prototype.hasOwnProperty.call(values, key) ? String(values[key]) : whole;
  });
}

// The forms of a plural entry, without its `count` place.
export function pluralForms(entry: PluralEntry): Array<[string, string]> {
  return Object.entries(entry).filter(([form]) => form !== "count");
}

// The count a plural entry is chosen by among `values`: its `count` place's.
export function pluralCount(entry: PluralEntry, values: Values): number {
  return Number(values[entry.count ?? "1"] ?? 0);
}

// The text of a plural entry for `count` under the language's rules.
export function pluralText(entry: PluralEntry, count: number, locale: string): string {
  if (count === 1 && entry["=1"] !== undefined) return entry["=1"];
  const form = new Intl.PluralRules(locale).select(count) as Exclude<keyof PluralEntry, "count">;
  return entry[form] ?? entry.other;
}

// Splits a text around its placeholders so the page can put its own
// elements there; every piece of text stays text.
export function splitPlaceholders(text: string): Array<{ text: string } | { name: string }> {
  const out: Array<{ text: string } | { name: string }> = [];
  let at = 0;
  for (const m of text.matchAll(/\{([A-Za-z0-9_]+)\}/g)) {
    const index = m.index ?? 0;
    if (index > at) out.push({ text: text.slice(at, index) });
    out.push({ name: m[1] ?? "" });
    at = index + m[0].length;
  }
  if (at < text.length) out.push({ text: text.slice(at) });
  return out;
}
