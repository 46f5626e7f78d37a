"""Product templates: connector SKUs and dimensions in display and metric units.

From ``tarvo_base.setup_product_template``: the fields ``sku_ids``, ``length``,
``height``, ``width``, ``weight_configure``, ``lenth_configure`` (so spelled),
``height_configure``, ``width_configure``, ``volume_uom_id``, ``inch_uom_id`` and
``dimension_uom``.

From ``tarvo_base.setup_product_template_methods``: ``create``, ``write``,
``_compute_inch_uom``, ``_compute_volume_uom``, and the unit converters
``update_weight``, ``update_weight_configure``, ``update_width``,
``update_width_configure``, ``update_height``, ``update_height_configure``,
``update_lenth`` and ``update_lenth_configure`` (so spelled).

The add-on adds ``_onchange_volume``, the volume worked out from the three
display dimensions.
"""

import math

import tarvo_base
from tarvo_base_hook import model_entries

from odoo import api, models


class ProductTemplate(models.Model):
    _inherit = "product.template"

    dynamic_init_fields, dynamic_init_method = model_entries(
        tarvo_base.setup_product_template, tarvo_base.setup_product_template_methods
    )

    @api.onchange("length", "height", "width")
    def _onchange_volume(self):
        """Derive the volume from the three display dimensions (inches).

        The volume is in the configured volume unit, whose matching length unit is
        ``volume_uom_id``. A template lacking a dimension, the inch, or a volume
        unit with a matching length unit keeps the volume it has.
        """
        for template in self:
            inch_uom = template.inch_uom_id
            length_uom = template.volume_uom_id
            dimensions = (template.length, template.height, template.width)
            if not (inch_uom and length_uom and all(dimensions)):
                continue
            ratio = length_uom.factor / inch_uom.factor
            template.volume = math.prod(dimension * ratio for dimension in dimensions)
