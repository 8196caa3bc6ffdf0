#!/usr/bin/python3
"""An independent peer for a running node, built on python3-dissononce.

Dials the node on loopback, completes Noise_XX_25519_ChaChaPoly_BLAKE2s as
initiator (prologue: the 17 bytes "SLVB/p2p/noise/v1", the network magic and
the transport version, both u32 little-endian; every handshake message and
every transport frame is a 2-byte big-endian length and that many bytes),
then speaks the chain protocol over the encrypted byte stream. A chain
message is: magic u32 LE, command u8, payload length u32 LE, the first 4
bytes of SHA-256(SHA-256(payload)), the payload.

The greeting: each side sends Hello (version field u32, best height u64,
version word u64, client role u8) and, after reading the other's Hello,
HelloAck (empty). Then this peer sends Ping (nonce u64) and waits for the
Pong with the same nonce, skipping whatever else the node sends meanwhile.
Reports each step as one JSON object per line on stdout; exits 0 when the
matching Pong arrived, 1 otherwise.
"""
import argparse
import hashlib
import json
import os
import socket
import struct
import sys
import time

from dissononce.processing.impl.handshakestate import HandshakeState
from dissononce.processing.impl.symmetricstate import SymmetricState
from dissononce.processing.impl.cipherstate import CipherState
from dissononce.processing.handshakepatterns.interactive.XX import XXHandshakePattern
from dissononce.cipher.chachapoly import ChaChaPolyCipher
from dissononce.dh.x25519.x25519 import X25519DH
from dissononce.hash.blake2s import Blake2sHash

HELLO, HELLO_ACK, PING, PONG = 1, 2, 8, 9
NOISE_MAX_PLAIN = 65535 - 16


def report(**fields):
    print(json.dumps(fields), flush=True)


class Closed(Exception):
    pass


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise Closed()
        data += chunk
    return data


def read_framed(conn):
    (n,) = struct.unpack(">H", read_exact(conn, 2))
    return read_exact(conn, n)


def send_framed(conn, data):
    conn.sendall(struct.pack(">H", len(data)) + data)


class Stream:
    """The encrypted byte stream over Noise transport frames."""

    def __init__(self, conn, send_cs, recv_cs):
        self.conn, self.send_cs, self.recv_cs = conn, send_cs, recv_cs
        self.buf = b""

    def write(self, data):
        for at in range(0, len(data), NOISE_MAX_PLAIN):
            chunk = data[at:at + NOISE_MAX_PLAIN]
            send_framed(self.conn, self.send_cs.encrypt_with_ad(b"", chunk))

    def read(self, n):
        while len(self.buf) < n:
            self.buf += self.recv_cs.decrypt_with_ad(b"", read_framed(self.conn))
        out, self.buf = self.buf[:n], self.buf[n:]
        return out


def encode(magic, command, payload):
    digest = hashlib.sha256(hashlib.sha256(payload).digest()).digest()
    return struct.pack("<IBI", magic, command, len(payload)) + digest[:4] + payload


def read_message(stream, magic):
    head = stream.read(13)
    got_magic, command, length = struct.unpack("<IBI", head[:9])
    if got_magic != magic:
        raise ValueError("message for network %08x" % got_magic)
    if length > 4 * 1024 * 1024:
        raise ValueError("payload of %d bytes" % length)
    payload = stream.read(length)
    digest = hashlib.sha256(hashlib.sha256(payload).digest()).digest()
    if digest[:4] != head[9:13]:
        raise ValueError("payload checksum mismatch")
    return command, payload


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--magic", required=True, help="the network's 4-letter tag, e.g. SLVR")
    ap.add_argument("--transport-version", type=int, default=29)
    ap.add_argument("--protocol-version", type=int, default=31)
    ap.add_argument("--seconds", type=float, default=20)
    args = ap.parse_args()
    deadline = time.monotonic() + args.seconds

    tag = args.magic.encode("ascii")
    (magic,) = struct.unpack("<I", tag)
    prologue = b"SLVB/p2p/noise/v1" + tag + struct.pack("<I", args.transport_version)

    conn = socket.create_connection(("127.0.0.1", args.port), timeout=args.seconds)
    conn.settimeout(args.seconds)
    dh = X25519DH()
    static = dh.generate_keypair()
    hs = HandshakeState(SymmetricState(CipherState(ChaChaPolyCipher()), Blake2sHash()), dh)
    hs.initialize(XXHandshakePattern(), True, prologue, s=static)
    buf = bytearray()
    hs.write_message(b"", buf)
    send_framed(conn, bytes(buf))
    hs.read_message(read_framed(conn), bytearray())
    buf = bytearray()
    send_cs, recv_cs = hs.write_message(b"", buf)
    send_framed(conn, bytes(buf))
    report(event="handshake", remote_static=hs.rs.data.hex(),
           hash=hs.symmetricstate.get_handshake_hash().hex())
    stream = Stream(conn, send_cs, recv_cs)

    nonce = struct.unpack("<I", os.urandom(4))[0]
    word = (0x5350 << 48) | ((args.protocol_version & 0xFFFF) << 32) | nonce
    stream.write(encode(magic, HELLO, struct.pack("<IQQB", 29, 0, word, 0)))

    command, payload = read_message(stream, magic)
    if command != HELLO or len(payload) != 21:
        report(event="no_hello", command=command, length=len(payload))
        return 1
    version, height, their_word, role = struct.unpack("<IQQB", payload)
    report(event="hello", version=version, height=height, word_high=their_word >> 32, role=role)

    command, payload = read_message(stream, magic)
    if command != HELLO_ACK or payload:
        report(event="no_hello_ack", command=command, length=len(payload))
        return 1
    report(event="hello_ack")
    stream.write(encode(magic, HELLO_ACK, b""))

    ping = struct.unpack("<Q", os.urandom(8))[0]
    stream.write(encode(magic, PING, struct.pack("<Q", ping)))
    skipped = 0
    while time.monotonic() < deadline:
        conn.settimeout(max(0.1, deadline - time.monotonic()))
        command, payload = read_message(stream, magic)
        if command == PONG and payload == struct.pack("<Q", ping):
            report(event="pong", nonce=ping, skipped=skipped)
            conn.close()
            return 0
        if command == PING and len(payload) == 8:
            stream.write(encode(magic, PONG, payload))
        skipped += 1
    report(event="no_pong", skipped=skipped)
    return 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Closed:
        report(event="closed")
        sys.exit(1)
    except Exception as e:  # a tag that does not verify, a timeout, bad bytes
        report(event="failed", error=type(e).__name__, text=str(e))
        sys.exit(1)
