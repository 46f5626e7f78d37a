from odoo import api, fields, models


class ProductTemplate(models.Model):
    _inherit = "product.template"

    detailed_type = fields.Selection(
        selection_add=[("product", "Storable Product")], ondelete={"product": "set consu"}
    )
    type = fields.Selection(
        selection_add=[("product", "Storable Product")], ondelete={"product": "set consu"}
    )
    qty_available = fields.Float(
        "Quantity On Hand",
        compute="_compute_quantities",
        compute_sudo=False,
        digits="Product Unit of Measure",
    )
    free_qty = fields.Float(
        "Free To Use Quantity",
        compute="_compute_quantities",
        compute_sudo=False,
        digits="Product Unit of Measure",
    )

    @api.depends("product_variant_ids.qty_available", "product_variant_ids.free_qty")
    def _compute_quantities(self):
        for template in self:
            variants = template.product_variant_ids
            template.qty_available = sum(variants.mapped("qty_available"))
            template.free_qty = sum(variants.mapped("free_qty"))

    def _detailed_type_mapping(self):
        type_mapping = super()._detailed_type_mapping()
        type_mapping["product"] = "product"
        return type_mapping
