import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CHANGED_EVENT, fixedInterval, onViewsChanged, PollAndNow, singleFlight, TaskPoller } from "./poll";

// A task whose calls stay open until the test settles them.
function gate() {
  const calls: Array<{ resolve(): void; reject(): void }> = [];
  const task = vi.fn(
    () =>
      new Promise<void>((resolve, reject) => {
        calls.push({ resolve, reject: () => reject(new Error("failed")) });
      }),
  );
  return { task, calls };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("single-flight tick", () => {
  it("skips ticks while a call is open and survives failures", async () => {
    const { task, calls } = gate();
    const tick = singleFlight(task);
    tick();
    tick();
    expect(task).toHaveBeenCalledTimes(1);
    calls[0]!.reject();
    await settle();
    tick();
    expect(task).toHaveBeenCalledTimes(2);
  });
});

describe("fixed interval", () => {
  it("runs at once, then each interval, skipping ticks while the call runs, and stops", async () => {
    const { task, calls } = gate();
    const stop = fixedInterval(task, 3000);
    expect(task).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(9000);
    expect(task).toHaveBeenCalledTimes(1);
    calls[0]!.resolve();
    await vi.advanceTimersByTimeAsync(3000);
    expect(task).toHaveBeenCalledTimes(2);
    stop();
    calls[1]!.resolve();
    await vi.advanceTimersByTimeAsync(30000);
    expect(task).toHaveBeenCalledTimes(2);
  });
});

describe("poll and now", () => {
  it("runs once more right after a running call when asked now, never two at once", async () => {
    const { task, calls } = gate();
    const p = new PollAndNow(task);
    p.poll();
    p.poll();
    p.now();
    p.now();
    expect(task).toHaveBeenCalledTimes(1);
    calls[0]!.resolve();
    await settle();
    expect(task).toHaveBeenCalledTimes(2);
    calls[1]!.resolve();
    await settle();
    expect(task).toHaveBeenCalledTimes(2);
  });

  it("starts nothing after the view closed", async () => {
    const { task, calls } = gate();
    const p = new PollAndNow(task);
    p.poll();
    p.now();
    p.stop();
    calls[0]!.resolve();
    await settle();
    p.poll();
    expect(task).toHaveBeenCalledTimes(1);
  });
});

describe("task poller", () => {
  it("keeps each task to one call, reruns kicked ones and marks stale ones", async () => {
    let now = 0;
    const a = gate();
    const b = gate();
    const poller = new TaskPoller({ overview: a.task, history: b.task }, () => now);
    poller.poll();
    poller.poll();
    expect(a.task).toHaveBeenCalledTimes(1);
    expect(b.task).toHaveBeenCalledTimes(1);

    // Kicked while running: once more after the call ends.
    poller.kick("overview");
    a.calls[0]!.resolve();
    await settle();
    expect(a.task).toHaveBeenCalledTimes(2);

    // Unanswered for 6 s: stale until it answers.
    now = 5999;
    expect(poller.isStale("history")).toBe(false);
    now = 6000;
    expect(poller.isStale("history")).toBe(true);
    b.calls[0]!.resolve();
    await settle();
    expect(poller.isStale("history")).toBe(false);

    // A failure is stale at once, until the next success.
    poller.kick("history");
    b.calls[1]!.reject();
    await settle();
    expect(poller.isStale("history")).toBe(true);
    expect(poller.anyStale()).toBe(true);
    poller.nowAll();
    b.calls[2]!.resolve();
    await settle();
    expect(poller.isStale("history")).toBe(false);
  });

  it("kicks only names it holds and stops starting calls once stopped", async () => {
    const a = gate();
    const poller = new TaskPoller({ overview: a.task });
    poller.kick("nothing");
    poller.stop();
    poller.poll();
    poller.nowAll();
    expect(a.task).not.toHaveBeenCalled();
  });
});

describe("told that the views moved", () => {
  it("kicks on each event dispatched on its target until it stops listening", () => {
    const target = new EventTarget();
    const kick = vi.fn();
    const unlisten = onViewsChanged(kick, target);
    target.dispatchEvent(new Event("something-else"));
    expect(kick).not.toHaveBeenCalled();
    target.dispatchEvent(new CustomEvent(CHANGED_EVENT, { detail: 7 }));
    target.dispatchEvent(new CustomEvent(CHANGED_EVENT, { detail: 8 }));
    expect(kick).toHaveBeenCalledTimes(2);
    unlisten();
    target.dispatchEvent(new CustomEvent(CHANGED_EVENT, { detail: 9 }));
    expect(kick).toHaveBeenCalledTimes(2);
  });

  it("makes a poller ask at once, between its ticks, and once more after a call still open", async () => {
    const { task, calls } = gate();
    const poller = new TaskPoller({ overview: task });
    const target = new EventTarget();
    const unlisten = onViewsChanged(() => poller.nowAll(), target);
    poller.poll();
    expect(task).toHaveBeenCalledTimes(1);
    // Told while the first call is open: one more call right after it.
    target.dispatchEvent(new Event(CHANGED_EVENT));
    target.dispatchEvent(new Event(CHANGED_EVENT));
    expect(task).toHaveBeenCalledTimes(1);
    calls[0]!.resolve();
    await settle();
    expect(task).toHaveBeenCalledTimes(2);
    calls[1]!.resolve();
    await settle();
    // Told while nothing runs: asked at once, no timer involved.
    target.dispatchEvent(new Event(CHANGED_EVENT));
    expect(task).toHaveBeenCalledTimes(3);
    unlisten();
    poller.stop();
  });

  it("listens to nothing without a window", () => {
    const stop = onViewsChanged(() => undefined, undefined);
    expect(() => stop()).not.toThrow();
  });
});
