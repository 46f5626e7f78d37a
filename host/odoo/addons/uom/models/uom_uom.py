from odoo import _, api, fields, models
from odoo.exceptions import UserError, ValidationError
from odoo.tools import float_round


class UoM(models.Model):
    _name = "uom.uom"
    _description = "Product Unit of Measure"
    _order = "factor DESC, id"

    name = fields.Char("Unit of Measure", required=True, translate=True)
    category_id = fields.Many2one(
        "uom.category",
        "Category",
        required=True,
        ondelete="restrict",
        help="Conversion between Units of Measure can only occur if they belong to the same "
        "category. The conversion will be made based on the ratios.",
    )
    factor = fields.Float(
        "Ratio",
        default=1.0,
        digits=0,
        required=True,
        help="How much bigger or smaller this unit is compared to the reference Unit of Measure "
        "for this category: 1 * (reference unit) = ratio * (this unit)",
    )
    factor_inv = fields.Float(
        "Bigger Ratio",
        compute="_compute_factor_inv",
        digits=0,
        readonly=True,
        help="How many times this Unit of Measure is bigger than the reference Unit of Measure "
        "in this category: 1 * (this unit) = ratio * (reference unit)",
    )
    rounding = fields.Float(
        "Rounding Precision",
        default=0.01,
        digits=0,
        required=True,
        help="The computed quantity will be a multiple of this value. "
        "Use 1.0 for a Unit of Measure that cannot be further split, such as a piece.",
    )
    active = fields.Boolean("Active", default=True)
    uom_type = fields.Selection(
        [
            ("bigger", "Bigger than the reference Unit of Measure"),
            ("reference", "Reference Unit of Measure for this category"),
            ("smaller", "Smaller than the reference Unit of Measure"),
        ],
        "Type",
        default="reference",
        required=True,
    )

    @api.model_create_multi
    def create(self, vals_list):
        for values in vals_list:
            self._factor_from_factor_inv(values)
        return super().create(vals_list)

    def write(self, values):
        if "factor_inv" in values:
            values = dict(values)
            self._factor_from_factor_inv(values)
        return super().write(values)

    @api.model
    def _factor_from_factor_inv(self, values):
        """Units bigger than their reference are given by how many reference units they hold."""
        if "factor_inv" in values:
            factor_inv = values.pop("factor_inv")
            values["factor"] = factor_inv and (1.0 / factor_inv) or 0.0

    @api.depends("factor")
    def _compute_factor_inv(self):
        for uom in self:
            uom.factor_inv = uom.factor and (1.0 / uom.factor) or 0.0

    @api.constrains("factor", "uom_type")
    def _check_factor(self):
        for uom in self:
            if uom.factor <= 0:
                raise ValidationError(
                    _("The ratio of the unit %s must be strictly positive.", uom.name)
                )
            if uom.uom_type == "reference" and uom.factor != 1.0:
                raise ValidationError(_("The reference unit %s must have a ratio of 1.", uom.name))

    def _compute_quantity(
        self, qty, to_unit, round=True, rounding_method="UP", raise_if_failure=True
    ):
        """Convert ``qty`` expressed in this unit into ``to_unit`` (same category only)."""
        if not self or not qty:
            return qty
        self.ensure_one()
        if self == to_unit:
            return qty
        if self.category_id != to_unit.category_id:
            if raise_if_failure:
                raise UserError(
                    _(
                        "The unit of measure %s defined on the order line doesn't belong to the "
                        "same "
                        "category as the unit of measure %s defined on the product.",
                        self.name,
                        to_unit.name,
                    )
                )
            return qty
        amount = qty / self.factor * to_unit.factor
        if round and to_unit.rounding:
            amount = float_round(
                amount, precision_rounding=to_unit.rounding, rounding_method=rounding_method
            )
        return amount

    def _compute_price(self, price, to_unit):
        """Convert a price per unit of this unit into a price per ``to_unit``."""
        if not self or not price or not to_unit or self == to_unit:
            return price
        self.ensure_one()
        if self.category_id != to_unit.category_id:
            return price
        return price * self.factor / to_unit.factor
