#!/usr/bin/env python3
"""Sums the GoogleTest XML reports of the given build folders into one closing line.

A test program that failed under ctest without a report of its own failures (it
crashed, timed out or never started) counts as one failed test, so nothing that
broke is hidden from the total.
"""
import os
import sys
import xml.etree.ElementTree as ET


def main(build_dirs):
    passed = failed = skipped = 0
    for build in build_dirs:
        results = os.path.join(build, "test-results")
        reported_failures = set()
        if os.path.isdir(results):
            for name in sorted(os.listdir(results)):
                if not name.endswith(".xml"):
                    continue
                try:
                    root = ET.parse(os.path.join(results, name)).getroot()
                except ET.ParseError:
                    continue
                program = name[:-4]
                for case in root.iter("testcase"):
                    if case.find("failure") is not None or case.find("error") is not None:
                        failed += 1
                        reported_failures.add(program)
                    elif case.get("result") == "skipped" or case.find("skipped") is not None \
                            or case.get("status") == "notrun":
                        skipped += 1
                    else:
                        passed += 1
        ctest_xml = os.path.join(build, "ctest.xml")
        if os.path.isfile(ctest_xml):
            try:
                root = ET.parse(ctest_xml).getroot()
            except ET.ParseError:
                root = None
            if root is not None:
                for case in root.iter("testcase"):
                    bad = case.get("status") == "fail" or case.find("failure") is not None
                    if bad and case.get("name") not in reported_failures:
                        failed += 1
    line = f"{passed} passed, {failed} failed"
    if skipped:
        line += f", {skipped} skipped"
    print(line)
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
