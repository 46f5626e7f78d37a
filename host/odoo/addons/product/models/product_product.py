from odoo import api, fields, models


class ProductProduct(models.Model):
    _name = "product.product"
    _description = "Product Variant"
    _inherits = {"product.template": "product_tmpl_id"}
    _order = "default_code, id"

    lst_price = fields.Float(
        "Sales Price",
        compute="_compute_product_lst_price",
        digits="Product Price",
        inverse="_set_product_lst_price",
        help="The sale price is managed from the product template.",
    )
    default_code = fields.Char("Internal Reference", index=True)
    code = fields.Char("Reference", compute="_compute_product_code")
    active = fields.Boolean(
        "Active",
        default=True,
        help="If unchecked, it will allow you to hide the product without removing it.",
    )
    product_tmpl_id = fields.Many2one(
        "product.template",
        "Product Template",
        auto_join=True,
        index=True,
        ondelete="cascade",
        required=True,
    )
    barcode = fields.Char(
        "Barcode",
        copy=False,
        index="btree_not_null",
        help="International Article Number used for product identification.",
    )
    standard_price = fields.Float(
        "Cost",
        digits="Product Price",
        help="Value of the product (automatically computed in AVCO).",
    )
    volume = fields.Float("Volume", digits="Volume")
    weight = fields.Float("Weight", digits="Stock Weight")

    @api.depends("list_price")
    def _compute_product_lst_price(self):
        for product in self:
            product.lst_price = product.list_price

    def _set_product_lst_price(self):
        for product in self:
            product.product_tmpl_id.write({"list_price": product.lst_price})

    @api.depends("default_code")
    def _compute_product_code(self):
        for product in self:
            product.code = product.default_code

    @api.depends("name", "default_code")
    def _compute_display_name(self):
        for product in self:
            prefix = "[%s] " % product.default_code if product.default_code else ""
            product.display_name = "%s%s" % (prefix, product.name or "")

    @api.model_create_multi
    def create(self, vals_list):
        vals_list = [dict(vals) for vals in vals_list]
        for vals in vals_list:
            self.product_tmpl_id._sanitize_vals(vals)
        # A template created on the way already gets this variant: it must not make its own.
        return super(ProductProduct, self.with_context(create_product_product=True)).create(
            vals_list
        )

    def write(self, values):
        values = dict(values)
        self.product_tmpl_id._sanitize_vals(values)
        return super().write(values)

    def unlink(self):
        templates = self.product_tmpl_id
        res = super().unlink()
        # A template lives only through its variants: drop the ones left without any.
        templates.exists().filtered(
            lambda template: not template.with_context(active_test=False).product_variant_ids
        ).unlink()
        return res

    def get_product_multiline_description_sale(self):
        """Text of a sale line: the product's name, then its sales description if any."""
        self.ensure_one()
        name = self.display_name
        if self.description_sale:
            name += "\n" + self.description_sale
        return name
