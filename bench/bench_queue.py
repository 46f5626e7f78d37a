"""Scale-out of the Velkora order import on the job queue, in real Odoo 17 with PostgreSQL.

One local hub serves the same sample orders under one order source per run; one
database holds a Velkora channel per run. The channels confirm the orders they
import, and every product has stock, so that confirming an order reserves its
delivery and the workers' jobs contend for the same stock. Each run enqueues
its channel's import (one job per window of pages), starts odoo-bin with that
many HTTP workers and queue_job's runner as a server-wide module, waits until
every job of the channel has ended, stops the server, and reads from the jobs
when the first started and the last ended. Orders per second is the orders
imported over that span. The runs of the worker counts take turns for
``--rounds`` rounds; the speed-up of a run is its rate over the rate of the
same round's run with the fewest workers. Each figure is the median of the
rounds with their minimum and maximum. Before each run the stock's quants are
merged as Odoo's scheduler merges them (a reservation that finds a product's
quant locked by another transaction adds a quant of its own), so that no run
works on the ones the run before it left.

Each run also reports the orders that failed (and how many of them for
contention: a serialization failure, a deadlock or a row lock not to be had),
the jobs' tries beyond their first that count against their limit, the
contention retries (a job that met contention is tried again without counting
against its limit, and its run notes it), and checks that every
imported order is confirmed with its delivery reserved, and that the server's
long-polling worker started once (it starts again and again when gevent is
missing). The benchmark exits non-zero when an order was not imported.

With ``--stock per-job`` the orders of each job's window reserve products of
their own (the sample products under a SKU per window, each with stock), so
that no two jobs contend for a quant: the same import with its contention for
stock taken away. With ``--side bare`` the runs are Odoo's own work instead of
the channel's: as many processes as workers, each taking a job's window of the
same orders at a time and creating each page of it with one ``create`` and
confirming it with one ``action_confirm``, one transaction per window, tried
again after a short randomised wait when it meets contention, as a job is.

``realhost/lane bench-queue [OPTIONS]`` sets up the environment, a throwaway
PostgreSQL cluster and the database, and runs this script:

    bench/bench_queue.py --odoo-src SRC [--count 3200] [--page-size 50] [--workers 1,4,8]
        [--rounds 3] [--stock shared|per-job] [--side channel|bare] -- ODOO-ARGS...
"""

import argparse
import multiprocessing
import os
import queue
import random
import signal
import socket
import subprocess
import sys
import time

import timing
from velkora_hub import Hub, channel_values, sample_orders
from velkora_hub.sample import SAMPLE_PRODUCTS

API_USER = "bench"
API_KEY = "bench-key-not-secret"
FINISHED_STATES = ("done", "failed", "cancelled")
RUN_TIMEOUT = 3600
STOCK_PER_PRODUCT = 10_000_000.0
# What PostgreSQL says of a transaction that lost a race for a row (a serialization
# failure, a deadlock, a row lock not to be had), as a failure's reason shows it.
CONTENTION_MARKS = (
    "could not serialize access",
    "deadlock detected",
    "could not obtain lock",
)
LONG_POLLING_STARTED = "Evented Service (longpolling) running"


