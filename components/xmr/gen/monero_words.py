#!/usr/bin/python3
"""Writes components/xmr/monero_words_en.cpp, Monero's 1,626 English seed words.

The words are read off Debian's monero-wallet-rpc: started offline on stagenet
in a temporary folder on a free loopback port, it makes wallets from spend
keys chosen here (generate_from_keys) and tells their 25 words (query_key,
"mnemonic"). A spend key is 8 little-endian groups x of 4 bytes, three words
per group:

  w1 = x mod n,  w2 = (x div n + w1) mod n,  w3 = (x div n div n + w2) mod n

with n = 1,626, so x = i + n + n*n names the words i, i+1 and i+2, and 68
wallets name all of them. The rule is not taken on trust: every index must be
named exactly once with no word twice, every word's 3-letter prefix must be
unique, and then whole 25-word phrases of random keys (checksum word
included), made here from the table, must equal the peer's.

Run by hand, not by the build: /usr/bin/python3 components/xmr/gen/monero_words.py
"""
import hashlib
import json
import os
import secrets
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(os.path.dirname(HERE), "monero_words_en.cpp")
WALLET_RPC = "/usr/bin/monero-wallet-rpc"
N = 1626
PREFIX = 3
CHECKS = 8  # random keys whose whole phrase is compared

# --- Monero's hash, curve and address text, just enough to name a wallet ---

_RC = [
    0x0000000000000001, 0x0000000000008082, 0x800000000000808A, 0x8000000080008000,
    0x000000000000808B, 0x0000000080000001, 0x8000000080008081, 0x8000000000008009,
    0x000000000000008A, 0x0000000000000088, 0x0000000080008009, 0x000000008000000A,
    0x000000008000808B, 0x800000000000008B, 0x8000000000008089, 0x8000000000008003,
    0x8000000000008002, 0x8000000000000080, 0x000000000000800A, 0x800000008000000A,
    0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008,
]
_ROT = [[0, 36, 3, 41, 18], [1, 44, 10, 45, 2], [62, 6, 43, 15, 61],
        [28, 55, 25, 21, 56], [27, 20, 39, 8, 14]]
_M64 = (1 << 64) - 1


def _rol(v, r):
    return ((v << r) | (v >> (64 - r))) & _M64 if r else v


def _keccak_f(a):
    for rc in _RC:
        c = [a[x][0] ^ a[x][1] ^ a[x][2] ^ a[x][3] ^ a[x][4] for x in range(5)]
        d = [c[(x - 1) % 5] ^ _rol(c[(x + 1) % 5], 1) for x in range(5)]
        a = [[a[x][y] ^ d[x] for y in range(5)] for x in range(5)]
        b = [[0] * 5 for _ in range(5)]
        for x in range(5):
            for y in range(5):
                b[y][(2 * x + 3 * y) % 5] = _rol(a[x][y], _ROT[x][y])
        a = [[b[x][y] ^ (~b[(x + 1) % 5][y] & b[(x + 2) % 5][y]) for y in range(5)]
             for x in range(5)]
        a[0][0] ^= rc
    return a


