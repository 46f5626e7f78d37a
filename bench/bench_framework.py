"""Whole framework import into sale orders, per order, against the local hub.

Side by side, on the same hub data: the channel's import_velkora fetching every
page (hub calls only), and the framework's _import_orders fetching the same
pages and turning every order into a sale order with its partner and lines.
The ratio shows what the conversion costs on top of the fetch. Each round
works on a database of its own with orders of their own, the two sides in
turns; each figure is the median of the rounds with their minimum and maximum.

    python bench/bench_framework.py [--rounds 3] [orders ...]
"""

import argparse
import contextlib
import sys
from pathlib import Path

import timing

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "demo"))

import channel_steps  # noqa: E402
import hosts  # noqa: E402
from velkora_hub import sample_orders  # noqa: E402


def fetch_all(channel):
    kwargs, count = {}, 0
    while True:
        result = channel.import_velkora("sale.order", **kwargs)
        if not result or not result[0]:
            return count
        count += len(result[0])
        kwargs = result[1]


def import_all(channel):
    summary = channel._import_orders()
    if summary["failed"] or summary["error"]:
        raise RuntimeError("import failed: %s %s" % (summary["error"], summary["failed"][:3]))
    return len(summary["imported"])


def round_runs(stack, host, hub, orders, page_size):
    """A function giving each round a database, a channel and hub orders of its own."""

    def prepare(index):
        # One hub per process: the channel binds its address once, when its class is defined.
        source = "BENCH-%d-%d" % (orders, index)
        hub.store.add_source(source, "web_store")
        hub.store.add_orders(source, sample_orders(orders, prefix=source))
        env = stack.enter_context(
            host.environment("bench_framework_%d_%d" % (orders, index), ["velkora_connector"])
        )
        channel = channel_steps.create_channel(env, hub)
        channel.write(
            {
                "api_record_limit": page_size,
                "import_page_cap": orders,
                "velkora_order_source": source,
            }
        )
        return {"fetch": lambda: fetch_all(channel), "import": lambda: import_all(channel)}

    return prepare


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("orders", type=int, nargs="*", default=[100, 400])
    parser.add_argument("--page-size", type=int, default=100)
    timing.add_rounds_option(parser)
    args = parser.parse_args(argv)
    timing.check_rounds(parser, args.rounds)
    if min(args.orders, default=0) <= 0:
        parser.error("every number of orders must be positive")
    host = hosts.StandIn()
    print(
        "page size %d; ms per order, median (min-max) of %d rounds" % (args.page_size, args.rounds)
    )
    with contextlib.ExitStack() as stack:
        hub = channel_steps.start_hub(stack, host.config, orders=0)
        for orders in args.orders:
            seconds, results = timing.side_by_side(
                args.rounds, round_runs(stack, host, hub, orders, args.page_size)
            )
            if set(results.values()) != {orders}:
                raise RuntimeError("%d orders, the sides handled %s" % (orders, results))
            print("%d orders" % orders)
            print(
                "  import_velkora (fetch)   %s"
                % timing.describe(seconds["fetch"], 1000 / orders, 3)
            )
            print(
                "  framework (sale orders)  %s"
                % timing.describe(seconds["import"], 1000 / orders, 3)
            )
            ratio = timing.ratios(seconds["import"], seconds["fetch"])
            print("  ratio                    %s" % timing.describe(ratio, digits=1))


if __name__ == "__main__":
    main()
