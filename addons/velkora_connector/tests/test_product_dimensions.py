import math
from unittest.mock import patch

from odoo.exceptions import ValidationError
from odoo.tests import tagged
from odoo.tools import float_round

from .common import SYNC_FIELDS, ProductDimensionCase

# quantity: (metric field, display field, key of the metric-to-display write,
# key of the display-to-metric write)
QUANTITIES = {
    "weight": ("weight_configure", "weight", "updated_weight", "update_weight_configure"),
    "width": ("width_configure", "width", "update_width", "update_width_configure"),
    "height": ("height_configure", "height", "update_height", "update_height_configure"),
    "length": ("lenth_configure", "length", "update_lenth", "update_lenth_configure"),
}


@tagged("standard", "at_install", "velkora_connector")
class TestConversions(ProductDimensionCase):
    def setUp(self):
        super().setUp()
        self.inch.factor = 40
        self.cm.factor = 100
        self.use_pounds(factor=2)

    def test_metric_and_display_values_follow_each_other(self):
        template = self.new_template()
        template.width_configure = 25
        self.assertEqual(template.width, 10)
        template.width = 10
        self.assertEqual((template.width_configure, template.width), (25, 10))
        template.weight_configure = 3
        self.assertEqual(template.weight, 6)
        template.weight = 6
        self.assertEqual(template.weight_configure, 3)

    def test_each_quantity_converts_both_ways(self):
        for metric, display, _key, _back_key in QUANTITIES.values():
            with self.subTest(metric=metric):
                template = self.new_template(**{metric: 5})
                self.assertEqual(template[display], 10 if metric == "weight_configure" else 2)
                template.write({display: 4})
                expected = 2 if metric == "weight_configure" else 10
                self.assertEqual((template[metric], template[display]), (expected, 4))

    def test_zero_is_stored_and_leaves_the_counterpart_alone(self):
        for metric, display, _key, _back_key in QUANTITIES.values():
            for field, other in ((metric, display), (display, metric)):
                with self.subTest(field=field):
                    template = self.new_template(**{metric: 5})
                    before = template[other]
                    template.write({field: 0})
                    self.assertEqual((template[field], template[other]), (0, before))
                    created = self.new_template(**{field: False})
                    self.assertEqual((created[field], created[other]), (0, 0))

    def test_both_sides_in_one_write_keep_the_metric_value(self):
        for metric, display, _key, _back_key in QUANTITIES.values():
            with self.subTest(metric=metric):
                template = self.new_template()
                template.write({metric: 5, display: 1})
                derived = 10 if metric == "weight_configure" else 2
                self.assertEqual((template[metric], template[display]), (5, derived))

    def test_both_sides_in_one_create_keep_metric_but_display_length(self):
        for metric, display, _key, _back_key in QUANTITIES.values():
            with self.subTest(metric=metric):
                template = self.new_template(**{metric: 5, display: 4})
                if metric == "lenth_configure":
                    self.assertEqual((template[metric], template[display]), (10, 4))
                else:
                    derived = 10 if metric == "weight_configure" else 2
                    self.assertEqual((template[metric], template[display]), (5, derived))

    def test_a_key_in_the_callers_context_skips_the_later_steps(self):
        template = self.new_template()
        template.with_context(update_width=1).write(
            {"weight": 4, "width_configure": 25, "width": 1, "height_configure": 25}
        )
        self.assertEqual([template[field] for field in SYNC_FIELDS[:6]], [2, 4, 25, 10, 25, 0])

        other = self.new_template()
        other.with_context(updated_weight=1).write({"weight_configure": 3, "width_configure": 25})
        self.assertEqual((other.weight, other.width), (6, 0))

    def test_nan_and_infinity_are_refused_and_nothing_is_stored(self):
        template = self.new_template(width_configure=25, weight_configure=3)
        stored = {field: template[field] for field in SYNC_FIELDS}
        count = self.Template.search_count([])
        for field in SYNC_FIELDS:
            for value in (math.nan, math.inf, -math.inf, "nan"):
                with self.subTest(field=field, value=value):
                    with self.assertRaises(ValidationError):
                        template.write({field: value})
                    self.reread(template)
                    self.assertEqual({name: template[name] for name in SYNC_FIELDS}, stored)
                    with self.assertRaises(ValidationError):
                        self.new_template(**{field: value})
                    self.assertEqual(self.Template.search_count([]), count)

    def test_several_records_each_convert(self):
        templates = self.new_template(width_configure=25) | self.new_template(width_configure=50)
        templates.write({"height_configure": 50})
        self.assertEqual(templates.mapped("height"), [20, 20])
        self.assertEqual(templates.mapped("width"), [10, 20])
        templates.write({"width": 2})
        self.assertEqual(templates.mapped("width_configure"), [5, 5])

    def test_without_a_unit_named_in_dimensions_stop_converting(self):
        self.inch.name = "inch"
        template = self.new_template(width_configure=25, weight_configure=3)
        self.assertFalse(template.inch_uom_id)
        self.assertEqual((template.width, template.weight), (0, 6))
        template.write({"length": 4, "height_configure": 9})
        self.assertEqual((template.lenth_configure, template.height), (0, 0))

    def test_variants_get_the_weight_converted_on_create(self):
        template = self.new_template(weight_configure=3)
        self.assertEqual(template.weight, 6)
        self.assertEqual(template.product_variant_ids.mapped("weight"), [6])
        variant = self.env["product.product"].create({"name": "Stool", "weight_configure": 3})
        self.assertEqual((variant.product_tmpl_id.weight, variant.weight), (6, 6))
        plain = self.env["product.product"].create({"name": "Bench", "weight_configure": 0})
        self.assertEqual(plain.weight, 0)


