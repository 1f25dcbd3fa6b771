#!/usr/bin/env python3
"""Sums up the CTest runs of tools/test.sh from their JUnit files.

usage: test_summary.py [--testroms DIR] LABEL=FILE...

Prints one line per run (tests that ran, tests skipped and why) and a last
line for all of them, so that a run that skipped tests never reads as a
plain "all passed". A skip that names the public test ROM folder is put down
to that folder being absent (or to the one ROM missing from it).
"""
import argparse
import collections
import os
import sys
import xml.etree.ElementTree as ElementTree


def skip_reason(case, testroms):
    """The reason a skipped test gives in its output, in a few words."""
    out = case.findtext("system-out") or ""
    lines = [line.strip() for line in out.splitlines()]
    reason = ""
    for i, line in enumerate(lines):
        # GoogleTest: "file:line: Skipped" then the message.
        if line.endswith(": Skipped") and i + 1 < len(lines) and lines[i + 1]:
            reason = lines[i + 1]
            break
        # The scripts: "skipped: why".
        if line.lower().startswith("skipped: "):
            reason = line[len("skipped: "):]
            break
    if not reason:
        skipped = case.find("skipped")
        reason = skipped.get("message", "") if skipped is not None else ""
    if "testroms" in reason:
        if testroms and not os.path.isdir(testroms):
            return "%s is absent" % testroms
        return "a ROM is missing from %s" % (testroms or "the test ROM folder")
    return reason or "no reason given"


def summarise(label, path, testroms):
    suite = ElementTree.parse(path).getroot()
    ran = failed = 0
    reasons = collections.Counter()
    for case in suite.iter("testcase"):
        status = case.get("status", "run")
        if case.find("skipped") is not None or status in ("notrun", "disabled"):
            reasons[skip_reason(case, testroms)] += 1
        else:
            ran += 1
            if case.find("failure") is not None or status == "fail":
                failed += 1
    return ran, failed, reasons


def describe(ran, failed, reasons):
    skipped = sum(reasons.values())
    text = "%d test%s ran" % (ran, "" if ran == 1 else "s")
    if failed:
        text += " (%d failed)" % failed
    text += ", %d skipped" % skipped
    if skipped:
        parts = ["%d because %s" % (count, why) for why, count in sorted(
            reasons.items(), key=lambda item: (-item[1], item[0]))]
        text += " (" + "; ".join(parts) + ")"
    return text


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--testroms", default="")
    parser.add_argument("runs", nargs="+", metavar="LABEL=FILE")
    args = parser.parse_args(argv)
    total_ran = total_failed = 0
    total_reasons = collections.Counter()
    for run in args.runs:
        label, sep, path = run.partition("=")
        if not sep:
            parser.error("expected LABEL=FILE, not %r" % run)
        try:
            ran, failed, reasons = summarise(label, path, args.testroms)
        except (OSError, ElementTree.ParseError) as error:
            print("%s: no test results (%s)" % (label, error))
            return 1
        print("%s: %s" % (label, describe(ran, failed, reasons)))
        total_ran += ran
        total_failed += failed
        total_reasons.update(reasons)
    verdict = "Some tests failed" if total_failed else "All tests passed"
    print("%s: %s." % (verdict, describe(total_ran, total_failed, total_reasons)))
    return 1 if total_failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
