import tarvo_base

from odoo import models

from ..dynamic_init import model_entries


class ProductProduct(models.Model):
    _inherit = "product.product"

    dynamic_init_fields, dynamic_init_method = model_entries(
        setup_methods=tarvo_base.setup_product_methods
    )
