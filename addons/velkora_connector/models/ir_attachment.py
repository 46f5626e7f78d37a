import tarvo_base

from odoo import models

from ..dynamic_init import model_entries


class IrAttachment(models.Model):
    _inherit = "ir.attachment"

    dynamic_init_fields, dynamic_init_method = model_entries(tarvo_base.setup_attachment)
