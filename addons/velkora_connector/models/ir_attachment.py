"""Attachments: the batch and shipping-label marks of the hub's files.

From ``tarvo_base.setup_attachment``: the fields ``ecomm_batch_id`` and
``is_shipping_label``. The add-on adds nothing of its own.
"""

import tarvo_base
from tarvo_base_hook import model_entries

from odoo import models


class IrAttachment(models.Model):
    _inherit = "ir.attachment"

    dynamic_init_fields, dynamic_init_method = model_entries(tarvo_base.setup_attachment)
