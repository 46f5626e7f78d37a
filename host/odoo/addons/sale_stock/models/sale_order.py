from odoo import api, fields, models


class SaleOrder(models.Model):
    _inherit = "sale.order"

    @api.model
    def _default_warehouse_id(self):
        return self.env["stock.warehouse"].search(
            [("company_id", "=", self.env.company.id)], limit=1
        )

    picking_policy = fields.Selection(
        [("direct", "As soon as possible"), ("one", "When all products are ready")],
        string="Shipping Policy",
        required=True,
        default="direct",
        help="If you deliver all products at once, the delivery order will be scheduled based on "
        "the greatest "
        "product lead time. Otherwise, it will be based on the shortest.",
    )
    warehouse_id = fields.Many2one(
        "stock.warehouse",
        string="Warehouse",
        default=_default_warehouse_id,
        required=True,
        check_company=True,
    )
    picking_ids = fields.One2many("stock.picking", "sale_id", string="Transfers")
    delivery_count = fields.Integer(string="Delivery Orders", compute="_compute_picking_ids")
    procurement_group_id = fields.Many2one("procurement.group", "Procurement Group", copy=False)

    @api.depends("picking_ids")
    def _compute_picking_ids(self):
        for order in self:
            order.delivery_count = len(order.picking_ids)

    def _action_confirm(self):
        self.order_line._action_launch_stock_rule()
        return super()._action_confirm()

    def _action_cancel(self):
        pickings = self.picking_ids.filtered(lambda picking: picking.state != "done")
        pickings.action_cancel()
        return super()._action_cancel()
