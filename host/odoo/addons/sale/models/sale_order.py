from odoo import _, api, fields, models
from odoo.exceptions import UserError

SALE_ORDER_STATE = [
    ("draft", "Quotation"),
    ("sent", "Quotation Sent"),
    ("sale", "Sales Order"),
    ("cancel", "Cancelled"),
]


class SaleOrder(models.Model):
    _name = "sale.order"
    _description = "Sales Order"
    _order = "date_order desc, id desc"

    name = fields.Char(
        string="Order Reference",
        required=True,
        copy=False,
        readonly=False,
        index="trigram",
        default=lambda self: _("New"),
    )
    company_id = fields.Many2one(
        comodel_name="res.company", required=True, index=True, default=lambda self: self.env.company
    )
    partner_id = fields.Many2one(
        comodel_name="res.partner",
        string="Customer",
        required=True,
        change_default=True,
        index=True,
    )
    state = fields.Selection(
        selection=SALE_ORDER_STATE,
        string="Status",
        readonly=True,
        copy=False,
        index=True,
        default="draft",
    )
    client_order_ref = fields.Char(string="Customer Reference", copy=False)
    commitment_date = fields.Datetime(
        string="Delivery Date",
        copy=False,
        help="This is the delivery date promised to the customer. "
        "If set, the delivery order will be scheduled based on "
        "this date rather than product lead times.",
    )
    date_order = fields.Datetime(
        string="Order Date",
        required=True,
        copy=False,
        help="Creation date of draft/sent orders,\nConfirmation date of confirmed orders.",
        default=fields.Datetime.now,
    )
    origin = fields.Char(
        string="Source Document",
        help="Reference of the document that generated this sales order request",
    )
    reference = fields.Char(
        string="Payment Ref.", help="The payment communication of this sale order.", copy=False
    )
    validity_date = fields.Date(string="Expiration", copy=False)
    note = fields.Text(string="Terms and conditions")

    partner_invoice_id = fields.Many2one(
        comodel_name="res.partner", string="Invoice Address", index="btree_not_null"
    )
    partner_shipping_id = fields.Many2one(
        comodel_name="res.partner", string="Delivery Address", index="btree_not_null"
    )
    pricelist_id = fields.Many2one(
        comodel_name="product.pricelist",
        string="Pricelist",
        ondelete="restrict",
        index=True,
        help="If you change the pricelist, only newly added lines will be affected.",
    )
    currency_id = fields.Many2one(
        "res.currency",
        related="pricelist_id.currency_id",
        depends=["pricelist_id"],
        store=True,
        ondelete="restrict",
    )
    payment_term_id = fields.Many2one(comodel_name="account.payment.term", string="Payment Terms")
    team_id = fields.Many2one(
        comodel_name="crm.team",
        string="Sales Team",
        default=lambda self: self.env["crm.team"]._get_default_team_id(),
        ondelete="set null",
        index=True,
    )
    user_id = fields.Many2one(
        comodel_name="res.users",
        string="Salesperson",
        index=True,
        default=lambda self: self.env.user,
    )

    order_line = fields.One2many(
        comodel_name="sale.order.line",
        inverse_name="order_id",
        string="Order Lines",
        copy=True,
        auto_join=True,
    )

    amount_untaxed = fields.Monetary(
        string="Untaxed Amount", store=True, compute="_compute_amounts"
    )
    amount_tax = fields.Monetary(string="Taxes", store=True, compute="_compute_amounts")
    amount_total = fields.Monetary(string="Total", store=True, compute="_compute_amounts")

    @api.depends("order_line.price_subtotal", "order_line.price_tax", "order_line.price_total")
    def _compute_amounts(self):
        for order in self:
            lines = order.order_line.filtered(lambda line: not line.display_type)
            order.amount_untaxed = sum(lines.mapped("price_subtotal"))
            order.amount_tax = sum(lines.mapped("price_tax"))
            order.amount_total = order.amount_untaxed + order.amount_tax

    @api.model_create_multi
    def create(self, vals_list):
        vals_list = [dict(vals) for vals in vals_list]
        for vals in vals_list:
            if vals.get("name", _("New")) == _("New"):
                vals["name"] = self.env["ir.sequence"].next_by_code("sale.order") or _("New")
            self._complete_partner_values(vals)
        return super().create(vals_list)

    @api.model
    def _complete_partner_values(self, vals):
        """Addresses and pricelist follow the customer unless given."""
        if not vals.get("partner_id"):
            return
        for address_field in ("partner_invoice_id", "partner_shipping_id"):
            vals.setdefault(address_field, vals["partner_id"])
        if not vals.get("pricelist_id"):
            pricelist = self.env["product.pricelist"].search([], limit=1)
            if pricelist:
                vals["pricelist_id"] = pricelist.id

    def _can_be_confirmed(self):
        self.ensure_one()
        return self.state in {"draft", "sent"}

    def _prepare_confirmation_values(self):
        """Values written on the orders when they are confirmed."""
        return {"state": "sale", "date_order": fields.Datetime.now()}

    def action_confirm(self):
        """Confirm the quotations: they become sales orders and start their follow-up
        (deliveries, for instance), which ``_action_confirm`` hooks into."""
        if not all(order._can_be_confirmed() for order in self):
            raise UserError(
                _(
                    "The following orders are not in a state requiring confirmation: %s",
                    ", ".join(self.mapped("display_name")),
                )
            )
        self.write(self._prepare_confirmation_values())
        context = dict(self.env.context)
        context.pop("default_name", None)
        self.with_context(context)._action_confirm()
        return True

    def _action_confirm(self):
        """Hook for the work that follows the confirmation of orders."""
        return True

    def action_cancel(self):
        if any(order.state == "cancel" for order in self):
            raise UserError(_("This order is already cancelled."))
        return self._action_cancel()

    def _action_cancel(self):
        return self.write({"state": "cancel"})

    def action_draft(self):
        orders = self.filtered(lambda order: order.state in ["cancel", "sent"])
        return orders.write({"state": "draft"})

    def unlink(self):
        for order in self:
            if order.state not in ("draft", "cancel"):
                raise UserError(
                    _(
                        "You can not delete a sent quotation or a confirmed sales order."
                        " You must first cancel it."
                    )
                )
        return super().unlink()
