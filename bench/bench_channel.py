"""Cost of the Velkora channel over a bare HTTP client, against one local hub.

Side by side in one run: importing the orders page by page through
``import_velkora`` against a bare loop fetching the same pages on one kept-alive
``requests.Session``, and pushing stock lines one per call through
``sync_quantity_velkora`` against bare POSTs on such a session. The channel
reuses its own kept-alive connection. The channel is a record of the Odoo stand-in; the product
mappings are plain objects, so the stock figures hold the channel's own work
and the HTTP client's, not the ORM's stock computation. Rounds alternate
between the two so that drift of the machine hits both alike; the best round
of each counts. Target: the channel
adds at most 10% to the bare client's time.

    python bench/bench_channel.py [--orders 10000] [--lines 1000] [--rounds 3]
"""

import argparse
import json
import os
import sys
import time
import types
from pathlib import Path

import requests
from velkora_hub import Hub, channel_values

ROOT = Path(__file__).resolve().parents[1]
SOURCE = "BENCH-STORE"
PAGE_SIZE = 100
TIMEOUT = 30


def make_channel(hub):
    """A Velkora channel record of the Odoo stand-in, its hub address bound at load."""
    sys.path.insert(0, str(ROOT / "host"))
    from odoo.modules.registry import Registry
    from odoo.tools import config

    config["addons_path"].append(str(ROOT / "addons"))
    config["velkora_api_url"] = hub.base_url
    env = Registry.new("bench_channel", modules=["velkora_connector"]).env()
    return env["multi.channel.sale"].create(
        channel_values(env, hub, "Bench", api_record_limit=PAGE_SIZE)
    )


def channel_import(channel, pages):
    kwargs = {"page": 1}
    count = 0
    for _ in range(pages):
        orders, kwargs = channel.import_velkora("sale.order", **kwargs)
        count += len(orders)
    return count


def bare_import(hub, pages):
    url = f"{hub.base_url}/v1/cart/orders/list/{SOURCE}?status=new"
    count = 0
    with requests.Session() as session:
        for page in range(1, pages + 1):
            params = {"order_source": SOURCE, "limit": PAGE_SIZE, "page": page}
            reply = session.get(url, params=params, auth=hub.auth, timeout=TIMEOUT)
            reply.raise_for_status()
            count += len(reply.json()["response"])
    return count


def _mappings(count):
    return [
        types.SimpleNamespace(
            store_variant_id=f"v-{number}",
            product_name=types.SimpleNamespace(default_code=f"SKU-{number}", free_qty=5.0),
        )
        for number in range(count)
    ]


def channel_stock(channel, mappings):
    for mapping in mappings:
        channel.sync_quantity_velkora(mapping, 0)
    return len(mappings)


def bare_stock(hub, mappings):
    url = f"{hub.base_url}/v1/cart/inventory/update/{SOURCE}"
    headers = {"Content-Type": "application/json"}
    with requests.Session() as session:
        for mapping in mappings:
            line = {
                "product_id": mapping.store_variant_id,
                "sku": mapping.product_name.default_code,
                "qty_available": mapping.product_name.free_qty,
            }
            reply = session.post(
                url, data=json.dumps([line]), headers=headers, auth=hub.auth, timeout=TIMEOUT
            )
            if reply.status_code != 200 or not reply.json()["success_code"]:
                raise RuntimeError(f"inventory update refused: {reply.status_code}")
    return len(mappings)


def best_of(rounds, runs):
    """Best time of each run over alternating rounds; checks the runs agree."""
    best = {name: float("inf") for name in runs}
    results = {}
    for _ in range(rounds):
        for name, run in runs.items():
            started = time.perf_counter()
            results[name] = run()
            best[name] = min(best[name], time.perf_counter() - started)
    if len(set(results.values())) != 1:
        raise RuntimeError(f"runs disagree: {results}")
    return best, next(iter(results.values()))


def report(title, unit, operations, best):
    channel, bare = best["channel"], best["bare"]
    print(f"{title}: {operations} {unit}")
    for name, seconds in (("bare requests", bare), ("channel", channel)):
        print(
            f"  {name:14} {seconds:8.3f} s  {seconds / operations * 1000:8.3f} ms per {unit[:-1]}"
        )
    ratio = channel / bare
    verdict = "within" if ratio <= 1.10 else "OVER"
    print(f"  ratio channel/bare {ratio:.3f} ({verdict} the 1.10 target)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--orders", type=int, default=10_000)
    parser.add_argument("--lines", type=int, default=1_000)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    pages = -(-args.orders // PAGE_SIZE)
    with Hub(sources={SOURCE: "web_store"}, orders=args.orders) as hub:
        os.environ["REQUESTS_CA_BUNDLE"] = hub.ca_path
        channel = make_channel(hub)
        mappings = _mappings(args.lines)
        best, count = best_of(
            args.rounds,
            {
                "bare": lambda: bare_import(hub, pages),
                "channel": lambda: channel_import(channel, pages),
            },
        )
        report(f"Order import, {count} orders in pages of {PAGE_SIZE}", "pages", pages, best)
        best, _ = best_of(
            args.rounds,
            {
                "bare": lambda: bare_stock(hub, mappings),
                "channel": lambda: channel_stock(channel, mappings),
            },
        )
        report("Stock upload, one line per call", "lines", args.lines, best)


if __name__ == "__main__":
    main()
