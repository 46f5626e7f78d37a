from odoo import api, fields, models


class Location(models.Model):
    _name = "stock.location"
    _description = "Inventory Locations"
    _parent_name = "location_id"
    _order = "complete_name, id"
    _rec_name = "complete_name"

    name = fields.Char("Location Name", required=True)
    complete_name = fields.Char(
        "Full Location Name", compute="_compute_complete_name", recursive=True, store=True
    )
    active = fields.Boolean(
        "Active",
        default=True,
        help="By unchecking the active field, you may hide a location without deleting it.",
    )
    usage = fields.Selection(
        [
            ("supplier", "Vendor Location"),
            ("view", "View"),
            ("internal", "Internal Location"),
            ("customer", "Customer Location"),
            ("inventory", "Inventory Loss"),
            ("production", "Production"),
            ("transit", "Transit Location"),
        ],
        string="Location Type",
        default="internal",
        index=True,
        required=True,
    )
    location_id = fields.Many2one(
        "stock.location",
        "Parent Location",
        index=True,
        ondelete="cascade",
        help="The parent location that includes this location. Example : The 'Dispatch Zone' is "
        "the 'Gate 1' parent location.",
    )
    child_ids = fields.One2many("stock.location", "location_id", "Contains")
    comment = fields.Text("Additional Information")
    company_id = fields.Many2one(
        "res.company",
        "Company",
        index=True,
        help="Let this field empty if this location is shared between companies",
    )
    barcode = fields.Char("Barcode", copy=False)
    quant_ids = fields.One2many("stock.quant", "location_id")
    warehouse_id = fields.Many2one("stock.warehouse", compute="_compute_warehouse_id")

    @api.depends("name", "location_id.complete_name", "usage")
    def _compute_complete_name(self):
        for location in self:
            if location.location_id and location.usage != "view":
                location.complete_name = "%s/%s" % (
                    location.location_id.complete_name,
                    location.name,
                )
            else:
                location.complete_name = location.name

    def _compute_warehouse_id(self):
        warehouses = self.env["stock.warehouse"].search([])
        for location in self:
            location.warehouse_id = warehouses.filtered(
                lambda warehouse, location=location: location._child_of(warehouse.view_location_id)
            )[:1]

    def _child_of(self, other_location):
        """Whether this location is ``other_location`` or lies below it."""
        self.ensure_one()
        location = self
        while location:
            if location == other_location:
                return True
            location = location.location_id
        return False
