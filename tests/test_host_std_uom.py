"""Units of measure of the stand-in's uom add-on: standard data, order, translated names."""

from odoo.exceptions import UserError
from odoo.tests.common import TransactionCase

UNITS = [
    ("product_uom_unit", "Units", 1.0),
    ("product_uom_dozen", "Dozens", 1 / 12),
    ("product_uom_kgm", "kg", 1.0),
    ("product_uom_gram", "g", 1000.0),
    ("product_uom_lb", "lb", 2.20462),
    ("product_uom_oz", "oz", 35.274),
    ("product_uom_ton", "t", 0.001),
    ("product_uom_meter", "m", 1.0),
    ("product_uom_cm", "cm", 100.0),
    ("product_uom_millimeter", "mm", 1000.0),
    ("product_uom_km", "km", 0.001),
    ("product_uom_inch", "in", 39.3701),
    ("product_uom_foot", "ft", 3.28084),
    ("product_uom_mile", "mi", 1 / 1609.34),
    ("product_uom_litre", "L", 1.0),
    ("product_uom_cubic_meter", "m³", 0.001),
    ("product_uom_cubic_foot", "ft³", 0.0353147),
    ("product_uom_cubic_inch", "in³", 61.0237),
]

INCH_NAMES = [("en_US", "in"), ("pt_BR", "pol"), ("tr_TR", "inç"), ("pl_PL", "w")]


class TestUnits(TransactionCase):
    registry_modules = ["uom"]

    def test_standard_units(self):
        for xmlid, name, factor in UNITS:
            with self.subTest(xmlid=xmlid):
                unit = self.env.ref("uom." + xmlid)
                self.assertEqual(unit.name, name)
                self.assertAlmostEqual(unit.factor, factor, places=9)

    def test_units_are_ordered_by_factor_descending_then_id(self):
        length = self.env.ref("uom.uom_categ_length")
        units = self.env["uom.uom"].search([("category_id", "=", length.id)])
        keys = [(-unit.factor, unit.id) for unit in units]
        self.assertEqual(keys, sorted(keys))
        self.assertEqual(units[0], self.env.ref("uom.product_uom_millimeter"))
        self.assertEqual(units[-1], self.env.ref("uom.product_uom_mile"))

    def test_name_search_compares_the_name_in_the_context_language(self):
        inch = self.env.ref("uom.product_uom_inch")
        meter = self.env.ref("uom.product_uom_meter")
        for lang, inch_name in INCH_NAMES:
            with self.subTest(lang=lang):
                self.env["res.lang"]._activate_lang(lang)
                self.env["ir.module.module"]._load_module_terms(["uom"], [lang])
                Uom = self.env["uom.uom"].with_context(lang=lang)
                self.assertEqual(Uom.search([("name", "=", inch_name)]), inch)
                self.assertEqual(inch.with_context(lang=lang).name, inch_name)
                self.assertEqual(bool(Uom.search([("name", "=", "in")])), lang == "en_US")
                self.assertEqual(Uom.search([("name", "=", "m")]), meter)

    def test_bigger_units_are_given_by_their_inverse_ratio(self):
        unit = self.env["uom.uom"].create(
            {
                "name": "Pack of 4",
                "category_id": self.env.ref("uom.product_uom_categ_unit").id,
                "uom_type": "bigger",
                "factor_inv": 4,
            }
        )
        self.assertEqual((unit.factor, unit.factor_inv), (0.25, 4.0))
        unit.write({"factor_inv": 10})
        self.assertAlmostEqual(unit.factor, 0.1)

    def test_quantity_conversion_within_and_across_categories(self):
        meter, cm, kg = (
            self.env.ref("uom." + xmlid)
            for xmlid in ("product_uom_meter", "product_uom_cm", "product_uom_kgm")
        )
        self.assertAlmostEqual(meter._compute_quantity(2.5, cm), 250.0)
        self.assertAlmostEqual(cm._compute_quantity(250, meter), 2.5)
        self.assertAlmostEqual(cm._compute_quantity(1, meter), 0.01)
        self.assertAlmostEqual(cm._compute_quantity(1.2, meter, rounding_method="UP"), 0.02)
        self.assertAlmostEqual(cm._compute_quantity(1.8, meter, rounding_method="DOWN"), 0.01)
        self.assertAlmostEqual(meter._compute_price(10.0, cm), 0.1)
        with self.assertRaises(UserError):
            meter._compute_quantity(1, kg)
        self.assertEqual(meter._compute_quantity(1, kg, raise_if_failure=False), 1)
