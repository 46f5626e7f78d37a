"""Two workers on the same work: each job in a thread with its own cursor and transaction."""

import functools
import threading

from odoo.tests import tagged
from odoo.tools import mute_logger

from odoo.addons.queue_job.exception import RetryableJobError
from odoo.addons.velkora_connector.tests.common import SOURCE, velkora_hub

from .common import WAIT, CommittedCase, CommittedChannelCase


# post-install: a thread's environment needs the registry, which loading holds until it ends
@tagged("post_install", "-at_install", "velkora_queue")
class TestConcurrentJobs(CommittedChannelCase):
    channel_name = "Shop Concurrent"

    def test_two_jobs_on_the_same_page_import_each_order_once(self):
        orders = velkora_hub.sample_orders(4)
        names = [order["name"] for order in orders]
        self.hub.store.add_orders(SOURCE, orders)
        # The second job starts while the first holds its orders, uncommitted.
        first_job, second_job, second_waited = self.import_windows_side_by_side(1, 1)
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


@tagged("post_install", "-at_install", "velkora_queue")
class TestConcurrentCustomers(CommittedChannelCase):
    channel_name = "Shop Customers"
    email = "New.Customer@example.org"

    def test_two_jobs_importing_orders_of_one_new_customer_make_one_partner(self):
        orders = velkora_hub.sample_orders(2, prefix="VKP")
        for order, email in zip(orders, (self.email, " new.customer@EXAMPLE.org"), strict=True):
            order["partner"] = dict(order["partner"], email=email)
        self.hub.store.add_orders(SOURCE, orders)
        self.committed(lambda env: self.channel_in(env).write({"api_record_limit": 1}))
        # The second job looks for the customer while the first's partner is uncommitted.
        first_job, second_job, second_waited = self.import_windows_side_by_side(1, 2)
        self.assertIn("Imported: 1, skipped: 0, failed: 0.", self.finish(*first_job))
        # Its snapshot is older than the partner: it is retried rather than make another.
        with self.assertRaises(RetryableJobError):
            self.finish(*second_job)
        self.assertTrue(second_waited)
        again = self.committed(
            lambda env: self.channel_in(env)._velkora_job_import_window(2, 1, {})
        )
        self.assertIn("Imported: 1, skipped: 0, failed: 0.", again)

        def partners(env):
            found = env["sale.order"].search([("origin", "=", self.channel_name)])
            return len(found), found.partner_id.mapped("email")

        self.assertEqual(self.committed(partners), (2, [self.email]))


@tagged("post_install", "-at_install", "velkora_queue")
class TestKnownCustomers(CommittedChannelCase):
    channel_name = "Shop Known Customers"
    email = "known.customer@example.org"

    def test_jobs_importing_orders_of_a_known_customer_do_not_wait_for_each_other(self):
        self.committed(
            lambda env: env["res.partner"].create({"name": "Known", "email": self.email})
        )
        orders = velkora_hub.sample_orders(2, prefix="VKK")
        for order in orders:
            order["partner"] = dict(order["partner"], email=self.email)
        self.hub.store.add_orders(SOURCE, orders)
        self.committed(lambda env: self.channel_in(env).write({"api_record_limit": 1}))
        # The second job runs while the first holds its order of the customer, uncommitted:
        # jobs that waited on each other's known customers would deadlock in turn.
        first_job, second_job, second_waited = self.import_windows_side_by_side(1, 2)
        self.assertIn("Imported: 1, skipped: 0, failed: 0.", self.finish(*first_job))
        self.assertIn("Imported: 1, skipped: 0, failed: 0.", self.finish(*second_job))
        self.assertFalse(second_waited)

        def partners(env):
            found = env["sale.order"].search([("origin", "=", self.channel_name)])
            return len(found), found.partner_id.mapped("email")

        self.assertEqual(self.committed(partners), (2, [self.email]))


CONTENDED_NAME = "Shop Contended"
CONTENDED_PRODUCTS = [("VKC-%d" % n, "Contended product %d" % n, 10.0) for n in (1, 2)]


