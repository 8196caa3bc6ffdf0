"""Addresses of nobody's wallet for the program's end-to-end tests, in the
bech32 and bech32m texts the wallets read: Bitcoin and Litecoin segwit
version 0 addresses, and the own coin's, whose data is a version byte 0 and
a 32-byte lock id."""

_CHARSET = "qpzry9x8gf2tvdw0s3jn54khce6mua7l"
_BECH32 = 1
_BECH32M = 0x2bc830a3


def _polymod(values):
    chk = 1
    for v in values:
        top = chk >> 25
        chk = (chk & 0x1ffffff) << 5 ^ v
        for i, g in enumerate((0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3)):
            chk ^= g if (top >> i) & 1 else 0
    return chk


def _five_bits(data):
    out, acc, bits = [], 0, 0
    for byte in data:
        acc, bits = acc << 8 | byte, bits + 8
        while bits >= 5:
            bits -= 5
            out.append(acc >> bits & 31)
    if bits:
        out.append(acc << (5 - bits) & 31)
    return out


def _text(hrp, data, constant):
    expanded = [ord(c) >> 5 for c in hrp] + [0] + [ord(c) & 31 for c in hrp]
    check = _polymod(expanded + data + [0] * 6) ^ constant
    data = data + [check >> 5 * (5 - i) & 31 for i in range(6)]
    return hrp + "1" + "".join(_CHARSET[d] for d in data)


def segwit_v0_address(hrp, program):
    """The version 0 segwit address (bech32) of a 20- or 32-byte `program`
    under `hrp` ("bcrt", "rltc"): an address of nobody's wallet when the
    program is random."""
    return _text(hrp, [0] + _five_bits(program), _BECH32)


def slvb_address(payload, hrp="rslvb"):
    """The own coin's address (bech32m) of a 32-byte lock id `payload` on the
    network of `hrp` (regtest's "rslvb"): nobody's when it is random."""
    return _text(hrp, _five_bits(bytes([0]) + payload), _BECH32M)
