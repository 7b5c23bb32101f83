#!/usr/bin/env python3
"""Runs the Wine tests (tests/wine/test_*.py).

Usage: tests/wine/run.py [--i686] [FILTER]   (FILTER: a substring of test ids)

With --i686 it runs the smoke suite of the i686 build (i686_*.py) instead.
Prints one line per test, "PASS name", "FAIL name" or "ERROR name" (the
reason follows, indented), then "RESULT passed=P failed=F"; errors count
as failures, and so do tests that cannot run here (32-bit programs on a
machine that runs none). QG_BUILD_DIR (default build/) names the build trees. Needs an
X display: scripts/test runs it under xvfb-run; without $DISPLAY it starts
itself under one. It restarts itself under scripts/fixed-layout (address
randomisation off) unless it runs so already.
"""

import os
import sys
import time
import traceback
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
SCREEN = "-screen 0 1280x1024x24"


def reexec_under_xvfb():
    os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", SCREEN, sys.executable, str(Path(__file__).resolve()),
                           *sys.argv[1:]])


def reexec_with_fixed_layout():
    """Under address randomisation a Wine program fails to start now and
    then (scripts/fixed-layout says why): the run goes without it."""
    os.execv(str(ROOT / "scripts" / "fixed-layout"),
             ["fixed-layout", sys.executable, str(Path(__file__).resolve()), *sys.argv[1:]])


class LineResult(unittest.TestResult):
    """Prints each outcome as it happens, one line per test."""

    def __init__(self):
        super().__init__()
        self.passed = 0
        self.started_at = {}

    @staticmethod
    def _name(test):
        return test.id().removeprefix("test_")

    def _say(self, text):
        print(text, flush=True)

    def startTest(self, test):
        super().startTest(test)
        self.started_at[test.id()] = time.monotonic()

    def _seconds(self, test):
        return time.monotonic() - self.started_at.get(test.id(), time.monotonic())

    def addSuccess(self, test):
        super().addSuccess(test)
        self.passed += 1
        self._say(f"PASS {self._name(test)} ({self._seconds(test):.1f} s)")

    def _report(self, word, test, err):
        self._say(f"{word} {self._name(test)}")
        text = "".join(traceback.format_exception(*err))
        for line in text.rstrip().splitlines():
            self._say("    " + line)

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self._report("FAIL", test, err)

    def addError(self, test, err):
        super().addError(test, err)
        self._report("ERROR", test, err)

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        if err is not None:
            word = "FAIL" if issubclass(err[0], subtest.failureException) else "ERROR"
            self._report(word, subtest, err)

    def addSkip(self, test, reason):
        super().addSkip(test, reason)
        self._say(f"SKIP {self._name(test)}: {reason}")

    def addUnexpectedSuccess(self, test):
        super().addUnexpectedSuccess(test)
        self._say(f"FAIL {self._name(test)}: passed although expected to fail")

    def addExpectedFailure(self, test, err):
        super().addExpectedFailure(test, err)
        self.passed += 1
        self._say(f"PASS {self._name(test)} (expected failure)")


def flatten(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from flatten(item)
        else:
            yield item


def main():
    if not os.environ.get("QG_FIXED_LAYOUT"):
        reexec_with_fixed_layout()
    if not os.environ.get("DISPLAY"):
        reexec_under_xvfb()
    sys.path.insert(0, str(HERE))
    args = sys.argv[1:]
    i686 = "--i686" in args
    args = [a for a in args if a != "--i686"]
    pattern = args[0] if args else ""

    import qgwine
    loader = unittest.TestLoader()
    modules = "i686_*.py" if i686 else "test_*.py"
    tests = [t for t in flatten(loader.discover(str(HERE), pattern=modules, top_level_dir=str(HERE)))
             if pattern in t.id()]
    result = LineResult()
    problem = qgwine.i686_problem() if i686 else None
    if tests and problem:
        # Loudly, one line per test, and counted as failed: never as passed.
        for test in tests:
            result.errors.append((test, problem))
            print(f"ERROR {LineResult._name(test)}: not run: 32-bit programs cannot run here: {problem}",
                  flush=True)
    elif tests:
        # The prefix template first, so no test pays for (or races on) it.
        try:
            qgwine.ensure_template()
        except Exception as e:  # reported once, then every test fails on it
            print(f"ERROR making the Wine prefix template: {e}", flush=True)
        unittest.TestSuite(tests).run(result)
    failed = len(result.failures) + len(result.errors) + len(result.unexpectedSuccesses)
    print(f"RESULT passed={result.passed} failed={failed}", flush=True)
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
