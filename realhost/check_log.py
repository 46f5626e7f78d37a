"""Verdict on an odoo-bin test run of the project's add-ons.

Reads the runs' logs and prints what a reader of CI needs: the WARNING and ERROR
records (with their tracebacks), and Odoo's test summary lines, added up. The run fails
when odoo-bin failed, when a test failed or errored, when an add-on is not
installed, when any ERROR or CRITICAL record was logged, or when a WARNING came
from the project's add-ons. The one tolerated warning is Odoo's note on a model
whose ``create`` takes one record at a time, which the product models use by
design.
"""

import argparse
import re
import sys

RECORD = re.compile(
    r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d+ \d+ "
    r"(?P<level>[A-Z]+) \S+ (?P<logger>[\w.]+): (?P<text>.*)$"
)
SUMMARY = re.compile(r"(?P<failed>\d+) failed, (?P<errors>\d+) error\(s\) of (?P<tests>\d+) tests")
TOLERATED = re.compile(r"is not overriding the create method in batch")


def records(lines):
    """(level, logger, text, continuation lines) of each log record."""
    current = None
    for line in lines:
        line = line.rstrip("\n")
        match = RECORD.match(line)
        if match:
            if current:
                yield current
            current = (match["level"], match["logger"], match["text"], [])
        elif current:
            current[3].append(line)
    if current:
        yield current


def concerns_project(logger, text, addons):
    """Whether a record comes from, or names, one of the project's add-ons."""
    return any(
        logger.startswith("odoo.addons.%s" % name) or re.search(r"\b%s\b" % name, text)
        for name in addons
    )


def problems_in(log_records, addons):
    """The records that fail the run, and the test summary line."""
    problems, summary = [], None
    for level, logger, text, more in log_records:
        if SUMMARY.search(text) and "when loading database" in text:
            summary = text
        if level in ("ERROR", "CRITICAL") or (
            level == "WARNING"
            and concerns_project(logger, text, addons)
            and not TOLERATED.search(text)
        ):
            problems.append((level, logger, text, more))
    return problems, summary


def uninstalled(states, addons):
    installed = {
        name
        for name, _, state in (item.partition("=") for item in states.split(",") if item)
        if state == "installed"
    }
    return [name for name in addons if name not in installed]


def read_logs(paths, addons):
    """The records that fail the run, the summed test counts, and the logs without a summary."""
    problems, totals, unsummarised = [], [0, 0, 0], []
    for path in paths:
        with open(path, encoding="utf-8", errors="replace") as log:
            found, summary = problems_in(records(log), addons)
        problems += found
        counts = SUMMARY.search(summary or "")
        if counts:
            totals = [
                t + int(counts[k])
                for t, k in zip(totals, ("failed", "errors", "tests"), strict=True)
            ]
        else:
            unsummarised.append(path)
    return problems, totals, unsummarised


def print_problems(problems):
    for level, logger, text, more in problems:
        print("%s %s: %s" % (level, logger, text))
        for line in more[:40]:
            print("    " + line)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("logs", nargs="+", metavar="log")
    parser.add_argument("--addons", required=True, help="comma-separated project add-ons")
    parser.add_argument("--exit-status", type=int, default=0, help="non-zero if a run failed")
    parser.add_argument("--installed", default="", help="name=state,... from ir_module_module")
    options = parser.parse_args(argv)
    addons = [name for name in options.addons.split(",") if name]
    problems, (failed, errors, tests), unsummarised = read_logs(options.logs, addons)
    print_problems(problems)

    verdict = []
    if options.exit_status:
        verdict.append("odoo-bin or its shell failed")
    missing = uninstalled(options.installed, addons)
    if missing:
        verdict.append("not installed: %s" % ", ".join(missing))
    if problems:
        verdict.append("%d ERROR/WARNING record(s) above" % len(problems))
    if unsummarised:
        verdict.append("no test summary in %s" % ", ".join(unsummarised))
    if failed or errors or not tests:
        verdict.append("tests did not pass")
    print("real host: Odoo: %d failed, %d error(s) of %d tests" % (failed, errors, tests))
    print("real host: full logs in %s" % ", ".join(options.logs))
    if verdict:
        print("real host: FAILED: %s" % "; ".join(verdict))
        return 1
    print("real host: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
