"""Soak of a Velkora channel in real Odoo 17 with PostgreSQL, on a compressed clock.

Two passes, each on a database of its own: one with the job queue bridge, its
runner loaded server-wide (``--load=web,queue_job``) and HTTP workers running the
jobs; one with the framework's scheduled actions alone, on a database without
``queue_job``. In each pass a local hub adds orders over the simulated days for
products that have stock (the channel confirms them, so confirming reserves and
the workers contend for the same quants), a warehouse validates the reserved
deliveries with tracking numbers over XML-RPC, and the hub follows a fault
schedule (500s, 429 with ``Retry-After``, held connections, replies lost after
the hub accepted the call); the soak itself kills a worker in the middle of an
import (``kill -9``) and stops PostgreSQL for a few seconds.

The clock: one tick is 15 simulated minutes, ``--tick`` real seconds. The four
scheduled actions of the framework keep a ``nextcall`` a year ahead, so that
they never run by the real clock; at each tick the soak triggers those whose
interval has passed in simulated time (``ir.cron._trigger``: the import every
tick, the tracking every 2, the stock every 4, the purge every 96), and Odoo's
own cron worker runs them as the scheduler does, with its locks, user and
transaction. A trigger still waiting is not triggered again. The job queue's
retry delays are ten times shorter than the bridge's, and every channel has a
run budget of one minute, the least it takes.

When the hub has added every order, the faults stop and the soak drains: the
crons go on until every hub order is imported, every delivery validated and
its tracking accepted, and no job is open; then one last stock export. The
server is stopped, and the invariants are checked from the database, the hub's
ledger and store, and the server's log; the table says held or failed, and
the script exits non-zero when one failed.

``realhost/lane soak [OPTIONS]`` sets up the environment, a throwaway
PostgreSQL cluster and both databases, and runs this script:

    realhost/soak.py --odoo-src SRC --cron-database DB [--orders 800] [--days 2]
        [--tick 0.75] [--short] [--passes queue,cron] [--pg-data DIR --pg-bin DIR --pg-options OPTS
        --pg-log FILE [--pg-owner USER]] -- ODOO-ARGS...
"""

import argparse
import collections
import datetime
import os
import re
import signal
import subprocess
import sys
import threading
import time
import xmlrpc.client

import bench_queue
import psycopg2
from velkora_hub import Fault, FaultSchedule, Hub, channel_values, sample_orders
from velkora_hub.sample import SAMPLE_PRODUCTS

API_USER = "soak"
API_KEY = "soak-key-not-secret"
SOURCE = "SOAK-STORE"
TICK_SIM_SECONDS = 15 * 60
TICKS_PER_DAY = 24 * 4
# Ticks between the triggers of each scheduled action, as their intervals in the
# framework's data: import 15 minutes, tracking 30, stock an hour, purge a day.
CRON_TICKS = {
    "multi_channel_sale.ir_cron_channel_import_orders": 1,
    "multi_channel_sale.ir_cron_channel_upload_tracking": 2,
    "multi_channel_sale.ir_cron_channel_export_stock": 4,
    "multi_channel_sale.ir_cron_channel_purge_sync_runs": TICKS_PER_DAY,
}
CRON_OPERATIONS = {
    "Sales Channels: import new orders": "import",
    "Sales Channels: upload tracking of delivered orders": "tracking",
    "Sales Channels: push free quantity of mapped products": "stock",
}
OPERATIONS = ("import", "stock", "tracking")
API_TIMEOUT = 4
HELD_SECONDS = API_TIMEOUT + 2
PAGE_SIZE = 20
PAGE_CAP = 3
SHIP_AFTER_TICKS = 4
STOCK_PER_PRODUCT = 4000.0
BUDGET_MINUTES = 1
# A run ends between two items once its budget is spent: one item more, at most
# three held calls, and the run's own finish may follow.
BUDGET_SLACK_SECONDS = 3 * HELD_SECONDS + 30
RETRY_PATTERN = {1: 3, 2: 6, 3: 12, 4: 24, 5: 48, 6: 96, 7: 180}
QUEUE_CHANNELS = "root:2,root.velkora.import:2,root.velkora.stock:1,root.velkora.tracking:1"
WORKERS = 3
OPEN_JOB_STATES = ("wait_dependencies", "pending", "enqueued", "started")
POSTGRES_DOWN_SECONDS = 4
# How long before a stop of PostgreSQL an acceptance by the hub may still have been
# waiting for its transaction's commit.
OUTAGE_LEAD_SECONDS = 30
NOTES_BYTES_PER_RUN_LIMIT = 4096
DRAIN_TIMEOUT = 600

