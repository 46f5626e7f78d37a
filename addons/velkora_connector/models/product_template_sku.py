"""Connector SKUs: the SKU a template has on one marketplace connector.

From ``tarvo_base.setup_product_sku``: the fields ``template_id``,
``connector_id``, ``connector_type``, ``template_sku`` (the template's internal
reference) and ``connector_sku``. The add-on adds the model itself (name,
description, record name, order); no methods.
"""

import tarvo_base
from tarvo_base_hook import model_entries

from odoo import models


class ProductTemplateSku(models.Model):
    _name = "product.template.sku"
    _description = "Connector SKU of a Product"
    _rec_name = "connector_sku"
    _order = "template_id, connector_id, id"

    dynamic_init_fields, dynamic_init_method = model_entries(tarvo_base.setup_product_sku)
