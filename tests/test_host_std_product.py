"""Products of the stand-in's product and stock add-ons: variants, the values they share with
their template, the weight and volume units of the settings, free quantities from stock."""

from unittest.mock import patch

from odoo.tests.common import TransactionCase

VARIANT_VALUES = {
    "default_code": "TB-1",
    "weight": 2.5,
    "volume": 0.75,
    "barcode": "4006381333931",
    "standard_price": 12.0,
}

UNIT_SETTINGS = [
    (None, None, "product_uom_kgm", "product_uom_cubic_meter"),
    ("1", "1", "product_uom_lb", "product_uom_cubic_foot"),
    ("0", "True", "product_uom_kgm", "product_uom_cubic_meter"),
]


class TestProductVariants(TransactionCase):
    registry_modules = ["product"]

    def test_a_template_is_created_with_one_variant(self):
        template = self.env["product.template"].create({"name": "Table"})
        variant = template.product_variant_ids
        self.assertEqual(len(variant), 1)
        self.assertEqual(template.product_variant_id, variant)
        self.assertEqual(template.product_variant_count, 1)
        self.assertEqual((variant.product_tmpl_id, variant.name), (template, "Table"))

    def test_a_variant_created_alone_makes_a_template_without_a_second_variant(self):
        variant = self.env["product.product"].create(
            {"name": "Chair", "default_code": "CH-1", "weight": 4.0}
        )
        template = variant.product_tmpl_id
        self.assertEqual(template.product_variant_ids, variant)
        self.assertEqual((template.default_code, template.weight), ("CH-1", 4.0))
        self.assertEqual(variant.display_name, "[CH-1] Chair")

    def test_a_template_keeps_its_own_values_when_its_variant_is_made(self):
        template = self.env["product.template"].create(
            {"name": "Table", "list_price": 3.0, "sale_ok": False, "detailed_type": "service"}
        )
        self.assertEqual(
            (template.list_price, template.sale_ok, template.type, template.detailed_type),
            (3.0, False, "service", "service"),
        )
        second = self.env["product.product"].create({"product_tmpl_id": template.id})
        self.assertEqual((second.list_price, template.list_price), (3.0, 3.0))

    def test_variant_values_given_to_a_template_reach_its_variant(self):
        for field, value in VARIANT_VALUES.items():
            with self.subTest(field=field):
                template = self.env["product.template"].create({"name": "Table", field: value})
                self.assertEqual(template.product_variant_ids[field], value)
                self.assertEqual(template[field], value)

    def test_template_create_writes_the_variant_values_back_through_write(self):
        Template = self.env["product.template"]
        calls = []
        original = type(Template).write

        def write(records, vals):
            calls.append(dict(vals))
            return original(records, vals)

        with patch.object(type(Template), "write", write):
            table = Template.create({"name": "Table", "list_price": 9.0, **VARIANT_VALUES})
            plain = Template.create({"name": "Plain", "weight": 0.0, "list_price": 3.0})
        variant_writes = [vals for vals in calls if set(vals) & set(VARIANT_VALUES)]
        self.assertEqual(variant_writes, [VARIANT_VALUES])
        self.assertEqual((table.default_code, plain.weight), ("TB-1", 0.0))

    def test_template_values_follow_the_single_variant_only(self):
        template = self.env["product.template"].create({"name": "Table", "weight": 3.0})
        first = template.product_variant_ids
        template.weight = 5.0
        self.assertEqual(first.weight, 5.0)
        first.weight = 6.0
        self.assertEqual(template.weight, 6.0)
        second = self.env["product.product"].create({"product_tmpl_id": template.id, "weight": 7.0})
        self.assertEqual(template.product_variant_count, 2)
        self.assertEqual(template.weight, 0.0)
        template.weight = 8.0
        self.assertEqual((first.weight, second.weight), (6.0, 7.0))

    def test_weight_and_volume_are_rounded_to_their_precisions(self):
        template = self.env["product.template"].create(
            {"name": "Table", "weight": 1.23456, "volume": 0.126}
        )
        self.assertEqual((template.weight, template.product_variant_ids.weight), (1.23, 1.23))
        self.assertEqual(template.volume, 0.13)

    def test_weight_and_volume_units_follow_the_settings(self):
        params = self.env["ir.config_parameter"].sudo()
        Template = self.env["product.template"]
        record = Template.create({"name": "Table"})
        for weight_param, volume_param, weight_unit, volume_unit in UNIT_SETTINGS:
            with self.subTest(weight=weight_param, volume=volume_param):
                if weight_param is not None:
                    params.set_param("product.weight_in_lbs", weight_param)
                    params.set_param("product.volume_in_cubic_feet", volume_param)
                weight_uom = self.env.ref("uom." + weight_unit)
                volume_uom = self.env.ref("uom." + volume_unit)
                for target in (Template, record):
                    self.assertEqual(
                        target._get_weight_uom_id_from_ir_config_parameter(), weight_uom
                    )
                    self.assertEqual(
                        target._get_volume_uom_id_from_ir_config_parameter(), volume_uom
                    )
                record.invalidate_recordset()
                self.assertEqual(record.weight_uom_name, weight_uom.name)
                self.assertEqual(record.volume_uom_name, volume_uom.name)

    def test_copy_names_the_copy_and_gives_it_its_own_variant(self):
        template = self.env["product.template"].create({"name": "Table", "default_code": "TB-1"})
        copy = template.copy()
        self.assertEqual(copy.name, "Table (copy)")
        self.assertEqual(len(copy.product_variant_ids), 1)
        self.assertNotEqual(copy.product_variant_ids, template.product_variant_ids)


class TestStockQuantities(TransactionCase):
    registry_modules = ["stock"]

    def test_type_and_detailed_type_stay_in_step(self):
        Product = self.env["product.product"]
        storable = Product.create({"name": "Desk", "detailed_type": "product"})
        service = Product.create({"name": "Fee", "type": "service"})
        self.assertEqual((storable.type, storable.detailed_type), ("product", "product"))
        self.assertEqual((service.type, service.detailed_type), ("service", "service"))

    def test_free_quantity_counts_unreserved_stock_of_internal_locations(self):
        product = self.env["product.product"].create({"name": "Desk", "detailed_type": "product"})
        Quant = self.env["stock.quant"]
        stock = self.env.ref("stock.stock_location_stock")
        shelf = self.env["stock.location"].create({"name": "Shelf", "location_id": stock.id})
        customers = self.env.ref("stock.stock_location_customers")
        Quant._update_available_quantity(product, stock, 7.0)
        Quant._update_available_quantity(product, shelf, 2.0)
        Quant._update_available_quantity(product, customers, 100.0)
        self.assertEqual(shelf.complete_name, "WH/Stock/Shelf")
        self.assertEqual(product.free_qty, 9.0)
        Quant._update_reserved_quantity(product, stock, 3.0)
        self.env.invalidate_all()
        self.assertEqual((product.qty_available, product.free_qty), (9.0, 6.0))
        self.assertEqual(product.product_tmpl_id.free_qty, 6.0)
