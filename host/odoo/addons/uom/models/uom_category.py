from odoo import api, fields, models


class UoMCategory(models.Model):
    _name = "uom.category"
    _description = "Product UoM Categories"

    name = fields.Char("Unit of Measure Category", required=True, translate=True)
    uom_ids = fields.One2many("uom.uom", "category_id")
    reference_uom_id = fields.Many2one(
        "uom.uom", "Reference UoM", compute="_compute_reference_uom_id"
    )

    @api.depends("uom_ids", "uom_ids.uom_type")
    def _compute_reference_uom_id(self):
        for category in self:
            references = category.uom_ids.filtered(lambda uom: uom.uom_type == "reference")
            category.reference_uom_id = references[:1]
