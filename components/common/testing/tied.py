"""Starting a test's children so that they die with it, from Python.

    subprocess.Popen(**tied(argv, env), stdout=..., ...)

starts `argv` through solvenby_test_tie when the test's launcher names it
(SOLVENBY_TEST_TIE): the child and what it starts then die with this
process however it ends, a SIGKILL included. Without the tie, the child
itself still gets SIGKILL when this process goes.
"""

import ctypes
import os
import signal

_PR_SET_PDEATHSIG = 1
# Loaded now: the child of a process with threads may only make system calls.
_libc = ctypes.CDLL(None, use_errno=True)


def _dying_with(parent):
    def tie():
        _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)
        if os.getppid() != parent:
            os._exit(127)  # the parent went before the line above
    return tie


def tied(argv, env=None):
    """Popen's args, env and preexec_fn that start `argv` tied to this process."""
    env = dict(os.environ if env is None else env)
    args = list(argv)
    tie = os.environ.get("SOLVENBY_TEST_TIE")
    if tie:
        env["SOLVENBY_TIE_PARENT"] = str(os.getpid())
        args = [tie, *args]
    return {"args": args, "env": env, "preexec_fn": _dying_with(os.getpid())}
