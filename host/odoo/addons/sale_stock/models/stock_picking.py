from odoo import fields, models


class StockPicking(models.Model):
    _inherit = "stock.picking"

    sale_id = fields.Many2one(
        "sale.order", related="group_id.sale_id", string="Sales Order", store=True, readonly=False
    )
