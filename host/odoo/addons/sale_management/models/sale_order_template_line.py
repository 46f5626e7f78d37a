from odoo import fields, models


class SaleOrderTemplateLine(models.Model):
    _name = "sale.order.template.line"
    _description = "Quotation Template Line"
    _order = "sale_order_template_id, sequence, id"

    sale_order_template_id = fields.Many2one(
        comodel_name="sale.order.template",
        string="Quotation Template Reference",
        index=True,
        required=True,
        ondelete="cascade",
    )
    sequence = fields.Integer(
        string="Sequence",
        help="Gives the sequence order when displaying a list of sale quote lines.",
        default=10,
    )
    product_id = fields.Many2one(comodel_name="product.product", domain="[('sale_ok', '=', True)]")
    name = fields.Text(string="Description", translate=True)
    product_uom_id = fields.Many2one(comodel_name="uom.uom", string="Unit of Measure")
    product_uom_qty = fields.Float(
        string="Quantity", required=True, digits="Product Unit of Measure", default=1
    )
