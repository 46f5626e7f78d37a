import contextlib
from unittest.mock import patch

from odoo.tests import TransactionCase

SYNC_FIELDS = (
    "weight_configure",
    "weight",
    "width_configure",
    "width",
    "height_configure",
    "height",
    "lenth_configure",
    "length",
)
SYNC_KEYS = (
    "updated_weight",
    "update_weight_configure",
    "update_width",
    "update_width_configure",
    "update_height",
    "update_height_configure",
    "update_lenth",
    "update_lenth_configure",
)


class ProductDimensionCase(TransactionCase):
    """Product templates with their units at hand and a spy on template writes."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.Template = cls.env["product.template"]
        cls.kg = cls.env.ref("uom.product_uom_kgm")
        cls.lb = cls.env.ref("uom.product_uom_lb")
        cls.inch = cls.env.ref("uom.product_uom_inch")
        cls.cm = cls.env.ref("uom.product_uom_cm")

    def set_param(self, key, value):
        self.env["ir.config_parameter"].sudo().set_param(key, value)

    def use_pounds(self, factor=None):
        if factor is not None:
            self.lb.factor = factor
        self.set_param("product.weight_in_lbs", "1")
        return self.lb

    def new_template(self, **vals):
        return self.Template.create({"name": "Table", **vals})

    def reread(self, records):
        self.env.flush_all()
        records.invalidate_recordset()
        return records

    @contextlib.contextmanager
    def spy_writes(self, refuse=None):
        """Record every template write touching a synchronised field, as
        (ids, values, sorted synchronisation keys of its context). ``refuse``
        is a check run after a write has stored its values: a check that
        raises refuses the written value."""
        model_class = type(self.Template)
        original = model_class.write
        calls = []

        def write(records, vals):
            if set(vals) & set(SYNC_FIELDS):
                keys = sorted(key for key in SYNC_KEYS if key in records.env.context)
                calls.append((records.ids, dict(vals), keys))
            result = original(records, vals)
            if refuse is not None:
                refuse(records, vals)
            return result

        with patch.object(model_class, "write", write):
            yield calls
