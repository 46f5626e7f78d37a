from odoo import fields, models


class AccountPaymentTerm(models.Model):
    _name = "account.payment.term"
    _description = "Payment Terms"
    _order = "sequence, id"

    name = fields.Char(string="Payment Terms", translate=True, required=True)
    active = fields.Boolean(
        default=True,
        help="If the active field is set to False, it will allow you to hide the payment terms "
        "without removing it.",
    )
    note = fields.Text(string="Description on the Invoice", translate=True)
    company_id = fields.Many2one("res.company", string="Company")
    sequence = fields.Integer(required=True, default=10)
