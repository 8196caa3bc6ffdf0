import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fixedInterval, PollAndNow, singleFlight, TaskPoller } from "./poll";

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
