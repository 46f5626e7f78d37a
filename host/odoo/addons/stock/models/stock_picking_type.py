from odoo import fields, models


class PickingType(models.Model):
    _name = "stock.picking.type"
    _description = "Picking Type"
    _order = "sequence, id"

    name = fields.Char("Operation Type", required=True, translate=True)
    color = fields.Integer("Color")
    sequence = fields.Integer("Sequence", help="Used to order the 'All Operations' kanban view")
    sequence_id = fields.Many2one("ir.sequence", "Reference Sequence", copy=False)
    sequence_code = fields.Char("Sequence Prefix", required=True)
    default_location_src_id = fields.Many2one(
        "stock.location",
        "Default Source Location",
        help="This is the default source location when you create a picking manually with this "
        "operation type.",
    )
    default_location_dest_id = fields.Many2one(
        "stock.location",
        "Default Destination Location",
        help="This is the default destination location when you create a picking manually with "
        "this operation type.",
    )
    code = fields.Selection(
        [("incoming", "Receipt"), ("outgoing", "Delivery"), ("internal", "Internal Transfer")],
        "Type of Operation",
        required=True,
    )
    warehouse_id = fields.Many2one("stock.warehouse", "Warehouse", ondelete="cascade")
    active = fields.Boolean("Active", default=True)
    company_id = fields.Many2one(
        "res.company", "Company", required=True, default=lambda self: self.env.company, index=True
    )