@tagged("post_install", "-at_install", "velkora_queue")
class TestContendedStock(CommittedCase):
    """Orders of products in stock: confirming one reserves the stock of its products, so
    a transaction whose snapshot is older than another's committed reservation of the same
    products cannot reserve them ("could not serialize access due to concurrent update")."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.addClassCleanup(cls.committed, cls._remove_fixture)
        cls.channel_id = cls.committed(cls._make_fixture)

    @classmethod
    def _make_fixture(cls, env):
        products = env["product.product"].create(
            [
                {"name": name, "default_code": sku, "detailed_type": "product"}
                for sku, name, _price in CONTENDED_PRODUCTS
            ]
        )
        stock = env["stock.warehouse"].search([("company_id", "=", env.company.id)], limit=1)
        for product in products:
            env["stock.quant"]._update_available_quantity(product, stock.lot_stock_id, 1000)
        channel = env["multi.channel.sale"].create(
            velkora_hub.channel_values(
                env, cls.hub, CONTENDED_NAME, sale_settings=False, auto_confirm_orders=True
            )
        )
        return channel.id

    @staticmethod
    def _remove_fixture(env):
        orders = env["sale.order"].search([("origin", "=", CONTENDED_NAME)])
        partners = orders.partner_id
        skus = [sku for sku, _name, _price in CONTENDED_PRODUCTS]
        products = env["product.product"].search([("default_code", "in", skus)])
        orders._action_cancel()
        pickings = orders.picking_ids
        orders.unlink()
        pickings.unlink()
        env["stock.quant"].sudo().search([("product_id", "in", products.ids)]).unlink()
        env["multi.channel.sale"].search([("name", "=", CONTENDED_NAME)]).unlink()
        partners.unlink()
        products.product_tmpl_id.unlink()

    def add_hub_orders(self, count, prefix):
        orders = velkora_hub.sample_orders(count, prefix=prefix, products=CONTENDED_PRODUCTS)
        self.hub.store.add_orders(SOURCE, orders)
        return [order["name"] for order in orders]

    @staticmethod
    def confirm_an_order_of_every_product(env):
        partner = env["res.partner"].create({"name": "Counter customer"})
        products = env["product.product"].search(
            [("default_code", "in", [sku for sku, _name, _price in CONTENDED_PRODUCTS])]
        )
        order = env["sale.order"].create(
            {
                "partner_id": partner.id,
                "origin": CONTENDED_NAME,
                "order_line": [
                    (0, 0, {"product_id": p.id, "product_uom_qty": 1}) for p in products
                ],
            }
        )
        order.action_confirm()

    def after_a_concurrent_reservation(self, work):
        """``work(env)`` in a transaction whose snapshot was taken before another
        transaction confirmed an order of the same products and committed."""
        snapshot_taken, other_committed = threading.Event(), threading.Event()

        def late(env):
            env.cr.execute("SELECT 1")
            snapshot_taken.set()
            self.assertTrue(other_committed.wait(WAIT))
            with mute_logger("odoo.sql_db"):
                return work(env)

        worker = self.in_thread(late)
        self.assertTrue(snapshot_taken.wait(WAIT))
        self.committed(self.confirm_an_order_of_every_product)
        other_committed.set()
        return self.finish(*worker)

    def state(self, env, names):
        """(imported ones of these hub orders, their sale orders' states, their failure records)."""
        channel = self.channel_in(env)
        mappings = channel.order_mapping_ids.filtered(lambda m: m.store_order_id in names)
        failures = channel.order_failure_ids.filtered(lambda f: f.store_order_id in names)
        return (
            sorted(mappings.mapped("store_order_id")),
            set(mappings.odoo_order_id.mapped("state")),
            len(failures),
        )

    def test_a_job_meeting_a_concurrent_reservation_is_retried_and_fails_no_order(self):
        names = self.add_hub_orders(3, "VKC-JOB")

        def job(env):
            return self.channel_in(env)._velkora_job_import_window(1, 1, {})

        with self.assertRaises(RetryableJobError) as caught:
            self.after_a_concurrent_reservation(job)
        self.assertTrue(caught.exception.ignore_retry)
        self.assertIn("could not serialize access", str(caught.exception))
        # the job's transaction was rolled back: nothing imported, nothing failed
        state = functools.partial(self.state, names=names)
        self.assertEqual(self.committed(state), ([], set(), 0))
        # the retry, in a transaction of its own
        self.assertIn("Imported: 3, skipped: 0, failed: 0.", self.committed(job))
        self.assertEqual(self.committed(state), (names, {"sale"}, 0))

    def test_a_run_meeting_a_concurrent_reservation_leaves_its_orders_to_the_next_run(self):
        names = self.add_hub_orders(3, "VKC-RUN")

        def run(env):
            summary = self.channel_in(env)._import_orders()
            counts = summary["run"].read(["orders_retried", "orders_deferred", "orders_failed"])
            return counts[0], self.state(env, names)

        counts, state = self.after_a_concurrent_reservation(run)
        self.assertEqual(
            (counts["orders_retried"], counts["orders_deferred"], counts["orders_failed"]),
            (3, 3, 0),
        )
        self.assertEqual(state, ([], set(), 0))
        next_run = self.committed(run)[1]
        self.assertEqual(next_run, (names, {"sale"}, 0))
