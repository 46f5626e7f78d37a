"""Order import into confirmed sale orders against bare sale.order create and confirm.

Side by side in one database, each side on orders of its own each round:

- bare per order: a loop creating and confirming one sale order at a time;
- bare batched: the same orders created a page (100) at a time with one
  ``create`` of the page's values and one ``action_confirm`` of the page;
- channel: the framework's ``_import_orders`` through the Velkora channel,
  fetching the hub's orders in pages of 100 and turning each into a confirmed
  sale order.

The bare sides give each order the values the channel gives it, with partners
and products looked up from dicts. Every product has stock enough for every
order, so that confirming an order reserves its delivery; the benchmark checks
at the end that every delivery of every side is reserved. The three sides take
turns for ``--rounds`` rounds (at least three) with ``--orders`` orders each a
round, so that warming up and the growing tables weigh on all alike; each side's
time ends with a flush of what it left pending. Each figure is the median of
the rounds with their minimum and maximum, a ratio taken round by round. Where
the channel's time goes is measured during its runs: the hub calls (from the
run's record), the sale order ``create`` and ``action_confirm`` (and, of that,
the reservation of the deliveries' stock, ``stock.move._action_assign``), and the rest
(partner and product lookups, the savepoints, mappings, the run's records).
With ``--profile FILE`` the channel's runs are profiled as well (cProfile, read
with ``python -m pstats FILE``); its figures then include the profiler's cost.

In real Odoo 17 with PostgreSQL (``realhost/lane bench`` runs it so)::

    python bench/bench_realhost.py --odoo-src ODOO_SRC [--orders N] [--rounds R] [Odoo options]

and without ``--odoo-src`` in the Odoo stand-in.
"""

import argparse
import contextlib
import cProfile
import sys
import time
from pathlib import Path
from unittest.mock import patch

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "demo"))

import channel_steps  # noqa: E402
import hosts  # noqa: E402
import timing  # noqa: E402
from velkora_hub import sample_orders  # noqa: E402
from velkora_hub.sample import SAMPLE_PRODUCTS  # noqa: E402

PAGE_SIZE = 100
STOCK_PER_PRODUCT = 1_000_000.0


class Stopwatch:
    """Total time spent inside the wrapped methods."""

    def __init__(self):
        self.seconds = 0.0

    def wrap(self, method):
        def timed(*args, **kwargs):
            started = time.perf_counter()
            try:
                return method(*args, **kwargs)
            finally:
                self.seconds += time.perf_counter() - started

        return timed


class BareOrders:
    """Sale order values for order objects, as the channel makes them, from dicts."""

    def __init__(self, env, channel):
        self.env, self.channel = env, channel
        self.products = {
            product.default_code: product.id for product in env["product.product"].search([])
        }
        self.partners = {}

    def partner_id(self, order):
        email = order["partner"]["email"]
        if email not in self.partners:
            self.partners[email] = (
                self.env["res.partner"]
                .create({key: order["partner"][key] for key in ("name", "email", "phone", "city")})
                .id
            )
        return self.partners[email]

    def values(self, order):
        channel = self.channel
        return {
            "partner_id": self.partner_id(order),
            "client_order_ref": order["name"],
            "origin": channel.name,
            "date_order": order["date_order"],
            "team_id": channel.crm_team_id.id,
            "payment_term_id": channel.payment_term_id.id,
            "pricelist_id": channel.pricelist_name.id,
            "order_line": [
                (
                    0,
                    0,
                    {
                        "product_id": self.products[line["sku"]],
                        "product_uom_qty": line["qty"],
                        "price_unit": line["price_unit"],
                        "name": line["name"],
                    },
                )
                for line in order["lines"]
            ],
        }


def bare_per_order(env, channel, orders):
    """Create and confirm one sale order at a time; the orders made."""
    bare = BareOrders(env, channel)
    made = env["sale.order"]
    for order in orders:
        sale_order = env["sale.order"].create(bare.values(order))
        sale_order.action_confirm()
        made |= sale_order
    env.flush_all()
    return made


def bare_batched(env, channel, orders):
    """Create a page of sale orders with one ``create`` and confirm them with one call."""
    bare = BareOrders(env, channel)
    made = env["sale.order"]
    for first in range(0, len(orders), PAGE_SIZE):
        page = env["sale.order"].create(
            [bare.values(order) for order in orders[first : first + PAGE_SIZE]]
        )
        page.action_confirm()
        made |= page
    env.flush_all()
    return made


def channel_import(env, channel, spent, profiler):
    """The framework's import; adds its hub calls and its sale order work to ``spent``."""
    model, moves = type(env["sale.order"]), type(env["stock.move"])
    create, confirm, reserve = Stopwatch(), Stopwatch(), Stopwatch()
    with (
        patch.object(model, "create", create.wrap(model.create)),
        patch.object(model, "action_confirm", confirm.wrap(model.action_confirm)),
        patch.object(moves, "_action_assign", reserve.wrap(moves._action_assign)),
        profiler or contextlib.nullcontext(),
    ):
        summary = channel._import_orders()
        env.flush_all()
    if summary["failed"] or summary["error"]:
        raise RuntimeError("import failed: %s %s" % (summary["error"], summary["failed"][:3]))
    spent["hub calls"] += summary["run"].hub_calls
    spent["hub"] += summary["run"].hub_seconds
    spent["create"] += create.seconds
    spent["confirm"] += confirm.seconds
    spent["reserve"] += reserve.seconds
    mappings = env["channel.order.mappings"].search([("channel_id", "=", channel.id)])
    return mappings.mapped("odoo_order_id")


