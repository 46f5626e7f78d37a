"""Stock export of many SKUs through the channel, against a bare loop doing the same work.

Side by side in one database and against one local hub, for ``--rounds`` rounds:

- full: the framework's ``_export_stock`` by hand, every mapping's line sent in
  batches of ``stock_batch_size`` (the hub's 500 by default), its outcomes
  written to the mappings; and a bare loop that reads which mappings the
  channel has (as the export does) and, for each batch of them, reads their
  references and, in one grouped read of the quants, their free
  quantities, writes the lines as JSON and POSTs them on a kept-alive
  ``requests.Session``;
- changed: between rounds ``--changed`` (1 %) of the products get stock; a
  scheduled export sends only their lines; the bare loop reads the same
  references, accepted quantities and quants per batch (nothing less finds
  what changed) and POSTs the lines that differ. It also prints the cost of
  an oracle that is handed the changed products and reads and posts only
  theirs.

Quantities are computed cold in every timed round: the ORM's cache is emptied
before each side, and the garbage the side before left is collected (a full
collection of the server's heap takes about 0.08 s, and would fall on whichever
side happened to cross the collector's threshold); each side's time ends with a
flush and a commit of what it wrote, as a scheduled export's transaction ends
(in one long transaction, PostgreSQL could never set aside the row versions
that each round replaces). The bare session is warmed before the first round,
as the channel's connection is by its first export. The full export and its
bare loop alternate which goes first; the changed-only sides run bare first,
since the channel's export records what it sent and leaves nothing changed
behind it. Each line prints the median and the min-max of the rounds (at least
three), with the hub calls and bytes sent; each ratio is taken round by round.
With ``--profile FILE`` the channel's full exports are profiled (cProfile, read
with ``python -m pstats FILE``); their figures then include the profiler's
cost.

In real Odoo 17 with PostgreSQL (``realhost/lane bench-stock`` runs it so)::

    python bench/bench_stock.py --odoo-src ODOO_SRC [--skus 10000] [Odoo options]

and without ``--odoo-src`` in the Odoo stand-in.
"""

import argparse
import contextlib
import cProfile
import gc
import json
import sys
import time
from pathlib import Path
from unittest.mock import patch

import requests
import timing

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "demo"))

import channel_steps  # noqa: E402
import hosts  # noqa: E402

TIMEOUT = 30


def make_mappings(env, channel, count):
    """``count`` storable products with stock in the main warehouse, each mapped on the channel."""
    location = channel.stock_warehouse_id.lot_stock_id
    products = env["product.product"].create(
        [
            {"name": "Bench %d" % n, "default_code": "B-%06d" % n, "detailed_type": "product"}
            for n in range(count)
        ]
    )
    env["stock.quant"].sudo().create(
        [
            {"product_id": product.id, "location_id": location.id, "quantity": n % 50 + 1.0}
            for n, product in enumerate(products)
        ]
    )
    env["channel.product.mappings"].create(
        [
            {"channel_id": channel.id, "store_variant_id": "V-%06d" % n, "product_name": p.id}
            for n, p in enumerate(products)
        ]
    )
    env.flush_all()
    return location


