"""Order import into confirmed sale orders against bare sale.order create and confirm.

Side by side in one run and one database: the framework's ``_import_orders``
through the Velkora channel, fetching the hub's orders in pages of 100 and
turning each into a confirmed sale order; and a bare loop creating and
confirming sale orders with the same values for the same order objects, with
partners and products looked up once from dicts. Each side runs twice on half
of the orders, in the order bare, channel, channel, bare, so that warming up
and the growing tables weigh on both alike. Where the channel's time goes
is measured during its run: the hub calls (from the run's record), the sale
order ``create`` and ``action_confirm``, and the rest (partner and product
lookups, the savepoint around each order, whose flush writes what the order's
creation left pending, mappings, the run's records). Each side ends with a
flush of everything pending, inside its time.

In real Odoo 17 with PostgreSQL (``realhost/lane bench`` runs it so)::

    python bench/bench_realhost.py --odoo-src ODOO_SRC [--orders N] [Odoo options]

and without ``--odoo-src`` in the Odoo stand-in.
"""

import argparse
import contextlib
import sys
import time
from pathlib import Path
from unittest.mock import patch

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "demo"))

import channel_steps  # noqa: E402
import hosts  # noqa: E402
from velkora_hub import sample_orders  # noqa: E402

PAGE_SIZE = 100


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


def bare_import(env, channel, orders):
    """Create and confirm one sale order per order object, with the values the channel gives."""
    products = {product.default_code: product for product in env["product.product"].search([])}
    partners = {}
    for order in orders:
        email = order["partner"]["email"]
        if email not in partners:
            partners[email] = env["res.partner"].create(
                {key: order["partner"][key] for key in ("name", "email", "phone", "city")}
            )
        sale_order = env["sale.order"].create(
            {
                "partner_id": partners[email].id,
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
                            "product_id": products[line["sku"]].id,
                            "product_uom_qty": line["qty"],
                            "price_unit": line["price_unit"],
                            "name": line["name"],
                        },
                    )
                    for line in order["lines"]
                ],
            }
        )
        sale_order.action_confirm()
    return len(orders)


def channel_import(env, channel, spent):
    """The framework's import; adds its time, its hub calls and its sale order work to ``spent``."""
    model = type(env["sale.order"])
    create, confirm = Stopwatch(), Stopwatch()
    with (
        patch.object(model, "create", create.wrap(model.create)),
        patch.object(model, "action_confirm", confirm.wrap(model.action_confirm)),
    ):
        started = time.perf_counter()
        summary = channel._import_orders()
        env.flush_all()
        spent["channel"] += time.perf_counter() - started
    if summary["failed"] or summary["error"]:
        raise RuntimeError("import failed: %s %s" % (summary["error"], summary["failed"][:3]))
    spent["imported"] += len(summary["imported"])
    spent["hub calls"] += summary["run"].hub_calls
    spent["hub"] += summary["run"].hub_seconds
    spent["create"] += create.seconds
    spent["confirm"] += confirm.seconds


def timed_bare(env, channel, orders, spent):
    started = time.perf_counter()
    bare_import(env, channel, orders)
    env.flush_all()
    spent["bare"] += time.perf_counter() - started


def measure(env, hub, count):
    first = channel_steps.create_channel(env, hub)
    first.write({"api_record_limit": PAGE_SIZE, "import_page_cap": count // PAGE_SIZE + 2})
    second = first.copy({"name": "Second store", "velkora_order_source": "BENCH-2"})
    hub.store.add_source("BENCH-2", "web_store")
    half = count // 2
    hub.store.add_orders(first.velkora_order_source, sample_orders(half, prefix="CH1"))
    hub.store.add_orders("BENCH-2", sample_orders(count - half, prefix="CH2"))
    spent = dict.fromkeys(
        ("bare", "channel", "imported", "hub calls", "hub", "create", "confirm"), 0
    )
    timed_bare(env, first, sample_orders(half, prefix="BR1"), spent)
    channel_import(env, first, spent)
    channel_import(env, second, spent)
    timed_bare(env, first, sample_orders(count - half, prefix="BR2"), spent)
    report(count, spent)


def report(count, spent):
    bare, total = spent["bare"], spent["channel"]
    print("Order import of %d orders into confirmed sale orders" % count)
    print("  %-26s %8.2f s  %7.1f orders/s" % ("bare create + confirm", bare, count / bare))
    print(
        "  %-26s %8.2f s  %7.1f orders/s"
        % ("channel _import_orders", total, spent["imported"] / total)
    )
    print("  ratio channel/bare %.2f" % (total / bare))
    rest = total - spent["hub"] - spent["create"] - spent["confirm"]
    print("  where the channel's time goes:")
    for name, seconds in (
        ("hub calls (%d)" % spent["hub calls"], spent["hub"]),
        ("sale.order create", spent["create"]),
        ("sale.order action_confirm", spent["confirm"]),
        ("the rest", rest),
    ):
        print("    %-26s %8.2f s  %5.1f %%" % (name, seconds, 100 * seconds / total))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--odoo-src", help="an Odoo 17 source tree to run in")
    parser.add_argument("--orders", type=int, default=1000)
    options, odoo_args = parser.parse_known_args(argv)
    if options.orders <= 0:
        parser.error("--orders must be positive")
    if options.odoo_src:
        host = hosts.RealOdoo(options.odoo_src, odoo_args, ["velkora_connector"])
    else:
        host = hosts.StandIn()
    with contextlib.ExitStack() as stack:
        hub = channel_steps.start_hub(stack, host.config, orders=0)
        with host.environment("bench_realhost", ["velkora_connector"]) as env:
            measure(env, hub, options.orders)


if __name__ == "__main__":
    main()
