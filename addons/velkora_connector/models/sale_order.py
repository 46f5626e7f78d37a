"""Sale orders: the connector and hub batch of an imported order.

From ``tarvo_base.setup_sale_order``: the fields ``connector_id`` and
``ecomm_batch_id``. The add-on adds nothing of its own; the channel
(``multi_channel_sale.py``) sets ``connector_id`` when it imports an order.
"""

import tarvo_base
from tarvo_base_hook import model_entries

from odoo import models


class SaleOrder(models.Model):
    _inherit = "sale.order"

    dynamic_init_fields, dynamic_init_method = model_entries(tarvo_base.setup_sale_order)
