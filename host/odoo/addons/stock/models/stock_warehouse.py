from odoo import fields, models


class Warehouse(models.Model):
    _name = "stock.warehouse"
    _description = "Warehouse"
    _order = "sequence,id"

    name = fields.Char("Warehouse", required=True, index=True)
    active = fields.Boolean("Active", default=True)
    company_id = fields.Many2one(
        "res.company",
        "Company",
        default=lambda self: self.env.company,
        index=True,
        readonly=True,
        required=True,
        help="The company is automatically set from your user preferences.",
    )
    partner_id = fields.Many2one(
        "res.partner", "Address", default=lambda self: self.env.company.partner_id
    )
    view_location_id = fields.Many2one(
        "stock.location", "View Location", domain="[('usage', '=', 'view')]", required=True
    )
    lot_stock_id = fields.Many2one(
        "stock.location", "Location Stock", domain="[('usage', '=', 'internal')]", required=True
    )
    code = fields.Char(
        "Short Name", required=True, size=5, help="Short name used to identify your warehouse"
    )
    sequence = fields.Integer(
        default=10, help="Gives the sequence of this line when displaying the warehouses."
    )
    in_type_id = fields.Many2one("stock.picking.type", "In Type")
    out_type_id = fields.Many2one("stock.picking.type", "Out Type")
    int_type_id = fields.Many2one("stock.picking.type", "Internal Type")
