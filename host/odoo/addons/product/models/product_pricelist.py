from odoo import fields, models


class Pricelist(models.Model):
    _name = "product.pricelist"
    _description = "Pricelist"
    _order = "sequence asc, id asc"

    name = fields.Char(string="Pricelist Name", required=True, translate=True)
    active = fields.Boolean(
        string="Active",
        default=True,
        help="If unchecked, it will allow you to hide the pricelist without removing it.",
    )
    sequence = fields.Integer(default=16)
    company_id = fields.Many2one("res.company", string="Company")
    currency_id = fields.Many2one(
        "res.currency", default=lambda self: self.env.company.currency_id.id, required=True
    )

    def _get_product_price(self, product, quantity, uom=None, date=False, **kwargs):
        """Unit price of ``product`` on this pricelist: the product's sales price."""
        self.ensure_one()
        price = product.lst_price
        if uom and product.uom_id and uom != product.uom_id:
            price = product.uom_id._compute_price(price, uom)
        return price