class BareLoop:
    """The channel's reads, JSON and POSTs, with nothing else: no run, no outcome written."""

    def __init__(self, env, hub, channel):
        self.env, self.hub, self.channel = env, hub, channel
        self.url = "%s/v1/cart/inventory/update/%s" % (hub.base_url, channel.velkora_order_source)
        self.session = requests.Session()
        self.post([{"product_id": "WARM-UP", "sku": "WARM-UP", "qty_available": 0.0}])

    def close(self):
        self.session.close()

    def post(self, lines):
        reply = self.session.post(
            self.url,
            data=json.dumps(lines),
            headers={"Content-Type": "application/json"},
            auth=self.hub.auth,
            timeout=TIMEOUT,
        )
        if reply.status_code != 200 or not reply.json()["success_code"]:
            raise RuntimeError("inventory update refused: %s" % reply.status_code)

    def free_quantities(self, products):
        groups = (
            self.env["stock.quant"]
            .sudo()
            .with_context(active_test=False)
            ._read_group(
                [
                    ("product_id", "in", products.ids),
                    ("location_id", "child_of", self.channel._stock_scope().ids),
                    ("location_id.usage", "=", "internal"),
                ],
                ["product_id"],
                ["quantity:sum", "reserved_quantity:sum"],
            )
        )
        return {product.id: quantity - reserved for product, quantity, reserved in groups}

    def export(self, mappings, changed_only):
        """Send the lines of ``mappings``, by default of every mapping the channel has."""
        mappings = self.channel.product_mapping_ids if mappings is None else mappings
        size = self.channel.stock_batch_size
        for start in range(0, len(mappings), size):
            batch = mappings[start : start + size]
            free = self.free_quantities(batch.mapped("product_name"))
            lines = []
            for mapping in batch:
                qty = max(free.get(mapping.product_name.id, 0.0), 0.0)
                if changed_only and qty == mapping.stock_accepted_qty:
                    continue
                lines.append(
                    {
                        "product_id": mapping.store_variant_id,
                        "sku": mapping.product_name.default_code,
                        "qty_available": qty,
                    }
                )
            if lines:
                self.post(lines)


def cold(env):
    env.flush_all()
    env.invalidate_all()
    gc.collect()


def timed(env, function):
    cold(env)
    started = time.perf_counter()
    function()
    env.flush_all()
    env.cr.commit()
    return time.perf_counter() - started


def hub_traffic(hub):
    calls = [call for call in hub.requests if call.kind == "inventory"]
    return len(calls), sum(len(call.body) for call in calls)


class Stopwatch:
    """Total time spent inside the wrapped methods."""

    def __init__(self):
        self.seconds = 0.0

    def wrap(self, method):
        def timed_method(*args, **kwargs):
            started = time.perf_counter()
            try:
                return method(*args, **kwargs)
            finally:
                self.seconds += time.perf_counter() - started

        return timed_method


# The steps of a channel's export whose time each round reports.
STEPS = (
    ("reading lines", "_stock_lines"),
    ("sending", "_push_stock_lines"),
    ("recording outcomes", "_record_stock_outcomes"),
)


def channel_side(env, hub, channel, send_all, profiler=None):
    def export():
        summary = channel._export_stock(send_all=send_all)
        if summary["failed"]:
            raise RuntimeError("stock lines refused: %s" % summary["failed"][:3])
        side.update(pushed=len(summary["pushed"]), unchanged=summary["unchanged"])
        side["hub"] = summary["run"].hub_seconds

    side = {}
    hub.clear_log()
    model = type(channel)
    watches = {name: Stopwatch() for name, _method in STEPS}
    with contextlib.ExitStack() as stack:
        for name, method in STEPS:
            stack.enter_context(
                patch.object(model, method, watches[name].wrap(getattr(model, method)))
            )
        if profiler:
            stack.enter_context(profiler)
        side["seconds"] = timed(env, export)
    side["steps"] = {name: watch.seconds for name, watch in watches.items()}
    side["calls"], side["bytes"] = hub_traffic(hub)
    return side


def bare_side(env, hub, bare, mappings, changed_only):
    hub.clear_log()
    seconds = timed(env, lambda: bare.export(mappings, changed_only))
    calls, sent = hub_traffic(hub)
    return {"seconds": seconds, "calls": calls, "bytes": sent}


def change_stock(env, location, products):
    Quant = env["stock.quant"]
    for product in products:
        Quant._update_available_quantity(product, location, 1.0)
    env.flush_all()
    env.cr.commit()


