"""Scale-out of the Velkora order import on the job queue, in real Odoo 17 with PostgreSQL.

One local hub serves the same sample orders under one order source per run; one
database holds a Velkora channel per run. Each run enqueues its channel's
import (one job per window of pages), starts odoo-bin with that many HTTP
workers and queue_job's runner as a server-wide module, waits until every job
of the channel has ended, stops the server, and reads from the jobs when the
first started and the last ended. Orders per second is the orders imported over
that span; the speed-up compares each run with the first.

``realhost/lane bench-queue [COUNT]`` sets up the environment, a throwaway
PostgreSQL cluster and the database, and runs this script:

    bench/bench_queue.py --odoo-src SRC --count 10000 --workers 1,4 -- ODOO-ARGS...
"""

import argparse
import os
import signal
import socket
import subprocess
import sys
import time

from velkora_hub import Hub, channel_values, sample_orders
from velkora_hub.sample import SAMPLE_PRODUCTS

API_USER = "bench"
API_KEY = "bench-key-not-secret"
PAGE_SIZE = 100
FINISHED_STATES = ("done", "failed", "cancelled")
RUN_TIMEOUT = 3600


def arguments(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--odoo-src", required=True, help="Odoo 17 source tree")
    parser.add_argument("--count", type=int, default=10000, help="hub orders per run")
    parser.add_argument("--workers", default="1,4", help="worker counts, one run each")
    parser.add_argument(
        "--window",
        type=int,
        default=0,
        help="pages of 100 orders per job (default: enough jobs for five per worker of the "
        "largest run)",
    )
    parser.add_argument("--confirm", action="store_true", help="confirm the imported orders")
    parser.add_argument("--log", default="bench-queue-odoo.log", help="the servers' log")
    parser.add_argument("odoo_args", nargs=argparse.REMAINDER, help="-- then odoo-bin options")
    options = parser.parse_args(argv)
    options.odoo_args = [arg for arg in options.odoo_args if arg != "--"]
    options.workers = [int(count) for count in options.workers.split(",")]
    if options.count < 1 or options.window < 0 or min(options.workers) < 1:
        parser.error("--count and every worker count must be at least 1, --window at least 0")
    pages = -(-options.count // PAGE_SIZE)
    options.window = options.window or max(1, pages // (5 * max(options.workers)))
    return options


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def source_of(workers):
    return "BENCH-%d" % workers


class Database:
    """The bench's side of the database: an Odoo registry in this process."""

    def __init__(self, options):
        sys.path.insert(0, options.odoo_src)
        import odoo
        from odoo.tools import config

        config.parse_config([*options.odoo_args, "--log-level=warn"])
        self.odoo = odoo
        self.registry = odoo.registry(config["db_name"])

    def run(self, work):
        with self.registry.cursor() as cr:
            return work(self.odoo.api.Environment(cr, self.odoo.SUPERUSER_ID, {}))

    def make_channels(self, options, hub):
        def make(env):
            for sku, name, price in SAMPLE_PRODUCTS:
                env["product.product"].create(
                    {
                        "name": name,
                        "default_code": sku,
                        "detailed_type": "product",
                        "list_price": price,
                    }
                )
            pages = -(-options.count // PAGE_SIZE)
            return {
                workers: env["multi.channel.sale"]
                .create(
                    channel_values(
                        env,
                        hub,
                        "Bench %d worker(s)" % workers,
                        sale_settings=False,
                        state="validate",
                        api_record_limit=PAGE_SIZE,
                        import_page_cap=pages + 1,
                        queue_import_window=options.window,
                        auto_confirm_orders=options.confirm,
                        velkora_order_source=source_of(workers),
                    )
                )
                .id
                for workers in options.workers
            }

        return self.run(make)

    def enqueue_import(self, channel_id):
        def enqueue(env):
            channel = env["multi.channel.sale"].browse(channel_id)
            channel._scheduled_import()
            return channel._velkora_key_prefix("import")

        return self.run(enqueue)

    def job_states(self, prefix):
        def states(env):
            env.cr.execute(
                "SELECT state, count(*) FROM queue_job WHERE identity_key LIKE %s GROUP BY state",
                [prefix + "%"],
            )
            return dict(env.cr.fetchall())

        return self.run(states)

    def outcome(self, channel_id, prefix):
        def read(env):
            env.cr.execute(
                "SELECT min(date_started), max(date_done) FROM queue_job"
                " WHERE identity_key LIKE %s",
                [prefix + "%"],
            )
            started, done = env.cr.fetchone()
            imported = env["channel.order.mappings"].search_count([("channel_id", "=", channel_id)])
            return imported, (done - started).total_seconds()

        return self.run(read)


def start_server(options, workers, log):
    command = [
        sys.executable,
        os.path.join(options.odoo_src, "odoo-bin"),
        *options.odoo_args,
        "--workers=%d" % workers,
        "--max-cron-threads=0",
        "--load=web,queue_job",
        "--http-port=%d" % free_port(),
        "--gevent-port=%d" % free_port(),
        "--limit-time-real=%d" % RUN_TIMEOUT,
        "--limit-time-cpu=%d" % RUN_TIMEOUT,
        "--log-level=info",
    ]
    env = dict(
        os.environ, ODOO_QUEUE_JOB_CHANNELS="root:%d,root.velkora.import:%d" % (workers, workers)
    )
    return subprocess.Popen(
        command, env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True
    )


def stop_server(server):
    if server.poll() is None:
        os.killpg(server.pid, signal.SIGTERM)
        try:
            server.wait(30)
        except subprocess.TimeoutExpired:
            os.killpg(server.pid, signal.SIGKILL)
            server.wait()


def wait_for_jobs(database, prefix, server):
    deadline = time.monotonic() + RUN_TIMEOUT
    while time.monotonic() < deadline:
        states = database.job_states(prefix)
        if states and all(state in FINISHED_STATES for state in states):
            return states
        if server.poll() is not None:
            raise SystemExit("odoo-bin ended early (status %s); see its log" % server.returncode)
        time.sleep(0.5)
    raise SystemExit("the jobs did not finish within %d s" % RUN_TIMEOUT)


def run_once(database, options, channel_id, workers, log):
    prefix = database.enqueue_import(channel_id)
    server = start_server(options, workers, log)
    try:
        states = wait_for_jobs(database, prefix, server)
    finally:
        stop_server(server)
    imported, seconds = database.outcome(channel_id, prefix)
    if imported != options.count or set(states) != {"done"}:
        raise SystemExit(
            "%d worker(s): %d of %d orders imported, jobs %s"
            % (workers, imported, options.count, states)
        )
    return sum(states.values()), imported / seconds, seconds


def main(argv=None):
    options = arguments(argv)
    with Hub(
        user=API_USER, key=API_KEY, sources={source_of(w): "web_store" for w in options.workers}
    ) as hub:
        for workers in options.workers:
            hub.store.add_orders(source_of(workers), sample_orders(options.count))
        os.environ.update(REQUESTS_CA_BUNDLE=hub.ca_path, VELKORA_API_URL=hub.base_url)
        database = Database(options)
        channels = database.make_channels(options, hub)
        print(
            "%d hub orders per run, %d per page, %d pages per job%s"
            % (options.count, PAGE_SIZE, options.window, ", confirmed" if options.confirm else ""),
            flush=True,
        )
        results = []
        with open(options.log, "w") as log:
            for workers in options.workers:
                jobs, rate, seconds = run_once(database, options, channels[workers], workers, log)
                results.append(rate)
                print(
                    "%d worker(s): %d jobs, %.1f s, %.1f orders/s, speed-up %.2f"
                    % (workers, jobs, seconds, rate, rate / results[0]),
                    flush=True,
                )


if __name__ == "__main__":
    main()
