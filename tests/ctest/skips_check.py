#!/usr/bin/env python3
"""Checks that no CTest entry can read as skipped when a case in it failed. CTest lets a skip, by a
pattern of the output or by the skip code, win over a failure of the same run; so the entries of
cases that may skip run through cmake/RunSkippableCases.sh, which ends with the skip code only when
the run passed, and no entry skips on a pattern.

usage: skips_check.py RUN_SKIPPABLE_CASES CTEST BUILD_DIR"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

wrapper, ctest, build = sys.argv[1:4]
failures = []

# 1. The wrapper on runs that print GoogleTest's lines and end with a given status, given a filter
# argument or none (the run ignores it).
skipped_two = ("[ RUN      ] A.Skips\n[  SKIPPED ] A.Skips (0 ms)\n[ RUN      ] B/C.D/x_1\n"
               "[  SKIPPED ] B/C.D/x_1 (0 ms)\n")
cases = [
    ("a case failed, another skipped", "[  SKIPPED ] A.Skips\n[  FAILED  ] A.Fails\n", 1, 1, []),
    ("a sanitizer report after the cases, one of which skipped", "[  SKIPPED ] A.Skips\n==1==ERROR: leak\n", 23, 23,
     []),
    ("the run ends with the skip code by itself", "[       OK ] A.Passes\n", 77, 1, []),
    ("a case skipped, none failed", "[  SKIPPED ] A.Skips (0 ms)\n[  SKIPPED ] 1 test, listed below:\n", 0, 77, []),
    ("every case passed", "[       OK ] A.Passes (0 ms)\n[  PASSED  ] 1 test.\n", 0, 0, []),
    ("each pattern of the filter matched a case that skipped", skipped_two, 0, 77,
     ["--gtest_filter=A.Skips:B/C.D/x_*"]),
    ("the filter matched no case", "[==========] 0 tests from 0 test suites ran. (0 ms total)\n", 0, 1,
     ["--gtest_filter=A.Gone*"]),
    ("one pattern of the filter matched no case", skipped_two, 0, 1, ["--gtest_filter=A.Skips:B/C.D/y_*"]),
]
for what, output, status, expected, arguments in cases:
    done = subprocess.run([wrapper, "sh", "-c", 'printf "%s" "$0"; exit ' + str(status), output] + arguments,
                          capture_output=True, text=True, timeout=30)
    if done.returncode != expected:
        failures.append("%s: the wrapper ended with %d, not %d" % (what, done.returncode, expected))
    if done.stdout != output:
        failures.append("%s: the wrapper printed %r, not the run's output" % (what, done.stdout))

# 2. The suite's entries, listed by CTest from a copy of the build's test files (a listing writes
# Testing/Temporary/LastTest.log, which the running CTest is writing).
with tempfile.TemporaryDirectory() as copy:
    for root, _, names in os.walk(build):
        for name in names:
            if name == "CTestTestfile.cmake":
                target = os.path.join(copy, os.path.relpath(root, build))
                os.makedirs(target, exist_ok=True)
                shutil.copy(os.path.join(root, name), target)
    listing = subprocess.run([ctest, "--show-only=json-v1"], cwd=copy, capture_output=True, text=True, timeout=30)
tests = json.loads(listing.stdout)["tests"]
if len(tests) < 2:
    failures.append("CTest listed %d entries:\n%s" % (len(tests), listing.stderr))
for test in tests:
    properties = {p["name"]: p["value"] for p in test.get("properties", [])}
    if "SKIP_REGULAR_EXPRESSION" in properties:
        failures.append("%s skips on a pattern of its output, which would hide a failure" % test["name"])
    if test["name"].endswith(".skips") and (test["command"][0] != wrapper or properties.get("SKIP_RETURN_CODE") != 77):
        failures.append("%s does not run through %s with the skip code 77: %s" % (test["name"], wrapper, test["command"]))

for failure in failures:
    print("FAIL: " + failure)
print("%d entries checked" % len(tests))
sys.exit(1 if failures else 0)
