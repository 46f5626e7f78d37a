"""Two workers on the same work: each job in a thread with its own cursor and transaction.

Other cursors do not see the test's transaction, so the channel, its products
and mapping are committed when the class starts, and everything the class made
is removed when it ends.
"""

import threading
import time

from odoo import SUPERUSER_ID, api
from odoo.tests import tagged

from odoo.addons.queue_job.exception import RetryableJobError
from odoo.addons.velkora_connector.tests.common import (
    SOURCE,
    VelkoraHubCase,
    velkora_hub,
)

CHANNEL_NAME = "Shop Concurrent"
WAIT = 30


# post-install: a thread's environment needs the registry, which loading holds until it ends
@tagged("post_install", "-at_install", "velkora_queue")
class TestConcurrentJobs(VelkoraHubCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.addClassCleanup(cls.committed, cls._remove_fixture)
        cls.channel_id, cls.mapping_ids = cls.committed(cls._make_fixture)

    @classmethod
    def committed(cls, work):
        with cls.registry.cursor() as cr:
            return work(api.Environment(cr, SUPERUSER_ID, {}))

    @classmethod
    def _make_fixture(cls, env):
        products = env["product.product"].create(
            [
                {"name": name, "default_code": sku, "detailed_type": "product"}
                for sku, name, _price in velkora_hub.sample.SAMPLE_PRODUCTS
            ]
        )
        channel = env["multi.channel.sale"].create(
            velkora_hub.channel_values(env, cls.hub, CHANNEL_NAME, sale_settings=False)
        )
        mappings = env["channel.product.mappings"].create(
            {"channel_id": channel.id, "store_variant_id": "V1", "product_name": products[0].id}
        )
        return channel.id, mappings.ids

    @staticmethod
    def _remove_fixture(env):
        orders = env["sale.order"].search([("origin", "=", CHANNEL_NAME)])
        partners = orders.partner_id
        channels = env["multi.channel.sale"].search([("name", "=", CHANNEL_NAME)])
        skus = [sku for sku, _name, _price in velkora_hub.sample.SAMPLE_PRODUCTS]
        products = env["product.product"].search(
            [("default_code", "in", skus), ("create_date", ">=", channels.create_date)]
        )
        orders.unlink()
        channels.unlink()
        partners.unlink()
        products.product_tmpl_id.unlink()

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

    def wait_for_a_waiting_advisory_lock(self):
        deadline = time.monotonic() + WAIT
        with self.registry.cursor() as cr:
            while time.monotonic() < deadline:
                cr.execute(
                    "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted"
                )
                if cr.fetchone()[0]:
                    return True
                time.sleep(0.05)
        return False

    def test_two_jobs_on_the_same_page_import_each_order_once(self):
        orders = velkora_hub.sample_orders(4)
        names = [order["name"] for order in orders]
        self.hub.store.add_orders(SOURCE, orders)
        first_imported, first_may_commit = threading.Event(), threading.Event()

        def first(env):
            text = self.channel_in(env)._velkora_job_import_window(1, 1, {})
            env.flush_all()
            first_imported.set()
            first_may_commit.wait(WAIT)
            return text

        def second(env):
            return self.channel_in(env)._velkora_job_import_window(1, 1, {})

        first_job = self.in_thread(first)
        self.assertTrue(first_imported.wait(WAIT))
        # The second job starts while the first holds its orders, uncommitted.
        second_job = self.in_thread(second)
        second_waited = self.wait_for_a_waiting_advisory_lock()
        first_may_commit.set()
        first_text = self.finish(*first_job)
        second_text = self.finish(*second_job)

        self.assertTrue(second_waited)
        self.assertIn("Imported: 4, skipped: 0, failed: 0.", first_text)
        self.assertIn("Imported: 0, skipped: 4, failed: 0.", second_text)
        self.assertIn("imported by a concurrent job", second_text)

        def counts(env):
            domain = [("channel_id", "=", self.channel_id)]
            return (
                sorted(env["channel.order.mappings"].search(domain).mapped("store_order_id")),
                env["sale.order"].search_count([("client_order_ref", "in", names)]),
                env["channel.order.failure"].search_count(domain),
            )

        self.assertEqual(self.committed(counts), (names, 4, 0))

    def test_a_stock_batch_is_not_pushed_while_another_job_pushes_it(self):
        holding, release = threading.Event(), threading.Event()

        def hold(env):
            channel = self.channel_in(env)._velkora_job_channel()
            mappings = env["channel.product.mappings"].browse(self.mapping_ids)
            self.assertEqual(channel._velkora_lock_rows(mappings), mappings)
            holding.set()
            release.wait(WAIT)

        def push(env):
            with self.assertRaises(RetryableJobError):
                self.channel_in(env)._velkora_job_export_stock(self.mapping_ids)

        holder = self.in_thread(hold)
        try:
            self.assertTrue(holding.wait(WAIT))
            self.committed(push)
        finally:
            release.set()
            self.finish(*holder)
        self.assertFalse(self.hub_calls("inventory"))
        self.committed(lambda env: self.channel_in(env)._velkora_job_export_stock(self.mapping_ids))
        self.assertEqual(len(self.hub_calls("inventory")), 1)
