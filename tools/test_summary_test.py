#!/usr/bin/env python3
"""The closing line of the test script, on made-up build folders."""
import contextlib
import io
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_summary  # noqa: E402


def ctest_report(*entries):
    """A ctest junit report; each entry is (name, status[, skipped message])."""
    cases = []
    for name, status, *message in entries:
        inner = ""
        if status == "fail":
            inner = '<failure message=""/>'
        elif status == "notrun":
            inner = f'<skipped message="{message[0]}"/>'
        cases.append(f'<testcase name="{name}" classname="{name}" status="{status}">{inner}'
                     "<system-out></system-out></testcase>")
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="(empty)" tests="'
            f'{len(entries)}">\n' + "\n".join(cases) + "\n</testsuite>\n")


def gtest_report(passed=0, failed=0, skipped=0):
    cases = [f'<testcase name="P{i}" status="run" result="completed" classname="S"/>'
             for i in range(passed)]
    cases += [f'<testcase name="F{i}" status="run" result="completed" classname="S">'
              '<failure message="x.cpp:1" type=""/></testcase>' for i in range(failed)]
    cases += [f'<testcase name="K{i}" status="run" result="skipped" classname="S">'
              '<skipped message=""/></testcase>' for i in range(skipped)]
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<testsuites><testsuite name="S">'
            + "".join(cases) + "</testsuite></testsuites>\n")


PROGRAMS = "core_tests\nconfig_tests\n"
GOOD = {
    "b/test-programs.txt": PROGRAMS,
    "b/ctest.xml": ctest_report(("core_tests", "run"), ("config_tests", "run"),
                                ("engine_bench", "run")),
    "b/test-results/core_tests.xml": gtest_report(passed=3),
    "b/test-results/config_tests.xml": gtest_report(passed=2, skipped=1),
}
RERUN_LOG = """Test project /b
    Start 1: core_tests
    Start 2: config_tests
1/2 Test #2: config_tests .....................***Failed    0.50 sec
    Start 2: config_tests
1/2 Test #1: core_tests .......................   Passed    0.20 sec
    Test #2: config_tests .....................   Passed    0.40 sec
"""


def with_files(base, changes):
    """base with files replaced, added or (given None) removed."""
    files = dict(base)
    for path, text in changes.items():
        if text is None:
            files.pop(path, None)
        else:
            files[path] = text
    return files


def ctest_of(core="run", third=("engine_bench", "run")):
    """GOOD's ctest report with core_tests and the third entry as given."""
    return {"b/ctest.xml": ctest_report(("core_tests", core), ("config_tests", "run"), third)}


CORE = "b/test-results/core_tests.xml"
RUN = ["b/ctest.xml"]

# A page suite (node's junit reporter) whose one suite was skipped: it ran no test.
SKIPPED_SUITE = ('<?xml version="1.0" encoding="utf-8"?>\n<testsuites><testcase name="the page"'
                 ' classname="test"><skipped type="skipped" message="needs Wine"/></testcase>'
                 "<!-- tests 0 --></testsuites>\n")
PAGES = with_files(GOOD, {"b/test-programs.txt": PROGRAMS + "ui_settings_wine\n",
                          "b/test-results/ui_settings_wine.xml": SKIPPED_SUITE})

