"""Sale order lines: the hub's reference of an imported line.

From ``tarvo_base.setup_sale_order_line``: the field ``reference``. The add-on
adds nothing of its own; the channel (``multi_channel_sale.py``) sets it from the
hub's ``line_id`` when it imports an order.
"""

import tarvo_base
from tarvo_base_hook import model_entries

from odoo import models


class SaleOrderLine(models.Model):
    _inherit = "sale.order.line"

    dynamic_init_fields, dynamic_init_method = model_entries(tarvo_base.setup_sale_order_line)
