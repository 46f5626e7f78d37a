"""Base case of the bridge's tests: a connected Velkora channel whose work goes to the queue."""

import threading
import time

from odoo import SUPERUSER_ID, api

from odoo.addons.queue_job.tests.common import trap_jobs
from odoo.addons.velkora_connector.tests.common import SOURCE, VelkoraHubCase, velkora_hub

# seconds a test waits for a thread's transaction
WAIT = 30


class QueueCase(VelkoraHubCase):
    """A connected Velkora channel with the sample products, 4 orders a page, 2 pages a job."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        for sku, name, price in velkora_hub.sample.SAMPLE_PRODUCTS:
            cls.env["product.product"].create(
                {"name": name, "default_code": sku, "detailed_type": "product", "list_price": price}
            )
        cls.channel.write(
            {
                "state": "validate",
                "api_record_limit": 4,
                "import_page_cap": 6,
                "queue_import_window": 2,
                "auto_confirm_orders": True,
            }
        )

    def add_hub_orders(self, count):
        orders = velkora_hub.sample_orders(count)
        self.hub.store.add_orders(SOURCE, orders)
        return [order["name"] for order in orders]

    def imported(self):
        return sorted(self.channel.order_mapping_ids.mapped("store_order_id"))

    def trapped_import(self):
        with trap_jobs() as trap:
            self.env["multi.channel.sale"]._cron_import_orders()
        return trap

    def job_runs(self):
        """The channel's runs made by jobs, oldest first."""
        return self.env["channel.sync.run"].search(
            [("channel_id", "=", self.channel.id), ("trigger", "=", "job")], order="id"
        )


class CommittedCase(VelkoraHubCase):
    """Work done in transactions of their own, committed, in this thread or others.

    Other cursors do not see the test's transaction, so what such work uses is
    committed when the class starts and removed when it ends.
    """

    @classmethod
    def committed(cls, work):
        """``work(env)`` in a transaction of its own: committed if it returns, else rolled back."""
        with cls.registry.cursor() as cr:
            # kept until the commit, which flushes only the environments still alive
            env = api.Environment(cr, SUPERUSER_ID, {})
            return work(env)

    def in_thread(self, work):
        """Run ``work(env)`` in a thread, in a transaction of its own that commits when it ends."""
        outcome = {}

        def run():
            try:
                outcome["value"] = self.committed(work)
            except Exception as error:  # handed to the test's thread
                outcome["error"] = error

        thread = threading.Thread(target=run)
        thread.start()
        return thread, outcome

    def finish(self, thread, outcome):
        thread.join(WAIT)
        self.assertFalse(thread.is_alive())
        if "error" in outcome:
            raise outcome["error"]
        return outcome.get("value")

    def channel_in(self, env):
        return env["multi.channel.sale"].browse(self.channel_id)

    def wait_for_a_waiting_advisory_lock(self, thread=None):
        """Whether a transaction waits for an advisory lock, asked until one does, ``thread``
        (when given) has ended, or the wait is over."""
        deadline = time.monotonic() + WAIT
        with self.registry.cursor() as cr:
            while time.monotonic() < deadline and (thread is None or thread.is_alive()):
                cr.execute(
                    "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted"
                )
                if cr.fetchone()[0]:
                    return True
                time.sleep(0.05)
        return False

    def import_windows_side_by_side(self, first_page, second_page):
        """Two jobs importing a window of one page each: the second starts while the first
        holds what it imported uncommitted, and the first commits once the second waits for
        an advisory lock (or has ended). Returns both jobs and whether the second waited."""
        first_imported, first_may_commit = threading.Event(), threading.Event()

        def first(env):
            text = self.channel_in(env)._velkora_job_import_window(first_page, 1, {})
            env.flush_all()
            first_imported.set()
            first_may_commit.wait(WAIT)
            return text

        first_job = self.in_thread(first)
        self.assertTrue(first_imported.wait(WAIT))
        second_job = self.in_thread(
            lambda env: self.channel_in(env)._velkora_job_import_window(second_page, 1, {})
        )
        second_waited = self.wait_for_a_waiting_advisory_lock(second_job[0])
        first_may_commit.set()
        return first_job, second_job, second_waited


class CommittedChannelCase(CommittedCase):
    """A Velkora channel, its products and a mapping, committed when the class starts."""

    channel_name = "Shop Committed"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.addClassCleanup(cls.committed, cls._remove_fixture)
        cls.channel_id, cls.mapping_ids = cls.committed(cls._make_fixture)

    @classmethod
    def _make_fixture(cls, env):
        products = env["product.product"].create(
            [
                {"name": name, "default_code": sku, "detailed_type": "product"}
                for sku, name, _price in velkora_hub.sample.SAMPLE_PRODUCTS
            ]
        )
        channel = env["multi.channel.sale"].create(
            velkora_hub.channel_values(env, cls.hub, cls.channel_name, sale_settings=False)
        )
        mappings = env["channel.product.mappings"].create(
            {"channel_id": channel.id, "store_variant_id": "V1", "product_name": products[0].id}
        )
        return channel.id, mappings.ids

    @classmethod
    def _remove_fixture(cls, env):
        orders = env["sale.order"].search([("origin", "=", cls.channel_name)])
        partners = orders.partner_id
        channels = env["multi.channel.sale"].search([("name", "=", cls.channel_name)])
        skus = [sku for sku, _name, _price in velkora_hub.sample.SAMPLE_PRODUCTS]
        products = env["product.product"].search(
            [("default_code", "in", skus), ("create_date", ">=", channels.create_date)]
        )
        orders.unlink()
        channels.unlink()
        partners.unlink()
        products.product_tmpl_id.unlink()
