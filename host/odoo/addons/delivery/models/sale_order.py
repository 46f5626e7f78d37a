from odoo import fields, models


class SaleOrder(models.Model):
    _inherit = "sale.order"

    carrier_id = fields.Many2one(
        "delivery.carrier",
        string="Delivery Method",
        check_company=True,
        help="Fill this field if you plan to invoice the shipping based on picking.",
    )
