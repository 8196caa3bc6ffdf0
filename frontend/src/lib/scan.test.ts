import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cameraOffered } from "./camera";
import { FrameScan, type Frame } from "./scan";

const FRAME: Frame = { grey: new Uint8Array(4), width: 2, height: 2 };

// A scan whose replies the test hands out one by one.
function fixture(frame: () => Frame | null = () => FRAME) {
  const replies: Array<{ resolve(v: string | null): void; reject(e: unknown): void }> = [];
  const seen = { found: [] as string[], failed: [] as unknown[], ended: 0, sent: 0 };
  const scan = new FrameScan<string>(
    {
      frame,
      send: () => {
        seen.sent++;
        return new Promise((resolve, reject) => replies.push({ resolve, reject }));
      },
      found: (r) => seen.found.push(r),
      failed: (e) => seen.failed.push(e),
      ended: () => seen.ended++,
    },
    333,
  );
  return { scan, replies, seen };
}

describe("the camera scan", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("sends a frame a tick and skips ticks while a frame is being read", async () => {
    const { replies, seen } = fixture();
    await vi.advanceTimersByTimeAsync(333 * 3);
    expect(seen.sent).toBe(1);
    replies[0]!.resolve(null);
    await vi.advanceTimersByTimeAsync(333);
    expect(seen.sent).toBe(2);
  });

  it("waits for the camera's first frame", async () => {
    let ready = false;
    const { seen } = fixture(() => (ready ? FRAME : null));
    await vi.advanceTimersByTimeAsync(333 * 2);
    expect(seen.sent).toBe(0);
    ready = true;
    await vi.advanceTimersByTimeAsync(333);
    expect(seen.sent).toBe(1);
  });

  it("ends with the first reply that is not null and sends nothing after it", async () => {
    const { scan, replies, seen } = fixture();
    await vi.advanceTimersByTimeAsync(333);
    replies[0]!.resolve("solvenby:abc");
    await vi.advanceTimersByTimeAsync(333 * 3);
    expect(seen).toEqual({ found: ["solvenby:abc"], failed: [], ended: 1, sent: 1 });
    expect(scan.active).toBe(false);
  });

  it("drops a reply that arrives after the scan was stopped", async () => {
    const { scan, replies, seen } = fixture();
    await vi.advanceTimersByTimeAsync(333);
    scan.stop();
    replies[0]!.resolve("late");
    await vi.advanceTimersByTimeAsync(333);
    expect(seen).toEqual({ found: [], failed: [], ended: 1, sent: 1 });
  });

  it("ends on a failed read with its error", async () => {
    const { replies, seen } = fixture();
    await vi.advanceTimersByTimeAsync(333);
    replies[0]!.reject("This is a chat invite. Open it from Chat, with Add someone.");
    await vi.advanceTimersByTimeAsync(333);
    expect(seen.failed).toEqual(["This is a chat invite. Open it from Chat, with Add someone."]);
    expect(seen.ended).toBe(1);
    expect(seen.sent).toBe(1);
  });
});

describe("whether the camera is offered", () => {
  const media = { getUserMedia: () => undefined };
  it.each([
    ["desktop Linux", "Mozilla/5.0 (X11; Linux x86_64)", media, false],
    ["Android", "Mozilla/5.0 (Linux; Android 14)", media, true],
    ["Windows", "Mozilla/5.0 (Windows NT 10.0; Win64; x64)", media, true],
    ["macOS", "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", media, true],
    ["no camera facility", "Mozilla/5.0 (Windows NT 10.0)", undefined, false],
  ])("%s", (_, userAgent, mediaDevices, want) => {
    expect(cameraOffered({ userAgent, mediaDevices })).toBe(want);
  });
});
