"""Opens a Monero export file with python3-nacl, apart from the wallet's code.

Usage: open_export.py FILE PASSWORD_HEX. Prints the plaintext (the record's
compact JSON) on the first line, then, for each kind of change (a byte of
the associated data, of the nonce, of the ciphertext), the number of
changed versions that still opened: every byte is tried in turn.
"""

import json
import sys

import nacl.bindings
import nacl.exceptions
import nacl.pwhash

path, password_hex = sys.argv[1], sys.argv[2]
with open(path, "rb") as f:
    raw = f.read()
doc = json.loads(raw.decode("utf-8"))
assert list(doc) == ["format", "version", "memory_kib", "iterations", "parallelism", "salt",
                     "nonce", "ciphertext"], list(doc)
salt = bytes.fromhex(doc["salt"])
nonce = bytes.fromhex(doc["nonce"])
sealed = bytes.fromhex(doc["ciphertext"])
key = nacl.pwhash.argon2id.kdf(32, bytes.fromhex(password_hex), salt,
                               opslimit=doc["iterations"], memlimit=doc["memory_kib"] * 1024)
ad = ("%s-v%d|%d|%d|%d" % (doc["format"], doc["version"], doc["memory_kib"], doc["iterations"],
                           doc["parallelism"])).encode("ascii")


def opens(c, a, n):
    try:
        nacl.bindings.crypto_aead_xchacha20poly1305_ietf_decrypt(c, a, n, key)
        return True
    except nacl.exceptions.CryptoError:
        return False


def flipped(data, i):
    return data[:i] + bytes([data[i] ^ 0x01]) + data[i + 1:]


plain = nacl.bindings.crypto_aead_xchacha20poly1305_ietf_decrypt(sealed, ad, nonce, key)
print(plain.decode("utf-8"))
print("ad", sum(opens(sealed, flipped(ad, i), nonce) for i in range(len(ad))))
print("nonce", sum(opens(sealed, ad, flipped(nonce, i)) for i in range(len(nonce))))
print("ciphertext", sum(opens(flipped(sealed, i), ad, nonce) for i in range(len(sealed))))
