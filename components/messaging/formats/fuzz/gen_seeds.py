#!/usr/bin/python3
# Writes the starting inputs of the chat format fuzz targets: an envelope of
# each kind, a payload of every wire kind (rosters with and without
# addresses included), invites of both versions, and pre-key bodies of the
# shape our reader takes. Run from this folder with /usr/bin/python3; the
# seed folders are kept in the repository.
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OLM_FUZZ = os.path.join(HERE, "..", "..", "olm", "fuzz")


def u32(n):
    return struct.pack("<I", n)


def u64(n):
    return struct.pack("<Q", n)


def text(s):
    b = s.encode()
    return u32(len(b)) + b


def key(b):
    return bytes([b]) * 32


def relays(names):
    return u32(len(names)) + b"".join(text(n) for n in names)


def addresses(n, first=1):
    return u32(n) + b"".join(key(first + i) for i in range(n))


R2 = ["a.example:9333", "b.example:9333"]


def member(n, relay_count, fallback):
    out = key(n) + key(n + 1) + key(n + 2) + relays(["m%d.example:1" % i for i in range(relay_count)])
    return out + (b"\x01" + u64(n) + key(n + 3) if fallback else b"\x00")


def payload(kind, body):
    return bytes([7]) * 16 + u64(1700000000) + bytes([kind]) + body


hello = key(3) + bytes([6]) * 64 + text("Ada") + key(4) + key(5) + u64(2) + relays(R2)
announce = text("Bo") + key(6) + u64(3) + relays(R2)
payloads = {
    "hello": payload(0, hello),
    "hello_addresses": payload(14, hello + addresses(2)),
    "text": payload(1, text("hello there")),
    "payment_request": payload(2, bytes([1]) * 16 + text("SLVB") + text("1.5") + text("slvb1qq") + text("lunch")),
    "paid": payload(3, bytes([1]) * 16 + text("ab12")),
    "welcome": payload(4, announce),
    "welcome_addresses": payload(15, announce + addresses(2)),
    "relays": payload(5, u64(4) + relays(R2)),
    "relays_addresses": payload(16, u64(4) + relays(R2) + addresses(2)),
    "fallback": payload(6, u64(12) + key(8)),
    "again": payload(7, announce),
    "again_addresses": payload(17, announce + addresses(2)),
    "group_invite": payload(8, bytes([2]) * 16 + text("Friends")),
    "group_inbox": payload(9, bytes([2]) * 16 + key(10)),
    "group_inbox_addresses": payload(18, bytes([2]) * 16 + key(10) + u64(77) + relays(R2) + addresses(2)),
    "group_roster": payload(10, bytes([2]) * 16 + u64(3) + text("G") + u32(2) + member(20, 1, True) + member(40, 0, False)),
    "group_roster_addresses": payload(
        19, bytes([2]) * 16 + u64(3) + text("G") + u32(2) + member(20, 1, True) + addresses(1, 90)
        + member(40, 0, False) + addresses(0)),
    "group_leave": payload(11, bytes([2]) * 16),
    "group_hello": payload(12, bytes([2]) * 16 + text("Di")),
    "group_epoch": payload(13, bytes([2]) * 16 + u64(8)),
}


def invite(version, names, address_count):
    body = bytes([version]) + key(1) + key(2) + key(3) + key(4) + relays(names)
    if version == 3:
        body += addresses(address_count)
    return body + u64(2000) + bytes([9]) * 64


def prekey(message):
    def field(tag, value):
        return bytes([tag, len(value)]) + value
    return b"\x03" + field(0x0A, key(1)) + field(0x12, key(2)) + field(0x1A, key(3)) + field(0x22, message)


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


for name, data in payloads.items():
    write(os.path.join(HERE, "chat_payload_fuzz_seeds"), name, data)
write(os.path.join(HERE, "chat_envelope_fuzz_seeds"), "prekey", b"\x01\x00" + u32(4) + b"abcd")
write(os.path.join(HERE, "chat_envelope_fuzz_seeds"), "normal", b"\x01\x01" + u32(0))
# The invite target reads an 8-byte time first.
write(os.path.join(HERE, "chat_invite_fuzz_seeds"), "version3", u64(1000) + invite(3, R2, 2))
write(os.path.join(HERE, "chat_invite_fuzz_seeds"), "version2", u64(1000) + invite(2, R2[:1], 0))
write(os.path.join(OLM_FUZZ, "olm_prekey_fuzz_seeds"), "prekey", prekey(b"\x03\x0a\x20" + key(5) + b"\x10\x00"))
