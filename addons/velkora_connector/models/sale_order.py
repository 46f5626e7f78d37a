import tarvo_base

from odoo import models

from ..dynamic_init import model_entries


class SaleOrder(models.Model):
    _inherit = "sale.order"

    dynamic_init_fields, dynamic_init_method = model_entries(tarvo_base.setup_sale_order)
