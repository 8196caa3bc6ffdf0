"""Litecoin's peers for the program's tests: litecoind on regtest with the
block filters a light wallet asks for, and the test's price host
(price_host.py) answering Litecoin's three price requests.

Shared by the end-to-end tests that turn the program's Litecoin wallet on
(components/shell/tests).
"""

import base64
import json
import os
import subprocess
import urllib.error
import urllib.request

from price_host import PriceHost
from program_driver import kill_group, until
from owned_port import HeldPort, await_listening, start_owning
from tied import tied

LITECOIND = "/usr/bin/litecoind"
# The last regtest block before litecoind's extension blocks are active.
EXTENSION_START = 431
# Litecoin's price as each of its three price services words it: they
# agree within their margin, on $80.00 a coin.
LTC_PRICES = {
    "/v2/prices/LTC-USD/spot": {"data": {"amount": "80.00"}},
    "/0/public/Ticker?pair=LTCUSD": {"result": {"XLTCZUSD": {"c": ["80.10", "1.5"]}}},
    "/api/v2/ticker/ltcusd/": {"last": "79.95"},
}


class Litecoind:
    """litecoind on regtest in `folder`, with a wallet that mines, on
    loopback ports of its own."""

    def __init__(self, folder, log):
        os.makedirs(folder)
        self.folder, self.log = folder, log
        self.held = []
        self.auth = "Basic " + base64.b64encode(b"slvb:e2e").decode()
        self.process, (self.rpc_port, self.p2p_port) = start_owning(
            "litecoind", lambda ports: self._launch(ports), lambda ports: self._answering(), kill_group, count=2,
            bind_failed=self._bind_failed)
        self.ask("createwallet", "miner")
        self.miner = self.ask("getnewaddress", "", "bech32")

    # The address the program asks as the user's own Litecoin node.
    def rpc_url(self):
        return f"http://slvb:e2e@127.0.0.1:{self.rpc_port}"

    def _launch(self, ports, more=()):
        self.rpc_port, self.p2p_port = ports
        return subprocess.Popen(
            **tied([LITECOIND, "-regtest", "-server", "-listen=1", f"-bind=127.0.0.1:{self.p2p_port}",
                    "-dnsseed=0", "-connect=0", "-upnp=0", "-printtoconsole=0", f"-datadir={self.folder}",
                    "-rpcbind=127.0.0.1", "-rpcallowip=127.0.0.1", f"-rpcport={self.rpc_port}",
                    "-rpcuser=slvb", "-rpcpassword=e2e", "-fallbackfee=0.0001", "-blockfilterindex=1",
                    "-peerblockfilters=1", "-minrelaytxfee=0.00001", "-txindex=1", *more],
                   # Debian's litecoind is a script that makes ~/.litecoin (a
                   # litecoin.conf and a DB_CONFIG) whatever -datadir says:
                   # its home is its own folder.
                   env={**os.environ, "HOME": self.folder}),
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log, start_new_session=True)

    def _answering(self):
        try:
            return self.ask("getblockchaininfo", seconds=5) is not None
        except (OSError, RpcError):
            return False

    def _bind_failed(self):
        try:
            with open(os.path.join(self.folder, "regtest", "debug.log")) as f:
                text = f.read()
        except OSError:
            return False
        return "Unable to start HTTP server" in text or "Unable to bind" in text

    def start(self, *more):
        """Starts litecoind again on its folder and ports: the program has
        them already, so a port another program took meanwhile fails the
        test, said as such."""
        for held in self.held:
            held.release()
        self.process = self._launch((self.rpc_port, self.p2p_port), more)
        await_listening(self.process, [self.rpc_port, self.p2p_port], self._answering, "litecoind", 60)

    def restart(self, *more):
        """Stops litecoind and starts it again on its folder and ports with
        `more` options, its miner's wallet loaded."""
        self.ask("stop", seconds=30)
        self.process.wait(timeout=60)
        # Held meanwhile: the program still dials them.
        self.held = [HeldPort(self.rpc_port), HeldPort(self.p2p_port)]
        self.start(*more)
        self.ask("loadwallet", "miner")

    def ask(self, method, *params, seconds=60, wallet=""):
        """`method` asked of litecoind, or of its wallet named `wallet`."""
        body = json.dumps({"jsonrpc": "1.0", "id": 1, "method": method, "params": list(params)}).encode()
        path = f"wallet/{wallet}" if wallet else ""
        request = urllib.request.Request(f"http://127.0.0.1:{self.rpc_port}/{path}", data=body, method="POST",
                                         headers={"Authorization": self.auth, "Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=seconds) as r:
                answer = json.loads(r.read())
        except urllib.error.HTTPError as e:
            # An RPC error comes with a status of 500 and its JSON.
            answer = json.loads(e.read() or b"{}")
        if answer.get("error"):
            raise RpcError(f"{method}: {answer['error'].get('message')}")
        return answer.get("result")

    def mine(self, n):
        """Mines `n` blocks and waits for the block filters to reach them.
        The first block past EXTENSION_START holds a peg-in into the
        extension blocks: without one, litecoind can't make that block."""
        tip = self.ask("getblockcount")
        if tip <= EXTENSION_START < tip + n:
            if EXTENSION_START > tip:
                self.ask("generatetoaddress", EXTENSION_START - tip, self.miner)
            self.ask("sendtoaddress", self.ask("getnewaddress", "", "mweb"), 2.0)
            n -= EXTENSION_START - tip
        self.ask("generatetoaddress", n, self.miner)
        tip = self.ask("getblockcount")

        def filters_at_tip():
            f = self.ask("getindexinfo").get("basic block filter index")
            return f and f["synced"] and f["best_block_height"] == tip

        until("litecoind's block filters", filters_at_tip, 60)

    def close(self):
        if self.process.poll() is None:
            try:
                self.ask("stop", seconds=10)
                self.process.wait(timeout=30)
            except (OSError, RpcError, subprocess.TimeoutExpired):
                pass
        kill_group(self.process)


class RpcError(Exception):
    pass


def start_litecoin_peers(test):
    """litecoind (its chain 101 blocks long) and the price host started in
    the folder of `test` (a ProgramTestCase), each stopped by a cleanup of
    the test's, kept as test.litecoind and test.prices; the program's
    variables that turn its Litecoin wallet on over them."""
    test.litecoind = Litecoind(os.path.join(test.dir, "litecoind"), test.log)
    test.addCleanup(test.litecoind.close)
    test.litecoind.mine(101)
    test.prices = PriceHost(os.path.join(test.dir, "prices"), LTC_PRICES, test.log)
    test.addCleanup(test.prices.close)
    return {"SOLVENBY_LTC": "1", "SOLVENBY_LTC_PEER": f"127.0.0.1:{test.litecoind.p2p_port}",
            "SOLVENBY_TEST_PRICE_HOST": test.prices.url, "SOLVENBY_TEST_PRICE_CA": test.prices.ca,
            # litecoind is also the user's own node, which the wallet
            # asks whether it would take a faster payment.
            "SOLVENBY_LTC_RPC": test.litecoind.rpc_url()}
