"""Deliveries: the hub batch of a picking.

From ``tarvo_base.setup_stock_picking``: the field ``ecomm_batch_id``. The add-on
adds nothing of its own.
"""

import tarvo_base
from tarvo_base_hook import model_entries

from odoo import models


class StockPicking(models.Model):
    _inherit = "stock.picking"

    dynamic_init_fields, dynamic_init_method = model_entries(tarvo_base.setup_stock_picking)
