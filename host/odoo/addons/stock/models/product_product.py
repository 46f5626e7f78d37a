from odoo import api, fields, models


class Product(models.Model):
    _inherit = "product.product"

    stock_quant_ids = fields.One2many("stock.quant", "product_id")
    stock_move_ids = fields.One2many("stock.move", "product_id")
    qty_available = fields.Float(
        "Quantity On Hand",
        compute="_compute_quantities",
        digits="Product Unit of Measure",
        compute_sudo=False,
        help="Current quantity of products in the internal locations.",
    )
    free_qty = fields.Float(
        "Free To Use Quantity ",
        compute="_compute_quantities",
        digits="Product Unit of Measure",
        compute_sudo=False,
        help="Quantity in the internal locations that is not reserved for a transfer.",
    )
    incoming_qty = fields.Float(
        "Incoming",
        compute="_compute_quantities",
        digits="Product Unit of Measure",
        compute_sudo=False,
        help="Quantity of planned incoming products into the internal locations.",
    )
    outgoing_qty = fields.Float(
        "Outgoing",
        compute="_compute_quantities",
        digits="Product Unit of Measure",
        compute_sudo=False,
        help="Quantity of planned outgoing products from the internal locations.",
    )
    virtual_available = fields.Float(
        "Forecasted Quantity",
        compute="_compute_quantities",
        digits="Product Unit of Measure",
        compute_sudo=False,
        help="On hand quantity plus incoming minus outgoing.",
    )

    @api.depends(
        "stock_quant_ids.quantity",
        "stock_quant_ids.reserved_quantity",
        "stock_move_ids.product_qty",
        "stock_move_ids.state",
    )
    @api.depends_context("location", "warehouse")
    def _compute_quantities(self):
        scope = self._quantity_scope()
        if scope is None:
            quant_domain = [("location_id.usage", "=", "internal")]
        else:
            quant_domain = [("location_id", "child_of", scope.ids)]
        quants = (
            self.env["stock.quant"]
            .with_context(active_test=False)
            .search([("product_id", "in", self.ids), *quant_domain])
        )
        moves = self.env["stock.move"].search(
            [
                ("product_id", "in", self.ids),
                ("state", "in", ("waiting", "confirmed", "assigned", "partially_available")),
            ]
        )
        inside = self._quantity_scope_test(scope)
        for product in self:
            own_quants = quants.filtered(lambda quant, product=product: quant.product_id == product)
            own_moves = moves.filtered(lambda move, product=product: move.product_id == product)
            on_hand = sum(own_quants.mapped("quantity"))
            incoming = sum(
                own_moves.filtered(
                    lambda move: inside(move.location_dest_id) and not inside(move.location_id)
                ).mapped("product_qty")
            )
            outgoing = sum(
                own_moves.filtered(
                    lambda move: inside(move.location_id) and not inside(move.location_dest_id)
                ).mapped("product_qty")
            )
            product.qty_available = on_hand
            product.free_qty = on_hand - sum(own_quants.mapped("reserved_quantity"))
            product.incoming_qty = incoming
            product.outgoing_qty = outgoing
            product.virtual_available = on_hand + incoming - outgoing

    def _quantity_scope(self):
        """The locations the context names (``warehouse``: their view locations, ``location``),
        whose children the quantities count; None when it names neither.

        A location named together with warehouses counts only when it lies in one of them.
        """
        warehouses = self._context_records("stock.warehouse", "warehouse").view_location_id
        locations = self._context_records("stock.location", "location")
        if warehouses and locations:
            return locations.filtered(
                lambda location: any(location._child_of(view) for view in warehouses)
            )
        if warehouses or locations:
            return warehouses or locations
        if self.env.context.get("warehouse") or self.env.context.get("location"):
            return self.env["stock.location"]
        return None

    def _context_records(self, model, key):
        value = self.env.context.get(key)
        if not value:
            return self.env[model]
        ids = value if isinstance(value, (list, tuple)) else [value]
        return self.env[model].browse([item for item in ids if isinstance(item, int)]).exists()

    @staticmethod
    def _quantity_scope_test(scope):
        """Whether a location counts as inside the scope the quantities are computed over."""
        if scope is None:
            return lambda location: location.usage == "internal"
        return lambda location: any(location._child_of(top) for top in scope)
