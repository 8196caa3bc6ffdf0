#!/usr/bin/python3
"""Compiles small sources over common/mutex.h with the project's Clang
warning flags: each misuse of a lock must fail the build with its own
message, and the correct use beside it must compile.

Usage: thread_safety_check_test.py --cxx CLANG --include DIR -- FLAGS...
"""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest

ARGS = None

# Two locks in a declared order, a field under the first, a holder of
# its own lock that names it through an accessor (as Node names the locks of
# the parts it holds), and a lock named by a part whose owner holds the real
# one and says so (as the chain state names the node's chain lock).
PRELUDE = """
#include "common/mutex.h"
namespace t {
class CAPABILITY("named lock") Named {
 public:
  void assert_held() const ASSERT_CAPABILITY(this) {}
};
class State {
 public:
  const Named& named() const RETURN_CAPABILITY(named_) { return named_; }
  void write() REQUIRES(named_) { ++n_; }
 private:
  Named named_;
  int n_ = 0;
};
class Part {
 public:
  void touch() EXCLUDES(mutex_) { solvenby::MutexLock lock(mutex_); ++n_; }
  solvenby::Mutex& lock() RETURN_CAPABILITY(mutex_) { return mutex_; }
 private:
  solvenby::Mutex mutex_;
  int n_ GUARDED_BY(mutex_) = 0;
};
class Holder {
 public:
  void ok();
  void bad();
  void needs_outer() REQUIRES(outer_) { ++value_; }
  void takes_outer() EXCLUDES(outer_) { solvenby::MutexLock lock(outer_); }
  solvenby::Mutex outer_ ACQUIRED_BEFORE(part_.lock());
  solvenby::Mutex inner_ ACQUIRED_AFTER(outer_);
  int value_ GUARDED_BY(outer_) = 0;
  bool ready_ GUARDED_BY(outer_) = false;
  solvenby::CondVar changed_;
  Part part_;
  solvenby::SharedMutex shared_;
  int read_mostly_ GUARDED_BY(shared_) = 0;
  State state_;
};
"""

CORRECT = """
void Holder::ok() {
  solvenby::MutexLock outer(outer_);
  ++value_;
  needs_outer();
  { solvenby::MutexLock inner(inner_); }
  { solvenby::MutexLock part(part_.lock()); }
  while (!ready_) changed_.wait(outer);
  {
    solvenby::ReaderLock reader(shared_);
    int v = read_mostly_;
    (void)v;
  }
  { solvenby::WriterLock writer(shared_); ++read_mostly_; }
  {
    state_.named().assert_held();
    state_.write();
  }
}
"""

# (name, body of Holder::bad, the compiler's complaint)
BROKEN = [
    ("locks taken out of their declared order",
     "solvenby::MutexLock inner(inner_); solvenby::MutexLock outer(outer_);",
     "mutex 'outer_' must be acquired before 'inner_'"),
    ("a part's lock taken before the holder's first lock",
     "solvenby::MutexLock part(part_.lock()); solvenby::MutexLock outer(outer_);",
     "mutex 'outer_' must be acquired before 'mutex_'"),
    ("a guarded field read without its lock",
     "int v = value_; (void)v;",
     "reading variable 'value_' requires holding mutex 'outer_'"),
    ("a guarded field written without its lock",
     "value_ = 1;",
     "writing variable 'value_' requires holding mutex 'outer_' exclusively"),
    ("a function that needs a lock called without it",
     "needs_outer();",
     "calling function 'needs_outer' requires holding mutex 'outer_' exclusively"),
    ("a function that takes a lock called with it held",
     "solvenby::MutexLock outer(outer_); takes_outer();",
     "cannot call function 'takes_outer' while mutex 'outer_' is held"),
    ("a field written under the shared side of its lock",
     "solvenby::ReaderLock reader(shared_); read_mostly_ = 1;",
     "writing variable 'read_mostly_' requires holding mutex 'shared_' exclusively"),
    ("a field read with no side of its lock",
     "int v = read_mostly_; (void)v;",
     "reading variable 'read_mostly_' requires holding mutex 'shared_'"),
    ("a named lock's function called without saying it is held",
     "state_.write();",
     "calling function 'write' requires holding named lock 'state_.named_' exclusively"),
    ("a lock left held at the end of a function",
     "outer_.lock();",
     "mutex 'outer_' is still held at the end of function"),
]


def compile_source(body):
    source = PRELUDE + CORRECT + "void Holder::bad() {" + body + "}\n}  // namespace t\n"
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "case.cpp")
        with open(path, "w", encoding="utf-8") as f:
            f.write(source)
        done = subprocess.run(
            [ARGS.cxx, "-fsyntax-only", "-I", ARGS.include, *ARGS.flags, path],
            capture_output=True, text=True, check=False)
        return done.returncode, done.stderr


class ThreadSafetyCheck(unittest.TestCase):
    def test_correct_use_compiles(self):
        code, err = compile_source("")
        self.assertEqual(code, 0, err)

    def test_each_misuse_fails_the_build(self):
        for name, body, message in BROKEN:
            with self.subTest(name):
                code, err = compile_source(body)
                self.assertNotEqual(code, 0, "compiled: " + name)
                self.assertIn(message, err)
                self.assertIn("error:", err)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--cxx", required=True)
    parser.add_argument("--include", required=True)
    parser.add_argument("flags", nargs="*")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
