"""Sale orders of the stand-in's sale, sale_stock, delivery and stock_delivery add-ons:
numbering, lines, copies, confirmation into one delivery order and its validation."""

import datetime

from psycopg2.errors import NotNullViolation

from odoo.exceptions import AccessError
from odoo.tests.common import TransactionCase


class SaleCase(TransactionCase):
    registry_modules = ["sale_management", "stock_delivery"]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        Product = cls.env["product.product"]
        cls.desk = Product.create({"name": "Desk", "detailed_type": "product", "list_price": 120.0})
        cls.lamp = Product.create({"name": "Lamp", "detailed_type": "consu", "list_price": 15.0})
        cls.setup = Product.create(
            {"name": "Setup", "detailed_type": "service", "list_price": 40.0}
        )
        cls.partner = cls.env["res.partner"].create({"name": "Ada"})
        cls.carrier = cls.env["delivery.carrier"].create(
            {"name": "Carrier X", "product_id": cls.setup.id}
        )
        cls.stock = cls.env.ref("stock.stock_location_stock")

    def new_order(self, env=None):
        env = env or self.env
        return env["sale.order"].create(
            {
                "partner_id": self.partner.id,
                "client_order_ref": "WEB-17",
                "carrier_id": self.carrier.id,
                "order_line": [
                    (0, 0, {"product_id": self.desk.id, "product_uom_qty": 2}),
                    (0, 0, {"product_id": self.lamp.id, "product_uom_qty": 3, "price_unit": 10.0}),
                    (0, 0, {"product_id": self.setup.id}),
                ],
            }
        )


class TestSaleOrder(SaleCase):
    def test_orders_are_numbered_from_the_sale_sequence(self):
        first, second = self.new_order(), self.new_order()
        self.assertRegex(first.name, r"^S\d{5}$")
        self.assertEqual(int(second.name[1:]), int(first.name[1:]) + 1)

    def test_lines_take_description_unit_and_price_from_the_product(self):
        order = self.new_order()
        desk_line, lamp_line, setup_line = order.order_line
        self.assertEqual(desk_line.name, "Desk")
        self.assertEqual(desk_line.product_uom, self.desk.uom_id)
        self.assertEqual((desk_line.price_unit, lamp_line.price_unit), (120.0, 10.0))
        self.assertEqual(order.amount_total, 2 * 120.0 + 3 * 10.0 + 40.0)
        setup_line.product_uom_qty = 2
        self.assertEqual(order.amount_total, 2 * 120.0 + 3 * 10.0 + 80.0)

    def test_copy_keeps_lines_and_drops_copy_false_fields(self):
        order = self.new_order()
        order.action_confirm()
        copy = order.copy()
        self.assertEqual(copy.state, "draft")
        self.assertIs(copy.client_order_ref, False)
        self.assertNotEqual(copy.name, order.name)
        self.assertEqual((copy.partner_id, copy.carrier_id), (order.partner_id, order.carrier_id))
        self.assertEqual(copy.order_line.mapped("name"), order.order_line.mapped("name"))
        self.assertFalse(copy.order_line & order.order_line)
        self.assertFalse(copy.picking_ids or copy.procurement_group_id)

    def test_a_customer_is_required(self):
        with self.assertRaises(NotNullViolation):
            self.env["sale.order"].create({"client_order_ref": "X"})
            self.env.flush_all()


class TestSaleDelivery(SaleCase):
    def test_confirmation_makes_one_delivery_with_a_move_per_line_of_goods(self):
        order = self.new_order()
        order.action_confirm()
        picking = order.picking_ids
        self.assertEqual((order.state, order.delivery_count), ("sale", 1))
        self.assertEqual(picking.sale_id, order)
        self.assertEqual(picking.picking_type_id, self.env.ref("stock.picking_type_out"))
        self.assertEqual(picking.carrier_id, self.carrier)
        self.assertEqual((picking.origin, picking.partner_id), (order.name, self.partner))
        self.assertRegex(picking.name, r"^WH/OUT/\d{5}$")
        goods_lines = order.order_line[:2]
        self.assertEqual(picking.move_ids.mapped("sale_line_id"), goods_lines)
        self.assertEqual(goods_lines.mapped("move_ids"), picking.move_ids)
        self.assertEqual(picking.move_ids.mapped("product_uom_qty"), [2.0, 3.0])
        self.assertIsInstance(picking.scheduled_date, datetime.datetime)
        self.assertIsNone(picking.scheduled_date.tzinfo)

    def test_validating_the_delivery_takes_the_goods_out_of_stock(self):
        self.env["stock.quant"]._update_available_quantity(self.desk, self.stock, 5.0)
        order = self.new_order()
        order.action_confirm()
        picking = order.picking_ids
        self.assertEqual(picking.state, "assigned")
        self.assertEqual(self.desk.free_qty, 3.0)
        picking.carrier_tracking_ref = "TRK-1"
        picking.button_validate()
        self.env.invalidate_all()
        self.assertEqual(picking.state, "done")
        self.assertEqual(set(picking.move_ids.mapped("state")), {"done"})
        self.assertEqual((self.desk.qty_available, self.desk.free_qty), (3.0, 3.0))
        self.assertEqual(order.order_line.mapped("qty_delivered"), [2.0, 3.0, 0.0])
        setup_line = order.order_line[2]
        setup_line.qty_delivered = 1.0
        self.assertEqual(setup_line.qty_delivered_method, "manual")
        self.assertEqual(setup_line.qty_delivered, 1.0)
        self.assertIs(picking.copy().carrier_tracking_ref, False)

    def test_a_delivery_waits_for_missing_stock(self):
        order = self.new_order()
        order.action_confirm()
        self.assertEqual(order.picking_ids.state, "assigned")
        order.picking_ids.move_type = "one"
        self.assertEqual(order.picking_ids.state, "confirmed")

    def test_salesman_sells_but_does_not_edit_products(self):
        salesman = self.env["res.users"].create(
            {
                "name": "Sam",
                "login": "sam",
                "groups_id": [(6, 0, [self.env.ref("sales_team.group_sale_salesman").id])],
            }
        )
        order = self.new_order(self.env(user=salesman))
        order.action_confirm()
        self.assertEqual(order.picking_ids.move_ids.mapped("sale_line_id"), order.order_line[:2])
        with self.assertRaises(AccessError):
            order.order_line[0].product_id.write({"list_price": 1.0})