# (what, files, arguments, closing line, exit status, notes that must be printed)
ROWS = [
    ("good reports", GOOD, RUN, "6 passed, 0 failed, 1 skipped", 0, []),
    ("a broken report", with_files(GOOD, {CORE: "<testsuites><te"}), RUN,
     "3 passed, 1 failed, 1 skipped", 1, ["failed: core_tests: its report", "cannot be read"]),
    ("a missing report", with_files(GOOD, {"b/test-results/config_tests.xml": None}), RUN,
     "4 passed, 1 failed", 1, ["failed: config_tests: its report", "is missing"]),
    ("a report with no test", with_files(GOOD, {CORE: gtest_report()}), RUN,
     "3 passed, 1 failed, 1 skipped", 1, ["holds no test"]),
    ("failing cases",
     with_files(GOOD, {CORE: gtest_report(passed=1, failed=2), **ctest_of(core="fail")}), RUN,
     "4 passed, 2 failed, 1 skipped", 1, ["failed: core_tests: S.F1"]),
    ("a crash after a clean report", with_files(GOOD, ctest_of(core="fail")), RUN,
     "6 passed, 1 failed, 1 skipped", 1,
     ["failed: core_tests: failed under ctest with every case passed"]),
    ("a failing benchmark", with_files(GOOD, ctest_of(third=("engine_bench", "fail"))), RUN,
     "5 passed, 1 failed, 1 skipped", 1, ["failed: engine_bench"]),
    ("a program ctest could not find",
     with_files(GOOD, ctest_of(third=("road_bench", "notrun", "Unable to find executable"))),
     RUN, "5 passed, 1 failed, 1 skipped", 1, ["failed: road_bench"]),
    ("a skip the test asked for",
     with_files(GOOD, ctest_of(third=("engine_bench", "notrun", "SKIP_RETURN_CODE=77"))), RUN,
     "5 passed, 0 failed, 2 skipped", 0, []),
    ("a page suite with nothing to run, skipped by ctest",
     with_files(PAGES, ctest_of(third=("ui_settings_wine", "notrun",
                                       "SKIP_REGULAR_EXPRESSION_MATCHED"))), RUN,
     "5 passed, 0 failed, 2 skipped", 0, []),
    ("a page suite with nothing to run that ctest passed",
     with_files(PAGES, ctest_of(third=("ui_settings_wine", "run"))), RUN,
     "5 passed, 0 failed, 2 skipped", 0, []),
    ("a missing ctest report", GOOD, ["b/ctest.xml", "w/ctest.xml"],
     "6 passed, 1 failed, 1 skipped", 1, ["failed: the ctest report w/ctest.xml is missing"]),
    ("a broken ctest report", with_files(GOOD, {"b/ctest.xml": "<testsuite"}), RUN,
     "0 passed, 1 failed", 1, ["cannot be read"]),
    ("an empty ctest run", with_files(GOOD, {"b/ctest.xml": ctest_report()}), RUN,
     "0 passed, 1 failed", 1, ["holds no test"]),
    ("no list of programs", with_files(GOOD, {"b/test-programs.txt": None}), RUN,
     "0 passed, 1 failed", 1, ["test-programs.txt is missing"]),
    ("a rerun that passed", with_files(GOOD, {"b/ctest.log": RERUN_LOG}), RUN,
     "6 passed, 0 failed, 1 skipped", 0, ["rerun: config_tests (passed on its rerun)"]),
    ("a rerun that failed again",
     with_files(GOOD, {"b/ctest.log": RERUN_LOG,
                       "b/ctest.xml": ctest_report(("core_tests", "run"), ("config_tests", "fail"),
                                                   ("engine_bench", "run"))}),
     RUN, "6 passed, 1 failed, 1 skipped", 1, ["rerun: config_tests (failed again)"]),
    ("the script's own checks", with_files(GOOD, {"steps.txt": "pass format\nfail wine prefix\n"}),
     ["--steps", "steps.txt", *RUN], "7 passed, 1 failed, 1 skipped", 1, ["failed: wine prefix"]),
    ("a missing list of checks", GOOD, ["--steps", "steps.txt", *RUN],
     "6 passed, 1 failed, 1 skipped", 1, ["steps.txt is missing"]),
    ("nothing passed", with_files(GOOD, {"steps.txt": ""}), ["--steps", "steps.txt"],
     "0 passed, 0 failed", 1, []),
]


class Summary(unittest.TestCase):
    def run_in(self, files, args):
        with tempfile.TemporaryDirectory() as tmp:
            for path, text in files.items():
                full = os.path.join(tmp, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w", encoding="utf-8") as f:
                    f.write(text)
            out = io.StringIO()
            cwd = os.getcwd()
            os.chdir(tmp)
            try:
                with contextlib.redirect_stdout(out):
                    status = test_summary.main(args)
            finally:
                os.chdir(cwd)
        return out.getvalue().splitlines(), status

    def test_rows(self):
        for what, files, args, line, status, notes in ROWS:
            with self.subTest(what):
                lines, got = self.run_in(files, args)
                self.assertEqual(lines[-1], line)
                self.assertEqual(got, status)
                shown = "\n".join(lines[:-1])
                for note in notes:
                    self.assertIn(note, shown)
                if not notes:
                    self.assertEqual(lines[:-1], [])

    def test_only_a_test_started_twice_is_a_rerun(self):
        lines, _ = self.run_in(with_files(GOOD, {"b/ctest.log": RERUN_LOG}), ["b/ctest.xml"])
        self.assertEqual([x for x in lines if x.startswith("rerun:")],
                         ["rerun: config_tests (passed on its rerun)"])

    def test_command_line_status_follows_the_line(self):
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test_summary.py")
        with tempfile.TemporaryDirectory() as tmp:
            junit = os.path.join(tmp, "ctest.xml")
            with open(junit, "w", encoding="utf-8") as f:
                f.write("not xml")
            run = subprocess.run([sys.executable, script, junit], capture_output=True, text=True)
            self.assertEqual(run.returncode, 1)
            self.assertEqual(run.stdout.splitlines()[-1], "0 passed, 1 failed")
            run = subprocess.run([sys.executable, script], capture_output=True, text=True)
            self.assertEqual(run.returncode, 2)


if __name__ == "__main__":
    unittest.main()
