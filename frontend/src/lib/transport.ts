// The command channel: `window.solvenby.post({cmd, args})` with the
// arguments' JSON text, answered by the reply text {"ok":...} or
// {"err":"sentence"}, with the sentence's "phrase" beside it when the
// program composed it as one. Nothing here logs arguments or replies.
import { makeClient, type Invoke } from "../contract/client";
import type { Phrase } from "../contract/types";

interface Channel {
  post(message: { cmd: string; args: string } | { cmd: string; bytes: Uint8Array; headers: Record<string, string> }): Promise<string>;
}

declare global {
  interface Window {
    solvenby?: Channel;
  }
}

export const NO_CHANNEL = "The page is not running inside the wallet program.";
export const BAD_REPLY = "Something went wrong. Please try again.";

// A refused command whose sentence came with its phrase: the page words the
// phrase (lib/errors.ts), the sentence is the program's English.
export class Refusal {
  constructor(
    readonly sentence: string,
    readonly phrase: Phrase,
  ) {}
  toString(): string {
    return this.sentence;
  }
}

function isPhrase(v: unknown): v is Phrase {
  return v !== null && typeof v === "object" && typeof (v as { key: unknown }).key === "string";
}

// The reply text read into the value, or the rejection: the sentence, or a
// Refusal when it has its phrase.
export function readReply<T>(text: string): T {
  let reply: unknown;
  try {
    reply = JSON.parse(text);
  } catch {
    throw BAD_REPLY;
  }
  if (reply !== null && typeof reply === "object") {
    if ("ok" in reply) return (reply as { ok: T }).ok;
    if ("err" in reply && typeof (reply as { err: unknown }).err === "string") {
      const { err, phrase } = reply as { err: string; phrase?: unknown };
      throw isPhrase(phrase) ? new Refusal(err, phrase) : err;
    }
  }
  throw BAD_REPLY;
}

export function channelInvoke(channel: () => Channel | undefined): Invoke {
  return async <T,>(command: string, args: Record<string, unknown>): Promise<T> => {
    const c = channel();
    if (!c) throw NO_CHANNEL;
    const text = await c.post({ cmd: command, args: JSON.stringify(args) });
    return readReply<T>(text);
  };
}

// Sends a grey picture to one of the two picture commands.
export async function postPicture<T>(
  command: "scan_qr" | "scan_chat_invite",
  grey: Uint8Array,
  width: number,
  height: number,
): Promise<T> {
  const c = window.solvenby;
  if (!c) throw NO_CHANNEL;
  const text = await c.post({ cmd: command, bytes: grey, headers: { "x-width": String(width), "x-height": String(height) } });
  return readReply<T>(text);
}

export type Client = ReturnType<typeof makeClient>;

export const client: Client = makeClient(channelInvoke(() => (typeof window === "undefined" ? undefined : window.solvenby)));
