from odoo import api, fields, models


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

    @api.model_create_multi
    def create(self, vals_list):
        """A new warehouse gets its view location (named after its code) and its stock location."""
        vals_list = [dict(vals) for vals in vals_list]
        Location = self.env["stock.location"].sudo()
        for vals in vals_list:
            company_id = vals.get("company_id") or self.env.company.id
            if not vals.get("view_location_id"):
                vals["view_location_id"] = Location.create(
                    {
                        "name": vals.get("code") or "",
                        "usage": "view",
                        "location_id": self.env.ref("stock.stock_location_locations").id,
                        "company_id": company_id,
                    }
                ).id
            if not vals.get("lot_stock_id"):
                vals["lot_stock_id"] = Location.create(
                    {
                        "name": "Stock",
                        "usage": "internal",
                        "location_id": vals["view_location_id"],
                        "company_id": company_id,
                    }
                ).id
        return super().create(vals_list)
