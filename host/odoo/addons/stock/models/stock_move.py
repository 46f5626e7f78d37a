from odoo import _, api, fields, models
from odoo.exceptions import UserError


class StockMove(models.Model):
    _name = "stock.move"
    _description = "Stock Move"
    _order = "sequence, id"

    name = fields.Char("Description", required=True)
    sequence = fields.Integer("Sequence", default=10)
    priority = fields.Selection([("0", "Normal"), ("1", "Urgent")], "Priority", default="0")
    date = fields.Datetime(
        "Date Scheduled",
        default=fields.Datetime.now,
        index=True,
        required=True,
        help="Scheduled date until move is done, then date of actual move processing",
    )
    company_id = fields.Many2one(
        "res.company", "Company", default=lambda self: self.env.company, index=True, required=True
    )
    product_id = fields.Many2one(
        "product.product",
        "Product",
        domain="[('type', 'in', ['product', 'consu'])]",
        index=True,
        required=True,
    )
    description_picking = fields.Text("Description of Picking")
    product_qty = fields.Float(
        "Real Quantity",
        compute="_compute_product_qty",
        digits=0,
        store=True,
        compute_sudo=True,
        help="Quantity in the default UoM of the product",
    )
    product_uom_qty = fields.Float(
        "Demand",
        digits="Product Unit of Measure",
        default=0,
        required=True,
        help="This is the quantity of product that is planned to be moved."
        "Lowering this quantity does not generate a backorder."
        "Changing this quantity on assigned moves affects "
        "the product reservation, and should be done with care.",
    )
    product_uom = fields.Many2one("uom.uom", "UoM", required=True)
    product_tmpl_id = fields.Many2one(
        "product.template", "Product Template", related="product_id.product_tmpl_id"
    )
    location_id = fields.Many2one("stock.location", "Source Location", index=True, required=True)
    location_dest_id = fields.Many2one(
        "stock.location", "Destination Location", index=True, required=True
    )
    partner_id = fields.Many2one("res.partner", "Destination Address ")
    picking_id = fields.Many2one("stock.picking", "Transfer", index=True)
    state = fields.Selection(
        [
            ("draft", "New"),
            ("waiting", "Waiting Another Move"),
            ("confirmed", "Waiting Availability"),
            ("partially_available", "Partially Available"),
            ("assigned", "Available"),
            ("done", "Done"),
            ("cancel", "Cancelled"),
        ],
        string="Status",
        copy=False,
        default="draft",
        index=True,
        readonly=True,
    )
    picked = fields.Boolean("Picked", copy=False)
    quantity = fields.Float(
        "Quantity",
        digits="Product Unit of Measure",
        copy=False,
        help="Quantity of the product that is processed or reserved",
    )
    origin = fields.Char("Source Document")
    group_id = fields.Many2one("procurement.group", "Procurement Group")
    picking_type_id = fields.Many2one("stock.picking.type", "Operation Type")
    warehouse_id = fields.Many2one("stock.warehouse", "Warehouse")
    reference = fields.Char(compute="_compute_reference", string="Reference", store=True)

    @api.depends("product_id", "product_uom", "product_uom_qty")
    def _compute_product_qty(self):
        for move in self:
            move.product_qty = move.product_uom._compute_quantity(
                move.product_uom_qty, move.product_id.uom_id, rounding_method="HALF-UP"
            )

    @api.depends("picking_id.name", "name")
    def _compute_reference(self):
        for move in self:
            move.reference = move.picking_id.name if move.picking_id else move.name

    @api.model_create_multi
    def create(self, vals_list):
        vals_list = [dict(vals) for vals in vals_list]
        for vals in vals_list:
            self._complete_values_from_context(vals)
        return super().create(vals_list)

    @api.model
    def _complete_values_from_context(self, vals):
        """A move made inside a transfer or for a product takes the missing unit and
        locations from them."""
        if not vals.get("product_uom") and vals.get("product_id"):
            vals["product_uom"] = self.env["product.product"].browse(vals["product_id"]).uom_id.id
        picking = self.env["stock.picking"].browse(vals.get("picking_id"))
        if picking:
            vals.setdefault("location_id", picking.location_id.id)
            vals.setdefault("location_dest_id", picking.location_dest_id.id)
            vals.setdefault("picking_type_id", picking.picking_type_id.id)
            vals.setdefault("partner_id", picking.partner_id.id)

    def _action_confirm(self, merge=True, merge_into=False):
        moves = self.filtered(lambda move: move.state == "draft")
        moves.write({"state": "confirmed"})
        moves.filtered(lambda move: not move.picking_id and move.picking_type_id)._assign_picking()
        return moves

    def _key_assign_picking(self):
        self.ensure_one()
        return self.group_id, self.location_id, self.location_dest_id, self.picking_type_id

    def _search_picking_for_assignation(self):
        self.ensure_one()
        return self.env["stock.picking"].search(
            [
                ("group_id", "=", self.group_id.id),
                ("location_id", "=", self.location_id.id),
                ("location_dest_id", "=", self.location_dest_id.id),
                ("picking_type_id", "=", self.picking_type_id.id),
                (
                    "state",
                    "in",
                    ["draft", "confirmed", "waiting", "partially_available", "assigned"],
                ),
            ],
            limit=1,
        )

    def _assign_picking(self):
        """Put the moves into transfers: the moves of one procurement group going the same
        way share one, reusing an open transfer when there is one."""
        groups = {}
        for move in self:
            groups.setdefault(move._key_assign_picking(), self.env["stock.move"])
            groups[move._key_assign_picking()] |= move
        for moves in groups.values():
            picking = moves[0]._search_picking_for_assignation()
            if not picking:
                picking = self.env["stock.picking"].create(moves._get_new_picking_values())
            moves.write({"picking_id": picking.id})
        return True

    def _get_new_picking_values(self):
        """Values of the transfer made for moves that share a procurement group and a way."""
        origins = self.filtered(lambda move: move.origin).mapped("origin")
        origins = list(dict.fromkeys(origins))
        partners = self.mapped("partner_id")
        return {
            "origin": ",".join(origins[:5]) if origins else False,
            "company_id": self.mapped("company_id").id,
            "move_type": self.mapped("group_id").move_type or "direct",
            "partner_id": partners.id if len(partners) == 1 else False,
            "picking_type_id": self.mapped("picking_type_id").id,
            "location_id": self.mapped("location_id").id,
            "location_dest_id": self.mapped("location_dest_id").id,
            "group_id": self.mapped("group_id").id,
        }

    def _action_assign(self):
        """Reserve what the source location holds (anything for a non-internal source)."""
        Quant = self.env["stock.quant"]
        for move in self.filtered(
            lambda move: move.state in ("confirmed", "waiting", "partially_available")
        ):
            if move.location_id.usage != "internal" or move.product_id.type != "product":
                move.write({"quantity": move.product_uom_qty, "state": "assigned"})
                continue
            available = Quant._get_available_quantity(move.product_id, move.location_id)
            reserved = min(available, move.product_qty)
            if reserved <= 0:
                continue
            Quant._update_reserved_quantity(move.product_id, move.location_id, reserved)
            move.write(
                {
                    "quantity": move.product_id.uom_id._compute_quantity(
                        reserved, move.product_uom
                    ),
                    "state": "assigned" if reserved >= move.product_qty else "partially_available",
                }
            )

    def _action_done(self, cancel_backorder=False):
        """Move the done quantities: they leave the source location and enter the
        destination, partners' locations included (a vendor's goes negative); moves with
        nothing done or not picked are cancelled."""
        moves = self.filtered(lambda move: move.state not in ("done", "cancel"))
        moves.filtered(lambda move: not move.quantity or not move.picked)._action_cancel()
        Quant = self.env["stock.quant"]
        for move in moves.filtered(lambda move: move.state != "cancel"):
            qty = move.product_uom._compute_quantity(
                move.quantity, move.product_id.uom_id, rounding_method="HALF-UP"
            )
            if move.product_id.type == "product":
                reserved = move.location_id.usage == "internal" and move.state in (
                    "assigned",
                    "partially_available",
                )
                if reserved:
                    Quant._update_reserved_quantity(move.product_id, move.location_id, -qty)
                Quant._update_available_quantity(move.product_id, move.location_id, -qty)
                Quant._update_available_quantity(move.product_id, move.location_dest_id, qty)
            move.write({"state": "done", "date": fields.Datetime.now(), "picked": True})
        return moves.filtered(lambda move: move.state == "done")

    def _action_cancel(self):
        if any(move.state == "done" for move in self):
            raise UserError(_("You cannot cancel a stock move that has been set to 'Done'."))
        Quant = self.env["stock.quant"]
        for move in self.filtered(lambda move: move.state in ("assigned", "partially_available")):
            if move.product_id.type == "product" and move.location_id.usage == "internal":
                reserved = move.product_uom._compute_quantity(move.quantity, move.product_id.uom_id)
                Quant._update_reserved_quantity(move.product_id, move.location_id, -reserved)
        self.write({"state": "cancel", "quantity": 0.0})
        return True
