#!/usr/bin/python3
"""Decodes a file of v1 frames with python-bitcoinlib, independently of the
client's own codec, and prints one line per frame: the magic and command,
then for a block its hash, its header's merkle root, the root computed from
its transactions and each transaction's id; for a transaction its id; for
headers each header's hash. Usage: decode_frames.py FILE"""

import hashlib
import struct
import sys

from bitcoin.core import CBlock, CBlockHeader, CTransaction, b2lx
from bitcoin.core.serialize import BytesSerializer, VarIntSerializer  # noqa: F401
import io


def sha256d(b):
    return hashlib.sha256(hashlib.sha256(b).digest()).digest()


def main(path):
    data = open(path, "rb").read()
    off = 0
    while off < len(data):
        magic = data[off:off + 4].hex()
        cmd = data[off + 4:off + 16].rstrip(b"\0").decode("ascii")
        (length,) = struct.unpack("<I", data[off + 16:off + 20])
        check = data[off + 20:off + 24]
        payload = data[off + 24:off + 24 + length]
        off += 24 + length
        if sha256d(payload)[:4] != check:
            print("bad-checksum", cmd)
            continue
        words = [magic, cmd]
        if cmd == "block":
            b = CBlock.deserialize(payload)
            words += [b2lx(b.GetHash()), b2lx(b.hashMerkleRoot), b2lx(b.calc_merkle_root())]
            words += [b2lx(t.GetTxid()) for t in b.vtx]
        elif cmd == "tx":
            t = CTransaction.deserialize(payload)
            words += [b2lx(t.GetTxid()), str(len(t.wit.vtxinwit) if t.has_witness() else 0)]
        elif cmd == "headers":
            f = io.BytesIO(payload)
            n = VarIntSerializer.stream_deserialize(f)
            for _ in range(n):
                h = CBlockHeader.stream_deserialize(f)
                f.read(1)  # the transaction count, always 0
                words.append(b2lx(h.GetHash()))
        print(" ".join(words))


if __name__ == "__main__":
    main(sys.argv[1])
