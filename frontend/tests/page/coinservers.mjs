// Other coins' own servers the page tests pay through: litecoind on regtest,
// and Litecoin's price as its price services word it.
import { mkdirSync } from "node:fs";
import { freePort, spawnTied, until } from "./harness.mjs";

// litecoind on regtest in its own folder, with the block filters a light
// wallet asks its peer for, and its RPC.
export async function startLitecoind(folder) {
  mkdirSync(folder, { recursive: true });
  const [rpcPort, p2pPort] = [await freePort(), await freePort()];
  const child = spawnTied(
    "/usr/bin/litecoind",
    [
      "-regtest",
      "-server",
      "-listen=1",
      `-bind=127.0.0.1:${p2pPort}`,
      "-dnsseed=0",
      "-connect=0",
      "-upnp=0",
      "-printtoconsole=0",
      `-datadir=${folder}`,
      "-rpcbind=127.0.0.1",
      "-rpcallowip=127.0.0.1",
      `-rpcport=${rpcPort}`,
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
  const auth = `Basic ${Buffer.from("slvb:page").toString("base64")}`;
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
  await until("litecoind's RPC", () => {
    if (child.exitCode !== null) throw new Error(`litecoind ended with ${child.exitCode}`);
    return ask("getblockchaininfo").then(() => true, () => false);
  }, 60);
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
