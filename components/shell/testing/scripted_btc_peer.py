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
