from unittest.mock import patch

from odoo.exceptions import AccessError
from odoo.tests import tagged

from .common import ChannelCase, FakeStore, make_order

# The scheduled jobs log a failing channel as an error; the test that provokes
# one captures the line, so that a test run's log shows only unexpected errors.
LOGGER = "odoo.addons.multi_channel_sale.models.multi_channel_sale_cron"


def deliver(picking, tracking_ref):
    picking.carrier_tracking_ref = tracking_ref
    for move in picking.move_ids:
        move.quantity = move.product_uom_qty
    picking.button_validate()


@tagged("multi_channel_sale")
class TestChannelOperations(ChannelCase):
    def test_connection_test_records_outcome_and_message(self):
        broken = self.make_channel("Broken")
        store = FakeStore()
        for channel, state in ((self.channel, "validate"), (broken, "error")):
            with self.subTest(channel=channel.name), self.registered(store):
                channel.action_test_connection()
                self.assertEqual(channel.state, state)
                self.assertIn(channel.name, channel.connection_message)
                self.assertTrue(channel.connection_tested_at)

    def test_stock_export_pushes_free_quantity_and_records_a_refusal(self):
        second = self.env["product.product"].create(
            {"name": "Gadget", "default_code": "FW-2", "detailed_type": "product"}
        )
        stock = self.env.ref("stock.stock_location_stock")
        self.env["stock.quant"]._update_available_quantity(second, stock, 4.0)
        mappings = self.env["channel.product.mappings"].create(
            [
                {
                    "channel_id": self.channel.id,
                    "store_variant_id": "V1",
                    "product_name": self.product.id,
                },
                {
                    "channel_id": self.channel.id,
                    "store_variant_id": "V2",
                    "product_name": second.id,
                },
            ]
        )
        store = FakeStore()
        store.fail_skus = {"V1"}
        with self.registered(store):
            summary = self.channel._export_stock()
        self.assertEqual(store.pushed, [("V2", 4.0)])
        self.assertEqual(len(summary["failed"]), 1)
        run = summary["run"]
        self.assertEqual((run.skus_pushed, run.skus_refused, run.outcome), (1, 1, "partial"))
        self.assertEqual(mappings[0].stock_sync_message, "Store A: refused V1")
        self.assertFalse(mappings[0].last_stock_sync)
        self.assertTrue(mappings[1].last_stock_sync)

    def test_tracking_of_delivered_orders_is_uploaded_once(self):
        self.channel.auto_confirm_orders = True
        self.run_import(FakeStore({1: [make_order("T1"), make_order("T2")]}))
        orders = self.channel.order_mapping_ids.mapped("odoo_order_id")
        first, second = (order.picking_ids for order in orders.sorted("client_order_ref"))
        deliver(first, "TRACK-1")
        second.carrier_tracking_ref = "TRACK-2"  # not delivered yet: not sent
        store = FakeStore()
        with self.registered(store):
            summary = self.channel._upload_tracking()
            again = self.channel._upload_tracking()
        self.assertEqual([pickings.ids for pickings in store.uploaded], [first.ids])
        self.assertEqual(summary["uploaded"], [first.name])
        self.assertTrue(first.channel_tracking_uploaded)
        self.assertEqual(again["uploaded"], [])

    def delivered_pickings(self, *names):
        self.channel.auto_confirm_orders = True
        self.run_import(FakeStore({1: [make_order(name) for name in names]}))
        orders = self.channel.order_mapping_ids.mapped("odoo_order_id").sorted("client_order_ref")
        for order in orders:
            deliver(order.picking_ids, "TRACK-" + order.client_order_ref)
        return orders.mapped("picking_ids")

    def test_each_picking_is_judged_on_its_own_and_an_accepted_one_never_sent_again(self):
        accepted, refused = self.delivered_pickings("U1", "U2")
        store = FakeStore()
        store.refused_refs = {"U2"}
        with self.registered(store):
            summary = self.channel._upload_tracking()
            self.assertEqual(summary["uploaded"], [accepted.name])
            self.assertEqual(summary["failed"], [(refused.name, "Store A: refused U2")])
            self.assertEqual(refused.channel_tracking_message, "Store A: refused U2")
            self.assertFalse(refused.channel_tracking_uploaded)
            store.refused_refs = set()
            again = self.channel._upload_tracking()
        self.assertEqual(
            [pickings.ids for pickings in store.uploaded], [accepted.ids] * 1 + [refused.ids]
        )
        self.assertEqual((again["uploaded"], again["failed"]), ([refused.name], []))
        self.assertEqual((again["run"].orders_tracked, again["run"].orders_refused), (1, 0))
        self.assertTrue(refused.channel_tracking_uploaded)
        self.assertFalse(refused.channel_tracking_message)

    def test_tracking_without_a_time_zone_is_refused_saying_why(self):
        (picking,) = self.delivered_pickings("U3")
        self.channel.wk_time_zone = False
        store = FakeStore()
        with self.registered(store):
            summary = self.channel._upload_tracking()
        self.assertEqual(store.uploaded, [])
        ((name, reason),) = summary["failed"]
        self.assertEqual(name, picking.name)
        self.assertIn("Channel Time Zone", reason)
        self.assertEqual(picking.channel_tracking_message, reason)

    def test_scheduled_jobs_run_connected_channels_only(self):
        idle = self.make_channel("Store Idle")
        self.channel.state = "validate"
        for channel in (self.channel, idle):
            self.env["channel.product.mappings"].create(
                {
                    "channel_id": channel.id,
                    "store_variant_id": channel.name,
                    "product_name": self.product.id,
                }
            )
        store = FakeStore({1: [make_order("V1")]})
        with self.registered(store):
            model = self.env["multi.channel.sale"]
            model._cron_import_orders()
            model._cron_export_stock()
        self.assertEqual(self.imported_names(), ["V1"])
        self.assertFalse(idle.order_mapping_ids)
        self.assertEqual(store.pushed, [("Store A", 0.0)])

    def test_operations_need_the_right_to_change_the_channel(self):
        salesman = self.env["res.users"].create(
            {
                "name": "Salesman",
                "login": "fw-salesman",
                "groups_id": [(6, 0, [self.env.ref("sales_team.group_sale_salesman").id])],
            }
        )
        store = FakeStore({1: [make_order("X1")]})
        channel = self.channel.with_user(salesman)
        for action in (
            "action_test_connection",
            "action_import_orders",
            "action_export_stock",
            "action_upload_tracking",
        ):
            with (
                self.subTest(action=action),
                self.registered(store),
                self.assertRaises(AccessError),
            ):
                getattr(channel, action)()
        self.assertEqual((store.calls, store.pushed, store.uploaded), ([], [], []))
        self.assertFalse(self.channel.order_mapping_ids)

    def test_scheduled_job_of_a_broken_channel_does_not_stop_the_others(self):
        broken = self.make_channel("Store Broken")
        (broken | self.channel).write({"state": "validate"})
        store = FakeStore({1: [make_order("W1")]})
        calls = []

        def import_fake(channel, object, **kwargs):
            calls.append(channel.name)
            if channel == broken:
                raise RuntimeError("bug in a channel type")
            return store.import_orders(channel, object, **kwargs)

        with (
            self.registered(store),
            patch.object(type(self.channel), "import_fake", import_fake),
            self.assertLogs(LOGGER, "ERROR") as logs,
        ):
            self.env["multi.channel.sale"]._cron_import_orders()
        self.assertEqual(len(logs.records), 1)
        self.assertIn("Channel %s: scheduled job failed" % broken.id, logs.output[0])
        self.assertIn("Store Broken", calls)
        self.assertEqual(self.imported_names(), ["W1"])
        self.assertFalse(broken.order_mapping_ids)