@tagged("standard", "at_install", "velkora_connector")
class TestNestedWrites(ProductDimensionCase):
    """The nested writes of each synchronised field, with the keys in their context."""

    def setUp(self):
        super().setUp()
        self.unit = self.use_pounds()

    def to_display(self, metric, value):
        if metric == "weight_configure":
            return self.unit.factor * value / self.kg.factor
        return self.inch.factor * value / self.cm.factor

    def to_metric(self, metric, value):
        if metric == "weight_configure":
            return value / self.unit.factor
        return self.cm.factor * value / self.inch.factor

    def assigned(self, field, value):
        """``value`` as an assignment to ``field`` writes it: rounded to the field's digits."""
        digits = self.Template._fields[field].get_digits(self.env)
        return float_round(value, precision_digits=digits[1]) if digits else value

    def expected(self, quantity, field, value, ids, outer=True):
        metric, display, key, back_key = QUANTITIES[quantity]
        calls = [(ids, {field: value}, [])] if outer else []
        if field == metric:
            shown = self.assigned(display, self.to_display(metric, value))
            return [*calls, (ids, {display: shown}, [key])]
        converted = self.assigned(metric, self.to_metric(metric, value))
        shown = self.assigned(display, self.to_display(metric, converted))
        return [
            *calls,
            (ids, {metric: converted}, [back_key]),
            (ids, {display: shown}, sorted([key, back_key])),
        ]

    def test_write_of_each_field(self):
        for quantity, (metric, display, _key, _back_key) in QUANTITIES.items():
            for field in (metric, display):
                with self.subTest(field=field):
                    template = self.new_template()
                    with self.spy_writes() as calls:
                        template.write({field: 3})
                    self.assertEqual(calls, self.expected(quantity, field, 3, template.ids))

    def test_create_with_each_field(self):
        for quantity, (metric, display, _key, _back_key) in QUANTITIES.items():
            for field in (metric, display):
                with self.subTest(field=field), self.spy_writes() as calls:
                    template = self.new_template(**{field: 3})
                    nested = self.expected(quantity, field, 3, template.ids, outer=False)
                    if field == "weight":
                        # The parent's write-back of the given weight, which stops
                        # before converting: the conversion is create's own step.
                        nested.insert(0, (template.ids, {"weight": 3}, ["updated_weight"]))
                    self.assertEqual(calls, nested)

    def test_write_on_several_records_converts_record_by_record(self):
        templates = self.new_template() | self.new_template()
        with self.spy_writes() as calls:
            templates.write({"width": 3})
        self.assertEqual(
            calls,
            [(templates.ids, {"width": 3}, [])]
            + self.expected("width", "width", 3, templates[:1].ids, outer=False)
            + self.expected("width", "width", 3, templates[1:].ids, outer=False),
        )


@tagged("standard", "at_install", "velkora_connector")
class TestCreateAndGuards(ProductDimensionCase):
    def test_create_with_both_weights_keeps_the_metric_weight(self):
        # The parent create writes the given weight back through write; it must
        # not turn the display weight into the metric one before create converts.
        self.use_pounds(factor=2)
        template = self.new_template(weight=5, weight_configure=3)
        self.assertEqual((template.weight_configure, template.weight), (3, 6))
        self.assertEqual(template.product_variant_ids.mapped("weight"), [6])

    def test_create_keeps_the_callers_context_on_the_record(self):
        template = self.Template.with_context(update_width=1).create({"name": "Desk"})
        self.assertIn("update_width", template.env.context)
        self.assertNotIn("updated_weight", template.env.context)

    def test_refused_guarded_write_leaves_nothing_behind(self):
        def refuse_metric_width(records, vals):
            if "width_configure" in vals:
                raise ValidationError("refused")  # pylint: disable=translation-required

        template = self.new_template()
        with self.spy_writes(refuse=refuse_metric_width):
            template.write({"width": 10})
        self.reread(template)
        self.assertEqual((template.width, template.width_configure), (10, 0))
        self.assertEqual(self.Template.search([("id", "=", template.id)]), template)

    def test_unguarded_weight_update_raises(self):
        def refuse_weight(records, vals):
            if "weight" in vals:
                raise ValidationError("refused")  # pylint: disable=translation-required

        template = self.new_template()
        with self.spy_writes(refuse=refuse_weight), self.assertRaises(ValidationError):
            template.write({"weight_configure": 3})

    def test_missing_unit_xml_id_reaches_the_caller(self):
        # The units are resolved before the guarded step, which would swallow the error.
        environment = type(self.env)
        original_ref = environment.ref

        def ref(env, xml_id, raise_if_not_found=True):
            if xml_id == "uom.product_uom_cm":
                raise ValueError("External ID not found in the system: %s" % xml_id)
            return original_ref(env, xml_id, raise_if_not_found)

        template = self.new_template()
        with patch.object(environment, "ref", ref), self.assertRaises(ValueError):
            template.write({"width_configure": 5})