def keccak256(data):
    """Keccak-256 with the original padding (0x01 ... 0x80), Monero's hash."""
    rate = 136
    msg = bytearray(data) + b"\x01" + b"\x00" * ((-len(data) - 1) % rate)
    msg[-1] |= 0x80
    a = [[0] * 5 for _ in range(5)]
    for off in range(0, len(msg), rate):
        block = msg[off:off + rate]
        for i in range(rate // 8):
            a[i % 5][i // 5] ^= int.from_bytes(block[8 * i:8 * i + 8], "little")
        a = _keccak_f(a)
    out = b"".join(a[i % 5][i // 5].to_bytes(8, "little") for i in range(4))
    return out


P = 2**255 - 19
L = 2**252 + 27742317777372353535851937790883648493
_D = -121665 * pow(121666, P - 2, P) % P
_GY = 4 * pow(5, P - 2, P) % P
_GX = 15112221349535400772501151409588531511454012693041857206046113283949847762202
_G = (_GX, _GY, 1, _GX * _GY % P)


def _add(p, q):
    x1, y1, z1, t1 = p
    x2, y2, z2, t2 = q
    a = (y1 - x1) * (y2 - x2) % P
    b = (y1 + x1) * (y2 + x2) % P
    c = 2 * t1 * t2 * _D % P
    d = 2 * z1 * z2 % P
    e, f, g, h = b - a, d - c, d + c, b + a
    return (e * f % P, g * h % P, f * g % P, e * h % P)


def public_key(scalar):
    """scalar * G, compressed (y little-endian, the sign of x in the top bit)."""
    q, p = (0, 1, 1, 0), _G
    while scalar:
        if scalar & 1:
            q = _add(q, p)
        p = _add(p, p)
        scalar >>= 1
    zi = pow(q[2], P - 2, P)
    x, y = q[0] * zi % P, q[1] * zi % P
    return (y | ((x & 1) << 255)).to_bytes(32, "little")


_B58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"
_B58_SIZES = [0, 2, 3, 5, 6, 7, 9, 10, 11]


def base58(data):
    out = []
    for off in range(0, len(data), 8):
        block = data[off:off + 8]
        v = int.from_bytes(block, "big")
        chars = []
        for _ in range(_B58_SIZES[len(block)]):
            v, r = divmod(v, 58)
            chars.append(_B58[r])
        out.append("".join(reversed(chars)))
    return "".join(out)


def wallet_of(spend):
    """(spend hex, view hex, stagenet address) of a deterministic wallet."""
    s = int.from_bytes(spend, "little")
    assert s < L
    view = (int.from_bytes(keccak256(spend), "little") % L).to_bytes(32, "little")
    data = bytes([24]) + public_key(s) + public_key(int.from_bytes(view, "little"))
    return spend.hex(), view.hex(), base58(data + keccak256(data)[:4])


# --- the peer ---

class Peer:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="monero_words_")
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        env = dict(os.environ, HOME=self.dir)
        self.log = open(os.path.join(self.dir, "stdout.txt"), "wb")
        self.proc = subprocess.Popen(
            [WALLET_RPC, "--stagenet", "--offline", "--rpc-bind-ip", "127.0.0.1",
             "--rpc-bind-port", str(self.port), "--disable-rpc-login", "--wallet-dir", self.dir,
             "--non-interactive", "--log-file", os.path.join(self.dir, "wallet-rpc.log"),
             "--shared-ringdb-dir", os.path.join(self.dir, "ringdb")],
            cwd=self.dir, env=env, stdin=subprocess.DEVNULL, stdout=self.log,
            stderr=subprocess.STDOUT)
        self.opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        deadline = time.monotonic() + 60
        while True:
            try:
                self.call("get_version", {})
                return
            except OSError:
                pass
            if time.monotonic() > deadline:
                raise SystemExit("monero-wallet-rpc did not answer; see " + self.dir)
            try:  # the pause between tries is a wait for the peer to end
                self.proc.wait(timeout=0.1)
                raise SystemExit("monero-wallet-rpc ended; see " + self.dir)
            except subprocess.TimeoutExpired:
                pass

    def call(self, method, params):
        body = json.dumps({"jsonrpc": "2.0", "id": "0", "method": method, "params": params})
        req = urllib.request.Request("http://127.0.0.1:%d/json_rpc" % self.port, body.encode(),
                                     {"Content-Type": "application/json"})
        with self.opener.open(req, timeout=120) as r:
            answer = json.loads(r.read())
        if "result" not in answer:
            raise SystemExit("%s: %s" % (method, answer))
        return answer["result"]

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def peer_words(peer, spend, name):
    spend_hex, view_hex, address = wallet_of(spend)
    made = peer.call("generate_from_keys", {
        "restore_height": 0, "filename": name, "address": address, "spendkey": spend_hex,
        "viewkey": view_hex, "password": "", "language": "English",
        "autosave_current": False})
    assert made["address"] == address, made
    words = peer.call("query_key", {"key_type": "mnemonic"})["key"].split()
    peer.call("close_wallet", {})
    assert len(words) == 25, words
    return words


# --- the table and its checks ---

def encode(table, spend):
    out = []
    for g in range(8):
        x = int.from_bytes(spend[4 * g:4 * g + 4], "little")
        w1 = x % N
        w2 = (x // N + w1) % N
        w3 = (x // N // N + w2) % N
        out += [table[w1], table[w2], table[w3]]
    crc = zlib.crc32("".join(w[:PREFIX] for w in out).encode())
    return out + [out[crc % 24]]


def read_table(peer):
    table = [None] * N
    starts = list(range(0, N, 3))  # 542 triples; the last wallet repeats the first ones
    for w in range(0, len(starts), 8):
        group = (starts[w:w + 8] + starts[:8])[:8]
        spend = b"".join((i + N + N * N).to_bytes(4, "little") for i in group)
        words = peer_words(peer, spend, "table%d" % w)
        for g, i in enumerate(group):
            for k in range(3):
                word = words[3 * g + k]
                assert table[i + k] in (None, word), (i + k, table[i + k], word)
                table[i + k] = word
    return table


def check(table, peer):
    assert all(table), "an index was not named"
    assert all(w.isascii() and w.isalpha() and w.islower() for w in table)
    assert len(set(table)) == N, "a word is named twice"
    assert len({w[:PREFIX] for w in table}) == N, "two words share a prefix"
    for c in range(CHECKS):
        spend = (int.from_bytes(secrets.token_bytes(32), "little") % L).to_bytes(32, "little")
        assert peer_words(peer, spend, "check%d" % c) == encode(table, spend), spend.hex()


def write(table, version):
    text = "".join(w + "\n" for w in table)
    digest = hashlib.sha256(text.encode()).hexdigest()
    lines = [
        "// Generated by gen/monero_words.py; do not edit. Monero's 1,626 English seed",
        "// words in index order, read off Debian's monero-wallet-rpc on stagenet from",
        "// wallets made with chosen spend keys, and checked by whole phrases of random",
        "// keys against the same peer. Debian package: monero %s" % version,
        "// SHA-256 of the words, one a line: %s" % digest,
        '#include "xmr/monero_words.h"',
        "",
        "namespace solvenby::xmr::words {",
        "",
        "// clang-format off",
        "const std::array<std::string_view, %d> kEnglish = {" % N,
    ]
    for off in range(0, N, 8):
        lines.append("    " + ", ".join('"%s"' % w for w in table[off:off + 8]) + ",")
    lines += ["};", "// clang-format on", "", "}  // namespace solvenby::xmr::words", ""]
    with open(OUT, "w") as f:
        f.write("\n".join(lines))
    return digest


def main():
    version = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", "monero"],
                             capture_output=True, text=True, check=True).stdout.strip()
    peer = Peer()
    try:
        table = read_table(peer)
        check(table, peer)
    finally:
        peer.stop()
    print("wrote %s, sha256 %s" % (OUT, write(table, version)))


if __name__ == "__main__":
    sys.exit(main())
