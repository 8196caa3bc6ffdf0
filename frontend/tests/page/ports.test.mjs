// The page tests' ports (ports.mjs): who listens on a port as seen from a
// started process, and a program started again on a new port when another
// process took its first one, its answers asked for only once the port is
// its own; and a port held for a server that comes back on it.
import assert from "node:assert/strict";
import { createConnection, createServer } from "node:net";
import { describe, it } from "node:test";
import { spawnTied, until } from "./harness.mjs";
import { candidatePort, holdPort, listener, startOwning } from "./ports.mjs";

// python3 listening on `port` (a grandchild of this test through the tie),
// or ending at once when the port is taken.
const LISTEN = "import socket,sys,time\ns=socket.socket(); s.bind(('127.0.0.1', int(sys.argv[1]))); s.listen(); time.sleep(60)";
const listening = (port) => spawnTied("/usr/bin/python3", ["-c", LISTEN, String(port)], { stdio: "ignore" });
const serve = (port) =>
  new Promise((resolve, reject) => {
    const server = createServer((c) => c.destroy());
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => resolve(server));
  });
const stop = (child) => {
  child.kill("SIGTERM");
  return new Promise((resolve) => (child.exitCode !== null || child.signalCode !== null ? resolve() : child.once("exit", resolve)));
};

describe("the ports of the servers a test starts", () => {
  it("tells a started process's own listener from another's", async () => {
    const own = await serve(0);
    const idle = spawnTied("/bin/sleep", ["60"], { stdio: "ignore" });
    const port = await candidatePort();
    const child = listening(port);
    try {
      assert.equal(listener(own.address().port, process.pid), "ours");
      assert.equal(listener(own.address().port, idle.pid), "another");
      await until("the child listening", () => listener(port, child.pid) === "ours", 30);
      assert.equal(listener(port, idle.pid), "another");
      await stop(child);
      await until("the port let go", () => listener(port, idle.pid) === "nobody", 30);
    } finally {
      own.close();
      await stop(idle);
      await stop(child);
    }
  });

  it("starts a program again on a new port when another took its first", async () => {
    const tried = [];
    let thief;
    let askedThief = 0;
    const { child, ports } = await startOwning({
      what: "python3",
      attempts: 3,
      seconds: 30,
      start: async ([port]) => {
        tried.push(port);
        if (tried.length === 1) thief = await serve(port);
        return listening(port);
      },
      ready: ([port]) => {
        if (port === thief.address().port) askedThief++;
        return Promise.resolve(true);
      },
      stop,
      bindFailed: () => true,
    });
    try {
      assert.equal(tried.length, 2);
      assert.notEqual(ports[0], tried[0]);
      assert.equal(askedThief, 0);
      assert.equal(listener(ports[0], child.pid), "ours");
    } finally {
      thief.close();
      await stop(child);
    }
  });

  it("holds a port for a server coming back: refused meanwhile, and the server takes it back", async () => {
    const server = await serve(0);
    const { port } = server.address();
    await new Promise((resolve) => server.close(resolve));
    const held = await holdPort(port);
    try {
      assert.equal(listener(port, process.pid), "nobody");
      const refused = await new Promise((resolve) => {
        const c = createConnection({ host: "127.0.0.1", port });
        c.once("connect", () => (c.destroy(), resolve(null)));
        c.once("error", (e) => resolve(e.code));
      });
      assert.equal(refused, "ECONNREFUSED");
      // The server starting again binds it before the hold lets go.
      const back = await serve(port);
      assert.equal(listener(port, process.pid), "ours");
      back.close();
    } finally {
      await held.release();
    }
  });
});
