"""Ports of the servers the Python harnesses start.

A server of our own binds port 0 and says the port it got. A program that
can only be told a port (litecoind, monerod, monero-wallet-rpc, the local
Ethereum node, WebKitWebDriver) is started on a candidate port, and it is up
only once the kernel shows a process of the started one's own tree
listening on each of its ports and no other process listening there too;
with tests side by side another program can take a candidate before the
started one binds it, and the test would otherwise talk to a server that
isn't its own, or to nothing. start_owning then starts it again on new
candidates.

    process, ports = start_owning("litecoind", start=lambda ports: Popen(...),
                                  ready=lambda ports: ..., stop=kill_it, count=2)
"""

import fcntl
import os
import re
import socket
import tempfile
import time

# Candidates handed out in this process, each with its claim held open.
_claimed_ports = {}


def candidate_port():
    """A loopback port free a moment ago, claimed for this process's life
    among the Python harnesses: an exclusive lock on a file named after it,
    which the kernel drops when this process ends, so that two of them
    never hand out the same candidate. Only a candidate all the same: other
    programs know nothing of the claim."""
    # The machine's own temporary folder: a test's TMPDIR is its own.
    shared = os.environ.get("SOLVENBY_SHARED_TMPDIR") or tempfile.gettempdir()
    folder = os.path.join(shared, "solvenby-test-ports")
    os.makedirs(folder, exist_ok=True)
    for _ in range(100):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        if port in _claimed_ports:
            continue
        claim = open(os.path.join(folder, str(port)), "a")
        try:
            fcntl.flock(claim, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            claim.close()
            continue
        _claimed_ports[port] = claim
        return port
    raise RuntimeError("no loopback port could be claimed")


def _read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def _process_tree(root):
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        stat = _read(f"/proc/{name}/stat")
        # pid (comm) state ppid ...: the name may hold spaces and brackets.
        rest = stat[stat.rfind(")") + 2:].split()
        if len(rest) >= 2:
            children.setdefault(int(rest[1]), []).append(int(name))
    tree, todo = {root}, [root]
    while todo:
        for child in children.get(todo.pop(), []):
            if child not in tree:
                tree.add(child)
                todo.append(child)
    return tree


def _listening_sockets(port):
    """The inodes of the sockets listening on TCP `port` (any address)."""
    out = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        for line in _read(table).splitlines()[1:]:
            # sl local rem st tx:rx tr:when retransmits uid timeout inode ...
            f = line.split()
            if len(f) >= 10 and f[3] == "0A" and int(f[1].rsplit(":", 1)[1], 16) == port:  # 0A: listening
                out.add(f[9])
    return out


def _sockets_of(pids):
    out = set()
    for pid in pids:
        try:
            fds = os.listdir(f"/proc/{pid}/fd")
        except OSError:
            continue
        for fd in fds:
            try:
                m = re.fullmatch(r"socket:\[(\d+)\]", os.readlink(f"/proc/{pid}/fd/{fd}"))
            except OSError:
                continue
            if m:
                out.add(m.group(1))
    return out


def listener(port, root):
    """Who listens on TCP `port` as seen from the process `root` a test
    started: "nobody", "ours" (only processes of its tree) or "another"."""
    listening = _listening_sockets(port)
    if not listening:
        return "nobody"
    ours = _sockets_of(_process_tree(root))
    return "ours" if listening <= ours else "another"


class PortTaken(AssertionError):
    pass


def await_listening(process, ports, ready, what, seconds=60):
    """Waits until `process` (a Popen) listens on every one of `ports` and
    then `ready()` holds; ready() is asked only once the ports are its own,
    so every answer it reads is the program's. Raises PortTaken when
    another process listens on one of them, AssertionError when the program
    ended first or neither came within `seconds`."""
    end = time.monotonic() + seconds
    listening = False
    while True:
        if not listening:
            for port in ports:
                if listener(port, process.pid) == "another":
                    time.sleep(0.2)  # ours may be listening too, the other about to close
                    if listener(port, process.pid) == "another":
                        raise PortTaken(f"{what}: another program listens on its port {port}")
            listening = all(listener(port, process.pid) == "ours" for port in ports)
        if listening and process.poll() is None:
            try:
                if ready():
                    return
            except (OSError, ValueError, AssertionError):
                pass
        if process.poll() is not None:
            if any(listener(port, process.pid) == "another" for port in ports):
                raise PortTaken(f"{what}: another program listens on one of its ports {ports}")
            raise AssertionError(f"{what} ended with {process.returncode}")
        if time.monotonic() >= end:
            raise AssertionError(f"{what} was not listening on {ports} and answering within {seconds} s")
        time.sleep(0.2)


def start_owning(what, start, ready, stop, count=1, attempts=4, seconds=60, bind_failed=lambda: False):
    """Starts a program on `count` candidate ports until it owns them:
    `start(ports)` starts it and gives its Popen, `ready(ports)` whether it
    answers, `stop(process)` ends it before another try, `bind_failed()`
    whether its log says a port was in use. A program that lost a port to
    another process is started again, up to `attempts` times. Its Popen and
    ports once it is up."""
    for attempt in range(attempts):
        ports = []
        while len(ports) < count:
            port = candidate_port()
            if port not in ports:
                ports.append(port)
        process = start(ports)
        try:
            await_listening(process, ports, lambda: ready(ports), what, seconds)
            return process, ports
        except PortTaken:
            if attempt == attempts - 1:
                stop(process)
                raise
        except AssertionError:
            if attempt == attempts - 1 or process.poll() is None or not bind_failed():
                stop(process)
                raise
        stop(process)


class HeldPort:
    """A loopback port bound, not listening, until released: connections to
    it are refused, as to a server that is down, and the system hands it to
    no one asking for a port of its choosing. For a server the program under
    test must know before the server starts or while it is down (release()
    just before starting it on the port), and for tests of a server that is
    gone. `port` 0 takes one of the system's choosing. It binds with
    SO_REUSEADDR, so that it takes a port whose last server still has
    connections in TIME_WAIT."""

    def __init__(self, port=0):
        self._socket = socket.socket()
        self._socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            self._socket.bind(("127.0.0.1", port))
        except OSError as e:
            self._socket.close()
            raise PortTaken(f"port {port} could not be held for its server: {e}") from e
        self.port = self._socket.getsockname()[1]

    def release(self):
        if self._socket is not None:
            self._socket.close()
            self._socket = None
