from odoo import fields, models


class ProcurementGroup(models.Model):
    _inherit = "procurement.group"

    sale_id = fields.Many2one("sale.order", "Sale Order")
