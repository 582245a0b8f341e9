#!/usr/bin/env python3
"""Sums what the test script ran into one closing "N passed, N failed" line.

    test_summary.py [--steps FILE] CTEST_JUNIT...

Each CTEST_JUNIT is the report of one ctest run (ctest --output-junit). Its folder
is the build folder: test-programs.txt there names the GoogleTest programs, whose
own reports are test-results/NAME.xml. Every ctest entry of the run counts:
  - a GoogleTest program counts its test cases; without a report it can read, or
    failed under ctest with no failing case of its own (a crash at exit, a leak
    report), it counts one failed test more;
  - any other entry (a benchmark, a script) counts as one test, passed or failed
    as ctest saw it; an entry ctest could not run counts as failed.
A ctest run whose report is missing, unreadable or empty counts as one failed test.
The console log of the run (ctest --output-log), beside the report with the suffix
.log, names the tests that needed a rerun (ctest --repeat until-pass): they are
printed above the line, as the rerun's report replaced the first one.
FILE holds the script's other checks, one "pass NAME" or "fail NAME" a line.

The exit status is 0 only when nothing failed and something passed.
"""
import os
import re
import sys
import xml.etree.ElementTree as ET

# "1/3 Test #2: name ....   Passed" and, for a rerun, "    Test #2: name ....".
ATTEMPT = re.compile(r"^\s*(?:\d+/\d+ )?Test +#\d+: (\S+) \.+")


class Tally:
    def __init__(self):
        self.passed = self.failed = self.skipped = 0
        self.notes = []

    def fail(self, what):
        self.failed += 1
        self.notes.append(f"failed: {what}")


def read_xml(path):
    """The root element, or None when the file is missing or not XML."""
    try:
        return ET.parse(path).getroot()
    except (OSError, ET.ParseError):
        return None


def read_programs(build):
    try:
        with open(os.path.join(build, "test-programs.txt"), encoding="utf-8") as f:
            return {line.strip() for line in f if line.strip()}
    except OSError:
        return None


def count_report(tally, program, path):
    """Adds the cases of one GoogleTest report; False when no case failed."""
    root = read_xml(path)
    if root is None:
        what = "cannot be read" if os.path.exists(path) else "is missing"
        tally.fail(f"{program}: its report {path} {what}")
        return True
    cases = list(root.iter("testcase"))
    if not cases:
        tally.fail(f"{program}: its report {path} holds no test")
        return True
    any_failed = False
    for case in cases:
        if case.find("failure") is not None or case.find("error") is not None:
            tally.failed += 1
            tally.notes.append(f"failed: {program}: {case.get('classname')}.{case.get('name')}")
            any_failed = True
        elif (case.get("result") in ("skipped", "suppressed") or case.find("skipped") is not None
              or case.get("status") == "notrun"):
            tally.skipped += 1
        else:
            tally.passed += 1
    return any_failed


def ctest_outcome(case):
    """'pass', 'fail' or 'skip' for one entry of a ctest report."""
    status = case.get("status")
    if status == "run":
        return "pass"
    if status == "disabled":
        return "skip"
    if status == "notrun":
        # ctest also files an executable it could not find under "notrun"; only a
        # skip the test asked for is a skip.
        skipped = case.find("skipped")
        message = skipped.get("message", "") if skipped is not None else ""
        return "skip" if message.startswith("SKIP_") else "fail"
    return "fail"


def reruns(log_path):
    """Names of the tests the log shows started more than once, in order."""
    try:
        with open(log_path, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
    except OSError:
        return []
    seen = {}
    for line in lines:
        m = ATTEMPT.match(line)
        if m:
            seen[m.group(1)] = seen.get(m.group(1), 0) + 1
    return [name for name, times in seen.items() if times > 1]


def count_run(tally, junit):
    build = os.path.dirname(os.path.abspath(junit))
    root = read_xml(junit)
    if root is None:
        what = "cannot be read" if os.path.exists(junit) else "is missing"
        tally.fail(f"the ctest report {junit} {what}")
        return
    cases = list(root.iter("testcase"))
    if not cases:
        tally.fail(f"the ctest report {junit} holds no test")
        return
    programs = read_programs(build)
    if programs is None:
        tally.fail(f"{build}/test-programs.txt is missing: the build was not configured")
        return
    outcomes = {}
    for case in cases:
        name = case.get("name")
        outcome = outcomes[name] = ctest_outcome(case)
        if name in programs:
            report = os.path.join(build, "test-results", f"{name}.xml")
            if outcome == "skip":
                tally.skipped += 1
            elif not count_report(tally, name, report) and outcome == "fail":
                tally.fail(f"{name}: failed under ctest with every case passed")
        elif outcome == "pass":
            tally.passed += 1
        elif outcome == "skip":
            tally.skipped += 1
        else:
            tally.fail(name)
    log = os.path.splitext(junit)[0] + ".log"
    for name in reruns(log):
        after = "passed on its rerun" if outcomes.get(name) == "pass" else "failed again"
        tally.notes.append(f"rerun: {name} ({after})")


def count_steps(tally, path):
    try:
        with open(path, encoding="utf-8") as f:
            lines = [line.split(None, 1) for line in f if line.strip()]
    except OSError:
        tally.fail(f"the list of checks {path} is missing")
        return
    for words in lines:
        if len(words) == 2 and words[0] == "pass":
            tally.passed += 1
        elif len(words) == 2 and words[0] == "fail":
            tally.fail(words[1].strip())
        else:
            tally.fail(f"{path}: unreadable line {' '.join(words)!r}")


def main(argv):
    tally = Tally()
    args = list(argv)
    steps = None
    if len(args) >= 2 and args[0] == "--steps":
        steps, args = args[1], args[2:]
    if (steps is None and not args) or any(a.startswith("-") for a in args):
        print("usage: " + __doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    if steps is not None:
        count_steps(tally, steps)
    for junit in args:
        count_run(tally, junit)
    for note in tally.notes:
        print(note)
    line = f"{tally.passed} passed, {tally.failed} failed"
    if tally.skipped:
        line += f", {tally.skipped} skipped"
    print(line)
    return 0 if tally.failed == 0 and tally.passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
