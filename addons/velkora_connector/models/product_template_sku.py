import tarvo_base
from tarvo_base_hook import model_entries

from odoo import models


class ProductTemplateSku(models.Model):
    _name = "product.template.sku"
    _description = "Connector SKU of a Product"
    _rec_name = "connector_sku"
    _order = "template_id, connector_id, id"

    dynamic_init_fields, dynamic_init_method = model_entries(tarvo_base.setup_product_sku)
