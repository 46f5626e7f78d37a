"""Cost of the in-memory Odoo against plain Python objects doing the same work.

Creates N records and writes one field on each, once through the registry
(with a test savepoint open, as under TransactionCase, so the undo log is on)
and once on plain Python objects kept in a dict. Prints both times and the
ratio, so the stand-in can be seen never to dominate the project's timings.
Run: .venv/bin/python bench/bench_host.py [--count N] [--repeats R]
"""

import argparse
import os
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "host"))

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


def best_of(repeats, run):
    best = None
    for _ in range(repeats):
        started = time.perf_counter()
        run()
        elapsed = time.perf_counter() - started
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=10000)
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    registry = Registry.new("bench_host", modules=["host_demo_a"])
    env = registry.env()

    def orm_once():
        mark = registry.begin_savepoint()
        try:
            orm_run(env, args.count)
        finally:
            registry.rollback_savepoint(mark)

    orm = best_of(args.repeats, orm_once)
    plain = best_of(args.repeats, lambda: plain_run(args.count))
    print("%d creates + %d one-field writes" % (args.count, args.count))
    print("  in-memory Odoo : %8.1f ms" % (orm * 1000))
    print("  plain objects  : %8.1f ms" % (plain * 1000))
    print("  ratio          : %8.1f x" % (orm / plain))


if __name__ == "__main__":
    main()
