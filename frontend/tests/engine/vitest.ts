// The part of vitest's test API the page's unit tests use, small enough
// to run inside a bare JavaScript engine: the engine check bundles
// the tests with this module in vitest's place and runs them there. Each
// test's outcome is kept in `results`; `run` goes through them in order.

type Body = () => unknown;
interface Hooks {
  before: Body[];
  after: Body[];
  beforeAll: Body[];
  afterAll: Body[];
}
interface Entry {
  name: string;
  file: string;
  body: Body;
  hooks: Hooks[];
}

const entries: Entry[] = [];
const path: string[] = [];
const hooks = (): Hooks => ({ before: [], after: [], beforeAll: [], afterAll: [] });
const hookStack: Hooks[] = [hooks()];

export function describe(name: string, body: () => void): void {
  path.push(name);
  hookStack.push(hooks());
  try {
    body();
  } finally {
    hookStack.pop();
    path.pop();
  }
}

let file = "";

// Called by the bundle before each test file loads: its tests get the
// file's name and hooks of their own.
export function startFile(name: string): void {
  file = name;
  hookStack.splice(0, hookStack.length, hooks());
}

function add(name: string, body: Body): void {
  const full = [...(file ? [file] : []), ...path, name].join(" > ");
  entries.push({ name: full, file, body, hooks: [...hookStack] });
}

// vitest's names for table rows: printf-like "%s", "%d", "%i", "%j" and
// "%%" for arrays, "$field" for objects.
function rowName(template: string, row: unknown): string {
  if (row !== null && typeof row === "object" && !Array.isArray(row)) {
    const fields = row as Record<string, unknown>;
    return template.replace(/\$([A-Za-z_][A-Za-z0-9_]*)/g, (whole, key: string) =>
      key in fields ? show(fields[key]) : whole,
    );
  }
  const args = Array.isArray(row) ? [...row] : [row];
  return template.replace(/%[sdijfo%]/g, (spec) => {
    if (spec === "%%") return "%";
    if (!args.length) return spec;
    const value = args.shift();
    return spec === "%s" && typeof value === "string" ? value : show(value);
  });
}

function each<T>(rows: readonly T[]) {
  return (template: string, body: (...args: never[]) => unknown) => {
    rows.forEach((row) => {
      const args = (Array.isArray(row) ? row : [row]) as never[];
      add(rowName(template, row), () => body(...args));
    });
  };
}

export const it = Object.assign((name: string, body: Body) => add(name, body), { each });
export const test = it;

export function beforeEach(body: Body): void {
  hookStack[hookStack.length - 1]?.before.push(body);
}

export function afterEach(body: Body): void {
  hookStack[hookStack.length - 1]?.after.push(body);
}

export function beforeAll(body: Body): void {
  hookStack[hookStack.length - 1]?.beforeAll.push(body);
}

export function afterAll(body: Body): void {
  hookStack[hookStack.length - 1]?.afterAll.push(body);
}

// vi's mock functions and fake timers, as far as the tests use them: a
// mock counts its calls; fake timers replace setTimeout, setInterval, their
// clears and Date.now with a clock that moves only when told.
interface Mock {
  (...args: unknown[]): unknown;
  mock: { calls: unknown[][] };
}

interface Timer {
  id: number;
  at: number;
  every: number | null;
  run: () => void;
}

const real = {
  setTimeout: globalThis.setTimeout,
  clearTimeout: globalThis.clearTimeout,
  setInterval: globalThis.setInterval,
  clearInterval: globalThis.clearInterval,
  now: Date.now,
};
let clock: { now: number; next: number; timers: Map<number, Timer> } | null = null;

// Lets promise jobs and the engine's own queue run between timers.
const settle = () => new Promise<void>((done) => real.setTimeout(done, 0));

