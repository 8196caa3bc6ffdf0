// The page's poll runners. None lets two calls of the same task overlap;
// each stops when its view closes (stop()), and a reply that comes after
// that is dropped by the task's own `alive` check.

// The window event the program dispatches when what the overview and the
// status show has moved (a new block, the wallet synced, a payment sent).
// The timed polls go on as they are; this only asks sooner. A page that is
// never told (the test bridge tells nothing) sees no change.
export const CHANGED_EVENT = "solvenby-changed";

// Calls `kick` each time the program says the views moved; the function
// returned stops listening. Nothing is listened to without a window.
export function onViewsChanged(kick: () => void, target: EventTarget | undefined = globalThis.window): () => void {
  if (!target) return () => undefined;
  const listener = () => kick();
  target.addEventListener(CHANGED_EVENT, listener);
  return () => target.removeEventListener(CHANGED_EVENT, listener);
}

export type Task = () => Promise<unknown>;

// Runs the task unless the previous run has not finished; failures ignored.
export function singleFlight(task: Task): () => void {
  let running = false;
  return () => {
    if (running) return;
    running = true;
    task()
      .catch(() => undefined)
      .finally(() => {
        running = false;
      });
  };
}

// `poll` runs the task unless it is running; `now` runs it at once, or once
// more right after the running call ends.
export class PollAndNow {
  private running = false;
  private again = false;
  private stopped = false;

  constructor(private readonly task: Task) {}

  poll(): void {
    if (!this.running) this.run();
  }

  now(): void {
    if (this.running) this.again = true;
    else this.run();
  }

  stop(): void {
    this.stopped = true;
  }

  private run(): void {
    if (this.stopped) return;
    this.running = true;
    this.again = false;
    this.task()
      .catch(() => undefined)
      .finally(() => {
        this.running = false;
        if (this.again) this.run();
      });
  }
}

interface TaskState {
  task: Task;
  running: boolean;
  again: boolean;
  failed: boolean;
  startedAt: number;
}

// A set of named tasks. A task whose call has not answered within
// `staleAfterMs`, or whose last call failed, counts as stale until its next
// success.
export class TaskPoller {
  private readonly tasks = new Map<string, TaskState>();
  private stopped = false;

  constructor(
    tasks: Record<string, Task>,
    private readonly now: () => number = Date.now,
    private readonly staleAfterMs = 6000,
  ) {
    for (const [name, task] of Object.entries(tasks)) {
      this.tasks.set(name, { task, running: false, again: false, failed: false, startedAt: 0 });
    }
  }

  // Starts every task that is not running.
  poll(): void {
    for (const name of this.tasks.keys()) {
      const s = this.tasks.get(name);
      if (s && !s.running) this.run(name, s);
    }
  }

  // Starts the task, or marks it to run again when its call ends.
  kick(name: string): void {
    const s = this.tasks.get(name);
    if (!s) return;
    if (s.running) s.again = true;
    else this.run(name, s);
  }

  nowAll(): void {
    for (const name of this.tasks.keys()) this.kick(name);
  }

  isStale(name: string): boolean {
    const s = this.tasks.get(name);
    if (!s) return false;
    return s.failed || (s.running && this.now() - s.startedAt >= this.staleAfterMs);
  }

  anyStale(): boolean {
    for (const name of this.tasks.keys()) if (this.isStale(name)) return true;
    return false;
  }

  stop(): void {
    this.stopped = true;
  }

  private run(name: string, s: TaskState): void {
    if (this.stopped) return;
    s.running = true;
    s.again = false;
    s.startedAt = this.now();
    s.task().then(
      () => {
        s.failed = false;
        this.finish(name, s);
      },
      () => {
        s.failed = true;
        this.finish(name, s);
      },
    );
  }

  private finish(name: string, s: TaskState): void {
    s.running = false;
    if (s.again) this.run(name, s);
  }
}

// Runs the task at once and then every `ms`, skipping a tick while it runs.
export function fixedInterval(task: Task, ms: number): () => void {
  const tick = singleFlight(task);
  tick();
  const id = setInterval(tick, ms);
  return () => clearInterval(id);
}

// Keeps the newest of answers that overlap, such as a poll and a command
// that replies with the same record. A poll's answer counts from when its
// call started, a command's from when its reply came (it shows the state
// after the command); an answer older than the one shown is dropped.
export class Freshest {
  private clock = 0;
  private shown = 0;

  // A poll's ticket, taken as its call starts.
  started(): number {
    return ++this.clock;
  }

  // Whether an answer with `ticket` (a poll's, or none: a reply arriving
  // now) is newer than the one shown; if so it becomes the one shown.
  take(ticket: number = ++this.clock): boolean {
    if (ticket <= this.shown) return false;
    this.shown = ticket;
    return true;
  }
}
