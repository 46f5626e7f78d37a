from odoo import _, api, fields, models
from odoo.exceptions import UserError


class StockQuant(models.Model):
    _name = "stock.quant"
    _description = "Quants"
    _rec_name = "product_id"

    product_id = fields.Many2one(
        "product.product",
        "Product",
        domain=lambda self: [("type", "=", "product")],
        ondelete="restrict",
        required=True,
        index=True,
    )
    product_tmpl_id = fields.Many2one(
        "product.template", string="Product Template", related="product_id.product_tmpl_id"
    )
    product_uom_id = fields.Many2one(
        "uom.uom", "Unit of Measure", readonly=True, related="product_id.uom_id"
    )
    company_id = fields.Many2one(
        "res.company", related="location_id.company_id", string="Company", store=True, readonly=True
    )
    location_id = fields.Many2one(
        "stock.location", "Location", auto_join=True, ondelete="restrict", required=True, index=True
    )
    quantity = fields.Float(
        "Quantity",
        help="Quantity of products in this quant, in the default unit of measure of the product",
        readonly=True,
        digits="Product Unit of Measure",
    )
    reserved_quantity = fields.Float(
        "Reserved Quantity",
        default=0.0,
        help="Quantity of reserved products in this quant, in the default unit of measure of the "
        "product",
        readonly=True,
        required=True,
        digits="Product Unit of Measure",
    )
    available_quantity = fields.Float(
        "Available Quantity",
        help="On hand quantity which hasn't been reserved on a transfer, in the default unit of "
        "measure of the product",
        compute="_compute_available_quantity",
        digits="Product Unit of Measure",
    )
    in_date = fields.Datetime(
        "Incoming Date", readonly=True, required=True, default=fields.Datetime.now
    )
    inventory_quantity = fields.Float(
        "Counted Quantity", digits="Product Unit of Measure", help="The product's counted quantity."
    )
    inventory_quantity_set = fields.Boolean("Inventory Quantity Set", readonly=True, default=False)

    @api.depends("quantity", "reserved_quantity")
    def _compute_available_quantity(self):
        for quant in self:
            quant.available_quantity = quant.quantity - quant.reserved_quantity

    @api.model_create_multi
    def create(self, vals_list):
        vals_list = [dict(vals) for vals in vals_list]
        for vals in vals_list:
            if "inventory_quantity" in vals:
                vals["inventory_quantity_set"] = True
        return super().create(vals_list)

    @api.model
    def _gather(self, product_id, location_id):
        return self.search(
            [
                ("product_id", "=", product_id.id),
                ("location_id", "=", location_id.id),
            ]
        )

    @api.model
    def _get_available_quantity(self, product_id, location_id):
        quants = self._gather(product_id, location_id)
        return sum(quants.mapped("quantity")) - sum(quants.mapped("reserved_quantity"))

    @api.model
    def _update_available_quantity(
        self, product_id, location_id, quantity=False, reserved_quantity=False, in_date=None
    ):
        """Add ``quantity`` (negative to take out) of the product at the location.

        Returns the quantity still available there and the incoming date of the quant.
        """
        quant = self._gather(product_id, location_id)[:1]
        in_date = in_date or fields.Datetime.now()
        if quant:
            quant.sudo().write(
                {
                    "quantity": quant.quantity + (quantity or 0.0),
                    "reserved_quantity": quant.reserved_quantity + (reserved_quantity or 0.0),
                }
            )
        else:
            self.sudo().create(
                {
                    "product_id": product_id.id,
                    "location_id": location_id.id,
                    "quantity": quantity or 0.0,
                    "reserved_quantity": reserved_quantity or 0.0,
                    "in_date": in_date,
                }
            )
        return self._get_available_quantity(product_id, location_id), in_date

    @api.model
    def _update_reserved_quantity(self, product_id, location_id, quantity):
        """Reserve (or, negative, release) ``quantity`` of the product at the location."""
        quant = self._gather(product_id, location_id)[:1]
        if not quant:
            if quantity > 0:
                raise UserError(
                    _(
                        "It is not possible to reserve more products of %s than you have in stock.",
                        product_id.display_name,
                    )
                )
            return 0.0
        reserved = max(quant.reserved_quantity + quantity, 0.0)
        quant.sudo().write({"reserved_quantity": reserved})
        return quantity

    def action_apply_inventory(self):
        """Make the counted quantities the quantities on hand."""
        for quant in self.filtered("inventory_quantity_set"):
            quant.sudo().write(
                {
                    "quantity": quant.inventory_quantity,
                    "inventory_quantity": 0.0,
                    "inventory_quantity_set": False,
                }
            )
        return True
