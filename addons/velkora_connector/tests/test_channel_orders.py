from odoo.exceptions import AccessError
from odoo.tests import new_test_user, tagged

from .common import API_KEY, SOURCE, TOKEN, VelkoraHubCase, velkora_hub


@tagged("velkora_channel")
class TestFrameworkRun(VelkoraHubCase):
    """The framework's import, stock export and tracking upload through the Velkora channel."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.products = {
            sku: cls.env["product.product"].create(
                {"name": name, "default_code": sku, "detailed_type": "product", "list_price": price}
            )
            for sku, name, price in velkora_hub.sample.SAMPLE_PRODUCTS
        }
        cls.connector = cls.env["velkora.connector"].create(
            {"connector_name": "Amazon US", "connector_type": "amazon"}
        )
        cls.channel.write({"api_record_limit": 4, "auto_confirm_orders": True})

    def setUp(self):
        super().setUp()
        self.orders = velkora_hub.sample_orders(9)
        self.orders[0]["marketplace"] = "amazon"
        self.hub.store.add_orders(SOURCE, self.orders)

    def test_every_page_becomes_sale_orders_once(self):
        summary = self.channel._import_orders()
        self.assertEqual(summary["pages"], 4)
        self.assertEqual(
            [key for key, _name in summary["imported"]], [o["name"] for o in self.orders]
        )
        again = self.channel._import_orders()
        self.assertEqual(again["imported"], [])
        self.assertEqual(len(again["skipped"]), len(self.orders))
        self.assertEqual(len(self.channel.order_mapping_ids), len(self.orders))
        counts = ("pages", "orders_fetched", "orders_imported", "orders_skipped", "hub_calls")
        self.assertEqual(
            [[run[name] for name in counts] for run in (summary["run"], again["run"])],
            [[4, 9, 9, 0, 4], [4, 9, 0, 9, 4]],
        )
        self.assertEqual(summary["run"].stop_reason, "no more orders")
        self.assertEqual(self.channel.sync_run_count, 2)

    def test_runs_show_counts_and_failures_to_a_sales_manager_without_the_key(self):
        self.orders[1]["lines"][0]["sku"] = "NO-SUCH-SKU"
        self.hub.store = velkora_hub.HubStore()
        self.hub.store.add_source(SOURCE, "web_store")
        self.hub.store.add_orders(SOURCE, self.orders[:2])
        self.hub.inject(
            "orders",
            body={"success_code": False, "message": "key %s token %s" % (API_KEY, TOKEN)},
            times=1,
        )
        self.channel._import_orders()
        self.channel._import_orders()
        manager = new_test_user(
            self.env, login="vk-run-reader", groups="sales_team.group_sale_manager"
        )
        runs = self.channel.with_user(manager).sync_run_ids
        texts = [run.read()[0] for run in runs]
        self.assertEqual(len(texts), 2)
        failed_run, good_run = runs.sorted("id")
        self.assertEqual((failed_run.outcome, failed_run.stop_reason), ("failed", "error"))
        self.assertIn("key [hidden] token [hidden]", failed_run.message)
        self.assertEqual((good_run.orders_imported, good_run.orders_failed), (1, 1))
        self.assertEqual(good_run.failure_ids.store_order_id, self.orders[1]["name"])
        for values in texts:
            self.assertNotIn(API_KEY, repr(values))
            self.assertNotIn(TOKEN, repr(values))
        with self.assertRaises(AccessError):
            failed_run.with_user(manager).write({"message": "edited"})

    def test_lines_carry_the_hub_line_id_and_orders_their_connector(self):
        self.channel._import_orders()
        for hub_order in self.orders:
            order = self.env["sale.order"].search([("client_order_ref", "=", hub_order["name"])])
            self.assertEqual(
                order.order_line.mapped("reference"),
                [line["line_id"] for line in hub_order["lines"]],
            )
            expected = (
                self.connector
                if hub_order["marketplace"] == "amazon"
                else self.env["velkora.connector"]
            )
            self.assertEqual(order.connector_id, expected)

    def test_delivered_orders_are_tracked_at_the_hub(self):
        self.channel._import_orders()
        order = self.channel.order_mapping_ids.mapped("odoo_order_id").filtered(
            lambda o: o.client_order_ref == self.orders[0]["name"]
        )
        picking = order.picking_ids
        picking.carrier_tracking_ref = "TRK-9"
        for move in picking.move_ids:
            move.quantity = move.product_uom_qty
        picking.button_validate()
        summary = self.channel._upload_tracking()
        self.assertEqual((summary["uploaded"], summary["failed"]), ([picking.name], []))
        self.assertEqual((summary["run"].orders_tracked, summary["run"].hub_calls), (1, 1))
        self.assertEqual(
            self.hub.store.find_order(SOURCE, self.orders[0]["name"])["status"], "shipped"
        )

    def delivered_pickings(self, count, first=0, **values):
        """Deliver the pickings of orders first to first + count - 1 (by hub name), with values."""
        if not self.channel.order_mapping_ids:
            self.channel._import_orders()
        orders = self.channel.order_mapping_ids.mapped("odoo_order_id").sorted("client_order_ref")
        pickings = orders[first : first + count].mapped("picking_ids")
        for picking in pickings:
            picking.write({"carrier_tracking_ref": "TRK-" + picking.sale_id.client_order_ref})
            picking.write(values)
            for move in picking.move_ids:
                move.quantity = move.product_uom_qty
            picking.button_validate()
        return pickings

    def tracked_refs(self):
        """How many times the hub recorded each order's tracking."""
        lines = self.hub.store.tracking.get(SOURCE, {})
        orders = self.channel.order_mapping_ids.mapped("odoo_order_id")
        moves = {order.client_order_ref: len(order.picking_ids.move_ids) for order in orders}
        return {ref: len(shipments) // moves[ref] for ref, shipments in lines.items()}

    def test_an_unexpected_error_in_one_picking_ends_that_picking_alone(self):
        # pytz cannot localise the first day of year 1 in a zone ahead of UTC
        self.channel.write({"state": "validate", "wk_time_zone": "Asia/Tokyo"})
        year_one = {"scheduled_date": "0001-01-01 00:00:00"}
        cron = self.env["multi.channel.sale"]._cron_upload_tracking
        # the broken picking is the oldest, so it is sent first
        broken = self.delivered_pickings(1, **year_one)
        good = self.delivered_pickings(2, first=1)
        with self.assertNoLogs("odoo.addons.multi_channel_sale", "ERROR"):
            cron()
        refs = good.mapped("sale_id.client_order_ref")
        self.assertEqual(good.mapped("channel_tracking_uploaded"), [True, True])
        self.assertFalse(broken.channel_tracking_uploaded)
        self.assertEqual(broken.channel_tracking_message, "OverflowError: date value out of range")
        self.assertEqual(self.tracked_refs(), dict.fromkeys(refs, 1))
        run = self.channel.sync_run_ids.sorted("id")[-1]
        self.assertEqual((run.orders_tracked, run.orders_refused), (2, 1))

        # now it comes after two that the hub accepts; a later run resends neither
        later = self.delivered_pickings(2, first=3, priority="1")
        self.delivered_pickings(1, first=5, **year_one)
        with self.assertNoLogs("odoo.addons.multi_channel_sale", "ERROR"):
            cron()
            cron()
        refs += later.mapped("sale_id.client_order_ref")
        self.assertEqual(later.mapped("channel_tracking_uploaded"), [True, True])
        self.assertEqual(self.tracked_refs(), dict.fromkeys(refs, 1))

    def test_a_delivery_with_nothing_to_send_waits_unsent_until_it_changes(self):
        (picking,) = self.delivered_pickings(1)
        lines = picking.move_ids.sale_line_id
        picking.move_ids.sale_line_id = False
        summary = self.channel._upload_tracking()
        self.assertEqual((summary["uploaded"], summary["unsent"]), ([], [picking.name]))
        self.assertFalse(picking.channel_tracking_uploaded)
        self.assertIn("Nothing to send", picking.channel_tracking_message)
        self.assertEqual(self.hub_calls("tracking"), [])
        self.assertNotIn(picking, self.channel._tracking_pickings())
        self.assertEqual(self.channel._upload_tracking()["unsent"], [])

        picking.move_ids[:1].sale_line_id = lines[:1]
        self.assertIn(picking, self.channel._tracking_pickings())
        summary = self.channel._upload_tracking()
        self.assertEqual(summary["uploaded"], [picking.name])
        self.assertTrue(picking.channel_tracking_uploaded)
        self.assertFalse(picking.channel_tracking_message)

    def test_tracking_is_marked_uploaded_for_the_orders_the_hub_accepted_only(self):
        first, refused, third = self.delivered_pickings(3)
        # a line the hub does not know makes it refuse that order alone
        refused.move_ids[0].sale_line_id.reference = "NOT-A-LINE"
        summary = self.channel._upload_tracking()
        self.assertEqual(sorted(summary["uploaded"]), sorted([first.name, third.name]))
        ((name, reason),) = summary["failed"]
        self.assertEqual(name, refused.name)
        self.assertIn("Unknown order line NOT-A-LINE", reason)
        self.assertEqual(refused.channel_tracking_message, reason)
        self.assertEqual(
            (first | refused | third).mapped("channel_tracking_uploaded"), [True, False, True]
        )

        self.channel._upload_tracking()
        sent = [call.json()[0]["order_id"] for call in self.hub_calls("tracking")]
        first_ref, refused_ref, third_ref = (first | refused | third).mapped(
            "sale_id.client_order_ref"
        )
        self.assertEqual(sorted(sent[:3]), sorted([first_ref, refused_ref, third_ref]))
        self.assertEqual(sent[3:], [refused_ref])
        tracked = self.hub.store.tracking[SOURCE]
        self.assertEqual(sorted(tracked), sorted([first_ref, third_ref]))
        self.assertEqual(len(tracked[first_ref]), len(first.move_ids))

    def test_an_order_the_hub_leaves_unanswered_stays_pending(self):
        (picking,) = self.delivered_pickings(1)
        self.hub.inject("tracking", body={"success_code": True, "response": []})
        summary = self.channel._upload_tracking()
        self.assertEqual(summary["uploaded"], [])
        self.assertIn(
            "The store gave no result for this delivery", picking.channel_tracking_message
        )
        self.assertFalse(picking.channel_tracking_uploaded)

    def test_scheduled_jobs_record_a_time_zone_they_cannot_use(self):
        (picking,) = self.delivered_pickings(1)
        self.channel.write(
            {"state": "validate", "wk_time_zone": False, "import_from_date": "2024-03-01"}
        )
        self.hub.clear_log()
        model = self.env["multi.channel.sale"]
        with self.assertNoLogs("odoo.addons.multi_channel_sale", "ERROR"):
            model._cron_import_orders()
            model._cron_upload_tracking()
        self.assertIn("Channel Time Zone", self.channel.last_import_message)
        self.assertIn("Channel Time Zone", picking.channel_tracking_message)
        self.assertEqual(self.hub_calls(), [])

    def test_mapped_products_push_their_free_quantity(self):
        stock = self.env.ref("stock.stock_location_stock")
        desk = self.products["VK-DESK-01"]
        self.env["stock.quant"]._update_available_quantity(desk, stock, 12.0)
        self.env["channel.product.mappings"].create(
            {"channel_id": self.channel.id, "store_variant_id": "HUB-DESK", "product_name": desk.id}
        )
        summary = self.channel._export_stock()
        self.assertEqual(summary["failed"], [])
        self.assertEqual(self.hub.store.inventory[SOURCE], {"VK-DESK-01": 12.0})