export const vi = {
  fn(impl: (...args: never[]) => unknown = () => undefined): Mock {
    const calls: unknown[][] = [];
    const mock = ((...args: unknown[]) => {
      calls.push(args);
      return (impl as (...a: unknown[]) => unknown)(...args);
    }) as Mock;
    mock.mock = { calls };
    return mock;
  },
  useFakeTimers(): void {
    const c = { now: real.now(), next: 1, timers: new Map<number, Timer>() };
    clock = c;
    const add = (run: () => void, ms: number | undefined, every: boolean) => {
      const id = c.next++;
      const wait = Math.max(0, Number(ms) || 0);
      c.timers.set(id, { id, at: c.now + wait, every: every ? Math.max(1, wait) : null, run });
      return id;
    };
    const remove = (id: unknown) => void c.timers.delete(Number(id));
    Object.assign(globalThis, {
      setTimeout: (run: () => void, ms?: number) => add(run, ms, false),
      setInterval: (run: () => void, ms?: number) => add(run, ms, true),
      clearTimeout: remove,
      clearInterval: remove,
    });
    Date.now = () => c.now;
  },
  useRealTimers(): void {
    clock = null;
    Object.assign(globalThis, {
      setTimeout: real.setTimeout,
      clearTimeout: real.clearTimeout,
      setInterval: real.setInterval,
      clearInterval: real.clearInterval,
    });
    Date.now = real.now;
  },
  // Moves the fake clock on by `ms`, running each timer that falls due in
  // order of its time, with promise jobs run after each.
  async advanceTimersByTimeAsync(ms: number): Promise<void> {
    const c = clock;
    if (c === null) throw new Error("advanceTimersByTimeAsync without fake timers");
    const end = c.now + ms;
    await settle();
    for (;;) {
      let due: Timer | undefined;
      for (const t of c.timers.values()) if (t.at <= end && (due === undefined || t.at < due.at)) due = t;
      if (due === undefined) break;
      c.now = due.at;
      if (due.every === null) c.timers.delete(due.id);
      else due.at += due.every;
      due.run();
      await settle();
    }
    c.now = end;
    await settle();
  },
};

function show(value: unknown): string {
  if (typeof value === "string") return JSON.stringify(value);
  if (typeof value === "number" || typeof value === "bigint" || typeof value === "boolean") return String(value);
  if (value === undefined) return "undefined";
  if (value instanceof RegExp) return String(value);
  try {
    return JSON.stringify(value, (_, v: unknown) => (typeof v === "bigint" ? `${v}n` : v)) ?? String(value);
  } catch {
    return String(value);
  }
}

// expect.objectContaining and its like: a value that decides its own match.
class Asymmetric {
  constructor(readonly matches: (actual: unknown) => boolean) {}
}

