from odoo import _, api, fields, models
from odoo.exceptions import ValidationError


class ProductCategory(models.Model):
    _name = "product.category"
    _description = "Product Category"
    _parent_name = "parent_id"
    _rec_name = "complete_name"
    _order = "complete_name"

    name = fields.Char("Name", index="trigram", required=True)
    complete_name = fields.Char(
        "Complete Name", compute="_compute_complete_name", recursive=True, store=True
    )
    parent_id = fields.Many2one(
        "product.category", "Parent Category", index=True, ondelete="cascade"
    )
    child_id = fields.One2many("product.category", "parent_id", "Child Categories")
    product_count = fields.Integer(
        "# Products",
        compute="_compute_product_count",
        help="The number of products under this category (Does not consider the children "
        "categories)",
    )

    @api.depends("name", "parent_id.complete_name")
    def _compute_complete_name(self):
        for category in self:
            if category.parent_id:
                category.complete_name = "%s / %s" % (
                    category.parent_id.complete_name,
                    category.name,
                )
            else:
                category.complete_name = category.name

    def _compute_product_count(self):
        for category in self:
            category.product_count = self.env["product.template"].search_count(
                [("categ_id", "=", category.id)]
            )

    @api.constrains("parent_id")
    def _check_category_recursion(self):
        for category in self:
            seen = set()
            parent = category
            while parent:
                if parent.id in seen:
                    raise ValidationError(_("You cannot create recursive categories."))
                seen.add(parent.id)
                parent = parent.parent_id
