// The page's own errors on their way to the program's diagnostics log: a
// screen's failed render, and what reaches the window as an error or a
// rejection nobody handled. Each distinct error is sent once; sending never
// throws and never waits on anything the page shows.

// The texts of a report. The stack leaves out a first line that only
// repeats the message (as one engine's stacks begin).
export interface ErrorParts {
  message: string;
  stack: string;
}

// Caps on what one report carries from the page; the program bounds the
// line again.
const MESSAGE_CHARS = 1000;
const STACK_CHARS = 4000;
// The distinct errors remembered; beyond them nothing more is sent.
const DISTINCT = 200;

function text(value: unknown): string {
  try {
    return String(value);
  } catch {
    // A value whose own conversion throws.
    try {
      return Object.prototype.toString.call(value);
    } catch {
      return "(a value that cannot be read)";
    }
  }
}

function field(value: object, name: string): unknown {
  try {
    return (value as Record<string, unknown>)[name];
  } catch {
    return undefined;
  }
}

export function errorParts(error: unknown, componentStack = ""): ErrorParts {
  let message: string;
  let stack = "";
  if (error !== null && typeof error === "object") {
    const name = field(error, "name");
    const said = field(error, "message");
    message = typeof said === "string" ? (typeof name === "string" && name !== "" ? `${name}: ${said}` : said) : text(error);
    const own = field(error, "stack");
    if (typeof own === "string") stack = own;
  } else {
    message = text(error);
  }
  const lines = stack.split("\n");
  if (lines[0]?.trim() === message.trim()) stack = lines.slice(1).join("\n");
  const where = componentStack.trim();
  if (where !== "") stack = stack.trim() === "" ? where : `${stack.trimEnd()}\n${where}`;
  return { message: message.slice(0, MESSAGE_CHARS), stack: stack.trim().slice(0, STACK_CHARS) };
}

export type SendReport = (screen: string, message: string, stack: string) => Promise<unknown>;

export class ErrorReporter {
  private readonly seen = new Set<string>();

  constructor(private readonly send: SendReport) {}

  // Sends the error once (by its message and stack, whichever screen or
  // path reports it); a failed send is dropped.
  report(screen: string, error: unknown, componentStack = ""): void {
    try {
      const { message, stack } = errorParts(error, componentStack);
      const key = `${message}\n${stack.split("\n", 3).join("\n")}`;
      if (this.seen.has(key) || this.seen.size >= DISTINCT) return;
      this.seen.add(key);
      void this.send(screen, message, stack).catch(() => undefined);
    } catch {
      // Reporting must never become an error of its own.
    }
  }
}

// The screen the window's own errors are put down to: the one showing.
let showing = "frame";
export function setShowingScreen(screen: string): void {
  showing = screen;
}
export function showingScreen(): string {
  return showing;
}

// Sends the window's uncaught errors and unhandled rejections through
// `reporter`; gives the function that stops it.
export function reportWindowErrors(target: Window, reporter: ErrorReporter): () => void {
  const onError = (e: ErrorEvent) => reporter.report(showingScreen(), e.error ?? e.message);
  const onRejection = (e: PromiseRejectionEvent) => reporter.report(showingScreen(), e.reason);
  target.addEventListener("error", onError);
  target.addEventListener("unhandledrejection", onRejection);
  return () => {
    target.removeEventListener("error", onError);
    target.removeEventListener("unhandledrejection", onRejection);
  };
}
