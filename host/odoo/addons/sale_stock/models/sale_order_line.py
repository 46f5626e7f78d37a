from odoo import api, fields, models


class SaleOrderLine(models.Model):
    _inherit = "sale.order.line"

    qty_delivered_method = fields.Selection(selection_add=[("stock_move", "Stock Moves")])
    move_ids = fields.One2many("stock.move", "sale_line_id", string="Stock Moves")

    @api.depends("product_id")
    def _compute_qty_delivered_method(self):
        super()._compute_qty_delivered_method()
        for line in self:
            if not line.display_type and line.product_id.type in self._stock_product_types():
                line.qty_delivered_method = "stock_move"

    @api.depends("move_ids.state", "move_ids.quantity", "move_ids.product_uom")
    def _compute_qty_delivered(self):
        """Goods are delivered by their done moves: out to a customer counts, back in
        from one (a return) is taken off."""
        super()._compute_qty_delivered()
        for line in self.filtered(lambda line: line.qty_delivered_method == "stock_move"):
            qty = 0.0
            for move in line.move_ids.filtered(lambda move: move.state == "done"):
                done = move.product_uom._compute_quantity(move.quantity, line.product_uom)
                if move.location_dest_id.usage == "customer":
                    qty += done
                elif move.location_id.usage == "customer":
                    qty -= done
            line.qty_delivered = qty

    def _prepare_procurement_group_vals(self):
        return {
            "name": self.order_id.name,
            "move_type": self.order_id.picking_policy,
            "sale_id": self.order_id.id,
            "partner_id": self.order_id.partner_shipping_id.id,
        }

    def _prepare_stock_move_values(self, group_id):
        """Values of the delivery move of this line, from the warehouse's stock to the customer."""
        self.ensure_one()
        warehouse = self.order_id.warehouse_id
        picking_type = warehouse.out_type_id
        return {
            "name": self.name,
            "product_id": self.product_id.id,
            "product_uom_qty": self.product_uom_qty,
            "product_uom": (self.product_uom or self.product_id.uom_id).id,
            "location_id": (picking_type.default_location_src_id or warehouse.lot_stock_id).id,
            "location_dest_id": (
                picking_type.default_location_dest_id
                or self.env.ref("stock.stock_location_customers")
            ).id,
            "partner_id": self.order_id.partner_shipping_id.id,
            "picking_type_id": picking_type.id,
            "warehouse_id": warehouse.id,
            "group_id": group_id.id,
            "origin": self.order_id.name,
            "sale_line_id": self.id,
            "company_id": self.order_id.company_id.id,
            "date": self.order_id.commitment_date or self.order_id.date_order,
        }

    @api.model
    def _stock_product_types(self):
        return ("consu", "product")

    def _action_launch_stock_rule(self, previous_product_uom_qty=False):
        """Create the delivery moves of confirmed lines of goods that have none yet; the
        moves of one order share its procurement group and so one delivery order."""
        moves_vals = []
        for line in self:
            if line.order_id.state != "sale" or line.display_type or line.move_ids:
                continue
            if line.product_id.type not in self._stock_product_types():
                continue
            group = line.order_id.procurement_group_id
            if not group:
                group = self.env["procurement.group"].create(line._prepare_procurement_group_vals())
                line.order_id.procurement_group_id = group
            moves_vals.append(line._prepare_stock_move_values(group))
        if moves_vals:
            moves = self.env["stock.move"].sudo().create(moves_vals)
            moves._action_confirm()
            moves._action_assign()
        return True
