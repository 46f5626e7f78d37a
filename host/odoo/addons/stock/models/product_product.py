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
    def _compute_quantities(self):
        quants = self.env["stock.quant"].search(
            [
                ("product_id", "in", self.ids),
                ("location_id.usage", "=", "internal"),
            ]
        )
        moves = self.env["stock.move"].search(
            [
                ("product_id", "in", self.ids),
                ("state", "in", ("waiting", "confirmed", "assigned", "partially_available")),
            ]
        )
        for product in self:
            own_quants = quants.filtered(lambda quant, product=product: quant.product_id == product)
            own_moves = moves.filtered(lambda move, product=product: move.product_id == product)
            on_hand = sum(own_quants.mapped("quantity"))
            incoming = sum(
                own_moves.filtered(
                    lambda move: (
                        move.location_dest_id.usage == "internal"
                        and move.location_id.usage != "internal"
                    )
                ).mapped("product_qty")
            )
            outgoing = sum(
                own_moves.filtered(
                    lambda move: (
                        move.location_id.usage == "internal"
                        and move.location_dest_id.usage != "internal"
                    )
                ).mapped("product_qty")
            )
            product.qty_available = on_hand
            product.free_qty = on_hand - sum(own_quants.mapped("reserved_quantity"))
            product.incoming_qty = incoming
            product.outgoing_qty = outgoing
            product.virtual_available = on_hand + incoming - outgoing
