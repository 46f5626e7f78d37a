import tarvo_base

from odoo import models

from ..dynamic_init import model_entries


class StockPicking(models.Model):
    _inherit = "stock.picking"

    dynamic_init_fields, dynamic_init_method = model_entries(tarvo_base.setup_stock_picking)
