import tarvo_base
from tarvo_base_hook import model_entries

from odoo import models


class ProductProduct(models.Model):
    _inherit = "product.product"

    dynamic_init_fields, dynamic_init_method = model_entries(
        setup_methods=tarvo_base.setup_product_methods
    )
