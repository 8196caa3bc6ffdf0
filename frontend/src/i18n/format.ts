// String tables: one tree of keys a language. An entry is a text with named
// placeholders ("{address}") or numbered ones ("{1}"), or a family of plural
// forms chosen by the language's plural rules (a missing form falls back to
// `other`), and a form "=1" taken for exactly one before the rules' form.

export interface PluralEntry {
  zero?: string;
  one?: string;
  two?: string;
  few?: string;
  many?: string;
  other: string;
  "=1"?: string;
}

export type Entry = string | PluralEntry;
export interface Tree {
  [name: string]: Entry | Tree;
}

const PLURAL_FORMS = new Set(["zero", "one", "two", "few", "many", "other", "=1"]);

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

// The placeholder names of a text, in order of first use.
export function placeholders(text: string): string[] {
  const names: string[] = [];
  for (const m of text.matchAll(/\{([A-Za-z0-9_]+)\}/g)) if (m[1] && !names.includes(m[1])) names.push(m[1]);
  return names;
}

// Fills the placeholders with values; one without a value stays as written.
export function fillText(text: string, values: Values = {}): string {
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

// The text of a plural entry for `count` under the language's rules.
export function pluralText(entry: PluralEntry, count: number, locale: string): string {
  if (count === 1 && entry["=1"] !== undefined) return entry["=1"];
  const form = new Intl.PluralRules(locale).select(count) as keyof PluralEntry;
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
