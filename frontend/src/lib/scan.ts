// The camera side of the QR scanner: a frame is read every interval and
// sent, skipping a tick while the previous frame is still being read; the
// first reply that is not null ends the scan, and nothing that answers after
// the scan ended (found, failed or stopped) reaches the screen.

export interface Frame {
  grey: Uint8Array;
  width: number;
  height: number;
}

export interface FrameScanHooks<T> {
  // The newest frame, or null while the camera has none yet.
  frame(): Frame | null;
  send(frame: Frame): Promise<T | null>;
  found(result: T): void;
  failed(error: unknown): void;
  // Called once when the scan ends for any reason.
  ended(): void;
}

export class FrameScan<T> {
  private running = true;
  private busy = false;
  private readonly timer: ReturnType<typeof setInterval>;

  constructor(
    private readonly hooks: FrameScanHooks<T>,
    intervalMs: number,
  ) {
    this.timer = setInterval(() => this.tick(), intervalMs);
  }

  get active(): boolean {
    return this.running;
  }

  stop(): void {
    if (!this.running) return;
    this.running = false;
    clearInterval(this.timer);
    this.hooks.ended();
  }

  private tick(): void {
    if (!this.running || this.busy) return;
    const frame = this.hooks.frame();
    if (!frame) return;
    this.busy = true;
    this.hooks.send(frame).then(
      (reply) => {
        this.busy = false;
        if (!this.running || reply === null) return;
        this.stop();
        this.hooks.found(reply);
      },
      (error) => {
        this.busy = false;
        if (!this.running) return;
        this.stop();
        this.hooks.failed(error);
      },
    );
  }
}
