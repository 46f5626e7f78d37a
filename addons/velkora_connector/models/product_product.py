"""Product variants: the weight of a variant created from a configured template.

From ``tarvo_base.setup_product_methods``: the method ``create``, which has the
template of a variant created with ``weight_configure`` work out its weight
(``update_weight``) and copies it to the variant. No fields; the add-on adds
nothing of its own.
"""

import tarvo_base
from tarvo_base_hook import model_entries

from odoo import models


class ProductProduct(models.Model):
    _inherit = "product.product"

    dynamic_init_fields, dynamic_init_method = model_entries(
        setup_methods=tarvo_base.setup_product_methods
    )
