"""The Python harnesses' ports (testing/owned_port.py): who listens on a
port as seen from a started process, a held port that refuses and that its
server takes back, and a program started again on a new port when another
process took its first one, its answers asked for only once the port is its
own."""

import os
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from owned_port import HeldPort, candidate_port, listener, start_owning  # noqa: E402
from tied import tied  # noqa: E402

# python3 listening on the port it is given, or ending at once when the
# port is taken.
LISTEN = ("import socket,sys,time\n"
          "s=socket.socket(); s.bind(('127.0.0.1', int(sys.argv[1]))); s.listen(); time.sleep(60)")


def listening(port):
    return subprocess.Popen(**tied([sys.executable, "-c", LISTEN, str(port)]), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def stop(process):
    process.kill()
    process.wait(timeout=30)


def served(port=0):
    s = socket.socket()
    s.bind(("127.0.0.1", port))
    s.listen()
    return s


def eventually(check, seconds=30):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if check():
            return True
        time.sleep(0.05)
    return False


class OwnedPortTest(unittest.TestCase):
    def test_tells_a_started_process_listener_from_another(self):
        own = served()
        self.addCleanup(own.close)
        idle = subprocess.Popen(**tied(["/bin/sleep", "60"]), stdin=subprocess.DEVNULL)
        self.addCleanup(stop, idle)
        port = own.getsockname()[1]
        self.assertEqual(listener(port, os.getpid()), "ours")
        self.assertEqual(listener(port, idle.pid), "another")

        child_port = candidate_port()
        child = listening(child_port)
        self.addCleanup(stop, child)
        self.assertTrue(eventually(lambda: listener(child_port, child.pid) == "ours"))
        self.assertEqual(listener(child_port, idle.pid), "another")

        held = HeldPort()
        self.addCleanup(held.release)
        self.assertEqual(listener(held.port, os.getpid()), "nobody")
        with socket.socket() as c, self.assertRaises(ConnectionRefusedError):
            c.connect(("127.0.0.1", held.port))

    def test_starts_again_on_a_new_port_when_another_took_the_first(self):
        tried, thieves, asked_thief = [], [], []

        def start(ports):
            tried.append(ports[0])
            if len(tried) == 1:
                thieves.append(served(ports[0]))
                self.addCleanup(thieves[0].close)
            return listening(ports[0])

        def ready(ports):
            if ports[0] == tried[0]:
                asked_thief.append(ports[0])
            return True

        process, ports = start_owning("python3", start, ready, stop, attempts=3, seconds=30,
                                      bind_failed=lambda: True)
        self.addCleanup(stop, process)
        self.assertEqual(len(tried), 2)
        self.assertNotEqual(ports[0], tried[0])
        self.assertEqual(asked_thief, [])
        self.assertEqual(listener(ports[0], process.pid), "ours")

    def test_holds_a_port_for_a_server_coming_back(self):
        server = served()
        port = server.getsockname()[1]
        server.close()
        held = HeldPort(port)
        self.addCleanup(held.release)
        with socket.socket() as c, self.assertRaises(ConnectionRefusedError):
            c.connect(("127.0.0.1", port))
        # The server starting again (binding as servers do) takes it back
        # before the hold lets go.
        back = socket.socket()
        self.addCleanup(back.close)
        back.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        back.bind(("127.0.0.1", port))
        back.listen()
        self.assertEqual(listener(port, os.getpid()), "ours")


if __name__ == "__main__":
    unittest.main()
