// Ports of the servers the page tests start. Our own servers bind port 0
// and say the port they got. A program that can only be told a port
// (litecoind, monerod, monero-wallet-rpc, the local Ethereum node) is
// started on a candidate port, and it is up only once the kernel shows a
// process of the started one's own tree listening on each of its ports and
// no other process listening there too; with tests side by side another
// program can take a candidate before the started one binds it, and the
// test would otherwise talk to a server that isn't its own, or to nothing.
// startOwning then starts it again on new candidates.
import { readdirSync, readFileSync, readlinkSync } from "node:fs";
import { createServer } from "node:net";
import { spawnTied } from "./harness.mjs";

// A loopback port that was free a moment ago: only a candidate, for a
// program that can't bind port 0 itself.
export function candidatePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A /proc file's text, or "" once it is gone (its process ended).
function procText(path) {
  try {
    return readFileSync(path, "utf8");
  } catch {
    return "";
  }
}

// `root` and every process descending from it.
function processTree(root) {
  const children = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    const stat = procText(`/proc/${name}/stat`);
    // pid (comm) state ppid ...: the name may hold spaces and brackets.
    const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(Number(name));
  }
  const tree = new Set([root]);
  const todo = [root];
  while (todo.length) for (const c of children.get(todo.pop()) ?? []) if (!tree.has(c)) tree.add(c), todo.push(c);
  return tree;
}

// The inodes of the sockets listening on TCP `port` (any address, IPv4 or IPv6).
function listeningSockets(port) {
  const out = new Set();
  for (const table of ["/proc/net/tcp", "/proc/net/tcp6"]) {
    for (const line of procText(table).split("\n").slice(1)) {
      // sl local rem st tx:rx tr:when retransmits uid timeout inode ...
      const f = line.trim().split(/\s+/);
      if (f.length < 10 || f[3] !== "0A") continue; // 0A: listening
      if (parseInt(f[1].slice(f[1].lastIndexOf(":") + 1), 16) === port) out.add(f[9]);
    }
  }
  return out;
}

function socketsOf(pids) {
  const out = new Set();
  for (const pid of pids) {
    let fds = [];
    try {
      fds = readdirSync(`/proc/${pid}/fd`);
    } catch {
      continue;
    }
    for (const fd of fds) {
      try {
        const m = /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${pid}/fd/${fd}`));
        if (m) out.add(m[1]);
      } catch {
        // closed meanwhile
      }
    }
  }
  return out;
}

// Who listens on TCP `port` as seen from the process `root` a test started:
// "nobody", "ours" (only processes of its tree) or "another".
export function listener(port, root) {
  const listening = listeningSockets(port);
  if (listening.size === 0) return "nobody";
  const ours = socketsOf(processTree(root));
  for (const inode of listening) if (!ours.has(inode)) return "another";
  return "ours";
}

const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const ended = (child) => child.exitCode !== null || child.signalCode !== null;

// Starts a program on `count` candidate ports until it owns them:
// `start(ports)` starts it and gives its child process, `ready(ports)`
// whether it answers (asked only once the ports are its own, so every
// answer is the program's), `stop(child)` ends it before another try, and
// `bindFailed()` whether its log says a port was in use. A program that lost
// a port to another process is started again, up to `attempts` times. Its
// child and ports once it is up; otherwise fails naming `what` and `log()`.
export async function startOwning({ what, count = 1, attempts = 4, seconds = 60, start, ready, stop, bindFailed = () => false, log = () => "" }) {
  let why = "";
  for (let attempt = 0; attempt < attempts; attempt++) {
    const ports = [];
    while (ports.length < count) {
      const p = await candidatePort();
      if (!ports.includes(p)) ports.push(p);
    }
    const child = await start(ports);
    const outcome = await awaitListening(child, ports, () => ready(ports), seconds);
    if (outcome === "up") return { child, ports };
    why = outcome;
    if (!ended(child)) await stop(child);
    if (outcome === "timed out" || (outcome === "ended" && !bindFailed())) break;
  }
  throw new Error(`${what}: ${why === "taken" ? "another program took its port on every try" : why}\n${log()}`);
}

async function awaitListening(child, ports, ready, seconds) {
  const end = Date.now() + seconds * 1000;
  let listening = false;
  for (;;) {
    if (!listening && child.pid) {
      let all = true;
      for (const port of ports) {
        const who = listener(port, child.pid);
        if (who === "another") {
          // Ours may be listening too, and the other about to close.
          await pause(200);
          if (listener(port, child.pid) === "another") return "taken";
        }
        all &&= who === "ours";
      }
      listening = all && !ended(child);
    }
    if (listening && !ended(child) && (await ready().catch(() => false))) return "up";
    if (ended(child) || !child.pid) {
      for (const port of ports) if (child.pid && listener(port, child.pid) === "another") return "taken";
      return "ended";
    }
    if (Date.now() >= end) return "timed out";
    await pause(200);
  }
}

// Holds loopback `port` bound, not listening, for a server that must come
// back on it (the program under test knows it), until release(): a
// connection to it is refused, as to a server that is down, and the system
// hands it to no one asking for a port of its choosing. Node.js can't bind
// without listening: a python3 of this test's holds it. It binds with
// SO_REUSEADDR, so that it takes the port while the server that left it
// still has connections in TIME_WAIT, and so that a server binding the same
// way can start on it before the hold is released.
export async function holdPort(port) {
  const HOLD = "import socket,sys\ns=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\ns.bind(('127.0.0.1', int(sys.argv[1]))); print('held', flush=True); sys.stdin.read()";
  const child = spawnTied("/usr/bin/python3", ["-c", HOLD, String(port)], { stdio: ["pipe", "pipe", "pipe"] });
  let said = "";
  child.stderr.on("data", (d) => (said += d));
  const held = await new Promise((resolve) => {
    child.stdout.once("data", () => resolve(true));
    child.once("exit", () => resolve(false));
  });
  if (!held) throw new Error(`port ${port} could not be held for its server (taken by another program meanwhile?): ${said}`);
  return {
    release() {
      if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
      const gone = new Promise((resolve) => child.once("exit", resolve));
      child.stdin.end();
      return gone;
    },
  };
}
