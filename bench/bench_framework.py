"""Whole framework import into sale orders, per order, against the local hub.

Side by side, on the same hub data: the channel's import_velkora fetching every
page (hub calls only), and the framework's _import_orders fetching the same
pages and turning every order into a sale order with its partner and lines.
The ratio shows what the conversion costs on top of the fetch.

    python bench/bench_framework.py [orders ...]
"""

import contextlib
import sys
import time
from pathlib import Path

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


def timed(function, *args):
    started = time.perf_counter()
    result = function(*args)
    return time.perf_counter() - started, result


def measure(host, hub, orders, page_size):
    # One hub per process: the channel binds its address once, when its class is defined.
    source = "BENCH-%d" % orders
    hub.store.add_source(source, "web_store")
    hub.store.add_orders(source, sample_orders(orders, prefix=source))
    with host.environment("bench_framework_%d" % orders, ["velkora_connector"]) as env:
        return measure_in(env, hub, source, orders, page_size)


def measure_in(env, hub, source, orders, page_size):
    channel = channel_steps.create_channel(env, hub)
    channel.write(
        {"api_record_limit": page_size, "import_page_cap": orders, "velkora_order_source": source}
    )
    fetch_time, fetched = timed(fetch_all, channel)
    import_time, summary = timed(channel._import_orders)
    assert fetched == len(summary["imported"]) == orders, summary["failed"][:3]
    return fetch_time, import_time


def main(sizes=(100, 400), page_size=100):
    if not sizes or min(sizes) <= 0:
        raise SystemExit("usage: bench_framework.py [orders ...], each a positive number")
    host = hosts.StandIn()
    print("page size %d; times in ms per order" % page_size)
    print(
        "%8s %22s %26s %8s"
        % ("orders", "import_velkora (fetch)", "framework (sale orders)", "ratio")
    )
    with contextlib.ExitStack() as stack:
        hub = channel_steps.start_hub(stack, host.config, orders=0)
        for orders in sizes:
            fetch_time, import_time = measure(host, hub, orders, page_size)
            print(
                "%8d %22.3f %26.3f %8.1f"
                % (
                    orders,
                    1000 * fetch_time / orders,
                    1000 * import_time / orders,
                    import_time / fetch_time,
                )
            )


if __name__ == "__main__":
    main(tuple(int(arg) for arg in sys.argv[1:]) or (100, 400))
