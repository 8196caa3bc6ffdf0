#!/usr/bin/env python3
"""The wallet's own-coin flow as the page drives it, with every part a real
program on loopback: solvenby_test_node mines, solvenby_test_bridge runs a
regtest full node that follows it and the real app core and commands behind
the command channel, with approvals scripted to yes.

A new wallet's words are shown and its quiz answered (in capitals, with
spaces around); its receive address is paid by blocks the peer mines to
it; the status, the overview's balances, the history and the coins show
them once the wallet's node has them; a send to the wallet's own new address is prepared,
confirmed and mined by the peer; the history and the overview show it
(the balance less the fee, plus the new block's reward); the wallet restored
from its words finds the same history; locked, the wallet says so.

Usage: sends_process_test.py <solvenby_test_bridge> <solvenby_test_node>
"""

import http.client
import json
import os
import select
import subprocess
import sys
import tempfile
import time
from decimal import Decimal

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common", "testing"))
from tied import tied  # noqa: E402

LOCKED = "The wallet is locked. Enter your password to open it."
# The locked wallet's refusal as the bridge answers it: the sentence and,
# beside it, its phrase for the page.
LOCKED_REPLY = {"err": LOCKED, "phrase": {"key": "refusals.walletLocked", "values": {}}}
LIMIT = 180  # seconds any one wait may take on a busy machine