# Hub faults by share of the simulated span: (share, call kind, fault, calls).
HUB_FAULTS = (
    (0.08, "orders", Fault(status=500), 1),
    (0.16, "orders", Fault(status=429, headers={"Retry-After": "5"}), 1),
    (0.24, "tracking", Fault(status=500), 1),
    (0.32, "inventory", Fault(status=429, headers={"Retry-After": "5"}), 1),
    (0.40, "orders", Fault(delay=HELD_SECONDS, status=504), 3),
    (0.48, "tracking", Fault(lose_reply=True), 2),
    (0.56, "inventory", Fault(lose_reply=True), 1),
    (0.72, "tracking", Fault(delay=HELD_SECONDS, status=504), 1),
    (0.80, "orders", Fault(lose_reply=True), 1),
)
SHORT_HUB_FAULTS = (
    (0.15, "orders", Fault(status=500), 1),
    (0.30, "inventory", Fault(status=429, headers={"Retry-After": "5"}), 1),
    (0.45, "orders", Fault(delay=HELD_SECONDS, status=504), 1),
    (0.55, "tracking", Fault(lose_reply=True), 1),
)
# The soak's own faults: a worker killed in the middle of an import, PostgreSQL stopped.
# Faults left when the orders are all added are played while the soak drains.
PROCESS_FAULTS = ((0.36, "kill"), (0.75, "postgres"))

LOG_LINE = re.compile(r"^\S+ \S+ (\d+) (\w+) \S+ (\S+): (.*)$")


