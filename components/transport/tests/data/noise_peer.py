#!/usr/bin/python3
"""The other side of a peer-transport handshake, built on python3-dissononce.

Speaks Noise_XX_25519_ChaChaPoly_BLAKE2s over TCP on loopback with the
transport's framing: each handshake message and each transport frame is a
2-byte big-endian length and that many bytes. Reports what happened as one
JSON object per line on stdout.

After a handshake it sends one frame "hello from the other side", then answers
every received frame with a frame holding the same bytes reversed, until it
receives "bye" or the connection closes.

Modes: normal; truncate (as responder: after message 1, announce message 2
but send only part of it, then close).
"""
import argparse
import json
import socket
import struct
import sys

from dissononce.processing.impl.handshakestate import HandshakeState
from dissononce.processing.impl.symmetricstate import SymmetricState
from dissononce.processing.impl.cipherstate import CipherState
from dissononce.processing.handshakepatterns.interactive.XX import XXHandshakePattern
from dissononce.cipher.chachapoly import ChaChaPolyCipher
from dissononce.dh.x25519.x25519 import X25519DH
from dissononce.dh.private import PrivateKey
from dissononce.hash.blake2s import Blake2sHash


def report(**fields):
    print(json.dumps(fields), flush=True)


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def read_framed(conn):
    prefix = read_exact(conn, 2)
    if prefix is None:
        return None
    (n,) = struct.unpack(">H", prefix)
    return read_exact(conn, n)


def send_framed(conn, data):
    conn.sendall(struct.pack(">H", len(data)) + data)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--role", choices=["initiator", "responder"], required=True)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--prologue", required=True)
    ap.add_argument("--mode", default="normal", choices=["normal", "truncate"])
    args = ap.parse_args()

    initiator = args.role == "initiator"
    if initiator:
        conn = socket.create_connection(("127.0.0.1", args.port), timeout=10)
    else:
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(10)
        report(event="listening", port=listener.getsockname()[1])
        conn, _ = listener.accept()
        conn.settimeout(10)
        listener.close()

    dh = X25519DH()
    static = dh.generate_keypair()
    hs = HandshakeState(SymmetricState(CipherState(ChaChaPolyCipher()), Blake2sHash()), dh)
    hs.initialize(XXHandshakePattern(), initiator, bytes.fromhex(args.prologue), s=static)

    # Message order: initiator writes 1 and 3, responder writes 2.
    steps = ["write", "read", "write"] if initiator else ["read", "write", "read"]
    ciphers = None
    for index, step in enumerate(steps):
        if step == "write":
            buf = bytearray()
            ciphers = hs.write_message(b"", buf)
            if args.mode == "truncate" and index == 1:
                conn.sendall(struct.pack(">H", len(buf)) + bytes(buf[: len(buf) // 2]))
                conn.close()
                report(event="truncated")
                return 0
            send_framed(conn, bytes(buf))
        else:
            msg = read_framed(conn)
            if msg is None:
                report(event="closed", at_message=index + 1)
                return 0
            payload = bytearray()
            try:
                ciphers = hs.read_message(msg, payload)
            except Exception as e:  # a tag that does not verify
                report(event="failed", at_message=index + 1, error=type(e).__name__)
                conn.close()
                return 0

    send_cs, recv_cs = ciphers if initiator else (ciphers[1], ciphers[0])
    report(event="handshake", static=static.public.data.hex(),
           remote_static=hs.rs.data.hex(),
           hash=hs.symmetricstate.get_handshake_hash().hex())

    send_framed(conn, send_cs.encrypt_with_ad(b"", b"hello from the other side"))
    frames = 0
    while True:
        frame = read_framed(conn)
        if frame is None:
            break
        plain = recv_cs.decrypt_with_ad(b"", frame)
        frames += 1
        if plain == b"bye":
            break
        send_framed(conn, send_cs.encrypt_with_ad(b"", plain[::-1]))
    conn.close()
    report(event="done", frames=frames)
    return 0


if __name__ == "__main__":
    sys.exit(main())
