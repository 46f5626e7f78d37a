"""Stock export of many SKUs through the framework, batched against one call per mapping.

Side by side in one run, in the Odoo stand-in against one local hub:

- batched: the framework's ``_export_stock`` sending batches of
  ``stock_batch_size`` lines through the channel's one inventory call per batch;
- per mapping: the same export with the channel's batch call switched off, so
  that the framework calls ``sync_quantity_velkora`` once per mapping (over the
  same kept-alive connection);
- bare requests: the very batch bodies the channel sent, POSTed one after the
  other on one kept-alive ``requests.Session``, with nothing else done.

Every mapping's product has its own free quantity (a stock quant each). The
batched export and the bare POSTs alternate for ``--rounds`` rounds and the
best round of each counts; the per-mapping path runs once. Targets: batched at
least 100 times faster than per mapping, and within 1.2 times the bare POSTs.

    python bench/bench_stock.py [--skus 10000] [--batch 100] [--rounds 3]
"""

import argparse
import contextlib
import sys
import time
from pathlib import Path
from unittest.mock import patch

import requests

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "demo"))

import channel_steps  # noqa: E402
import hosts  # noqa: E402

TIMEOUT = 30


def make_mappings(env, channel, count):
    stock = env.ref("stock.stock_location_stock")
    products = env["product.product"].create(
        [
            {
                "name": "Bench %d" % number,
                "default_code": "B-%06d" % number,
                "detailed_type": "product",
            }
            for number in range(count)
        ]
    )
    for number, product in enumerate(products):
        env["stock.quant"]._update_available_quantity(product, stock, float(number % 50 + 1))
    channel.product_mapping_ids.unlink()
    env["channel.product.mappings"].create(
        [
            {"channel_id": channel.id, "store_variant_id": "V-%06d" % number, "product_name": p.id}
            for number, p in enumerate(products)
        ]
    )
    return channel.product_mapping_ids


def timed(function):
    started = time.perf_counter()
    result = function()
    return time.perf_counter() - started, result


def export(channel):
    channel.invalidate_recordset()
    summary = channel._export_stock()
    if summary["failed"]:
        raise RuntimeError("stock lines refused: %s" % summary["failed"][:3])
    return summary


def per_mapping_export(channel):
    with patch.object(type(channel), "_sync_quantities_velkora", None):
        return export(channel)


def bare_posts(hub, url, bodies):
    with requests.Session() as session:
        for body in bodies:
            reply = session.post(
                url,
                data=body,
                headers={"Content-Type": "application/json"},
                auth=hub.auth,
                timeout=TIMEOUT,
            )
            if reply.status_code != 200 or not reply.json()["success_code"]:
                raise RuntimeError("inventory update refused: %s" % reply.status_code)


def sent_bodies(hub):
    return [call.body for call in hub.requests if call.kind == "inventory"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--skus", type=int, default=10_000)
    parser.add_argument("--batch", type=int, default=100)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    if min(args.skus, args.batch, args.rounds) <= 0:
        raise SystemExit("--skus, --batch and --rounds must be positive")
    host = hosts.StandIn()
    with contextlib.ExitStack() as stack:
        hub = channel_steps.start_hub(stack, host.config, orders=0)
        env = stack.enter_context(host.environment("bench_stock", ["velkora_connector"]))
        channel = channel_steps.create_channel(env, hub)
        channel.stock_batch_size = args.batch
        print("Creating %d products with stock and their mappings..." % args.skus)
        make_mappings(env, channel, args.skus)
        url = "%s/v1/cart/inventory/update/%s" % (hub.base_url, channel.velkora_order_source)
        hub.clear_log()
        export(channel)
        bodies = sent_bodies(hub)
        best = {"batched": float("inf"), "bare": float("inf")}
        for _round in range(args.rounds):
            seconds, summary = timed(lambda: export(channel))
            best["batched"] = min(best["batched"], seconds)
            best["bare"] = min(best["bare"], timed(lambda: bare_posts(hub, url, bodies))[0])
        run = summary["run"]
        hub.clear_log()
        per_mapping, _summary = timed(lambda: per_mapping_export(channel))
        report(args, best, per_mapping, run, len(bodies), hub.connections)


def report(args, best, per_mapping, run, calls, connections):
    skus = args.skus
    print("Stock export of %d SKUs, batches of %d (%d calls)" % (skus, args.batch, calls))
    for name, seconds in (
        ("per mapping", per_mapping),
        ("batched", best["batched"]),
        ("bare requests", best["bare"]),
    ):
        print("  %-14s %9.3f s  %8.3f ms per SKU" % (name, seconds, 1000 * seconds / skus))
    speedup = per_mapping / best["batched"]
    over_bare = best["batched"] / best["bare"]
    print("  per mapping / batched  %7.1f (target >= 100)" % speedup)
    print("  batched / bare         %7.2f (target <= 1.20)" % over_bare)
    print(
        "  last batched run: %d calls, %.3f s in hub calls, %d SKUs pushed"
        % (run.hub_calls, run.hub_seconds, run.skus_pushed)
    )
    print("  per-mapping export: %d calls over %d new connection(s)" % (skus, connections))


if __name__ == "__main__":
    main()
