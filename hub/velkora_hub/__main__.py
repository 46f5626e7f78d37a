"""Serve the local hub on loopback with sample data until Ctrl-C or SIGTERM."""

import argparse
import signal
import threading

from .server import DEFAULT_SOURCE, Hub


def _arguments(argv):
    parser = argparse.ArgumentParser(prog="python -m velkora_hub", description=__doc__)
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: a free one)")
    parser.add_argument("--orders", type=int, default=25, help="sample orders to serve")
    parser.add_argument("--source", default=DEFAULT_SOURCE, help="order source")
    parser.add_argument("--type", default="web_store", help="type of the order source")
    parser.add_argument("--user", default="velkora", help="API user")
    parser.add_argument("--key", default=None, help="API key (random when omitted)")
    return parser.parse_args(argv)


def main(argv=None):
    args = _arguments(argv)
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    hub = Hub(
        user=args.user,
        key=args.key,
        sources={args.source: args.type},
        orders=args.orders,
        port=args.port,
    )
    with hub:
        print(f"Velkora hub at {hub.base_url}", flush=True)
        print(f"  order source: {args.source} ({args.orders} new orders)")
        print(f"  API user: {hub.user}")
        print(f"  API key: {hub.key}")
        print(f"  CA bundle: {hub.ca_path}  (export REQUESTS_CA_BUNDLE={hub.ca_path})")
        print("Ctrl-C to stop.", flush=True)
        try:
            while not done.wait(0.5):
                pass
        except KeyboardInterrupt:
            pass
    print("Velkora hub stopped.")


if __name__ == "__main__":
    main()
