"""Cost of the in-memory Odoo against plain Python objects doing the same work.

Creates N records and writes one field on each, once through the registry
(with a test savepoint open, as under TransactionCase, so the undo log is on)
and once on plain Python objects kept in a dict, the two taking turns for
``--rounds`` rounds. Prints the median of each side's times with their minimum
and maximum, and the ratio round by round, so the stand-in can be seen never to
dominate the project's timings.
Run: .venv/bin/python bench/bench_host.py [--count N] [--rounds R]
"""

import argparse
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "host"))

import timing  # noqa: E402

from odoo.modules.registry import Registry  # noqa: E402 - needs host/ on sys.path
from odoo.tools import config  # noqa: E402

config["addons_path"].append(os.path.join(ROOT, "tests", "host_addons"))


class PlainItem:
    def __init__(self, name, qty):
        self.name = name
        self.qty = qty


def plain_run(count):
    store = {}
    for index in range(count):
        store[index] = PlainItem("Item %d" % index, index)
    for item in store.values():
        item.qty += 1
    return store


def orm_run(env, count):
    items = env["host.demo.item"]
    for index in range(count):
        items.create({"name": "Item %d" % index, "qty": index})
    for item in items.search([]):
        item.qty += 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=10000)
    timing.add_rounds_option(parser)
    args = parser.parse_args()
    timing.check_rounds(parser, args.rounds)
    registry = Registry.new("bench_host", modules=["host_demo_a"])
    env = registry.env()

    def orm_once():
        mark = registry.begin_savepoint()
        try:
            orm_run(env, args.count)
        finally:
            registry.rollback_savepoint(mark)

    seconds, _ = timing.side_by_side(
        args.rounds, {"orm": orm_once, "plain": lambda: plain_run(args.count)}
    )
    print(
        "%d creates + %d one-field writes, ms, median (min-max) of %d rounds"
        % (args.count, args.count, args.rounds)
    )
    print("  in-memory Odoo : %s" % timing.describe(seconds["orm"], 1000, 1))
    print("  plain objects  : %s" % timing.describe(seconds["plain"], 1000, 1))
    print(
        "  ratio          : %s"
        % timing.describe(timing.ratios(seconds["orm"], seconds["plain"]), digits=1)
    )


if __name__ == "__main__":
    main()
