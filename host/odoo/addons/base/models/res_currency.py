import math

from odoo import api, fields, models
from odoo.tools.float_utils import float_compare, float_is_zero, float_round


class Currency(models.Model):
    _name = "res.currency"
    _description = "Currency"
    _order = "active desc, name"

    name = fields.Char(string="Currency", size=3, required=True)
    full_name = fields.Char(string="Name")
    symbol = fields.Char(required=True, default="¤")
    rate = fields.Float(compute="_compute_rate", digits=0)
    rounding = fields.Float(string="Rounding Factor", digits=(12, 6), default=0.01)
    decimal_places = fields.Integer(compute="_compute_decimal_places")
    active = fields.Boolean(default=True)
    position = fields.Selection(
        [("after", "After Amount"), ("before", "Before Amount")], default="after"
    )
    currency_unit_label = fields.Char()
    currency_subunit_label = fields.Char()

    def _compute_rate(self):
        for currency in self:
            currency.rate = 1.0

    @api.depends("rounding")
    def _compute_decimal_places(self):
        for currency in self:
            rounding = currency.rounding
            currency.decimal_places = (
                int(math.ceil(math.log10(1 / rounding))) if 0 < rounding < 1 else 0
            )

    def round(self, amount):
        self.ensure_one()
        return float_round(amount, precision_rounding=self.rounding)

    def is_zero(self, amount):
        self.ensure_one()
        return float_is_zero(amount, precision_rounding=self.rounding)

    def compare_amounts(self, amount1, amount2):
        self.ensure_one()
        return float_compare(amount1, amount2, precision_rounding=self.rounding)

    def _convert(self, from_amount, to_currency, company=None, date=None, round=True):
        """Amount in ``to_currency``; every rate is 1 in this registry."""
        to_amount = from_amount
        return to_currency.round(to_amount) if round and to_currency else to_amount