def measure(env, hub, options):
    channel = channel_steps.create_channel(env, hub)
    channel.product_mapping_ids.unlink()
    if options.batch:
        channel.stock_batch_size = options.batch
    print("Creating %d products with stock and their mappings..." % options.skus)
    location = make_mappings(env, channel, options.skus)
    env.cr.commit()
    mappings = channel.product_mapping_ids
    products = mappings.mapped("product_name")
    step = max(int(round(1 / options.changed)), 1)
    names = ("first full", "full", "bare full", "changed", "bare changed", "oracle")
    results = {name: [] for name in names}
    # The first export writes every mapping's accepted quantity; it also warms the
    # channel's connection.
    profiler = cProfile.Profile() if options.profile else None
    results["first full"].append(channel_side(env, hub, channel, send_all=True))
    bare = BareLoop(env, hub, channel)
    try:
        for number in range(options.rounds):
            pair = [
                ("full", lambda: channel_side(env, hub, channel, True, profiler)),
                ("bare full", lambda: bare_side(env, hub, bare, None, False)),
            ]
            for name, run in pair if number % 2 else reversed(pair):
                results[name].append(run())
            changed = products[number % step :: step]
            change_stock(env, location, changed)
            oracle_mappings = mappings.filtered(
                lambda m, changed=changed: m.product_name in changed
            )
            results["oracle"].append(bare_side(env, hub, bare, oracle_mappings, False))
            results["bare changed"].append(bare_side(env, hub, bare, None, True))
            results["changed"].append(channel_side(env, hub, channel, False))
    finally:
        bare.close()
    if profiler:
        profiler.dump_stats(options.profile)
    report(options, channel, results)


def report(options, channel, results):
    skus = options.skus
    print(
        "Stock export of %d SKUs in batches of %d, %d rounds: median (min-max)"
        % (skus, channel.stock_batch_size, options.rounds)
    )
    for name, runs in results.items():
        seconds = [run["seconds"] for run in runs]
        print(
            "  %-13s %s s  %s ms per SKU  %3d calls %9d bytes"
            % (
                name,
                timing.describe(seconds, digits=3),
                timing.describe(seconds, 1000 / skus, 3),
                runs[-1]["calls"],
                runs[-1]["bytes"],
            )
        )
    for name in ("first full", "full", "changed"):
        runs = results[name]
        print(
            "  %-13s lines sent %d, unchanged %d; hub calls %s s"
            % (
                name,
                runs[-1]["pushed"],
                runs[-1]["unchanged"],
                timing.describe([run["hub"] for run in runs], digits=3),
            )
        )
        for step, _method in STEPS:
            steps = [run["steps"][step] for run in runs]
            print("      %-20s %s s" % (step, timing.describe(steps, digits=3)))
        rest = [run["seconds"] - sum(run["steps"].values()) for run in runs]
        print("      %-20s %s s" % ("the rest", timing.describe(rest, digits=3)))
    seconds = {name: [run["seconds"] for run in runs] for name, runs in results.items()}
    for mine, theirs, target in (
        ("full", "bare full", 1.2),
        ("changed", "bare changed", 1.2),
        ("changed", "oracle", None),
    ):
        ratio = timing.ratios(seconds[mine], seconds[theirs])
        verdict = ": " + timing.verdict(ratio, target) if target else ""
        print("  %-24s %s%s" % (mine + " / " + theirs, timing.describe(ratio), verdict))
    per_sku = timing.spread([1000 * value / skus for value in seconds["full"]])[0]
    print("  full export: %.3f ms per SKU by the median (goal: at most 0.2)" % per_sku)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--odoo-src", help="an Odoo 17 source tree to run in")
    parser.add_argument("--skus", type=int, default=10_000)
    parser.add_argument("--batch", type=int, default=0, help="lines per call (the hub's 500)")
    timing.add_rounds_option(parser)
    parser.add_argument("--changed", type=float, default=0.01, help="share changed per round")
    parser.add_argument("--profile", help="write a profile of the channel's full exports here")
    options, odoo_args = parser.parse_known_args(argv)
    timing.check_rounds(parser, options.rounds)
    if options.skus <= 0 or options.batch < 0:
        parser.error("--skus must be positive, --batch not negative")
    if not 0 < options.changed <= 1:
        parser.error("--changed must be in (0, 1]")
    if options.odoo_src:
        host = hosts.RealOdoo(options.odoo_src, odoo_args, ["velkora_connector"])
    else:
        host = hosts.StandIn()
    with contextlib.ExitStack() as stack:
        hub = channel_steps.start_hub(stack, host.config, orders=0)
        with host.environment("bench_stock", ["velkora_connector"]) as env:
            measure(env, hub, options)


if __name__ == "__main__":
    main()