@tagged("standard", "at_install", "velkora_connector")
class TestUnits(ProductDimensionCase):
    def test_inch_is_found_by_its_english_name_in_a_translated_database(self):
        self.env["res.lang"]._activate_lang("pt_BR")
        self.env["ir.module.module"]._load_module_terms(["uom"], ["pt_BR"], overwrite=True)
        units = self.env["uom.uom"].with_context(lang="pt_BR")
        translated = units.browse(self.inch.id).name
        self.assertNotEqual(translated, "in")
        self.assertFalse(units.search([("name", "=", "in")]))

        template = self.Template.with_context(lang="pt_BR").create(
            {"name": "Mesa", "width_configure": 25}
        )
        self.assertEqual(template.inch_uom_id, self.inch)
        self.assertEqual(template.width, round(self.inch.factor * 25 / self.cm.factor, 6))

    def test_display_dimensions_keep_enough_digits_to_convert_back(self):
        template = self.new_template(width_configure=25)
        self.assertEqual(template.width, round(self.inch.factor * 25 / self.cm.factor, 6))
        self.assertNotEqual(template.width, round(template.width, 2))
        template.width = template.width
        self.assertAlmostEqual(template.width_configure, 25, places=6)

    def test_volume_unit_follows_the_configured_volume_unit(self):
        template = self.new_template()
        cases = (
            ("1", "uom.product_uom_foot"),
            ("0", "uom.product_uom_meter"),
        )
        for in_cubic_feet, xml_id in cases:
            with self.subTest(in_cubic_feet=in_cubic_feet):
                self.set_param("product.volume_in_cubic_feet", in_cubic_feet)
                template.invalidate_recordset(["volume_uom_id"])
                self.assertEqual(template.volume_uom_id, self.env.ref(xml_id))
        other = self.env.ref("uom.product_uom_litre")
        with patch.object(
            type(self.Template), "_get_volume_uom_id_from_ir_config_parameter", return_value=other
        ):
            template.invalidate_recordset(["volume_uom_id"])
            self.assertFalse(template.volume_uom_id)

    def test_dimension_unit_starts_as_the_unit_named_m(self):
        self.assertEqual(self.new_template().dimension_uom, "m")
        self.env.ref("uom.product_uom_meter").name = "metre"
        self.assertFalse(self.new_template().dimension_uom)


@tagged("standard", "at_install", "velkora_connector")
class TestVolume(ProductDimensionCase):
    def count_onchange_calls(self):
        model_class = type(self.Template)
        original = model_class._onchange_volume
        calls = []

        def onchange(records):
            calls.append(records.ids)
            return original(records)

        return calls, patch.object(model_class, "_onchange_volume", onchange)

    def test_onchange_runs_once_per_created_template_and_never_on_write(self):
        calls, spy = self.count_onchange_calls()
        with spy:
            templates = self.Template.create([{"name": "A"}, {"name": "B", "width": 3}])
            self.assertEqual(calls, [templates[:1].ids, templates[1:].ids])
            templates.write({"length": 2, "width_configure": 4})
        self.assertEqual(len(calls), 2)

    def test_volume_derives_from_three_known_dimensions(self):
        for in_cubic_feet, xml_id in (
            ("1", "uom.product_uom_foot"),
            ("0", "uom.product_uom_meter"),
        ):
            with self.subTest(in_cubic_feet=in_cubic_feet):
                self.set_param("product.volume_in_cubic_feet", in_cubic_feet)
                ratio = self.env.ref(xml_id).factor / self.inch.factor
                template = self.new_template(length=100, height=50, width=24)
                expected = (100 * ratio) * (50 * ratio) * (24 * ratio)
                self.assertAlmostEqual(template.volume, expected, places=2)

    def test_volume_given_without_all_dimensions_is_kept(self):
        template = self.new_template(volume=5, length=100, height=50)
        self.assertEqual(template.volume, 5)
