from odoo import _, api, fields, models
from odoo.exceptions import UserError


class Picking(models.Model):
    _name = "stock.picking"
    _description = "Transfer"
    _order = "priority desc, scheduled_date asc, id desc"

    name = fields.Char("Reference", default="/", copy=False, index="trigram", readonly=True)
    origin = fields.Char("Source Document", index="trigram", help="Reference of the document")
    note = fields.Text("Notes")
    move_type = fields.Selection(
        [("direct", "As soon as possible"), ("one", "When all products are ready")],
        "Shipping Policy",
        default="direct",
        required=True,
        help="It specifies goods to be deliver partially or all at once",
    )
    state = fields.Selection(
        [
            ("draft", "Draft"),
            ("waiting", "Waiting Another Operation"),
            ("confirmed", "Waiting"),
            ("assigned", "Ready"),
            ("done", "Done"),
            ("cancel", "Cancelled"),
        ],
        string="Status",
        compute="_compute_state",
        copy=False,
        index=True,
        readonly=True,
        store=True,
        help=" * Draft: The transfer is not confirmed yet. Reservation doesn't apply.\n"
        " * Waiting another operation: This transfer is waiting for another operation before "
        "being ready.\n"
        " * Waiting: The transfer is waiting for the availability of some products.\n"
        " * Ready: The transfer is ready to be processed.\n"
        " * Done: The transfer has been processed.\n"
        " * Cancelled: The transfer has been cancelled.",
    )
    group_id = fields.Many2one("procurement.group", "Procurement Group", index=True)
    priority = fields.Selection([("0", "Normal"), ("1", "Urgent")], string="Priority", default="0")
    scheduled_date = fields.Datetime(
        "Scheduled Date",
        default=fields.Datetime.now,
        index=True,
        required=True,
        help="Scheduled time for the first part of the shipment to be processed.",
    )
    date = fields.Datetime(
        "Creation Date",
        default=fields.Datetime.now,
        index=True,
        help="Creation Date, usually the time of the order",
    )
    date_done = fields.Datetime(
        "Date of Transfer",
        copy=False,
        readonly=True,
        help="Date at which the transfer has been processed or cancelled.",
    )
    location_id = fields.Many2one("stock.location", "Source Location", index=True)
    location_dest_id = fields.Many2one("stock.location", "Destination Location", index=True)
    move_ids = fields.One2many("stock.move", "picking_id", string="Stock Moves", copy=True)
    picking_type_id = fields.Many2one(
        "stock.picking.type", "Operation Type", required=True, index=True
    )
    picking_type_code = fields.Selection(related="picking_type_id.code", readonly=True)
    partner_id = fields.Many2one("res.partner", "Contact")
    company_id = fields.Many2one(
        "res.company",
        string="Company",
        related="picking_type_id.company_id",
        readonly=True,
        store=True,
        index=True,
    )
    user_id = fields.Many2one("res.users", "Responsible", default=lambda self: self.env.user)
    product_id = fields.Many2one("product.product", "Product", compute="_compute_product_id")

    @api.depends("move_type", "move_ids.state")
    def _compute_state(self):
        """A transfer is as far as its moves: draft while any is, done (or cancelled)
        once all are, ready when its moves can go (any of them under the partial policy,
        all of them otherwise), else waiting."""
        for picking in self:
            states = set(picking.move_ids.mapped("state"))
            if not states or "draft" in states:
                picking.state = "draft"
            elif states == {"cancel"}:
                picking.state = "cancel"
            elif states <= {"done", "cancel"}:
                picking.state = "done"
            else:
                picking.state = picking._open_moves_state(states - {"done", "cancel"})

    def _open_moves_state(self, open_states):
        if self.move_type == "one":
            ready = open_states == {"assigned"}
        else:
            ready = bool(open_states & {"assigned", "partially_available"})
        if ready:
            return "assigned"
        return "waiting" if open_states == {"waiting"} else "confirmed"

    @api.depends("move_ids.product_id")
    def _compute_product_id(self):
        for picking in self:
            picking.product_id = picking.move_ids.product_id[:1]

    @api.model_create_multi
    def create(self, vals_list):
        vals_list = [dict(vals) for vals in vals_list]
        for vals in vals_list:
            picking_type = self.env["stock.picking.type"].browse(vals.get("picking_type_id"))
            if vals.get("name", "/") == "/" and picking_type.sequence_id:
                vals["name"] = picking_type.sequence_id.next_by_id()
            if not vals.get("location_id") and picking_type.default_location_src_id:
                vals["location_id"] = picking_type.default_location_src_id.id
            if not vals.get("location_dest_id") and picking_type.default_location_dest_id:
                vals["location_dest_id"] = picking_type.default_location_dest_id.id
        return super().create(vals_list)

    def action_confirm(self):
        self.move_ids.filtered(lambda move: move.state == "draft")._action_confirm()
        # Goods coming from outside the company's stock are there as soon as expected.
        self.filtered(
            lambda picking: (
                picking.location_id.usage in ("supplier", "inventory", "production")
                and picking.state == "confirmed"
            )
        ).mapped("move_ids")._action_assign()
        return True

    def action_assign(self):
        self.filtered(lambda picking: picking.state == "draft").action_confirm()
        moves = self.move_ids.filtered(lambda move: move.state not in ("draft", "cancel", "done"))
        if not moves:
            raise UserError(_("Nothing to check the availability for."))
        moves._action_assign()
        return True

    def action_cancel(self):
        self.move_ids._action_cancel()
        return True

    def button_validate(self):
        """Process the transfers with the quantities of their moves; the rest of the demand
        is dropped (no backorder is made)."""
        if any(picking.state in ("done", "cancel") for picking in self):
            raise UserError(_("You cannot validate a transfer that is done or cancelled."))
        if any(not picking.move_ids for picking in self):
            raise UserError(_("Please add some items to move."))
        self.filtered(lambda picking: picking.state == "draft").action_confirm()
        for picking in self:
            moves = picking.move_ids.filtered(lambda move: move.state not in ("done", "cancel"))
            if not any(moves.mapped("quantity")):
                raise UserError(
                    _(
                        "You cannot validate a transfer if no quantities are reserved nor done. "
                        "Set the quantities of %s first.",
                        picking.name,
                    )
                )
            if not any(moves.mapped("picked")):
                moves.write({"picked": True})
        self._action_done()
        return True

    def _action_done(self):
        self.move_ids.filtered(lambda move: move.state not in ("done", "cancel"))._action_done()
        self.write({"date_done": fields.Datetime.now()})
        return True
