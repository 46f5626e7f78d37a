from odoo import fields, models


class ProcurementGroup(models.Model):
    """Groups the moves made for one purpose (a sale order, for instance) so that they
    end up in the same transfers."""

    _name = "procurement.group"
    _description = "Procurement Group"
    _order = "id desc"

    partner_id = fields.Many2one("res.partner", "Partner")
    name = fields.Char(
        "Reference",
        default=lambda self: self.env["ir.sequence"].next_by_code("procurement.group") or "",
        required=True,
    )
    move_type = fields.Selection(
        [("direct", "Partial"), ("one", "All at once")],
        string="Delivery Type",
        default="direct",
        required=True,
    )
    stock_move_ids = fields.One2many("stock.move", "group_id", string="Related Stock Moves")
