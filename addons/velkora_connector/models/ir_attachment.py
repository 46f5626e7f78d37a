import tarvo_base
from tarvo_base_hook import model_entries

from odoo import models


class IrAttachment(models.Model):
    _inherit = "ir.attachment"

    dynamic_init_fields, dynamic_init_method = model_entries(tarvo_base.setup_attachment)
