import datetime

from odoo.exceptions import ValidationError
from odoo.tests import tagged

from .common import API_KEY, FORM, SOURCE, TOKEN, VelkoraHubCase, json_error

INVENTORY_FAILED = "Shop A: Update inventory failed\r\n"
TRACKING_FAILED = "Shop A: Update sales order status failed\r\n"
NONEMPTY = object()


def results(*outcomes):
    """A tracking reply listing (order_id, message) pairs; a None message is a success."""
    response = [
        {"success": message is None, "order_id": order_id, "message": message or ""}
        for order_id, message in outcomes
    ]
    return {"success_code": True, "response": response}


class UploadCase(VelkoraHubCase):
    def assertFailure(self, call, prefix, outcome):
        """``call`` raises prefix + outcome, prefix and a reason (NONEMPTY), or nothing (None)."""
        if outcome is None:
            call()
            return
        with self.assertRaises(ValidationError) as caught:
            call()
        message = caught.exception.args[0]
        if outcome is NONEMPTY:
            self.assertTrue(message.startswith(prefix))
            self.assertGreater(len(message), len(prefix))
        else:
            self.assertEqual(message, prefix + outcome)


@tagged("velkora_channel")
class TestStockUpload(UploadCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.product = cls.env["product.product"].create(
            {"name": "Desk", "default_code": "SKU-1", "detailed_type": "product"}
        )
        stock = cls.env.ref("stock.stock_location_stock")
        cls.env["stock.quant"]._update_available_quantity(cls.product, stock, 7.0)
        cls.mapping = cls.env["channel.product.mappings"].create(
            {
                "channel_id": cls.channel.id,
                "store_variant_id": "VAR-1",
                "product_name": cls.product.id,
            }
        )

    def test_free_quantity_is_sent_not_the_given_one(self):
        self.channel.sync_quantity_velkora(self.mapping, 3)
        (call,) = self.hub_calls("inventory")
        self.assertEqual(call.path, "/v1/cart/inventory/update/SHOP-1")
        self.assertEqual(
            call.body.decode(), '[{"product_id": "VAR-1", "sku": "SKU-1", "qty_available": 7.0}]'
        )
        self.assertEqual(self.hub.store.inventory[SOURCE], {"SKU-1": 7.0})

    def test_empty_mapping_and_reference_are_sent_as_false(self):
        bare = self.env["product.product"].create({"name": "Bare"})
        mapping = self.env["channel.product.mappings"].create(
            {"channel_id": self.channel.id, "product_name": bare.id}
        )
        self.hub.inject("inventory", body={"success_code": True, "response": {}})
        self.channel.sync_quantity_velkora(mapping, 0)
        self.assertEqual(
            self.hub_calls("inventory")[0].body.decode(),
            '[{"product_id": false, "sku": false, "qty_available": 0.0}]',
        )

    def test_status_and_envelope_rules(self):
        cases = (
            ({"body": {"success_code": True, "response": {"updated": 1}}}, None),
            ({"status": 200, "body": b""}, None),
            ({"body": {"success_code": True}}, None),
            ({"body": {"message": "no code"}}, FORM),
            ({"body": {"success_code": "false", "response": {}}}, FORM),
            ({"body": {"success_code": 0, "message": "Nope"}}, "Nope"),
            ({"status": 403}, "403"),
            ({"status": 404, "body": {"success_code": True}}, "404"),
            ({"status": 500}, "500"),
            ({"body": {"success_code": False, "message": "Nope"}}, "Nope"),
            ({"body": {"success_code": False}}, NONEMPTY),
            ({"body": b"<html>"}, json_error("<html>")),
            ({"reset": True}, NONEMPTY),
        )
        for fault, outcome in cases:
            with self.subTest(fault=fault):
                self.hub.inject("inventory", **fault)
                self.assertFailure(
                    lambda: self.channel.sync_quantity_velkora(self.mapping, 1),
                    INVENTORY_FAILED,
                    outcome,
                )

    def test_key_never_reaches_the_error(self):
        self.hub.inject("inventory", body={"success_code": False, "message": API_KEY + " " + TOKEN})
        with self.assertRaises(ValidationError) as caught:
            self.channel.sync_quantity_velkora(self.mapping, 1)
        self.assertTrue(caught.exception.args[0].startswith(INVENTORY_FAILED))
        self.assertNoSecret(caught.exception.args[0])

    def test_framework_pushes_every_mapping(self):
        summary = self.channel._export_stock()
        self.assertEqual((summary["pushed"], summary["failed"]), ([(self.mapping, 7.0)], []))
        self.assertTrue(self.mapping.last_stock_sync)


@tagged("velkora_channel")
class TestTrackingUpload(UploadCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.channel.wk_time_zone = "America/New_York"
        cls.product = cls.env["product.product"].create(
            {"name": "Desk", "default_code": "DESK", "detailed_type": "product"}
        )
        carrier_product = cls.env["product.product"].create(
            {"name": "Shipping", "detailed_type": "service"}
        )
        cls.carrier = cls.env["delivery.carrier"].create(
            {"name": "Carrier X", "product_id": carrier_product.id}
        )

    def make_picking(
        self, client_ref="VK-1", references=("L1", "L2"), tracking="TRK-1", carrier=True
    ):
        """A confirmed order's delivery with one move per line plus one move of no line."""
        partner = self.env["res.partner"].create({"name": "Ada"})
        order = self.env["sale.order"].create(
            {
                "partner_id": partner.id,
                "client_order_ref": client_ref,
                "order_line": [
                    (0, 0, {"product_id": self.product.id, "product_uom_qty": 1, "reference": ref})
                    for ref in references
                ],
            }
        )
        order.action_confirm()
        picking = order.picking_ids
        self.env["stock.move"].create(
            {
                "name": "Extra",
                "product_id": self.product.id,
                "product_uom_qty": 1,
                "product_uom": self.product.uom_id.id,
                "picking_id": picking.id,
                "location_id": picking.location_id.id,
                "location_dest_id": picking.location_dest_id.id,
            }
        )
        picking.write(
            {
                "carrier_tracking_ref": tracking,
                "scheduled_date": datetime.datetime(2024, 3, 1, 23, 30),
                "carrier_id": self.carrier.id if carrier else False,
            }
        )
        return picking

    def add_hub_order(self, name, line_ids):
        lines = [
            {"line_id": line_id, "sku": "DESK", "qty": 1.0, "price_unit": 1.0}
            for line_id in line_ids
        ]
        self.hub.store.add_orders(
            SOURCE,
            [
                {
                    "name": name,
                    "date_order": "2024-03-01 09:00:00",
                    "partner": {"name": "Ada"},
                    "lines": lines,
                }
            ],
        )

    def test_tracking_body_and_hub_result(self):
        picking = self.make_picking()
        self.add_hub_order("VK-1", ["L1", "L2"])
        self.channel.upload_tracking_velkora(picking)
        (call,) = self.hub_calls("tracking")
        self.assertEqual(call.path, "/v1/cart/orders/tracking/SHOP-1")
        shipment = (
            '"tracking_no": "TRK-1", "date": "2024-03-01T00:00:00-05:00", "carrier": "Carrier X"}'
        )
        self.assertEqual(
            call.body.decode(),
            '[{"order_id": "VK-1", "shipments": [{"order_line_id": "L1", %s, '
            '{"order_line_id": "L2", %s]}]' % (shipment, shipment),
        )
        self.assertEqual(self.hub.store.find_order(SOURCE, "VK-1")["status"], "shipped")

    def test_missing_carrier_reference_and_line_reference_are_sent_as_null_and_false(self):
        picking = self.make_picking(client_ref=False, references=(False,), carrier=False)
        self.hub.inject("tracking", body=results(("", None)))
        self.channel.upload_tracking_velkora(picking)
        self.assertEqual(
            self.hub_calls("tracking")[0].json(),
            [
                {
                    "order_id": False,
                    "shipments": [
                        {
                            "order_line_id": False,
                            "tracking_no": "TRK-1",
                            "date": "2024-03-01T00:00:00-05:00",
                            "carrier": None,
                        }
                    ],
                }
            ],
        )

    def test_picking_without_tracking_reference(self):
        untracked = self.make_picking(client_ref="VK-U", tracking=False)
        with self.assertRaises(ValidationError) as caught:
            self.channel.upload_tracking_velkora(untracked)
        self.assertEqual(caught.exception.args[0], "Please enter a valid Tracking Reference.")
        self.assertEqual(self.hub_calls(), [])

        tracked = self.make_picking(client_ref="VK-T", tracking="TRK-T")
        self.hub.inject("tracking", body=results(("VK-T", None)))
        self.channel.upload_tracking_velkora(untracked | tracked)
        self.assertEqual([o["order_id"] for o in self.hub_calls("tracking")[0].json()], ["VK-T"])

        self.hub.clear_log()
        self.channel.upload_tracking_velkora(
            untracked | self.make_picking(client_ref="VK-V", tracking=False)
        )
        self.assertEqual(self.hub_calls(), [])

    def test_picking_without_order_lines_is_not_sent(self):
        picking = self.make_picking()
        picking.move_ids.filtered("sale_line_id").sale_line_id = False
        self.channel.upload_tracking_velkora(picking)
        self.assertEqual(self.hub_calls(), [])

    def test_status_and_result_rules(self):
        cases = (
            ({"status": 404, "body": results(("VK-1", "m1"))}, "VK-1: m1"),
            ({"body": results(("S1", "m1"), ("VK-1", None), ("S2", "m2"))}, "S1: m1\r\nS2: m2"),
            ({"body": results(("VK-1", None))}, None),
            ({"status": 404, "body": results(("VK-1", None))}, None),
            ({"body": results()}, None),
            ({"body": results(("S1", None))}, None),
            ({"status": 500}, "500"),
            ({"status": 403}, "403"),
            ({"body": {"success_code": False, "message": "Down"}}, "Down"),
            ({"body": {"success_code": False}}, NONEMPTY),
            ({"body": {"message": "no code"}}, FORM),
            ({"body": {"success_code": True}}, FORM),
            ({"body": b"oops"}, json_error("oops")),
            ({"body": {"success_code": True, "response": {"a": 1}}}, FORM),
        )
        picking = self.make_picking()
        for fault, outcome in cases:
            with self.subTest(fault=fault):
                self.hub.inject("tracking", **fault)
                self.assertFailure(
                    lambda: self.channel.upload_tracking_velkora(picking), TRACKING_FAILED, outcome
                )

    def test_malformed_results_are_a_reply_of_another_form(self):
        picking = self.make_picking()
        for result in (
            {"order_id": "VK-1"},
            {"success": False, "order_id": 5, "message": "m"},
            {"success": False, "order_id": "VK-1", "message": 7},
            {"success": False, "order_id": "VK-1"},
            {"success": "false", "order_id": "VK-1", "message": "m"},
            "VK-1",
        ):
            with self.subTest(result=result):
                self.hub.inject("tracking", body={"success_code": True, "response": [result]})
                self.assertFailure(
                    lambda: self.channel.upload_tracking_velkora(picking), TRACKING_FAILED, FORM
                )

    def test_key_never_reaches_the_error(self):
        picking = self.make_picking()
        self.hub.inject("tracking", body=results(("VK-1", "key " + API_KEY), ("VK-2", TOKEN)))
        with self.assertRaises(ValidationError) as caught:
            self.channel.upload_tracking_velkora(picking)
        self.assertTrue(caught.exception.args[0].startswith(TRACKING_FAILED + "VK-1: key "))
        self.assertNoSecret(caught.exception.args[0])

    def test_hub_refuses_unknown_orders_one_line_each(self):
        pickings = self.make_picking(client_ref="NOPE-1") | self.make_picking(client_ref="NOPE-2")
        with self.assertRaises(ValidationError) as caught:
            self.channel.upload_tracking_velkora(pickings)
        lines = caught.exception.args[0].split("\r\n")
        self.assertEqual(lines[0], TRACKING_FAILED.strip())
        self.assertEqual([line.split(": ")[0] for line in lines[1:]], ["NOPE-1", "NOPE-2"])