def arguments(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--odoo-src", required=True, help="Odoo 17 source tree")
    parser.add_argument("--count", type=int, default=3200, help="hub orders per run")
    parser.add_argument("--page-size", type=int, default=50, help="orders per hub page")
    parser.add_argument("--workers", default="1,4,8", help="worker counts, one run each a round")
    parser.add_argument(
        "--window",
        type=int,
        default=0,
        help="pages per job (default: enough jobs for eight per worker of the largest run)",
    )
    parser.add_argument(
        "--stock",
        choices=("shared", "per-job"),
        default="shared",
        help="every order reserves the same sample products, or each job's orders their own",
    )
    parser.add_argument(
        "--side",
        choices=("channel", "bare"),
        default="channel",
        help="the channel's import through jobs, or Odoo's batched create and confirm",
    )
    timing.add_rounds_option(parser)
    parser.add_argument("--log", default="bench-queue-odoo.log", help="the servers' log")
    parser.add_argument("odoo_args", nargs=argparse.REMAINDER, help="-- then odoo-bin options")
    options = parser.parse_args(argv)
    timing.check_rounds(parser, options.rounds)
    options.odoo_args = [arg for arg in options.odoo_args if arg != "--"]
    options.workers = sorted({int(count) for count in options.workers.split(",")})
    if options.count < 1 or options.window < 0 or options.workers[0] < 1:
        parser.error("--count and every worker count must be at least 1, --window at least 0")
    if not 1 <= options.page_size <= 100:
        parser.error("--page-size must be from 1 to 100")
    options.pages = -(-options.count // options.page_size)
    options.window = options.window or max(1, options.pages // (8 * options.workers[-1]))
    return options


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def window_products(options):
    """The products each job's window of orders reserves: all the same ones when shared."""
    if options.stock == "shared":
        return [SAMPLE_PRODUCTS]
    windows = -(-options.pages // options.window)
    return [
        tuple(("%s-J%02d" % (sku, window), name, price) for sku, name, price in SAMPLE_PRODUCTS)
        for window in range(windows)
    ]


def hub_orders(options):
    """The orders of a run, each window's reserving that window's products."""
    orders = sample_orders(options.count)
    renamed = [
        {sku: products[number][0] for number, (sku, _, _) in enumerate(SAMPLE_PRODUCTS)}
        for products in window_products(options)
    ]
    per_window = options.window * options.page_size
    for index, order in enumerate(orders):
        sku_of = renamed[index // per_window % len(renamed)]
        for line in order["lines"]:
            line["sku"] = sku_of[line["sku"]]
    return orders


def source_of(round_index, workers):
    return "BENCH-R%d-W%d" % (round_index, workers)


def runs_of(options):
    """(round, workers) of every run, in the order they run: worker counts turn each round."""
    runs = []
    for round_index in range(options.rounds):
        shift = round_index % len(options.workers)
        for workers in options.workers[shift:] + options.workers[:shift]:
            runs.append((round_index, workers))
    return runs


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

    def make_products(self, options):
        def make(env):
            stock = env.ref("stock.stock_location_stock")
            for sku, name, price in sorted(set().union(*window_products(options))):
                product = env["product.product"].create(
                    {
                        "name": name,
                        "default_code": sku,
                        "detailed_type": "product",
                        "list_price": price,
                    }
                )
                env["stock.quant"]._update_available_quantity(product, stock, STOCK_PER_PRODUCT)

        self.run(make)

    def make_channels(self, options, hub):
        def make(env):
            return {
                run: env["multi.channel.sale"]
                .create(
                    channel_values(
                        env,
                        hub,
                        "Bench round %d, %d worker(s)" % (run[0] + 1, run[1]),
                        sale_settings=False,
                        state="validate",
                        api_record_limit=options.page_size,
                        import_page_cap=options.pages + 1,
                        queue_import_window=options.window,
                        auto_confirm_orders=True,
                        velkora_order_source=source_of(*run),
                    )
                )
                .id
                for run in runs_of(options)
            }

        return self.run(make)

    def enqueue_import(self, channel_id):
        def enqueue(env):
            # Concurrent reservations leave extra quants behind, which Odoo's scheduler
            # merges; merged before each run, no run works on the quants of the one before.
            env["stock.quant"]._quant_tasks()
            channel = env["multi.channel.sale"].browse(channel_id)
            channel._scheduled_import()
            return channel._velkora_key_prefix("import")

        return self.run(enqueue)

    def bare_outcome(self, source):
        """What a bare run made: its orders, confirmed, and their deliveries, reserved."""

        def read(env):
            env.cr.execute(
                "SELECT count(DISTINCT so.id),"
                " count(DISTINCT so.id) FILTER (WHERE so.state = 'sale'),"
                " count(p.id), count(p.id) FILTER (WHERE p.state = 'assigned')"
                " FROM sale_order so LEFT JOIN stock_picking p ON p.sale_id = so.id"
                " WHERE so.client_order_ref LIKE %s",
                [source + "/%"],
            )
            imported, confirmed, deliveries, reserved = env.cr.fetchone()
            return {
                "imported": imported,
                "confirmed": confirmed,
                "deliveries": deliveries,
                "reserved": reserved,
                "failed": 0,
                "contention": 0,
                "job retries": 0,
            }

        return self.run(read)

    def job_states(self, prefix):
        def states(env):
            env.cr.execute(
                "SELECT state, count(*) FROM queue_job WHERE identity_key LIKE %s GROUP BY state",
                [prefix + "%"],
            )
            return dict(env.cr.fetchall())

        return self.run(states)

    def outcome(self, channel_id, prefix):
        """What a run did, read from its jobs, mappings, failures and sync runs."""

        def read(env):
            cr = env.cr
            cr.execute(
                "SELECT min(date_started), max(date_done), count(*),"
                " coalesce(sum(greatest(retry - 1, 0)), 0)"
                " FROM queue_job WHERE identity_key LIKE %s",
                [prefix + "%"],
            )
            started, done, jobs, job_retries = cr.fetchone()
            cr.execute(
                "SELECT count(*), count(*) FILTER (WHERE so.state = 'sale')"
                " FROM channel_order_mappings m JOIN sale_order so ON so.id = m.odoo_order_id"
                " WHERE m.channel_id = %s",
                [channel_id],
            )
            imported, confirmed = cr.fetchone()
            cr.execute(
                "SELECT count(*), count(*) FILTER (WHERE p.state = 'assigned')"
                " FROM stock_picking p JOIN channel_order_mappings m"
                " ON m.odoo_order_id = p.sale_id WHERE m.channel_id = %s",
                [channel_id],
            )
            deliveries, reserved = cr.fetchone()
            failures = env["channel.order.failure"].search([("channel_id", "=", channel_id)])
            contention = failures.filtered(
                lambda failure: any(mark in failure.reason for mark in CONTENTION_MARKS)
            )
            return {
                "seconds": (done - started).total_seconds(),
                "jobs": jobs,
                "job retries": job_retries,
                "imported": imported,
                "confirmed": confirmed,
                "deliveries": deliveries,
                "reserved": reserved,
                "failed": len(failures),
                "contention": len(contention),
                "retried": orders_retried(env, channel_id),
            }

        return self.run(read)


def orders_retried(env, channel_id):
    """The contention retries of the channel's import runs, as they counted them.

    A job that lost a race is tried again whole, its run kept as "Tried Again
    Later" with one retry counted; a run outside the queue counts each order it
    tried again after its page.
    """
    runs = env["channel.sync.run"].search([("channel_id", "=", channel_id)])
    return sum(runs.mapped("orders_retried"))


def start_server(
    options, workers, log, *, load="web,queue_job", cron_threads=0, channels=None, http_port=None
):
    """odoo-bin with ``workers`` HTTP workers and ``cron_threads`` cron workers, the modules
    ``load`` server-wide and the job runner's ``channels`` (by default ``root`` and the
    import channel at the workers' count), in a process group of its own."""
    command = [
        sys.executable,
        os.path.join(options.odoo_src, "odoo-bin"),
        *options.odoo_args,
        "--workers=%d" % workers,
        "--max-cron-threads=%d" % cron_threads,
        "--load=%s" % load,
        "--http-port=%d" % (http_port or free_port()),
        "--gevent-port=%d" % free_port(),
        "--limit-time-real=%d" % RUN_TIMEOUT,
        "--limit-time-cpu=%d" % RUN_TIMEOUT,
        "--log-level=info",
    ]
    channels = channels or "root:%d,root.velkora.import:%d" % (workers, workers)
    env = dict(os.environ, ODOO_QUEUE_JOB_CHANNELS=channels)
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


def check_long_polling(log_path, offset):
    """The server's long-polling worker started once in its run, not again and again."""
    with open(log_path, encoding="utf-8", errors="replace") as log:
        log.seek(offset)
        text = log.read()
    starts = text.count(LONG_POLLING_STARTED)
    if starts != 1:
        raise SystemExit(
            "the server's long-polling worker started %d times in one run (is gevent installed"
            " in the server's Python?); see its log" % starts
        )


def run_once(database, options, channel_id, workers, log):
    prefix = database.enqueue_import(channel_id)
    log.flush()
    offset = os.path.getsize(options.log)
    server = start_server(options, workers, log)
    try:
        states = wait_for_jobs(database, prefix, server)
    finally:
        stop_server(server)
    check_long_polling(options.log, offset)
    result = database.outcome(channel_id, prefix)
    result["states"] = states
    result["rate"] = result["imported"] / result["seconds"]
    return result


def bare_orders(options, run):
    """The run's orders, each window's pages a task; named after the run to be found again."""
    orders = hub_orders(options)
    for order in orders:
        order["name"] = "%s/%s" % (source_of(*run), order["name"])
    per_window = options.window * options.page_size
    return [orders[first : first + per_window] for first in range(0, len(orders), per_window)]


def bare_process(options, tasks, done, total, ready, start, results):
    """One worker's process: Odoo's batched create and confirm of the windows it takes."""
    sys.path.insert(0, options.odoo_src)
    import odoo
    from odoo.tools import config

    # Odoo's log goes where the channel's servers write theirs, its contention errors too.
    config.parse_config([*options.odoo_args, "--log-level=warn", "--logfile=%s" % options.log])
    odoo.netsvc.init_logger()
    registry = odoo.registry(config["db_name"])
    from odoo.addons.multi_channel_sale.channel_contention import is_contention
    from odoo.addons.velkora_connector_queue.models.multi_channel_sale_guards import (
        CONTENTION_RETRY_SECONDS,  # a window waits as long as a job before it is tried again
    )

    with registry.cursor() as cr:
        env = odoo.api.Environment(cr, odoo.SUPERUSER_ID, {})
        products = {
            product.default_code: product.id
            for product in env["product.product"].search([("default_code", "!=", False)])
        }
    ready.put(True)

    def work(orders):
        with registry.cursor() as cr:
            env = odoo.api.Environment(cr, odoo.SUPERUSER_ID, {})
            for first in range(0, len(orders), options.page_size):
                page = orders[first : first + options.page_size]
                values = [bare_order_values(env, products, order) for order in page]
                env["sale.order"].create(values).action_confirm()

    start.wait()
    retries = 0
    while done.value < total:
        try:
            not_before, orders = tasks.get(timeout=0.1)
        except queue.Empty:
            continue
        if not_before > time.monotonic():
            tasks.put((not_before, orders))
            time.sleep(0.05)
            continue
        try:
            work(orders)
        except Exception as error:
            if not is_contention(error):
                raise
            retries += 1
            tasks.put((time.monotonic() + random.uniform(*CONTENTION_RETRY_SECONDS), orders))
            continue
        with done.get_lock():
            done.value += 1
    results.put(retries)


def bare_order_values(env, products, order):
    """A sale order's values for a hub order: its customer found by e-mail or made."""
    customer = order["partner"]
    partner = env["res.partner"].search([("email", "=ilike", customer["email"])], limit=1)
    if not partner:
        partner = env["res.partner"].create(
            {key: customer[key] for key in ("name", "email", "phone", "city")}
        )
    return {
        "partner_id": partner.id,
        "client_order_ref": order["name"],
        "date_order": order["date_order"],
        "order_line": [
            (
                0,
                0,
                {
                    "product_id": products[line["sku"]],
                    "product_uom_qty": line["qty"],
                    "price_unit": line["price_unit"],
                    "name": line["name"],
                },
            )
            for line in order["lines"]
        ],
    }


def gather(answers, processes):
    """One answer from each process, or an error as soon as one of them failed."""
    gathered = []
    while len(gathered) < len(processes):
        try:
            gathered.append(answers.get(timeout=1))
        except queue.Empty:
            if any(process.exitcode for process in processes):
                raise RuntimeError("a bare process failed; its error is above") from None
    return gathered


def run_bare_once(database, options, run):
    """One run of the bare side: its processes, started together, until every window is done."""
    database.run(lambda env: env["stock.quant"]._quant_tasks())
    context = multiprocessing.get_context("spawn")
    tasks, ready, results = context.Queue(), context.Queue(), context.Queue()
    start = context.Event()
    windows = bare_orders(options, run)
    done = context.Value("i", 0)
    for orders in windows:
        tasks.put((0.0, orders))
    processes = [
        context.Process(
            target=bare_process,
            args=(options, tasks, done, len(windows), ready, start, results),
        )
        for _worker in range(run[1])
    ]
    for process in processes:
        process.start()
    # The processes load their registries before the clock starts, as a server's workers have.
    gather(ready, processes)
    started = time.monotonic()
    start.set()
    retries = gather(results, processes)
    seconds = time.monotonic() - started
    for process in processes:
        process.join()
    result = database.bare_outcome(source_of(*run))
    result.update(
        seconds=seconds,
        states={"done": len(windows)},
        jobs=len(windows),
        retried=sum(retries),
        rate=result["imported"] / seconds,
    )
    return result


def run_line(round_index, workers, result):
    return (
        "round %d, %d worker(s): %d jobs %s, %.1f s, %.1f orders/s; %d imported, %d confirmed,"
        " %d of %d deliveries reserved; %d failed (%d for contention), %d contention retries,"
        " %d other job retries"
        % (
            round_index + 1,
            workers,
            result["jobs"],
            ",".join("%s %d" % item for item in sorted(result["states"].items())),
            result["seconds"],
            result["rate"],
            result["imported"],
            result["confirmed"],
            result["reserved"],
            result["deliveries"],
            result["failed"],
            result["contention"],
            result["retried"],
            result["job retries"],
        )
    )


def problems(options, result):
    complete = (
        result["imported"] == result["confirmed"] == options.count
        and result["reserved"] == result["deliveries"] >= options.count
        and set(result["states"]) == {"done"}
    )
    return [] if complete and not result["failed"] else [result]


def summary(options, results):
    print(
        "Median (min-max) of %d rounds; speed-up against the same round's %d-worker run:"
        % (options.rounds, options.workers[0])
    )
    for workers in options.workers:
        rates = [results[(index, workers)]["rate"] for index in range(options.rounds)]
        bases = [results[(index, options.workers[0])]["rate"] for index in range(options.rounds)]
        runs = [results[(index, workers)] for index in range(options.rounds)]
        print(
            "  %d worker(s): %s orders/s, speed-up %s, %d orders failed in all,"
            " contention retries %s"
            % (
                workers,
                timing.describe(rates, digits=1),
                timing.describe(timing.ratios(rates, bases)),
                sum(run["failed"] for run in runs),
                timing.describe([run["retried"] for run in runs], digits=0),
            )
        )


def main(argv=None):
    options = arguments(argv)
    runs = runs_of(options)
    with Hub(
        user=API_USER, key=API_KEY, sources={source_of(*run): "web_store" for run in runs}
    ) as hub:
        for run in runs:
            hub.store.add_orders(source_of(*run), hub_orders(options))
        os.environ.update(REQUESTS_CA_BUNDLE=hub.ca_path, VELKORA_API_URL=hub.base_url)
        database = Database(options)
        database.make_products(options)
        channels = database.make_channels(options, hub) if options.side == "channel" else {}
        print(
            "%d hub orders per run, %d per page, %d pages per job, confirmed with stock reserved"
            " (%s stock, %s)"
            % (options.count, options.page_size, options.window, options.stock, options.side),
            flush=True,
        )
        results, unfinished = {}, []
        with open(options.log, "w") as log:
            for run in runs:
                if options.side == "bare":
                    results[run] = run_bare_once(database, options, run)
                else:
                    results[run] = run_once(database, options, channels[run], run[1], log)
                print(run_line(*run, results[run]), flush=True)
                unfinished += problems(options, results[run])
        summary(options, results)
    if unfinished:
        raise SystemExit(
            "%d run(s) left orders not imported, confirmed or reserved" % len(unfinished)
        )


if __name__ == "__main__":
    main()