class Bridge:
    def __init__(self, program, connect):
        env = dict(os.environ, SOLVENBY_TEST_CONNECT=connect, SOLVENBY_TEST_APPROVE="yes")
        self.proc = subprocess.Popen(**tied([program], env), stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        words = self.proc.stdout.readline().split()
        assert words[:1] == ["port"] and words[2] == "token", words
        self.port, self.token = int(words[1]), words[3]

    def call(self, cmd, args=None):
        body = json.dumps(args or {})
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        conn.request("POST", "/ipc/" + cmd, body=body.encode(),
                     headers={"x-solvenby-token": self.token, "content-type": "application/json",
                              "host": "127.0.0.1:%d" % self.port})
        r = conn.getresponse()
        assert r.status == 200, (cmd, r.status)
        return json.loads(r.read().decode())

    def ok(self, cmd, args=None):
        reply = self.call(cmd, args)
        assert "ok" in reply, (cmd, reply)
        return reply["ok"]

    def close(self):
        self.proc.stdin.close()
        assert self.proc.wait(timeout=60) == 0


class Node:
    def __init__(self, program, folder):
        self.proc = subprocess.Popen(**tied([program, folder, "0"], dict(os.environ, SOLVENBY_CONNECT="")),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def ask(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        ready, _, _ = select.select([self.proc.stdout], [], [], LIMIT)
        assert ready, "the test node did not answer " + line
        reply = json.loads(self.proc.stdout.readline())
        assert "result" in reply, (line, reply)
        return reply["result"]

    def close(self):
        self.proc.stdin.close()
        assert self.proc.wait(timeout=60) == 0


def until(what, check):
    """Asks `check` until it gives something true, within LIMIT seconds."""
    end = time.monotonic() + LIMIT
    while time.monotonic() < end:
        got = check()
        if got:
            return got
        select.select([], [], [], 0.1)
    raise AssertionError("never came: " + what)


def main():
    bridge_program, node_program = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as folder:
        node = Node(node_program, os.path.join(folder, "peer"))
        bridge = other = None
        try:
            port = node.ask("getlisteningport")
            bridge = Bridge(bridge_program, "127.0.0.1:%d" % port)
            assert bridge.call("history", {"limit": 10}) == LOCKED_REPLY
            assert bridge.ok("create_wallet", {"password": "correct horse"}) is None
            assert "recovery words" in bridge.call("receive")["err"]  # not before the words are confirmed
            words = bridge.ok("backup_words")
            assert len(words) == 12, len(words)
            positions = bridge.ok("backup_quiz")
            assert positions and all(1 <= p <= 12 for p in positions), positions
            wrong = [words[p % 12] + "x" for p in positions]
            assert bridge.ok("confirm_backup", {"answers": wrong}) is False
            answers = ["  %s " % words[p - 1].upper() for p in positions]
            assert bridge.ok("confirm_backup", {"answers": answers}) is True

            received = bridge.ok("receive")
            address = received["address"]
            assert received["qr"] and all(len(row) == len(received["qr"]) for row in received["qr"])
            # 101 rewards: a reward is spendable from its 100th confirmation on.
            node.ask("generatetoaddress 101 " + address)
            rows = until("the mined blocks in the history",
                         lambda: (lambda r: r if len(r) == 101 else None)(bridge.ok("history", {"limit": 500})))
            assert all(r["mined"] and not r["outgoing"] for r in rows), rows[0]
            assert bridge.call("status").get("ok") is not None
            assert rows[0]["confirmations"] == 1 and rows[-1]["confirmations"] == 101, (rows[0], rows[-1])
            coins = bridge.ok("coins")
            spendable = [c for c in coins if c["status"] == "spendable"]
            assert sorted(c["confirmations"] for c in spendable) == [100, 101], spendable
            assert all(c["address"] == address for c in coins)
            assert coins[:2] == spendable  # spendable first
            assert all(c["blocks_until_spendable"] == 100 - c["confirmations"] for c in coins[2:]), coins[2]

            # The overview's balances are the coins' sums, at the mined height.
            total = sum(Decimal(c["amount"]) for c in coins)
            overview = until("the overview at the mined height",
                             lambda: (lambda o: o if o["wallet_height"] == 101 else None)(bridge.ok("overview")))
            assert overview["chain_height"] == 101 and overview["mode"] == "full", overview
            assert Decimal(overview["balance"]) == total, (overview["balance"], total)
            assert Decimal(overview["spendable"]) == sum(Decimal(c["amount"]) for c in spendable), overview
            assert Decimal(overview["maturing"]) == total - Decimal(overview["spendable"]), overview
            assert Decimal(overview["incoming"]) == 0 and Decimal(overview["pending_change"]) == 0, overview
            assert overview["phrase_checked"] is True, overview

            to = bridge.ok("new_address", {"label": "savings"})["address"]
            preview = until("a send the wallet is ready for",
                            lambda: (lambda r: r.get("ok"))(bridge.call("prepare_send", {"address": to, "amount": "1.5"})))
            assert preview["address"] == to and preview["amount"] == "1.5", preview
            assert not preview["needs_wait"], preview
            txid = bridge.ok("confirm_send")
            assert len(txid) == 64, txid
            assert bridge.call("confirm_send")["err"]  # sent once

            until("the payment at the peer", lambda: txid in node.ask("getrawmempool"))
            node.ask("generatetoaddress 1 " + address)
            sent = until("the payment mined in the history",
                         lambda: [r for r in bridge.ok("history", {"limit": 500})
                                  if r["txid"] == txid and r["confirmations"] == 1])
            assert sent[0]["outgoing"] and sent[0]["to_self"], sent[0]
            newest = [r for r in bridge.ok("history", {"limit": 500}) if r["mined"] and r["confirmations"] == 1]
            assert len(newest) == 1, newest
            reward = Decimal(newest[0]["amount"])
            after = until("the overview after the payment",
                          lambda: (lambda o: o if o["wallet_height"] == 102 else None)(bridge.ok("overview")))
            assert Decimal(after["balance"]) == total + reward - Decimal(preview["fee"]), (after, reward, preview)
            raw = bridge.ok("raw_transaction", {"txid": txid})
            assert raw["txid"] == txid and any(o["address"] == to and o["yours"] for o in raw["outputs"]), raw

            # The words restore nothing over a wallet that is there, and the
            # same wallet on another computer: the same history once caught up.
            phrase = " ".join(words)
            refused = bridge.call("restore_wallet", {"password": "other horse", "phrase": phrase})
            assert "already exists" in refused.get("err", ""), refused
            # Compared as the payments and their blocks, not row by row: a
            # payment keeps the time it was sent at, which only the sending
            # wallet knows, so within one block the restored list may order
            # the payment and that block's reward the other way round.
            def blocks_of(b):
                return sorted((r["txid"], r["confirmations"]) for r in b.ok("history", {"limit": 500}))
            history = blocks_of(bridge)
            other = Bridge(bridge_program, "127.0.0.1:%d" % port)
            assert other.ok("restore_wallet", {"password": "other horse", "phrase": phrase}) is None
            until("the restored wallet's history", lambda: blocks_of(other) == history)

            assert bridge.ok("lock_wallet") is None
            for cmd, args in (("history", {"limit": 1}), ("receive", None), ("coins", None)):
                assert bridge.call(cmd, args) == LOCKED_REPLY, cmd
        finally:
            for b in (bridge, other):
                if b:
                    b.close()
            node.close()
    print("ok")


if __name__ == "__main__":
    main()
