// Puts every string table into the tree's key order (src/i18n/keys.txt) and
// rewrites the group files and each language's index in one layout:
//   node scripts/order-tables.mjs          rewrite the tables in place
//   node scripts/order-tables.mjs --check  list what is out of order or unknown
// A table file is a plain object literal of texts and plural families, so it
// is read by evaluating that literal; nothing else in the file is kept.
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const I18N = join(dirname(fileURLToPath(import.meta.url)), "..", "src", "i18n");
const TABLES = join(I18N, "tables");
const TREE = readFileSync(join(I18N, "keys.txt"), "utf8").split("\n").filter((k) => k !== "");
const POSITION = new Map(TREE.map((k, i) => [k, i]));
const check = process.argv.includes("--check");

// A plural family holds only plural forms; a group may have a key named `other`.
const PLURAL_FORMS = new Set(["zero", "one", "two", "few", "many", "other"]);
const isPlural = (v) =>
  typeof v === "object" && typeof v.other === "string" && Object.entries(v).every(([f, t]) => PLURAL_FORMS.has(f) && typeof t === "string");

function readGroup(file) {
  const text = readFileSync(file, "utf8");
  const start = text.indexOf("{", text.indexOf("export const"));
  const end = text.lastIndexOf("}");
  const header = text.slice(0, text.indexOf("import")).trimEnd();
  return { header, tree: Function(`"use strict"; return (${text.slice(start, end + 1)});`)() };
}

function flatten(tree, prefix, out) {
  for (const [name, value] of Object.entries(tree)) {
    const key = `${prefix}.${name}`;
    if (typeof value === "string" || isPlural(value)) out.push([key, value]);
    else flatten(value, key, out);
  }
  return out;
}

const name = (n) => (/^[A-Za-z_$][A-Za-z0-9_$]*$/.test(n) ? n : JSON.stringify(n));

function emit(tree, indent) {
  const pad = "  ".repeat(indent);
  let out = "";
  for (const [n, v] of Object.entries(tree)) {
    if (typeof v === "string") out += `${pad}${name(n)}: ${JSON.stringify(v)},\n`;
    else if (isPlural(v)) {
      const forms = Object.entries(v).map(([f, t]) => `${f}: ${JSON.stringify(t)}`).join(", ");
      out += `${pad}${name(n)}: { ${forms} },\n`;
    } else out += `${pad}${name(n)}: {\n${emit(v, indent + 1)}${pad}},\n`;
  }
  return out;
}

let problems = 0;
for (const lang of readdirSync(TABLES, { withFileTypes: true }).filter((d) => d.isDirectory()).map((d) => d.name)) {
  const dir = join(TABLES, lang);
  const index = readFileSync(join(dir, "index.ts"), "utf8");
  const files = readdirSync(dir).filter((f) => f.endsWith(".ts") && f !== "index.ts");
  const groups = [];
  for (const file of files) {
    const group = file.replace(/\.ts$/, "");
    const { header, tree } = readGroup(join(dir, file));
    const entries = flatten(tree, group, []);
    const unknown = entries.filter(([k]) => !POSITION.has(k));
    for (const [k] of unknown) console.log(`${lang}: ${k} is not a key of the tree`);
    problems += unknown.length;
    const known = entries.filter(([k]) => POSITION.has(k));
    const sorted = [...known].sort((a, b) => POSITION.get(a[0]) - POSITION.get(b[0]));
    if (sorted.some(([k], i) => k !== known[i][0])) {
      console.log(`${lang}/${file}: out of the tree's order`);
      problems += 1;
    }
    groups.push({ group, first: POSITION.get(sorted[0]?.[0]) ?? Infinity });
    if (check) continue;
    const rebuilt = {};
    for (const [k, v] of [...sorted, ...unknown]) {
      const parts = k.split(".").slice(1);
      let at = rebuilt;
      for (const p of parts.slice(0, -1)) at = at[p] ??= {};
      at[parts.at(-1)] = v;
    }
    const typed = lang === "en" ? ` = {\n${emit(rebuilt, 1)}} satisfies Tree;\n` : `: Tree = {\n${emit(rebuilt, 1)}};\n`;
    writeFileSync(join(dir, file), `${header}\nimport type { Tree } from "../../format";\n\nexport const ${group}${typed}`);
  }
  groups.sort((a, b) => a.first - b.first);
  if (check) continue;
  const names = groups.map((g) => g.group);
  const variable = index.match(/export const (\w+)/)[1];
  const head = index.slice(0, index.indexOf("import")).trimEnd();
  const typed = lang === "en" ? ` = { ${names.join(", ")} } satisfies Tree;\n` : `: Tree = { ${names.join(", ")} };\n`;
  writeFileSync(
    join(dir, "index.ts"),
    `${head}\nimport type { Tree } from "../../format";\n${names.map((g) => `import { ${g} } from "./${g}";`).join("\n")}\n\nexport const ${variable}${typed}`,
  );
}
if (check && problems > 0) process.exit(1);
