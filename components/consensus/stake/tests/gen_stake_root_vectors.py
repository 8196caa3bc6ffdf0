#!/usr/bin/python3
# Independent computation of the stake-root values that stake_root_test.cpp
# checks: leaf hashes, the weighted tree of three leaves, the remaining-stakes
# list root, a full record's root and the empty state's root.
import hashlib
import struct


def tagged(tag, msg):
    t = hashlib.sha256(tag.encode()).digest()
    return hashlib.sha256(t + t + msg).digest()


def entry(i):
    # Mirrors fixture_entry(i) in the test.
    return dict(
        txid=bytes([i]) * 32, index=0x100 + i, height=(5 << 32) + i, amount=1000 * i,
        lock=bytes([0x10 + i]) * 32, voting_key=b"\x02" + bytes([0x20 + i]) * 32,
        reward_lock=bytes([0x30 + i]) * 32, effective=b"\x03" + bytes([0x40 + i]) * 32,
        commission=100 * i, node_lock=bytes([0x50 + i]) * 32,
        finality_key=bytes([0x60 + i]) * 48, signature=bytes([0x70 + i]) * 96)


def leaf(e):
    b = (e["txid"] + struct.pack("<IIQ", e["index"], e["height"] & 0xFFFFFFFF, e["amount"]) +
         e["lock"] + e["voting_key"] + e["reward_lock"] + e["effective"] +
         struct.pack("<H", e["commission"]) + e["node_lock"] + e["finality_key"] + e["signature"])
    assert len(b) == 356
    return tagged("SLVB/stake-leaf/v3", b)


def node(l, r):
    return (tagged("SLVB/stake-node/v1", l[0] + struct.pack("<Q", l[1]) + r[0] + struct.pack("<Q", r[1])),
            l[1] + r[1])


def list_root(records, list_tag, chunk_tag):
    chunks = [tagged(chunk_tag, b"".join(records[i:i + 1024])) for i in range(0, len(records), 1024)]
    return tagged(list_tag, struct.pack("<I", len(records)) + b"".join(chunks))


def record(vroot, vtotal, vcount, active, rroot, rcount, minted, reg, nodes, fin):
    b = (vroot + struct.pack("<QIB", vtotal, vcount, active) + rroot + struct.pack("<IQ", rcount, minted) +
         reg + struct.pack("<I", nodes) + fin)
    assert len(b) == 157
    return tagged("SLVB/stake-root/v3", b)


REST = ("SLVB/stake-rest/v2", "SLVB/stake-rest-chunk/v1")
es = {i: entry(i) for i in range(1, 6)}
leaves = {i: (leaf(es[i]), es[i]["amount"]) for i in es}
for i in (1, 2, 3):
    print(f"leaf{i}", leaves[i][0].hex())
tree = node(node(leaves[1], leaves[2]), leaves[3])
print("tree3", tree[0].hex(), tree[1])
rest = list_root([leaves[4][0], leaves[5][0]], *REST)
print("rest45", rest.hex())
print("record", record(tree[0], tree[1], 3, 1, rest, 2, 123456789, b"\xaa" * 32, 7, b"\xbb" * 32).hex())

empty_rest = list_root([], *REST)
registry = tagged("SLVB/sn-registry/v2",
                  list_root([], "SLVB/sn-nodes/v1", "") + list_root([], "SLVB/sn-pending/v2", "") +
                  list_root([], "SLVB/sn-tombs/v2", "") + struct.pack("<QI", 10_000_000_000, 0))
ffg = tagged("SLVB/ffg-state/v1", bytes(188) + b"".join(
    list_root([], f"SLVB/ffg-{n}/v2", "") for n in ("validators", "stakes", "unbonding", "proven", "banned")))
print("empty_rest", empty_rest.hex())
print("empty_registry", registry.hex())
print("empty_ffg", ffg.hex())
print("empty_root", record(bytes(32), 0, 0, 0, empty_rest, 0, 0, registry, 0, ffg).hex())
