import datetime
from unittest.mock import patch

from odoo.exceptions import ValidationError
from odoo.tests import tagged

from ..models.multi_channel_sale_stock import quantity_to_send
from .common import ChannelCase, FakeStore, make_order

CLOCK = "odoo.addons.multi_channel_sale.channel_pacing.now"


@tagged("multi_channel_sale")
class TestStockScope(ChannelCase):
    """Which stock a channel sells, read in one grouped query per batch."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.main = cls.env["stock.warehouse"].search(
            [("company_id", "=", cls.env.company.id)], limit=1
        )
        cls.second = cls.env["stock.warehouse"].create({"name": "Second", "code": "SEC2"})
        cls.shelf = cls.env["stock.location"].create(
            {"name": "Shelf", "usage": "internal", "location_id": cls.main.lot_stock_id.id}
        )
        Product = cls.env["product.product"]
        cls.products = Product.create(
            [
                {
                    "name": "Scope %d" % number,
                    "default_code": "SC-%d" % number,
                    "detailed_type": "product",
                }
                for number in range(4)
            ]
        )
        Quant = cls.env["stock.quant"]
        desk, lamp, chair, _none = cls.products
        Quant._update_available_quantity(desk, cls.main.lot_stock_id, 5.0)
        Quant._update_available_quantity(desk, cls.shelf, 3.0)
        Quant._update_reserved_quantity(desk, cls.shelf, 1.0)
        Quant._update_available_quantity(desk, cls.second.lot_stock_id, 20.0)
        Quant._update_available_quantity(lamp, cls.second.lot_stock_id, 7.5)
        Quant._update_available_quantity(chair, cls.main.lot_stock_id, -4.0)

    def test_a_new_channel_sells_its_company_main_warehouse(self):
        self.assertEqual(self.channel.stock_warehouse_id, self.main)
        self.assertEqual(self.channel.stock_batch_size, 100)

    def test_quantities_are_the_free_quantity_in_the_channel_scope(self):
        scopes = [
            ({"stock_warehouse_id": self.main.id}, {"warehouse": self.main.id}),
            ({"stock_warehouse_id": False}, {"warehouse": self.main.id}),
            ({"stock_warehouse_id": self.second.id}, {"warehouse": self.second.id}),
            ({"stock_location_ids": [(6, 0, self.shelf.ids)]}, {"location": self.shelf.ids}),
            (
                {"stock_location_ids": [(6, 0, (self.shelf | self.second.lot_stock_id).ids)]},
                {"location": (self.shelf | self.second.lot_stock_id).ids},
            ),
        ]
        Quant = type(self.env["stock.quant"])
        original = Quant._read_group
        reads = []

        def spy(records, *args, **kwargs):
            reads.append(records._name)
            return original(records, *args, **kwargs)

        for settings, context in scopes:
            with self.subTest(settings=settings):
                self.channel.write({"stock_location_ids": [(5, 0, 0)], **settings})
                reads.clear()
                with patch.object(Quant, "_read_group", spy):
                    free = self.channel._stock_free_quantities(self.products)
                self.assertEqual(reads, ["stock.quant"])
                expected = self.products.with_context(**context)
                expected.invalidate_recordset()
                self.assertEqual(
                    {product.id: free.get(product.id, 0.0) for product in self.products},
                    {product.id: product.free_qty for product in expected},
                )

    def test_orders_ship_from_the_warehouse_whose_stock_the_channel_sells(self):
        scopes = [
            ("warehouse", {"stock_warehouse_id": self.second.id}, self.second),
            (
                "locations",
                {"stock_location_ids": [(6, 0, self.second.lot_stock_id.ids)]},
                self.second,
            ),
            (
                "two warehouses' locations",
                {"stock_location_ids": [(6, 0, (self.shelf | self.second.lot_stock_id).ids)]},
                self.main,  # Odoo's own default
            ),
        ]
        for number, (name, settings, warehouse) in enumerate(scopes):
            with self.subTest(name):
                self.channel.write({"stock_location_ids": [(5, 0, 0)], **settings})
                order_name = "WH%d" % number
                self.run_import(FakeStore(pages={1: [make_order(order_name)]}))
                mapping = self.channel.order_mapping_ids.filtered(
                    lambda m, key=order_name: m.store_order_id == key
                )
                self.assertEqual(mapping.odoo_order_id.warehouse_id, warehouse)

    def test_what_is_sent_of_a_free_quantity(self):
        # (free quantity, buffer, cap) -> (quantity sent, adjustment)
        cases = [
            ((12.0, 0.0, 0.0), (12.0, "")),
            ((-4.0, 0.0, 0.0), (0.0, "negative")),
            ((-4.0, 2.0, 10.0), (0.0, "negative")),
            ((12.0, 2.0, 0.0), (10.0, "buffer")),
            ((1.5, 2.0, 0.0), (0.0, "buffer")),
            ((0.0, 2.0, 0.0), (0.0, "")),
            ((12.0, 0.0, 5.0), (5.0, "cap")),
            ((12.0, 2.0, 5.0), (5.0, "cap")),
            ((6.0, 2.0, 5.0), (4.0, "buffer")),
        ]
        for (free, buffer, cap), expected in cases:
            with self.subTest(free=free, buffer=buffer, cap=cap):
                self.assertEqual(quantity_to_send(free, buffer, cap), expected)

    def test_buffer_cap_and_resync_interval_cannot_be_negative(self):
        for field in ("stock_safety_buffer", "stock_qty_cap", "stock_full_sync_hours"):
            with self.subTest(field=field), self.assertRaises(ValidationError):
                self.channel.write({field: -1})
                self.channel.flush_recordset()


@tagged("multi_channel_sale")
class TestChangedStockOnly(ChannelCase):
    """Scheduled exports send what changed; by hand and every resync interval, everything."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.stock = (
            cls.env["stock.warehouse"]
            .search([("company_id", "=", cls.env.company.id)], limit=1)
            .lot_stock_id
        )
        products = cls.env["product.product"].create(
            [
                {
                    "name": "Item %d" % number,
                    "default_code": "IT-%d" % number,
                    "detailed_type": "product",
                }
                for number in range(4)
            ]
        )
        for number, product in enumerate(products):
            cls.env["stock.quant"]._update_available_quantity(product, cls.stock, number + 1.0)
        cls.mappings = cls.env["channel.product.mappings"].create(
            [
                {"channel_id": cls.channel.id, "store_variant_id": "V%d" % n, "product_name": p.id}
                for n, p in enumerate(products)
            ]
        )
        cls.channel.write({"state": "validate", "stock_batch_size": 3})

    def scheduled(self, store, hours=0):
        moment = datetime.datetime(2024, 3, 1, 12, 0) + datetime.timedelta(hours=hours)
        with self.registered(store), patch(CLOCK, return_value=moment):
            self.env["multi.channel.sale"]._cron_export_stock()
        return self.channel.sync_run_ids.sorted("id")[-1]

    def add_stock(self, mapping, qty):
        self.env["stock.quant"]._update_available_quantity(mapping.product_name, self.stock, qty)

    def test_a_scheduled_export_sends_only_what_changed_and_all_at_the_interval(self):
        self.channel.stock_full_sync_hours = 24
        store = FakeStore()
        first = self.scheduled(store)
        self.assertEqual(store.pushed, [("V0", 1.0), ("V1", 2.0), ("V2", 3.0), ("V3", 4.0)])
        self.assertEqual(self.mappings.mapped("stock_accepted_qty"), [1.0, 2.0, 3.0, 4.0])
        self.assertEqual((first.skus_pushed, first.skus_unchanged), (4, 0))
        self.assertTrue(self.channel.stock_full_sync_at)

        store.pushed.clear()
        self.add_stock(self.mappings[2], 5.0)
        second = self.scheduled(store, hours=1)
        self.assertEqual(store.pushed, [("V2", 8.0)])
        self.assertEqual(
            (second.skus_pushed, second.skus_unchanged, second.outcome), (1, 3, "done")
        )
        self.assertEqual(self.mappings[2].stock_accepted_qty, 8.0)

        store.pushed.clear()
        nothing = self.scheduled(store, hours=2)
        self.assertEqual(store.pushed, [])
        self.assertEqual((nothing.skus_pushed, nothing.skus_unchanged), (0, 4))

        resync = self.scheduled(store, hours=25)
        self.assertEqual([sku for sku, _qty in store.pushed], ["V0", "V1", "V2", "V3"])
        self.assertEqual((resync.skus_pushed, resync.skus_unchanged), (4, 0))
        self.assertEqual(self.mappings.mapped("stock_accepted_qty"), [1.0, 2.0, 8.0, 4.0])

    def test_an_export_by_hand_sends_all(self):
        store = FakeStore()
        for _round in range(2):
            with self.registered(store):
                self.channel._export_stock()
        self.assertEqual(len(store.pushed), 8)

    def test_a_refused_line_is_sent_again_and_counted(self):
        store = FakeStore()
        store.fail_skus = {"V1"}
        run = self.scheduled(store)
        self.assertEqual((run.skus_pushed, run.skus_refused, run.outcome), (3, 1, "partial"))
        self.assertFalse(self.mappings[1].last_stock_sync)
        store.fail_skus.clear()
        store.pushed.clear()
        again = self.scheduled(store, hours=1)
        self.assertEqual(store.pushed, [("V1", 2.0)])
        self.assertEqual((again.skus_pushed, again.skus_unchanged), (1, 3))

    def test_a_resync_writes_only_the_mappings_whose_quantity_or_refusal_changed(self):
        self.channel.stock_full_sync_hours = 24
        store = FakeStore()
        store.fail_skus = {"V1"}
        self.scheduled(store)
        store.fail_skus.clear()
        self.add_stock(self.mappings[2], 5.0)
        resync = self.scheduled(store, hours=25)
        self.assertEqual((resync.skus_pushed, resync.skus_refused), (4, 0))
        first, later = datetime.datetime(2024, 3, 1, 12), datetime.datetime(2024, 3, 2, 13)
        self.assertEqual(self.mappings.mapped("last_stock_sync"), [first, later, later, first])
        self.assertEqual(self.mappings.mapped("stock_accepted_qty"), [1.0, 2.0, 8.0, 4.0])
        self.assertFalse(any(self.mappings.mapped("stock_sync_message")))

    def test_a_mapping_that_names_another_variant_or_product_is_sent_again(self):
        store = FakeStore()
        self.scheduled(store)
        self.mappings[0].store_variant_id = "V0-NEW"
        self.mappings[1].product_name = self.mappings[3].product_name
        store.pushed.clear()
        self.scheduled(store, hours=1)
        self.assertEqual(store.pushed, [("V0-NEW", 1.0), ("V1", 4.0)])

    def test_a_changed_setting_changes_what_is_sent(self):
        store = FakeStore()
        self.scheduled(store)
        self.channel.stock_qty_cap = 2.0
        store.pushed.clear()
        self.scheduled(store, hours=1)
        self.assertEqual(store.pushed, [("V2", 2.0), ("V3", 2.0)])

    def test_the_preview_lists_what_the_next_scheduled_export_sends_without_a_call(self):
        store = FakeStore()
        self.scheduled(store)
        self.add_stock(self.mappings[0], -3.0)
        self.add_stock(self.mappings[3], 10.0)
        self.channel.stock_qty_cap = 3.0
        store.pushed.clear()
        runs = self.channel.sync_run_ids
        with self.registered(store), patch(CLOCK, return_value=datetime.datetime(2024, 3, 1, 13)):
            action = self.channel.action_preview_stock_export()
        preview = self.env[action["res_model"]].browse(action["res_id"])
        rows = [
            (
                line.default_code,
                line.store_variant_id,
                line.accepted_qty,
                line.free_qty,
                line.qty,
                line.reason,
                line.adjustment,
            )
            for line in preview.line_ids
        ]
        self.assertEqual(
            rows,
            [
                ("IT-0", "V0", 1.0, -2.0, 0.0, "changed", "negative"),
                ("IT-3", "V3", 4.0, 14.0, 3.0, "changed", "cap"),
            ],
        )
        self.assertEqual((preview.send_all, preview.unchanged_count), (False, 2))
        self.assertEqual((store.pushed, self.channel.sync_run_ids), ([], runs))
        self.assertEqual(self.mappings.mapped("stock_accepted_qty"), [1.0, 2.0, 3.0, 4.0])

    def test_the_preview_of_a_due_resync_names_the_unchanged_lines(self):
        store = FakeStore()
        self.scheduled(store)
        self.add_stock(self.mappings[1], 1.0)
        with patch(CLOCK, return_value=datetime.datetime(2024, 3, 3, 12)):
            preview = self.channel._stock_preview(self.channel._stock_full_sync_due())
        self.assertEqual(preview.line_ids.mapped("reason"), ["full", "changed", "full", "full"])
        self.assertEqual((preview.send_all, preview.unchanged_count), (True, 0))