def add_stock(env):
    stock = env.ref("stock.stock_location_stock")
    for product in env["product.product"].search(
        [("default_code", "in", [sku for sku, _, _ in SAMPLE_PRODUCTS])]
    ):
        env["stock.quant"]._update_available_quantity(product, stock, STOCK_PER_PRODUCT)


def round_runs(env, hub, first, count, spent, made, profiler):
    """A function giving each round's three sides orders of their own."""

    def prepare(index):
        source = "BENCH-R%d" % index
        hub.store.add_source(source, "web_store")
        hub.store.add_orders(source, sample_orders(count, prefix="CH%d" % index))
        channel = first.copy({"name": "Store of round %d" % index, "velkora_order_source": source})
        per_order = sample_orders(count, prefix="BO%d" % index)
        batched = sample_orders(count, prefix="BB%d" % index)
        env.flush_all()

        def run(name, function, *args):
            def call():
                made[name] |= function(env, *args)
                return len(made[name])

            return call

        return {
            "bare per order": run("bare per order", bare_per_order, first, per_order),
            "bare batched": run("bare batched", bare_batched, first, batched),
            "channel": run(
                "channel",
                lambda env, channel: channel_import(env, channel, spent, profiler),
                channel,
            ),
        }

    return prepare


def check_reserved(made):
    """Every side confirmed its orders and every delivery's stock is reserved."""
    for name, orders in made.items():
        states = set(orders.mapped("state"))
        pickings = orders.mapped("picking_ids")
        reserved = pickings.filtered(lambda picking: picking.state == "assigned")
        if states != {"sale"} or len(reserved) != len(pickings) or len(pickings) < len(orders):
            raise RuntimeError(
                "%s: orders %s, %d of %d deliveries reserved"
                % (name, sorted(states), len(reserved), len(pickings))
            )


def measure(env, hub, count, rounds, profile):
    first = channel_steps.create_channel(env, hub)
    first.write({"api_record_limit": PAGE_SIZE, "import_page_cap": count // PAGE_SIZE + 2})
    add_stock(env)
    spent = dict.fromkeys(("hub calls", "hub", "create", "confirm", "reserve"), 0)
    made = dict.fromkeys(("bare per order", "bare batched", "channel"), env["sale.order"])
    profiler = cProfile.Profile() if profile else None
    runs = round_runs(env, hub, first, count, spent, made, profiler)
    seconds, results = timing.side_by_side(rounds, runs)
    if profiler:
        profiler.dump_stats(profile)
    if set(results.values()) != {count * rounds}:
        raise RuntimeError("the sides made %s orders, not %d each" % (results, count * rounds))
    check_reserved(made)
    report(count, rounds, seconds, spent)


def report(count, rounds, seconds, spent):
    print(
        "Order import of %d orders a round into confirmed sale orders, stock reserved;"
        " median (min-max) of %d rounds" % (count, rounds)
    )
    for name, times in seconds.items():
        print(
            "  %-16s %s orders/s"
            % (name, timing.describe([count / time for time in times], digits=1))
        )
    for bare in ("bare batched", "bare per order"):
        ratio = timing.ratios(seconds["channel"], seconds[bare])
        print("  ratio channel / %-14s %s" % (bare, timing.describe(ratio)))
    total = sum(seconds["channel"])
    rest = total - spent["hub"] - spent["create"] - spent["confirm"]
    print("  where the channel's time goes (all rounds):")
    for name, part in (
        ("hub calls (%d)" % spent["hub calls"], spent["hub"]),
        ("sale.order create", spent["create"]),
        ("sale.order action_confirm", spent["confirm"]),
        ("  of it, reserving stock", spent["reserve"]),
        ("the rest", rest),
    ):
        print("    %-26s %8.2f s  %5.1f %%" % (name, part, 100 * part / total))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--odoo-src", help="an Odoo 17 source tree to run in")
    parser.add_argument("--orders", type=int, default=300, help="orders of each side a round")
    parser.add_argument("--profile", help="write a profile of the channel's runs to this file")
    timing.add_rounds_option(parser)
    options, odoo_args = parser.parse_known_args(argv)
    timing.check_rounds(parser, options.rounds)
    if options.orders <= 0:
        parser.error("--orders must be positive")
    if options.odoo_src:
        host = hosts.RealOdoo(options.odoo_src, odoo_args, ["velkora_connector"])
    else:
        host = hosts.StandIn()
    with contextlib.ExitStack() as stack:
        hub = channel_steps.start_hub(stack, host.config, orders=0)
        with host.environment("bench_realhost", ["velkora_connector"]) as env:
            measure(env, hub, options.orders, options.rounds, options.profile)


if __name__ == "__main__":
    main()
