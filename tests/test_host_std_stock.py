"""Transfers of the stand-in's stock add-on: receipts and deliveries made by hand, their
states, and the stock they move."""

from odoo.exceptions import UserError
from odoo.tests.common import TransactionCase


class TestTransfers(TransactionCase):
    registry_modules = ["stock"]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.desk = cls.env["product.product"].create({"name": "Desk", "detailed_type": "product"})
        cls.stock = cls.env.ref("stock.stock_location_stock")
        cls.vendors = cls.env.ref("stock.stock_location_suppliers")
        cls.customers = cls.env.ref("stock.stock_location_customers")

    def new_picking(self, type_xmlid, qty):
        return self.env["stock.picking"].create(
            {
                "picking_type_id": self.env.ref(type_xmlid).id,
                "move_ids": [
                    (0, 0, {"name": "Desk", "product_id": self.desk.id, "product_uom_qty": qty})
                ],
            }
        )

    def test_a_picking_takes_its_name_and_locations_from_its_type(self):
        receipt = self.new_picking("stock.picking_type_in", 4)
        self.assertRegex(receipt.name, r"^WH/IN/\d{5}$")
        self.assertEqual(
            (receipt.location_id, receipt.location_dest_id), (self.vendors, self.stock)
        )
        move = receipt.move_ids
        self.assertEqual((move.location_id, move.location_dest_id), (self.vendors, self.stock))
        self.assertEqual(move.product_uom, self.desk.uom_id)
        self.assertEqual((receipt.state, move.state), ("draft", "draft"))

    def test_validating_moves_the_stock_and_ends_the_transfer(self):
        receipt = self.new_picking("stock.picking_type_in", 4)
        receipt.button_validate()
        self.assertEqual((receipt.state, receipt.move_ids.quantity), ("done", 4.0))
        self.assertTrue(receipt.date_done)
        delivery = self.new_picking("stock.picking_type_out", 3)
        delivery.action_confirm()
        self.assertEqual(delivery.state, "confirmed")
        delivery.action_assign()
        self.assertEqual(delivery.state, "assigned")
        self.assertEqual(self.desk.free_qty, 1.0)
        delivery.button_validate()
        self.env.invalidate_all()
        self.assertEqual((self.desk.qty_available, self.desk.free_qty), (1.0, 1.0))
        customer_quant = self.env["stock.quant"].search(
            [("product_id", "=", self.desk.id), ("location_id", "=", self.customers.id)]
        )
        self.assertEqual(customer_quant.quantity, 3.0)

    def test_partial_stock_reserves_what_there_is(self):
        self.env["stock.quant"]._update_available_quantity(self.desk, self.stock, 2.0)
        delivery = self.new_picking("stock.picking_type_out", 5)
        delivery.action_assign()
        self.assertEqual(delivery.move_ids.state, "partially_available")
        self.assertEqual((delivery.state, delivery.move_ids.quantity), ("assigned", 2.0))
        delivery.move_type = "one"
        self.assertEqual(delivery.state, "confirmed")
        delivery.action_cancel()
        self.env.invalidate_all()
        self.assertEqual((delivery.state, self.desk.free_qty), ("cancel", 2.0))

    def test_validation_needs_an_open_transfer_with_quantities(self):
        receipt = self.new_picking("stock.picking_type_in", 1)
        receipt.button_validate()
        with self.assertRaises(UserError):
            receipt.button_validate()
        with self.assertRaises(UserError):
            receipt.move_ids._action_cancel()
        empty = self.env["stock.picking"].create(
            {"picking_type_id": self.env.ref("stock.picking_type_internal").id}
        )
        with self.assertRaises(UserError):
            empty.button_validate()
        unreserved = self.new_picking("stock.picking_type_out", 2)
        with self.assertRaises(UserError):
            unreserved.button_validate()
        unreserved.move_ids.quantity = 2
        unreserved.button_validate()
        self.env.invalidate_all()
        self.assertEqual((unreserved.state, self.desk.qty_available), ("done", -1.0))

    def test_inventory_counts_become_the_quantity_on_hand(self):
        quant = self.env["stock.quant"].create(
            {"product_id": self.desk.id, "location_id": self.stock.id, "inventory_quantity": 6.0}
        )
        quant.action_apply_inventory()
        self.assertEqual((quant.quantity, quant.inventory_quantity_set), (6.0, False))
        self.assertEqual(self.desk.qty_available, 6.0)


class TestQuantityScope(TransactionCase):
    """Free quantities counted over the warehouse or locations the context names."""

    registry_modules = ["stock"]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.desk = cls.env["product.product"].create({"name": "Desk", "detailed_type": "product"})
        cls.main = cls.env.ref("stock.warehouse0")
        cls.second = cls.env["stock.warehouse"].create({"name": "Second", "code": "SEC"})
        cls.shelf = cls.env["stock.location"].create(
            {"name": "Shelf", "location_id": cls.main.lot_stock_id.id}
        )
        Quant = cls.env["stock.quant"]
        Quant._update_available_quantity(cls.desk, cls.main.lot_stock_id, 5.0)
        Quant._update_available_quantity(cls.desk, cls.shelf, 3.0, reserved_quantity=1.0)
        Quant._update_available_quantity(cls.desk, cls.second.lot_stock_id, 20.0)

    def test_a_new_warehouse_gets_its_view_and_stock_locations(self):
        view, stock = self.second.view_location_id, self.second.lot_stock_id
        self.assertEqual((view.name, view.usage), ("SEC", "view"))
        self.assertEqual((stock.usage, stock.location_id), ("internal", view))
        self.assertEqual(stock.complete_name, "SEC/Stock")

    def test_free_quantity_in_each_scope(self):
        cases = [
            ({}, 27.0),
            ({"warehouse": self.main.id}, 7.0),
            ({"warehouse": [self.second.id]}, 20.0),
            ({"location": self.shelf.id}, 2.0),
            ({"location": [self.shelf.id, self.second.lot_stock_id.id]}, 22.0),
            ({"warehouse": self.second.id, "location": self.shelf.id}, 0.0),
        ]
        for context, free in cases:
            with self.subTest(context=context):
                self.assertEqual(self.desk.with_context(**context).free_qty, free)
