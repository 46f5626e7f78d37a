"""Serve the local hub on loopback with sample data until Ctrl-C or SIGTERM."""

import argparse
import signal
import sys
import threading

from .server import DEFAULT_SOURCE, Hub

PROG = "python -m velkora_hub"


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        # One line that says what is wrong, with the exit code of a usage error.
        self.exit(2, f"{self.prog}: error: {message}\n")


def _bounded(low, high=None):
    def convert(text):
        try:
            value = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"{text!r} is not a whole number") from None
        if value < low or (high is not None and value > high):
            limits = f"from {low} to {high}" if high is not None else f"at least {low}"
            raise argparse.ArgumentTypeError(f"{value} is out of range (must be {limits})")
        return value

    return convert


def _arguments(argv):
    parser = _Parser(prog=PROG, description=__doc__)
    parser.add_argument(
        "--port", type=_bounded(0, 65535), default=0, help="port on 127.0.0.1 (0: a free one)"
    )
    parser.add_argument("--orders", type=_bounded(0), default=25, help="sample orders to serve")
    parser.add_argument("--source", default=DEFAULT_SOURCE, help="order source")
    parser.add_argument("--type", default="web_store", help="type of the order source")
    parser.add_argument("--user", default="velkora", help="API user")
    parser.add_argument("--key", default=None, help="API key (random when omitted)")
    return parser.parse_args(argv)


def _start(hub, port):
    try:
        hub.start()
    except OSError as error:
        print(f"{PROG}: error: cannot listen on 127.0.0.1:{port}: {error}", file=sys.stderr)
        sys.exit(2)


def _serve(hub, args):
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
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


def main(argv=None):
    args = _arguments(argv)
    hub = Hub(
        user=args.user,
        key=args.key,
        sources={args.source: args.type},
        orders=args.orders,
        port=args.port,
    )
    _start(hub, args.port)
    try:
        _serve(hub, args)
    finally:
        hub.stop()
    print("Velkora hub stopped.")


if __name__ == "__main__":
    main()
