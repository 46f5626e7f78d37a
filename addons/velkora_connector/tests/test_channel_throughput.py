import datetime
import email.utils
from unittest.mock import patch

from odoo.exceptions import UserError, ValidationError
from odoo.tests import tagged

from .common import SOURCE, VelkoraHubCase

INVENTORY_FAILED = "Shop A: Update inventory failed\r\n"
CLOCK = "odoo.addons.multi_channel_sale.channel_pacing.now"
T0 = datetime.datetime(2024, 3, 1, 12, 0, 0)


def at(seconds):
    """A patched clock reading T0 + ``seconds``."""
    return patch(CLOCK, return_value=T0 + datetime.timedelta(seconds=seconds))


@tagged("velkora_channel")
class TestBatchedStock(VelkoraHubCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.stock = stock = cls.env.ref("stock.stock_location_stock")
        cls.mappings = cls.env["channel.product.mappings"]
        for number in range(5):
            product = cls.env["product.product"].create(
                {
                    "name": "P%d" % number,
                    "default_code": "SKU-%d" % number,
                    "detailed_type": "product",
                }
            )
            cls.env["stock.quant"]._update_available_quantity(product, stock, number + 1.0)
            cls.mappings |= cls.env["channel.product.mappings"].create(
                {
                    "channel_id": cls.channel.id,
                    "store_variant_id": "V%d" % number,
                    "product_name": product.id,
                }
            )

    def inventory_bodies(self):
        return [[line["sku"] for line in call.json()] for call in self.hub_calls("inventory")]

    def test_batches_split_at_the_configured_size(self):
        self.channel.write({"stock_batch_size": 2, "state": "validate"})
        self.env["multi.channel.sale"]._cron_export_stock()
        self.assertEqual(
            self.inventory_bodies(), [["SKU-0", "SKU-1"], ["SKU-2", "SKU-3"], ["SKU-4"]]
        )
        self.assertEqual(
            self.hub.store.inventory[SOURCE], {"SKU-%d" % n: n + 1.0 for n in range(5)}
        )
        run = self.channel.sync_run_ids
        self.assertEqual(
            (run.operation, run.trigger, run.outcome, run.skus_pushed, run.skus_refused),
            ("stock", "scheduled", "done", 5, 0),
        )
        self.assertEqual(run.hub_calls, 3)
        self.assertTrue(all(self.mappings.mapped("last_stock_sync")))

    def test_a_refused_line_does_not_block_the_others(self):
        bad = self.mappings[2]
        bad.product_name.default_code = False
        bad.store_variant_id = False  # a line the hub refuses, and with it the batch
        skus = self.channel.product_mapping_ids.mapped("product_name.default_code")
        # The hub refuses the batch for its bad line (400), or as a whole in its envelope.
        for fault in (None, {"body": {"success_code": False, "message": "refused"}}):
            with self.subTest(fault=fault):
                self.hub.clear_log()
                if fault:
                    self.hub.inject("inventory", **fault)
                summary = self.channel._export_stock()
                bodies = self.inventory_bodies()
                self.assertEqual(bodies, [skus] + [[sku] for sku in skus])
                self.assertEqual(
                    [mapping for mapping, _qty in summary["pushed"]], list(self.mappings - bad)
                )
                self.assertEqual([name for name, _text in summary["failed"]], [bad.display_name])
                self.assertTrue(bad.stock_sync_message.startswith(INVENTORY_FAILED + "400"))
                run = summary["run"]
                self.assertEqual(
                    (run.skus_pushed, run.skus_refused, run.outcome), (4, 1, "partial")
                )

    def test_a_batch_the_hub_did_not_take_ends_the_run(self):
        self.channel.stock_batch_size = 2
        cases = (({"status": 401}, "401"), ({"status": 404}, "404"), ({"reset": True}, None))
        for fault, reason in cases:
            with self.subTest(fault=fault):
                self.hub.clear_log()
                self.hub.inject("inventory", **fault)
                summary = self.channel._export_stock()
                self.assertEqual(len(self.hub_calls("inventory")), 1)
                self.assertEqual(
                    [name for name, _text in summary["failed"]],
                    self.mappings[:2].mapped("display_name"),
                )
                run = summary["run"]
                self.assertTrue(run.message.startswith(INVENTORY_FAILED))
                if reason:
                    self.assertEqual(run.message, INVENTORY_FAILED + reason)
                self.assertEqual((run.skus_pushed, run.skus_refused), (0, 2))

    def test_batch_size_is_positive_and_within_the_hub_limit(self):
        for size in (0, 501):
            with self.subTest(size=size), self.assertRaises(ValidationError):
                self.channel.stock_batch_size = size
                self.channel.flush_recordset()
        self.channel.stock_batch_size = 500
        self.assertEqual(self.channel.stock_batch_size, 500)

    def test_a_new_channel_sends_as_many_lines_a_call_as_the_hub_takes(self):
        self.assertEqual(self.make_channel(name="Shop B").stock_batch_size, 500)

    def test_lines_carry_the_channel_quantity_also_when_sent_one_by_one(self):
        shelf = self.env["stock.location"].create(
            {"name": "Web shelf", "usage": "internal", "location_id": self.stock.id}
        )
        for number, mapping in enumerate(self.mappings):
            self.env["stock.quant"]._update_available_quantity(
                mapping.product_name, shelf, 10.0 * (number + 1)
            )
        self.mappings[2].store_variant_id = False
        self.mappings[2].product_name.default_code = False  # the hub refuses this line
        self.channel.write({"stock_location_ids": [(6, 0, shelf.ids)], "stock_qty_cap": 35.0})
        summary = self.channel._export_stock()
        sent = [
            [line["qty_available"] for line in call.json()] for call in self.hub_calls("inventory")
        ]
        # mappings go by variant id: the one without comes last
        quantities = [10.0, 20.0, 35.0, 35.0, 30.0]
        self.assertEqual(sent, [quantities] + [[qty] for qty in quantities])
        self.assertEqual([qty for _mapping, qty in summary["pushed"]], [10.0, 20.0, 35.0, 35.0])
        self.assertEqual(
            (self.mappings - self.mappings[2]).mapped("stock_accepted_qty"),
            [10.0, 20.0, 35.0, 35.0],
        )

    def test_the_preview_calls_no_hub(self):
        self.channel.state = "validate"
        action = self.channel.action_preview_stock_export()
        preview = self.env[action["res_model"]].browse(action["res_id"])
        self.assertEqual(
            preview.line_ids.mapped("default_code"), self.mappings.mapped("default_code")
        )
        self.assertEqual(preview.line_ids.mapped("qty"), [1.0, 2.0, 3.0, 4.0, 5.0])
        self.assertEqual(self.hub.requests, [])
        self.assertFalse(self.channel.sync_run_ids)

    def test_a_scheduled_export_sends_only_the_changed_lines(self):
        self.channel.write({"stock_batch_size": 2, "state": "validate"})
        Channel = self.env["multi.channel.sale"]
        with at(0):
            Channel._cron_export_stock()
        self.env["stock.quant"]._update_available_quantity(
            self.mappings[3].product_name, self.stock, 6.0
        )
        self.hub.clear_log()
        with at(3600):
            Channel._cron_export_stock()
        self.assertEqual(self.inventory_bodies(), [["SKU-3"]])
        self.assertEqual(self.hub.store.inventory[SOURCE]["SKU-3"], 10.0)
        run = self.channel.sync_run_ids.sorted("id")[-1]
        self.assertEqual((run.skus_pushed, run.skus_unchanged, run.hub_calls), (1, 4, 1))


@tagged("velkora_channel")
class TestHubPacing(VelkoraHubCase):
    def setUp(self):
        super().setUp()
        self.channel.write({"state": "validate", "paused_until": False, "backoff_level": 0})

    def last_run(self):
        return self.env["channel.sync.run"].search(
            [("channel_id", "=", self.channel.id)], order="id desc", limit=1
        )

    def scheduled_import(self, seconds):
        """Run the scheduled import at T0 + ``seconds``; the number of order list calls it made."""
        before = len(self.hub_calls("orders"))
        with at(seconds):
            self.env["multi.channel.sale"]._cron_import_orders()
        return len(self.hub_calls("orders")) - before

    def test_retry_after_pauses_the_scheduled_runs_until_then(self):
        http_date = email.utils.format_datetime(
            (T0 + datetime.timedelta(seconds=120)).replace(tzinfo=datetime.UTC),
            usegmt=True,
        )
        for status, retry_after in ((429, "120"), (503, http_date)):
            with self.subTest(status=status, retry_after=retry_after):
                self.channel.paused_until = False
                self.hub.inject("orders", status=status, headers={"Retry-After": retry_after})
                self.assertEqual(self.scheduled_import(0), 1)
                self.assertEqual(self.channel.paused_until, T0 + datetime.timedelta(seconds=120))
                run = self.last_run()
                self.assertEqual((run.outcome, run.stop_reason), ("paused", "paused by the hub"))
                self.assertIn("2024-03-01 12:02:00", run.message)
                self.assertEqual(self.scheduled_import(119), 0)
                with at(119), self.assertRaises(UserError):
                    self.channel._import_orders()
                self.assertEqual(self.scheduled_import(121), 1)
                self.assertEqual(self.last_run().outcome, "done")

    def test_without_retry_after_the_pause_doubles_until_a_success(self):
        steps = (
            (0, {"status": 503}, 60, 1),
            (61, {"status": 429}, 61 + 120, 2),
            (182, {"status": 500}, 182 + 240, 3),
            (423, None, 182 + 240, 0),
        )
        for seconds, fault, paused_for, level in steps:
            with self.subTest(seconds=seconds):
                if fault:
                    self.hub.inject("orders", **fault)
                self.assertEqual(self.scheduled_import(seconds), 1)
                self.assertEqual(
                    self.channel.paused_until, T0 + datetime.timedelta(seconds=paused_for)
                )
                self.assertEqual(self.channel.backoff_level, level)

    def test_a_throttled_batch_is_not_sent_again_line_by_line(self):
        product = self.env["product.product"].create({"name": "P", "default_code": "SKU-P"})
        self.env["channel.product.mappings"].create(
            [
                {"channel_id": self.channel.id, "store_variant_id": v, "product_name": product.id}
                for v in ("A", "B", "C")
            ]
        )
        self.hub.inject("inventory", status=429, headers={"Retry-After": "30"}, times=5)
        with at(0):
            summary = self.channel._export_stock()
        self.assertEqual(len(self.hub_calls("inventory")), 1)
        self.assertEqual(summary["run"].outcome, "paused")
        self.assertEqual(self.channel.paused_until, T0 + datetime.timedelta(seconds=30))


@tagged("velkora_channel")
class TestHubConnections(VelkoraHubCase):
    def test_calls_reuse_the_connection(self):
        for _call in range(3):
            self.assertTrue(self.channel.connect_velkora()[0])
        self.assertEqual(self.channel.import_velkora("sale.order"), ([], {"page": 2}))
        self.assertEqual(len(self.hub_calls()), 4)
        self.assertLess(self.hub.connections, len(self.hub_calls()))
        self.assertEqual(self.hub.connections, 1)
