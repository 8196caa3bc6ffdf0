"""The scripted Bitcoin regtest peer (solvenby_test_btc_peer) as the
program's end-to-end tests steer it: started on loopback, asked its lines
one at a time, ended with the test."""

from program_driver import LinePeer


class BitcoinPeer(LinePeer):
    """solvenby_test_btc_peer on loopback, serving 12 blocks, started with
    `args` (as "--dated", "1700000000"): its lines one at a time."""

    def __init__(self, program, log, *args):
        super().__init__([program, *args, "12"], log, "the Bitcoin peer", r"peer (\S+)")
        self.address = self.first[0]


_CHARSET = "qpzry9x8gf2tvdw0s3jn54khce6mua7l"


def _polymod(values):
    chk = 1
    for v in values:
        top = chk >> 25
        chk = (chk & 0x1ffffff) << 5 ^ v
        for i, g in enumerate((0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3)):
            chk ^= g if (top >> i) & 1 else 0
    return chk


def segwit_v0_address(hrp, program):
    """The version 0 segwit address (bech32) of a 20- or 32-byte `program`
    under `hrp` ("bcrt", "rltc"): an address of nobody's wallet when the
    program is random."""
    data, acc, bits = [0], 0, 0
    for byte in program:
        acc, bits = acc << 8 | byte, bits + 8
        while bits >= 5:
            bits -= 5
            data.append(acc >> bits & 31)
    if bits:
        data.append(acc << (5 - bits) & 31)
    expanded = [ord(c) >> 5 for c in hrp] + [0] + [ord(c) & 31 for c in hrp]
    check = _polymod(expanded + data + [0] * 6) ^ 1
    data += [check >> 5 * (5 - i) & 31 for i in range(6)]
    return hrp + "1" + "".join(_CHARSET[d] for d in data)
