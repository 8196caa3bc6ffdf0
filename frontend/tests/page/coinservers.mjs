// Other coins' own servers the page tests pay through: litecoind on regtest,
// and Litecoin's price as its price services word it.
import { existsSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { spawnTied, until } from "./harness.mjs";
import { startOwning } from "./ports.mjs";

// litecoind on regtest in its own folder, with the block filters a light
// wallet asks its peer for, and its RPC.
export async function startLitecoind(folder) {
  mkdirSync(folder, { recursive: true });
  const auth = `Basic ${Buffer.from("slvb:page").toString("base64")}`;
  let rpcPort = 0;
  const ask = async (method, params = []) => {
    const r = await fetch(`http://127.0.0.1:${rpcPort}/`, {
      method: "POST",
      headers: { authorization: auth, "content-type": "application/json" },
      body: JSON.stringify({ jsonrpc: "1.0", id: 1, method, params }),
    });
    const body = await r.json();
    if (body.error) throw new Error(`${method}: ${body.error.message}`);
    return body.result;
  };
  const debugLog = join(folder, "regtest", "debug.log");
  const logText = () => (existsSync(debugLog) ? readFileSync(debugLog, "utf8").slice(-3000) : "no log");
  const { child, ports } = await startOwning({
    what: "litecoind",
    count: 2,
    start: ([rpc, p2p]) => {
      rpcPort = rpc;
      // A try before this one may have left its chain and its log.
      rmSync(join(folder, "regtest"), { recursive: true, force: true });
      return spawnTied(
        "/usr/bin/litecoind",
        [
          "-regtest",
          "-server",
          "-listen=1",
          `-bind=127.0.0.1:${p2p}`,
          "-dnsseed=0",
          "-connect=0",
          "-upnp=0",
          "-printtoconsole=0",
          `-datadir=${folder}`,
          "-rpcbind=127.0.0.1",
          "-rpcallowip=127.0.0.1",
          `-rpcport=${rpc}`,
          "-rpcuser=slvb",
          "-rpcpassword=page",
          "-fallbackfee=0.0001",
          "-blockfilterindex=1",
          "-peerblockfilters=1",
          "-minrelaytxfee=0.00001",
          "-txindex=1",
        ],
        // Debian's litecoind is a script that makes ~/.litecoin (a litecoin.conf
        // and a DB_CONFIG) whatever -datadir says: its home is its own folder.
        { stdio: "ignore", env: { ...process.env, HOME: folder } },
      );
    },
    ready: () => ask("getblockchaininfo").then(() => true, () => false),
    stop: (c) => {
      c.kill("SIGTERM");
      return new Promise((resolve) => (c.exitCode !== null || c.signalCode !== null ? resolve() : c.once("exit", resolve)));
    },
    bindFailed: () => /Unable to start HTTP server|Unable to bind/.test(logText()),
    log: logText,
  });
  const p2pPort = ports[1];
  await ask("createwallet", ["miner"]);
  const miner = await ask("getnewaddress", ["", "bech32"]);
  const node = {
    p2pPort,
    ask,
    // Mines `n` blocks and waits for the block filters to reach them.
    async mine(n) {
      await ask("generatetoaddress", [n, miner]);
      const tip = await ask("getblockcount");
      await until("the block filter index", async () => {
        const info = await ask("getindexinfo");
        const f = info["basic block filter index"];
        return f && f.synced && f.best_block_height === tip;
      }, 60);
    },
    async stop() {
      await ask("stop").catch(() => undefined);
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once("exit", resolve)));
    },
  };
  return node;
}

// Litecoin's price as each of its three price services words it (they
// agree within 2 %, on $80.00 a coin).
export const LTC_PRICES = [
  ["/v2/prices/LTC-USD/spot", { data: { amount: "80.00" } }],
  ["/0/public/Ticker?pair=LTCUSD", { result: { XLTCZUSD: { c: ["80.10", "1.5"] } } }],
  ["/api/v2/ticker/ltcusd/", { last: "79.95" }],
];
