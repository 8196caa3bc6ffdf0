#!/usr/bin/python3
# Independent computation of the values seal_test.cpp checks: the store and
# backup keys, a per-relay seed, a group epoch key, a blind index, a sealed
# value under a fixed nonce, a mailbox address, a relay-open signature, a
# backup slot's address and a safety code. Uses Python's hmac and hashlib and
# Debian's python3-nacl; run with /usr/bin/python3.
import hashlib
import hmac
import struct

import nacl.bindings
import nacl.signing

SALT = b"SLVB/chat"


def hkdf(ikm, info, salt=SALT, n=32):
    prk = hmac.new(salt, ikm, hashlib.sha256).digest()
    out, t, i = b"", b"", 1
    while len(out) < n:
        t = hmac.new(prk, t + info + bytes([i]), hashlib.sha256).digest()
        out += t
        i += 1
    return out[:n]


def pattern(n, start=0):
    return bytes((start + i) & 0xFF for i in range(n))


def show(name, value):
    print("%-22s %s" % (name, value.hex() if isinstance(value, bytes) else value))


chat_key = pattern(32)
seal_key = hkdf(chat_key, b"SLVB/chat-store/v1/seal")
index_key = hkdf(chat_key, b"SLVB/chat-store/v1/index")
show("store.seal", seal_key)
show("store.index", index_key)

backup_secret = pattern(64, 0x40)
bk = [hkdf(backup_secret, b"SLVB/chat-backup/v1/" + w) for w in (b"container", b"identity", b"chunk", b"slot")]
for name, k in zip(("container", "identity", "chunk", "slot"), bk):
    show("backup." + name, k)

mailbox_secret = b"\x11" * 32
relay_id = b"\x22" * 32
show("mailbox_on_relay", hkdf(mailbox_secret + relay_id, b"SLVB/chat-mailbox/v1/on-relay"))

inbox_key = b"\x33" * 32
show("epoch1", hkdf(inbox_key + struct.pack("<Q", 1) + bytes(24), b"SLVB/chat-group-mailbox/v1/epoch"))

show("index.inbox", hmac.new(index_key, b"SLVB/chat-index/v1/inbox/" + b"\x44" * 32, hashlib.sha256).digest())

nonce = pattern(12, 0xA0)
label = b"SLVB/chat/own-name"
ct = nacl.bindings.crypto_aead_chacha20poly1305_ietf_encrypt(b"hello chat", label, nonce, seal_key)
show("sealed", nonce + ct)


def mailbox_address(pk):
    return hashlib.sha256(b"SLVB/chat-mailbox-address/v1" + pk).digest()


seed = b"\x55" * 32
sk = nacl.signing.SigningKey(seed)
pk = bytes(sk.verify_key)
show("seed.public", pk)
show("seed.address", mailbox_address(pk))
client_key = b"\x77" * 32
request = b"SLVB/chat-relay-open/v1" + relay_id + client_key + pk
assert len(request) == 119
show("relay_open.sig", sk.sign(request).signature)

slot_seed = hkdf(bk[3] + relay_id, b"SLVB/chat-backup/v1/slot-on-relay")
show("slot.address", mailbox_address(bytes(nacl.signing.SigningKey(slot_seed).verify_key)))


def safety(a, b):
    first, second = (a, b) if a <= b else (b, a)
    h = hashlib.sha256(b"SLVB/chat-safety/v1" + first + second).digest()
    return " ".join("%05d" % struct.unpack(">H", h[2 * i:2 * i + 2])[0] for i in range(12))


show("safety", safety(b"\x99" * 32, b"\x01" * 32))