def arguments(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--odoo-src", required=True, help="Odoo 17 source tree")
    parser.add_argument("--cron-database", required=True, help="database without queue_job")
    parser.add_argument("--orders", type=int, help="hub orders per pass (default 800)")
    parser.add_argument("--days", type=int, help="simulated days per pass (default 2)")
    parser.add_argument(
        "--tick", type=float, help="real seconds per 15 simulated minutes (default 0.75)"
    )
    parser.add_argument(
        "--short", action="store_true", help="300 orders over 1 day, half-second ticks"
    )
    parser.add_argument("--passes", default="queue,cron", help="queue, cron or both")
    # the one pass that a process of its own runs
    parser.add_argument("--only-pass", help=argparse.SUPPRESS)
    parser.add_argument("--pg-data", help="data folder of the cluster the soak may stop")
    parser.add_argument("--pg-bin", help="PostgreSQL's programs")
    parser.add_argument("--pg-options", default="", help="the server's options (pg_ctl -o)")
    parser.add_argument("--pg-log", help="the server's log file")
    parser.add_argument("--pg-owner", default="", help="the user the cluster runs as")
    parser.add_argument("--log", default="soak-odoo.log", help="the servers' log")
    parser.add_argument("odoo_args", nargs=argparse.REMAINDER, help="-- then odoo-bin options")
    options = parser.parse_args(argv)
    options.odoo_args = [arg for arg in options.odoo_args if arg != "--"]
    defaults = (300, 1, 0.5) if options.short else (800, 2, 0.75)
    for name, default in zip(("orders", "days", "tick"), defaults, strict=True):
        if getattr(options, name) is None:
            setattr(options, name, default)
    passes = options.only_pass or options.passes
    options.passes = [name.strip() for name in passes.split(",") if name.strip()]
    if not set(options.passes) <= {"queue", "cron"} or not options.passes:
        parser.error("--passes takes queue, cron or both")
    if options.orders < 1 or options.days < 1 or options.tick <= 0:
        parser.error("--orders and --days must be at least 1, --tick above 0")
    return options


class Clock:
    """Simulated seconds since the start of the pass: a tick of real time is 15 minutes.

    The clock stands still while the hub has paused the channel: the pause itself
    is real time, which the scheduled actions skip as they do in production, and
    compressed it would swallow days.
    """

    def __init__(self, tick):
        self.tick = tick
        self.started = time.monotonic()
        self.stood = 0.0
        self.standing_since = None

    def __call__(self):
        now = self.standing_since or time.monotonic()
        return (now - self.started - self.stood) / self.tick * TICK_SIM_SECONDS

    def stand(self, still):
        if still and self.standing_since is None:
            self.standing_since = time.monotonic()
        elif not still and self.standing_since is not None:
            self.stood += time.monotonic() - self.standing_since
            self.standing_since = None

    def ticks(self):
        return int(self() // TICK_SIM_SECONDS)


def database_args(odoo_args, name):
    return [arg for arg in odoo_args if not arg.startswith("--database=")] + [
        "--database=%s" % name
    ]


def db_name(odoo_args):
    return next(arg.split("=", 1)[1] for arg in odoo_args if arg.startswith("--database="))


class Soak:
    """One pass: the hub, the server, the clock and what happened, for the checks."""

    def __init__(self, options, name, odoo_args, queue):
        self.options = options
        self.name = name
        self.queue = queue
        self.odoo_args = odoo_args
        self.port = bench_queue.free_port()
        self.clock = Clock(options.tick)
        self.span = options.days * TICKS_PER_DAY * TICK_SIM_SECONDS
        self.schedule = FaultSchedule(clock=self.clock)
        for share, kind, fault, calls in SHORT_HUB_FAULTS if options.short else HUB_FAULTS:
            self.schedule.add(kind, fault, calls, at_time=share * self.span)
        self.process_faults = [(share * self.span, kind) for share, kind in PROCESS_FAULTS]
        self.process_played = []
        self.outages = []
        self.day_marks = []
        self.server = None
        self.database = None
        self.channel_id = None
        self.first_seen = {}
        self.uid = None
        self.seconds = 0.0
        self.cron_ids = {}
        self.log_offset = 0

    # The database, through a registry of this process (set-up, triggers, reads)

    def run(self, work, tries=60):
        """Run ``work(env)`` in a transaction, again while PostgreSQL is away."""
        for attempt in range(tries):
            try:
                return self.database.run(work)
            except Exception as error:  # the database may be stopped by the soak
                if not is_connection_error(error) or attempt == tries - 1:
                    raise
                time.sleep(1)
        return None

    def set_up(self, hub):
        def make(env):
            stock = env.ref("stock.stock_location_stock")
            products = env["product.product"].create(
                [
                    {
                        "name": name,
                        "default_code": sku,
                        "detailed_type": "product",
                        "list_price": price,
                    }
                    for sku, name, price in SAMPLE_PRODUCTS
                ]
            )
            for product in products:
                env["stock.quant"]._update_available_quantity(product, stock, STOCK_PER_PRODUCT)
            channel = env["multi.channel.sale"].create(
                channel_values(
                    env,
                    hub,
                    "Soak (%s)" % self.name,
                    state="validate",
                    api_record_limit=PAGE_SIZE,
                    import_page_cap=PAGE_CAP,
                    auto_confirm_orders=True,
                    sync_run_budget_minutes=BUDGET_MINUTES,
                    **({"queue_import_window": 1} if self.queue else {}),
                )
            )
            env["channel.product.mappings"].create(
                [
                    {
                        "channel_id": channel.id,
                        "store_variant_id": product.default_code,
                        "product_name": product.id,
                    }
                    for product in products
                ]
            )
            far = datetime.datetime.utcnow() + datetime.timedelta(days=365)
            crons = {xml_id: env.ref(xml_id) for xml_id in CRON_TICKS}
            for cron in crons.values():
                cron.write({"nextcall": far, "active": True})
            if self.queue:
                functions = env["queue.job.function"].search([("method", "like", "_velkora_job_%")])
                functions.write({"retry_pattern": RETRY_PATTERN})
            env["ir.config_parameter"].set_param("web.base.url", "http://127.0.0.1:%d" % self.port)
            return channel.id, {xml_id: cron.id for xml_id, cron in crons.items()}

        self.channel_id, self.cron_ids = self.run(make)

    def trigger(self, xml_id):
        """Trigger a scheduled action now, unless an earlier trigger of it still waits."""
        cron_id = self.cron_ids[xml_id]

        def trigger(env):
            env.cr.execute(
                "SELECT 1 FROM ir_cron_trigger"
                " WHERE cron_id = %s AND call_at <= now() at time zone 'UTC'",
                [cron_id],
            )
            if not env.cr.fetchone():
                env["ir.cron"].browse(cron_id)._trigger()

        self.run(trigger)

    def triggers_waiting(self):
        def waiting(env):
            env.cr.execute(
                "SELECT count(*) FROM ir_cron_trigger WHERE cron_id = ANY(%s)",
                [list(self.cron_ids.values())],
            )
            return env.cr.fetchone()[0]

        return self.run(waiting)

    def open_jobs(self):
        if not self.queue:
            return 0

        def count(env):
            env.cr.execute(
                "SELECT count(*) FROM queue_job WHERE identity_key LIKE %s AND state = ANY(%s)",
                ["velkora:%d:%%" % self.channel_id, list(OPEN_JOB_STATES)],
            )
            return env.cr.fetchone()[0]

        return self.run(count)

    def progress(self, hub):
        """(hub orders not imported, deliveries not validated, deliveries not uploaded)."""

        def read(env):
            cr = env.cr
            cr.execute(
                "SELECT store_order_id FROM channel_order_mappings WHERE channel_id = %s",
                [self.channel_id],
            )
            imported = {row[0] for row in cr.fetchall()}
            cr.execute(
                "SELECT count(*) FILTER (WHERE p.state != 'done'),"
                " count(*) FILTER (WHERE p.state = 'done'"
                " AND NOT coalesce(p.channel_tracking_uploaded, false))"
                " FROM stock_picking p JOIN channel_order_mappings m ON m.odoo_order_id = p.sale_id"
                " WHERE m.channel_id = %s AND p.state != 'cancel'",
                [self.channel_id],
            )
            open_pickings, unsent = cr.fetchone()
            return imported, open_pickings, unsent

        imported, open_pickings, unsent = self.run(read)
        missing = sum(order["name"] not in imported for order in hub.store.orders[SOURCE])
        return missing, open_pickings, unsent

    # The warehouse, over XML-RPC to the server as a user's client would

    def warehouse(self, tick, everything=False):
        """Validate the deliveries reserved for SHIP_AFTER_TICKS ticks, with tracking numbers."""

        def reserved(env):
            env.cr.execute(
                "SELECT p.id, so.client_order_ref FROM stock_picking p"
                " JOIN channel_order_mappings m ON m.odoo_order_id = p.sale_id"
                " JOIN sale_order so ON so.id = p.sale_id"
                " WHERE m.channel_id = %s AND p.state = 'assigned'",
                [self.channel_id],
            )
            return env.cr.fetchall()

        try:
            rows = self.run(reserved, tries=1)
        except Exception as error:
            if is_connection_error(error):
                return
            raise
        due = []
        for picking_id, reference in rows:
            seen = self.first_seen.setdefault(picking_id, tick)
            if everything or tick - seen >= SHIP_AFTER_TICKS:
                due.append((picking_id, reference))
        if not due:
            return
        try:
            rpc = self.rpc("object")
            for start in range(0, len(due), 25):
                batch = due[start : start + 25]
                for picking_id, reference in batch:
                    self.execute(
                        rpc,
                        "stock.picking",
                        "write",
                        [[picking_id], {"carrier_tracking_ref": "TRK-%s" % reference}],
                    )
                answer = self.execute(
                    rpc,
                    "stock.picking",
                    "button_validate",
                    [[picking_id for picking_id, _reference in batch]],
                    {"context": {"skip_sms": True}},
                )
                if answer is not True:
                    print("  %s: validating asked for more: %s" % (self.name, short(answer)))
        except (OSError, xmlrpc.client.Fault, xmlrpc.client.ProtocolError) as error:
            # the server or the database may be away for the soak's own faults; next tick
            print("  %s: warehouse round left for later: %s" % (self.name, short(error)))

    def rpc(self, service):
        return xmlrpc.client.ServerProxy(
            "http://127.0.0.1:%d/xmlrpc/2/%s" % (self.port, service), allow_none=True
        )

    def execute(self, rpc, model, method, args, kwargs=None):
        return rpc.execute_kw(
            db_name(self.odoo_args), self.uid, "admin", model, method, args, kwargs or {}
        )

    def wait_for_server(self):
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            if self.server.poll() is not None:
                raise SystemExit(
                    "odoo-bin ended early (status %s); see its log" % self.server.returncode
                )
            try:
                self.uid = self.rpc("common").authenticate(
                    db_name(self.odoo_args), "admin", "admin", {}
                )
                if self.uid:
                    return
            except (OSError, xmlrpc.client.Error):
                pass
            time.sleep(0.5)
        raise SystemExit("the server did not answer within 120 s")

    # The soak's own faults

    def play_process_fault(self, kind):
        if kind == "kill":
            return self.kill_worker()
        return self.stop_postgres()

    def kill_worker(self):
        """kill -9 the worker running an import: a job's worker, or the cron worker."""
        pid = self.import_worker()
        if pid is None:
            return False
        os.kill(pid, signal.SIGKILL)
        self.process_played.append(("worker killed (kill -9) mid-import", time.time()))
        print("  %s: worker %d killed with kill -9 in the middle of an import" % (self.name, pid))
        return True

    def import_worker(self):
        def find(env):
            cr = env.cr
            if self.queue:
                cr.execute(
                    "SELECT worker_pid FROM queue_job WHERE state = 'started'"
                    " AND identity_key LIKE %s AND worker_pid IS NOT NULL LIMIT 1",
                    ["velkora:%d:import:%%" % self.channel_id],
                )
            else:
                # While a scheduled action runs, the cron worker's own transaction holds
                # a row lock on ir_cron; the import's trigger waits alone until it ends.
                cr.execute(
                    "SELECT array_agg(DISTINCT c.cron_id) FROM ir_cron_trigger c"
                    " WHERE c.call_at <= now() at time zone 'UTC' AND c.cron_id = ANY(%s)",
                    [list(self.cron_ids.values())],
                )
                waiting = cr.fetchone()[0] or []
                if waiting != [self.cron_ids["multi_channel_sale.ir_cron_channel_import_orders"]]:
                    return None
                cr.execute(
                    "SELECT a.application_name FROM pg_locks l"
                    " JOIN pg_stat_activity a ON a.pid = l.pid"
                    " WHERE l.relation = 'ir_cron'::regclass AND l.mode = 'RowShareLock'"
                    " AND l.granted AND a.application_name LIKE 'odoo-%%'"
                    " AND a.pid != pg_backend_pid() LIMIT 1"
                )
            row = cr.fetchone()
            if not row:
                return None
            return row[0] if self.queue else int(row[0].split("-", 1)[1])

        return self.run(find)

    def stop_postgres(self):
        options = self.options
        if not options.pg_data:
            print("  %s: PostgreSQL is not the soak's own; not stopped" % self.name)
            return True
        pg_ctl = [
            *owner_prefix(options),
            os.path.join(options.pg_bin, "pg_ctl"),
            "-D",
            options.pg_data,
        ]
        stopped = time.time()
        subprocess.run([*pg_ctl, "-m", "fast", "-w", "stop"], check=True, capture_output=True)
        time.sleep(POSTGRES_DOWN_SECONDS)
        subprocess.run(
            [*pg_ctl, "-l", options.pg_log, "-w", "-s", "-o", options.pg_options, "start"],
            check=True,
            capture_output=True,
        )
        self.outages.append((stopped, time.time()))
        self.process_played.append(("PostgreSQL stopped %d s" % POSTGRES_DOWN_SECONDS, stopped))
        print("  %s: PostgreSQL stopped for %d s" % (self.name, POSTGRES_DOWN_SECONDS))
        return True

    # The pass

    def tick(self, tick, adding):
        for xml_id, every in CRON_TICKS.items():
            if tick % every == 0 or not adding:
                self.trigger(xml_id)
        self.warehouse(tick, everything=not adding)
        now = self.clock()
        while self.process_faults and self.process_faults[0][0] <= now:
            if not self.play_process_fault(self.process_faults[0][1]):
                break  # no import running yet: try again next tick
            self.process_faults.pop(0)

    def wait_tick(self, tick):
        """Sleep until the next tick, or a tick's time while the channel is paused."""
        left = (tick + 1) * TICK_SIM_SECONDS - self.clock()
        time.sleep(min(max(left, 0.0) / TICK_SIM_SECONDS, 1.0) * self.options.tick)
        self.clock.stand(self.paused())

    def paused(self):
        def read(env):
            env.cr.execute(
                "SELECT paused_until > now() at time zone 'UTC' FROM multi_channel_sale"
                " WHERE id = %s",
                [self.channel_id],
            )
            return bool(env.cr.fetchone()[0])

        return self.run(read)

    def drive(self, hub):
        options = self.options
        ticks = options.days * TICKS_PER_DAY
        orders = sample_orders(options.orders, seed=len(self.name))
        added = 0
        tick = 0
        while tick < ticks:
            if len(self.day_marks) <= tick // TICKS_PER_DAY:
                self.day_marks.append(datetime.datetime.utcnow())
            due = (tick + 1) * options.orders // ticks
            hub.store.add_orders(SOURCE, orders[added:due])
            added = due
            self.tick(tick, adding=True)
            self.wait_tick(tick)
            tick += self.clock.ticks() > tick
        self.day_marks.append(datetime.datetime.utcnow())
        print(
            "  %s: %d orders added over %d simulated days; draining"
            % (self.name, added, options.days),
            flush=True,
        )
        deadline = time.monotonic() + DRAIN_TIMEOUT
        while time.monotonic() < deadline:
            self.tick(tick, adding=False)
            self.wait_tick(tick)
            tick += self.clock.ticks() > tick
            missing, open_pickings, unsent = self.progress(hub)
            if not (missing or open_pickings or unsent or self.open_jobs()):
                break
        else:
            print("  %s: not drained within %d s" % (self.name, DRAIN_TIMEOUT))
        print(
            "  %s: hub faults played: %s; %d left unplayed, %d of the soak's own"
            % (
                self.name,
                ", ".join(
                    "%s %s" % (played.kind, fault_name(played.fault))
                    for played in hub.faults.played
                ),
                hub.faults.pending(),
                len(self.process_faults),
            ),
            flush=True,
        )
        hub.faults.clear()
        self.final_stock_export()

    def final_stock_export(self):
        """One last scheduled stock export after the last change, waited for."""
        self.trigger("multi_channel_sale.ir_cron_channel_export_stock")
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            time.sleep(1)
            if not self.triggers_waiting() and not self.open_jobs():
                return
        print("  %s: the last stock export did not end within 120 s" % self.name)

    def pass_(self):
        options = self.options
        self.database = bench_queue.Database(
            argparse.Namespace(odoo_src=options.odoo_src, odoo_args=self.odoo_args)
        )
        with Hub(
            user=API_USER, key=API_KEY, sources={SOURCE: "web_store"}, faults=self.schedule
        ) as hub:
            os.environ.update(
                REQUESTS_CA_BUNDLE=hub.ca_path,
                VELKORA_API_URL=hub.base_url,
                VELKORA_API_TIMEOUT=str(API_TIMEOUT),
            )
            self.set_up(hub)
            with open(options.log, "a") as log:
                self.log_offset = log.tell()
                self.server = bench_queue.start_server(
                    argparse.Namespace(odoo_src=options.odoo_src, odoo_args=self.odoo_args),
                    WORKERS,
                    log,
                    load="web,queue_job" if self.queue else "web",
                    cron_threads=1,
                    channels=QUEUE_CHANNELS,
                    http_port=self.port,
                )
                try:
                    self.wait_for_server()
                    self.clock = Clock(options.tick)
                    self.schedule.clock = self.clock
                    started = time.monotonic()
                    self.drive(hub)
                    self.seconds = time.monotonic() - started
                finally:
                    bench_queue.stop_server(self.server)
        return Checks(self, hub).run()


def fault_name(fault):
    if fault.lose_reply:
        return "reply lost"
    if fault.delay:
        return "held %g s" % fault.delay
    return str(fault.status) + (" Retry-After" if fault.headers else "")


def owner_prefix(options):
    return ["runuser", "-u", options.pg_owner, "--"] if options.pg_owner else []


def is_connection_error(error):
    return isinstance(error, (psycopg2.OperationalError, psycopg2.InterfaceError))


def short(error):
    return str(error).splitlines()[0][:160] if str(error) else type(error).__name__


class Checks:
    """The invariants of one pass, from the database, the hub's ledger and the server's log."""

    def __init__(self, soak, hub):
        self.soak = soak
        self.hub = hub
        self.rows = []
        self.figures = {}

    def hold(self, name, held, detail):
        self.rows.append((name, held, detail))

    def run(self):
        soak = self.soak
        data = soak.run(self.read)
        log = cron_log(soak.options.log, soak.log_offset)
        self.orders_once(data)
        self.tracking(data)
        self.stock(data)
        self.runs(data, log)
        self.bounded(data)
        self.notes(data)
        self.figures.update(
            orders=len(self.hub.store.orders[SOURCE]),
            runs=len(data["runs"]),
            hub_faults=len(self.hub.faults.played),
            process_faults=len(soak.process_played),
            seconds=soak.seconds,
            paused=soak.clock.stood,
        )
        return self

    def read(self, env):
        soak = self.soak
        cr = env.cr
        cid = soak.channel_id

        def rows(query, *params):
            cr.execute(query, params)
            return cr.dictfetchall()

        channel = env["multi.channel.sale"].browse(cid)
        warehouse = channel.stock_warehouse_id or env["stock.warehouse"].search([], limit=1)
        return {
            "mappings": rows(
                "SELECT store_order_id, count(*) AS n FROM channel_order_mappings"
                " WHERE channel_id = %s GROUP BY 1",
                cid,
            ),
            "sale_orders": rows(
                "SELECT client_order_ref, count(*) AS n FROM sale_order"
                " WHERE origin = %s GROUP BY 1",
                channel.name,
            ),
            "failures": rows("SELECT reason FROM channel_order_failure WHERE channel_id = %s", cid),
            "pickings": rows(
                "SELECT p.id, p.state, coalesce(p.channel_tracking_uploaded, false) AS uploaded,"
                " so.client_order_ref AS ref FROM stock_picking p"
                " JOIN channel_order_mappings m ON m.odoo_order_id = p.sale_id"
                " JOIN sale_order so ON so.id = p.sale_id WHERE m.channel_id = %s",
                cid,
            ),
            "free": {
                mapping.store_variant_id: mapping.product_name.with_context(
                    warehouse=warehouse.id
                ).free_qty
                for mapping in channel.product_mapping_ids
            },
            "runs": rows(
                "SELECT id, operation, trigger, outcome,"
                " coalesce(rolled_back, false) AS rolled_back,"
                " coalesce(duration, 0) AS duration, started_at, stop_reason,"
                " coalesce(orders_imported, 0) AS orders_imported,"
                " coalesce(orders_tracked, 0) AS orders_tracked,"
                " coalesce(skus_pushed, 0) AS skus_pushed,"
                " coalesce(orders_retried, 0) AS orders_retried,"
                " octet_length(coalesce(message, '')) AS message_bytes"
                " FROM channel_sync_run WHERE channel_id = %s",
                cid,
            ),
            "jobs": rows(
                "SELECT uuid, identity_key, state, retry, date_created,"
                " octet_length(coalesce(result, '')) + octet_length(coalesce(exc_info, ''))"
                " + octet_length(coalesce(exc_message, '')) AS text_bytes"
                " FROM queue_job WHERE identity_key LIKE %s",
                "velkora:%d:%%" % cid,
            )
            if soak.queue
            else [],
            "channel_bytes": rows(
                "SELECT octet_length(coalesce(last_import_message, ''))"
                " + octet_length(coalesce(connection_message::text, '')) AS n"
                " FROM multi_channel_sale WHERE id = %s",
                cid,
            )[0]["n"]
            + rows(
                "SELECT coalesce(sum(octet_length(coalesce(body::text, ''))), 0) AS n"
                " FROM mail_message WHERE model = 'multi.channel.sale' AND res_id = %s",
                cid,
            )[0]["n"],
            "activity": rows(
                "SELECT count(*) AS n FROM pg_stat_activity"
                " WHERE datname = current_database() AND pid != pg_backend_pid()"
            )[0]["n"],
        }

    def orders_once(self, data):
        hub_names = [order["name"] for order in self.hub.store.orders[SOURCE]]
        mapped = {row["store_order_id"]: row["n"] for row in data["mappings"]}
        sold = {row["client_order_ref"]: row["n"] for row in data["sale_orders"]}
        missing = [name for name in hub_names if name not in mapped]
        twice = [name for name, n in {**mapped, **sold}.items() if n != 1]
        capped = sum(run["outcome"] == "capped" for run in data["runs"])
        self.hold(
            "every hub order imported exactly once, none left behind the page cap",
            not missing and not twice and len(mapped) == len(sold) == len(hub_names),
            "%d hub orders, %d mappings, %d sale orders; %d missing, %d twice; %d runs capped,"
            " %d import failures"
            % (
                len(hub_names),
                len(mapped),
                len(sold),
                len(missing),
                len(twice),
                capped,
                len(data["failures"]),
            ),
        )

    def in_outage(self, moment):
        return any(start - OUTAGE_LEAD_SECONDS <= moment <= end for start, end in self.soak.outages)

    def tracking(self, data):
        ledger = self.hub.ledger
        accepted = ledger.acceptances("tracking", SOURCE)
        lost = ledger.lost("tracking", SOURCE)
        in_outage = collections.Counter(
            item
            for entry in ledger.entries("tracking", SOURCE)
            if self.in_outage(entry.at)
            for item in entry.items
        )
        done = [p for p in data["pickings"] if p["state"] == "done"]
        unaccepted = [p for p in done if not accepted[p["ref"]]]
        unmarked = [p for p in done if not p["uploaded"]]
        marked_unaccepted = [
            p for p in data["pickings"] if p["uploaded"] and not accepted[p["ref"]]
        ]
        duplicates = {ref: n - 1 for ref, n in accepted.items() if n > 1}
        unexplained = [
            ref for ref, extra in duplicates.items() if extra > lost[ref] + in_outage[ref]
        ]
        self.figures["replies lost"] = sum(lost.values())
        self.hold(
            "every delivered picking's tracking accepted by the hub, at most once but for"
            " lost replies; none marked sent without it",
            not (unaccepted or unmarked or marked_unaccepted or unexplained),
            "%d delivered, %d accepted; %d sent again after a lost reply (%d lost),"
            " %d after a database stop; %d not accepted, %d not marked, %d marked without"
            " acceptance, %d unexplained repeats"
            % (
                len(done),
                len(accepted),
                sum(min(extra, lost[ref]) for ref, extra in duplicates.items()),
                sum(lost.values()),
                sum(max(extra - lost[ref], 0) for ref, extra in duplicates.items()),
                len(unaccepted),
                len(unmarked),
                len(marked_unaccepted),
                len(unexplained),
            ),
        )

    def stock(self, data):
        hub_levels = self.hub.store.inventory.get(SOURCE, {})
        wrong = {
            sku: (hub_levels.get(sku), free)
            for sku, free in data["free"].items()
            if hub_levels.get(sku) != max(free, 0.0)
        }
        self.hold(
            "the hub's stock equals each mapped product's free quantity after the last export",
            not wrong,
            "%d SKUs; %s"
            % (
                len(data["free"]),
                ", ".join("%s hub %s, free %s" % (sku, *pair) for sku, pair in wrong.items())
                or "all equal",
            ),
        )

    def runs(self, data, log):
        soak = self.soak
        runs = data["runs"]
        problems = []
        details = []
        by = collections.Counter(
            (r["operation"], r["trigger"], r["outcome"] == "retry") for r in runs
        )
        # A job that lost a race for a row is tried again without counting a try;
        # its run counts the retry.
        raced = collections.Counter(
            r["operation"] for r in runs if r["outcome"] == "retry" and r["orders_retried"]
        )
        if soak.queue:
            dead = log["dead"]
            for operation in OPERATIONS:
                jobs = [j for j in data["jobs"] if ":%s:" % operation in j["identity_key"]]
                finished = sum(j["state"] in ("done", "failed") for j in jobs)
                killed = sum(dead[j["uuid"]] for j in jobs)
                postponed = sum(max(j["retry"] - 1, 0) for j in jobs) - killed
                ended = by[(operation, "job", False)]
                retried = by[(operation, "job", True)] - raced[operation]
                if ended != finished or retried != postponed:
                    problems.append(operation)
                details.append(
                    "%s: %d jobs, %d runs ended; %d tries postponed, %d runs tried again"
                    " (and %d after a race for a row); %d tries found dead"
                    % (operation, finished, ended, postponed, retried, raced[operation], killed)
                )
        else:
            for operation in OPERATIONS:
                executed = log["done"][operation] - log["skipped"][operation]
                recorded = by[(operation, "scheduled", False)] + by[(operation, "scheduled", True)]
                if executed != recorded + log["unrecorded"][operation]:
                    problems.append(operation)
                details.append(
                    "%s: %d cron runs (%d skipped paused, %d killed), %d recorded, %d failed"
                    " while the database was stopped and could not be (logged)"
                    % (
                        operation,
                        log["done"][operation],
                        log["skipped"][operation],
                        log["aborted"][operation],
                        recorded,
                        log["unrecorded"][operation],
                    )
                )
        kept = [r for r in runs if not r["rolled_back"]]
        imported = sum(r["orders_imported"] for r in kept)
        tracked = sum(r["orders_tracked"] for r in kept)
        pushed = sum(r["skus_pushed"] for r in kept)
        ledger = self.hub.ledger
        tracked_hub = len(ledger.acceptances("tracking", SOURCE))
        lines = ledger.entries("inventory", SOURCE)
        lines_delivered = sum(len(e.items) for e in lines if e.delivered)
        lines_outage = sum(len(e.items) for e in lines if e.delivered and self.in_outage(e.at))
        counts_match = (
            imported == len(self.hub.store.orders[SOURCE])
            and tracked == tracked_hub
            and pushed <= lines_delivered <= pushed + lines_outage
        )
        running = sum(r["outcome"] == "running" for r in runs)
        self.hold(
            "every job and cron run has a run record whose outcome, trigger and counts match"
            " the hub's ledger",
            not problems and counts_match and not running,
            "; ".join(details)
            + "; imported %d (hub %d), tracked %d (hub %d), SKUs pushed %d (hub %d, %d during a"
            " database stop); %d left running"
            % (
                imported,
                len(self.hub.store.orders[SOURCE]),
                tracked,
                tracked_hub,
                pushed,
                lines_delivered,
                lines_outage,
                running,
            ),
        )

    def bounded(self, data):
        soak = self.soak
        limit = BUDGET_MINUTES * 60 + BUDGET_SLACK_SECONDS
        longest = max((r["duration"] for r in data["runs"]), default=0.0)
        open_jobs = [j for j in data["jobs"] if j["state"] in OPEN_JOB_STATES]
        try:
            os.killpg(soak.server.pid, 0)
            processes_left = True
        except ProcessLookupError:
            processes_left = False
        hub_threads = [t.name for t in threading.enumerate() if t.name == "velkora-hub"]
        self.hold(
            "no run over its budget, no job left started, no process left running",
            longest <= limit
            and not open_jobs
            and not processes_left
            and not data["activity"]
            and not hub_threads,
            "longest run %.1f s (budget %d s and %d s for its last item); %d jobs open,"
            " %d failed; server processes left: %s; other database sessions: %d; hub threads: %d"
            % (
                longest,
                BUDGET_MINUTES * 60,
                BUDGET_SLACK_SECONDS,
                len(open_jobs),
                sum(j["state"] == "failed" for j in data["jobs"]),
                "yes" if processes_left else "none",
                data["activity"],
                len(hub_threads),
            ),
        )

    def notes(self, data):
        marks = self.soak.day_marks
        per_day = []
        for start, end in zip(marks, marks[1:], strict=False):
            runs = [r for r in data["runs"] if start <= r["started_at"] < end]
            jobs = [j for j in data["jobs"] if start <= j["date_created"] < end]
            stored = sum(r["message_bytes"] for r in runs) + sum(j["text_bytes"] for j in jobs)
            per_day.append((len(runs), stored / max(len(runs), 1)))
        means = [mean for _runs, mean in per_day]
        flat = bool(means) and max(means) <= NOTES_BYTES_PER_RUN_LIMIT
        flat = flat and data["channel_bytes"] <= NOTES_BYTES_PER_RUN_LIMIT
        self.figures["bytes per run"] = max(means, default=0.0)
        self.hold(
            "bytes of notes and stored messages per run, flat as the orders grow",
            flat,
            "per simulated day: %s; the channel's own texts %d bytes (limit %d a run)"
            % (
                ", ".join("%d runs, %.0f B/run" % pair for pair in per_day),
                data["channel_bytes"],
                NOTES_BYTES_PER_RUN_LIMIT,
            ),
        )


def cron_log(path, offset):
    """From the server's log: the scheduled actions run, skipped for a pause, killed or
    failed without a run (the database stopped), and the jobs the runner found dead."""
    done, skipped, aborted, unrecorded = (collections.Counter() for _ in range(4))
    dead = collections.Counter()
    running = {}
    with open(path, encoding="utf-8", errors="replace") as log:
        log.seek(offset)
        for line in log:
            match = LOG_LINE.match(line)
            if not match:
                continue
            pid, _level, _logger, message = match.groups()
            started = re.match(r"Starting job `(.*)`\.", message)
            ended = re.match(r"Job done: `(.*)` ", message)
            if started and started.group(1) in CRON_OPERATIONS:
                if pid in running:
                    aborted[running[pid]] += 1
                running[pid] = CRON_OPERATIONS[started.group(1)]
            elif ended and ended.group(1) in CRON_OPERATIONS:
                done[CRON_OPERATIONS[ended.group(1)]] += 1
                running.pop(pid, None)
            elif "skipped, paused until" in message and pid in running:
                skipped[running[pid]] += 1
            elif "the failed run could not be recorded" in message and pid in running:
                unrecorded[running[pid]] += 1
            elif message.startswith("Re-queued dead job with uuid: "):
                dead[message.split()[-1]] += 1
    for operation in running.values():
        aborted[operation] += 1
    return {
        "done": done,
        "skipped": skipped,
        "aborted": aborted,
        "unrecorded": unrecorded,
        "dead": dead,
    }


def print_table(results):
    print()
    print("Soak invariants:")
    failed = 0
    for checks in results:
        figures = checks.figures
        print(
            "  pass %s: %d orders, %d runs, %d hub faults and %d process faults injected,"
            " %d replies lost, %.0f s (%.0f s of them paused by the hub)"
            % (
                checks.soak.name,
                figures["orders"],
                figures["runs"],
                figures["hub_faults"],
                figures["process_faults"],
                figures["replies lost"],
                figures["seconds"],
                figures["paused"],
            )
        )
        for name, held, detail in checks.rows:
            failed += not held
            print("    %-6s  %s" % ("held" if held else "FAILED", name))
            print("            %s" % detail)
    held = sum(len(checks.rows) for checks in results) - failed
    print("%d of %d invariants held" % (held, held + failed))
    return failed


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    options = arguments(argv)
    if len(options.passes) > 1:
        # Odoo's configuration is read once per process: each pass runs in a process of its own.
        open(options.log, "w").close()
        failed = [
            name
            for name in options.passes
            if subprocess.run([sys.executable, __file__, "--only-pass", name, *argv]).returncode
        ]
        if failed:
            raise SystemExit("soak: the %s pass failed" % " and ".join(failed))
        return
    results = []
    for name in options.passes:
        queue = name == "queue"
        args = (
            options.odoo_args if queue else database_args(options.odoo_args, options.cron_database)
        )
        print(
            "pass %s: %d orders over %d simulated days, a tick of 15 minutes every %.2f s, %s"
            % (
                name,
                options.orders,
                options.days,
                options.tick,
                "jobs on %d workers and the job runner" % WORKERS
                if queue
                else "scheduled actions alone, without queue_job",
            ),
            flush=True,
        )
        results.append(Soak(options, name, args, queue).pass_())
    if print_table(results):
        raise SystemExit("soak: an invariant failed")


if __name__ == "__main__":
    main()