function equal(a: unknown, b: unknown, partial = false): boolean {
  if (b instanceof Asymmetric) return b.matches(a);
  if (Object.is(a, b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (a instanceof Date || b instanceof Date) return a instanceof Date && b instanceof Date && a.getTime() === b.getTime();
  if (a instanceof RegExp || b instanceof RegExp) return String(a) === String(b);
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (ArrayBuffer.isView(a) || ArrayBuffer.isView(b)) {
    return (
      ArrayBuffer.isView(a) &&
      ArrayBuffer.isView(b) &&
      a.constructor === b.constructor &&
      equal([...(a as unknown as Iterable<unknown>)], [...(b as unknown as Iterable<unknown>)])
    );
  }
  if (a instanceof Map || b instanceof Map) {
    if (!(a instanceof Map && b instanceof Map) || a.size !== b.size) return false;
    return [...b].every(([k, v]) => a.has(k) && equal(a.get(k), v));
  }
  if (a instanceof Set || b instanceof Set) {
    if (!(a instanceof Set && b instanceof Set) || a.size !== b.size) return false;
    return [...b].every((v) => a.has(v) || [...a].some((w) => equal(w, v)));
  }
  if (Array.isArray(a) && Array.isArray(b)) {
    return a.length === b.length && a.every((v, i) => equal(v, b[i]));
  }
  const x = a as Record<string, unknown>;
  const y = b as Record<string, unknown>;
  // As vitest's toEqual: a field that is undefined counts as absent.
  const keys = (o: Record<string, unknown>) => Object.keys(o).filter((k) => o[k] !== undefined);
  const want = keys(y);
  if (!partial && keys(x).length !== want.length) return false;
  return want.every((k) => Object.prototype.hasOwnProperty.call(x, k) && equal(x[k], y[k], partial));
}

class Failure extends Error {}

function matchers(actual: unknown, negated: boolean) {
  const check = (pass: boolean, what: string, ...expected: unknown[]) => {
    if (pass === negated) {
      const tail = expected.length ? ` ${show(expected[0])}` : "";
      throw new Failure(`expected ${show(actual)}${negated ? " not" : ""} ${what}${tail}`);
    }
  };
  return {
    toBe: (expected: unknown) => check(Object.is(actual, expected), "to be", expected),
    toEqual: (expected: unknown) => check(equal(actual, expected), "to equal", expected),
    toStrictEqual: (expected: unknown) => check(equal(actual, expected), "to equal", expected),
    toMatchObject: (expected: unknown) => check(equal(actual, expected, true), "to match", expected),
    toBeNull: () => check(actual === null, "to be null"),
    toBeUndefined: () => check(actual === undefined, "to be undefined"),
    toBeDefined: () => check(actual !== undefined, "to be defined"),
    toBeTruthy: () => check(Boolean(actual), "to be truthy"),
    toBeFalsy: () => check(!actual, "to be falsy"),
    toBeGreaterThan: (n: number) => check((actual as number) > n, "to be greater than", n),
    toBeLessThan: (n: number) => check((actual as number) < n, "to be less than", n),
    toBeLessThanOrEqual: (n: number) => check((actual as number) <= n, "to be at most", n),
    toBeGreaterThanOrEqual: (n: number) => check((actual as number) >= n, "to be at least", n),
    toHaveBeenCalled: () => check((actual as Mock).mock.calls.length > 0, "to have been called"),
    toHaveBeenCalledTimes: (n: number) =>
      check((actual as Mock).mock.calls.length === n, `to have been called (${(actual as Mock).mock.calls.length} times) times`, n),
    toHaveLength: (n: number) => check((actual as { length: number }).length === n, "to have length", n),
    toContain: (item: unknown) =>
      check(
        typeof actual === "string" ? actual.includes(item as string) : [...(actual as Iterable<unknown>)].includes(item),
        "to contain",
        item,
      ),
    toMatch: (pattern: RegExp | string) =>
      check(
        typeof pattern === "string" ? String(actual).includes(pattern) : pattern.test(String(actual)),
        "to match",
        pattern,
      ),
    toThrow: (expected?: string | RegExp | (new (...args: never[]) => unknown)) => {
      let thrown: unknown;
      let threw = false;
      try {
        (actual as () => unknown)();
      } catch (e) {
        threw = true;
        thrown = e;
      }
      const message = thrown instanceof Error ? thrown.message : String(thrown);
      const pass =
        threw &&
        (expected === undefined ||
          (typeof expected === "string" && message.includes(expected)) ||
          (expected instanceof RegExp && expected.test(message)) ||
          (typeof expected === "function" && thrown instanceof expected));
      const what = threw ? `to throw (threw ${show(message)})` : "to throw";
      if (expected === undefined) check(pass, what);
      else check(pass, what, expected);
    },
  };
}

export const expect = Object.assign(
  (actual: unknown) => Object.assign(matchers(actual, false), { not: matchers(actual, true) }),
  {
    objectContaining: (fields: object) => new Asymmetric((actual) => equal(actual, fields, true)),
  },
);

export interface Result {
  name: string;
  error: string | null;
}

// Runs every test in order, each between its hooks (a block's beforeAll
// before its first test, its afterAll after its last); a body that gives a
// promise is waited for.
export async function run(): Promise<Result[]> {
  const results: Result[] = [];
  const last = new Map<Hooks, number>();
  entries.forEach((e, i) => e.hooks.forEach((h) => last.set(h, i)));
  const started = new Set<Hooks>();
  const describeError = (e: unknown) =>
    e instanceof Failure ? e.message : e instanceof Error ? `${e.name}: ${e.message}` : String(e);
  for (const [i, entry] of entries.entries()) {
    if (i > 0 && entries[i - 1]?.file !== entry.file) vi.useRealTimers();
    let error: string | null = null;
    try {
      for (const h of entry.hooks) {
        if (!started.has(h)) {
          started.add(h);
          for (const b of h.beforeAll) await b();
        }
      }
      for (const h of entry.hooks) for (const b of h.before) await b();
      await entry.body();
    } catch (e) {
      error = describeError(e);
    } finally {
      for (const h of [...entry.hooks].reverse()) {
        const ends = last.get(h) === i;
        for (const b of [...h.after, ...(ends ? h.afterAll : [])]) {
          try {
            await b();
          } catch (e) {
            error ??= `after the test: ${describeError(e)}`;
          }
        }
      }
    }
    results.push({ name: entry.name, error });
  }
  return results;
}
