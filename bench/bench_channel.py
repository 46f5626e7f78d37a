"""Cost of the Velkora channel over a bare HTTP client, against one local hub.

Side by side in one run: importing the orders page by page through
``import_velkora`` against a bare loop fetching the same pages, and pushing
stock lines one per call through ``sync_quantity_velkora`` against bare POSTs.
The bare side reads and encodes what the channel does (the reply body decoded
as UTF-8 and as JSON, each order marked with its channel; each stock line read
from its mapping and encoded as JSON), asks for the same unencoded replies and,
as the channel reuses its server thread's kept-alive connection from run to
run, keeps one ``requests.Session`` over all its rounds. The channel is a
record of the Odoo stand-in; the product mappings are plain objects, so the
stock figures hold the channel's own work and the HTTP client's, not the ORM's
stock computation. The sides alternate for ``--rounds`` rounds; each figure is
the median of the rounds with their minimum and maximum, the ratio taken round
by round. Target: the channel adds at most 10% to the bare client's time.

    python bench/bench_channel.py [--orders 10000] [--lines 1000] [--rounds 3]
"""

import argparse
import json
import os
import sys
import types
from pathlib import Path

import requests
import timing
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


def bare_import(session, hub, channel_id, pages):
    url = f"{hub.base_url}/v1/cart/orders/list/{SOURCE}?status=new"
    count = 0
    for page in range(1, pages + 1):
        params = {"order_source": SOURCE, "limit": PAGE_SIZE, "page": page}
        reply = session.get(
            url, params=params, auth=hub.auth, timeout=TIMEOUT, allow_redirects=False
        )
        if reply.status_code != 200:
            raise RuntimeError(f"order page refused: {reply.status_code}")
        orders = json.loads(reply.content.decode("utf-8"))["response"]
        for order in orders:
            order["channel_id"] = channel_id
            order["store_id"] = order.get("name", "")
        count += len(orders)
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


def bare_stock(session, hub, mappings):
    url = f"{hub.base_url}/v1/cart/inventory/update/{SOURCE}"
    headers = {"Content-Type": "application/json"}
    for mapping in mappings:
        product = mapping.product_name
        line = {
            "product_id": mapping.store_variant_id,
            "sku": product.default_code,
            "qty_available": product.free_qty,
        }
        reply = session.post(
            url,
            data=json.dumps([line]),
            headers=headers,
            auth=hub.auth,
            timeout=TIMEOUT,
            allow_redirects=False,
        )
        if (
            reply.status_code != 200
            or not json.loads(reply.content.decode("utf-8"))["success_code"]
        ):
            raise RuntimeError(f"inventory update refused: {reply.status_code}")
    return len(mappings)


def compare(rounds, runs):
    """Seconds of each side over alternating rounds; checks the sides agree."""
    seconds, results = timing.side_by_side(rounds, runs)
    if len(set(results.values())) != 1:
        raise RuntimeError(f"runs disagree: {results}")
    return seconds, next(iter(results.values()))


def report(title, unit, operations, seconds):
    print(f"{title}: {operations} {unit}, {len(seconds['bare'])} rounds")
    print("  ms per %s, median (min-max):" % unit[:-1])
    for label, name in (("bare requests", "bare"), ("channel", "channel")):
        print(f"  {label:14} {timing.describe(seconds[name], 1000 / operations, 3)}")
    ratio = timing.ratios(seconds["channel"], seconds["bare"])
    print(f"  ratio channel/bare {timing.describe(ratio, digits=3)}: {timing.verdict(ratio, 1.10)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--orders", type=int, default=10_000)
    parser.add_argument("--lines", type=int, default=1_000)
    timing.add_rounds_option(parser)
    args = parser.parse_args()
    timing.check_rounds(parser, args.rounds)
    pages = -(-args.orders // PAGE_SIZE)
    with (
        Hub(sources={SOURCE: "web_store"}, orders=args.orders) as hub,
        requests.Session() as session,
    ):
        os.environ["REQUESTS_CA_BUNDLE"] = hub.ca_path
        # The channel's client asks for unencoded replies too.
        session.headers["Accept-Encoding"] = "identity"
        channel = make_channel(hub)
        mappings = _mappings(args.lines)
        seconds, count = compare(
            args.rounds,
            {
                "bare": lambda: bare_import(session, hub, channel.id, pages),
                "channel": lambda: channel_import(channel, pages),
            },
        )
        report(f"Order import, {count} orders in pages of {PAGE_SIZE}", "pages", pages, seconds)
        seconds, _ = compare(
            args.rounds,
            {
                "bare": lambda: bare_stock(session, hub, mappings),
                "channel": lambda: channel_stock(channel, mappings),
            },
        )
        report("Stock upload, one line per call", "lines", args.lines, seconds)


if __name__ == "__main__":
    main()
