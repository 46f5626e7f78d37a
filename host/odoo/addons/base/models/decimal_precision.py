from odoo import api, fields, models


class DecimalPrecision(models.Model):
    """Number of decimals of the Float fields that name this precision."""

    _name = "decimal.precision"
    _description = "Decimal Precision"

    name = fields.Char(string="Usage", required=True)
    digits = fields.Integer(required=True, default=2)

    @api.model
    def precision_get(self, application):
        """Digits of the named precision; 2 when no record of that name exists."""
        return self.env.registry.precision_digits(self.env, application)
