from odoo import fields, models


class SaleOrderTemplate(models.Model):
    _name = "sale.order.template"
    _description = "Quotation Template"
    _order = "sequence, id"

    active = fields.Boolean(
        default=True,
        help="If unchecked, it will allow you to hide the quotation template without removing it.",
    )
    company_id = fields.Many2one(comodel_name="res.company")
    name = fields.Char(string="Quotation Template", required=True)
    note = fields.Text(string="Terms and conditions", translate=True)
    sequence = fields.Integer(default=10)
    number_of_days = fields.Integer(
        string="Quotation Duration",
        help="Number of days for the validity date computation of the quotation",
    )
    sale_order_template_line_ids = fields.One2many(
        comodel_name="sale.order.template.line",
        inverse_name="sale_order_template_id",
        string="Lines",
        copy=True,
    )
