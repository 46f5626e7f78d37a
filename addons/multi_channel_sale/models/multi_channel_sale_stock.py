"""Stock export: what a channel sells from where, and which lines a run sends.

A channel sells the free quantity (on hand less reserved) of the internal
locations of one warehouse, by default the channel company's main warehouse, or of the
stock locations it names, each with the locations below it. The quantities of
a batch of mappings are read in one grouped query of the quants. A negative
free quantity is sent as 0, the safety buffer is held back and the cap, when
set, is the most that is sent.

Each product mapping keeps the quantity the store holds, as it last accepted
it, and since when; a line accepted again with that same quantity leaves its
mapping as it is, so a full resync writes only what changed. A
scheduled export sends only the lines whose quantity differs from that, and,
every ``stock_full_sync_hours``, all of them, so that a store that lost data
is healed; an export by hand sends all. "Preview Stock Export" lists the lines
the next scheduled export would send, without calling the store.
"""

import collections
import datetime

from odoo import Command, _, api, fields, models
from odoo.exceptions import UserError, ValidationError

from .. import channel_pacing
from .multi_channel_sale import error_text, slices

# The precision free quantities are kept in, as the product's own quantity fields.
QUANTITY_PRECISION = "Product Unit of Measure"
# The batch size of a channel type whose store takes any number of lines.
DEFAULT_STOCK_BATCH = 100
SEND_REASONS = [("changed", "Changed"), ("full", "Full Resync")]
ADJUSTMENTS = [
    ("buffer", "Safety Buffer Held Back"),
    ("cap", "Cap Applied"),
    ("negative", "Negative Sent as 0"),
]

# One line a run sends: the mapping, the free quantity in the channel's scope,
# the quantity sent, why it is sent (SEND_REASONS) and what changed the free
# quantity into the one sent (ADJUSTMENTS, "" for nothing).
StockLine = collections.namedtuple("StockLine", "mapping free qty reason adjustment")


def quantity_to_send(free, buffer, cap):
    """(quantity sent for a free quantity, the adjustment that made it, "" for none)."""
    if free < 0:
        return 0.0, "negative"
    qty, adjustment = free, ""
    if buffer and free > 0:
        qty, adjustment = max(free - buffer, 0.0), "buffer"
    if cap and qty > cap:
        qty, adjustment = cap, "cap"
    return qty, adjustment


class MultiChannelSale(models.Model):
    _inherit = "multi.channel.sale"

    stock_warehouse_id = fields.Many2one(
        "stock.warehouse",
        default=lambda self: self._default_stock_warehouse(),
        help="The free quantity of this warehouse's internal locations is what the channel "
        "sells. Empty: the main warehouse of the channel's company.",
    )
    stock_location_ids = fields.Many2many(
        "stock.location",
        string="Stock Locations",
        domain="[('usage', '=', 'internal')]",
        help="When set, the channel sells the free quantity of these locations and the "
        "locations below them instead of the warehouse's.",
    )
    stock_safety_buffer = fields.Float(
        "Safety Buffer",
        digits=QUANTITY_PRECISION,
        help="Units of each product held back: the store is sent the free quantity less "
        "this, and never less than 0.",
    )
    stock_qty_cap = fields.Float(
        "Quantity Cap",
        digits=QUANTITY_PRECISION,
        help="The most units of a product the store is sent; 0 for no cap.",
    )
    stock_full_sync_hours = fields.Integer(
        "Full Stock Resync Every (hours)",
        default=24,
        help="A scheduled stock export sends only the quantities that changed since the "
        "store last accepted them, and every this many hours all of them, so that a store "
        "that lost data gets it back. 0: scheduled exports never send all.",
    )
    stock_full_sync_at = fields.Datetime(
        "Last Full Stock Export",
        readonly=True,
        copy=False,
        help="When an export last sent every line of the channel through to the store.",
    )

    @api.constrains("stock_safety_buffer", "stock_qty_cap", "stock_full_sync_hours")
    def _check_stock_settings(self):
        for channel in self:
            if min(channel.stock_safety_buffer, channel.stock_qty_cap) < 0:
                raise ValidationError(
                    _("The safety buffer and the quantity cap cannot be negative.")
                )
            if channel.stock_full_sync_hours < 0:
                raise ValidationError(_("A full stock resync cannot be due in less than 0 hours."))

    @api.model_create_multi
    def create(self, vals_list):
        vals_list = [dict(vals) for vals in vals_list]
        for vals in vals_list:
            if "stock_batch_size" not in vals:
                vals["stock_batch_size"] = self._default_stock_batch_size(vals.get("channel"))
            if "stock_warehouse_id" not in vals and vals.get("company_id"):
                company = self.env["res.company"].browse(vals["company_id"])
                vals["stock_warehouse_id"] = self._default_stock_warehouse(company).id
        return super().create(vals_list)

    @api.onchange("channel")
    def _onchange_channel_stock_batch(self):
        self.stock_batch_size = self._default_stock_batch_size(self.channel)

    @api.model
    def _default_stock_batch_size(self, channel_type):
        """As many lines as the channel type's store takes in one call."""
        return self._stock_batch_limit_for(channel_type) or DEFAULT_STOCK_BATCH

    @api.model
    def _default_stock_warehouse(self, company=None):
        """The main warehouse of ``company``, by default of the user's current company."""
        company = company or self.env.company
        return self.env["stock.warehouse"].search([("company_id", "=", company.id)], limit=1)

    # Where the stock comes from, and what is sent of it

    def _stock_scope(self):
        """The locations whose internal locations, they and those below, hold what is sold."""
        if self.stock_location_ids:
            return self.stock_location_ids
        warehouse = self.stock_warehouse_id or self._default_stock_warehouse(self.company_id)
        return warehouse.view_location_id

    def _channel_order_vals(self, order, partner):
        """An order ships from the warehouse whose stock the channel sells, when that is one."""
        vals = super()._channel_order_vals(order, partner)
        warehouse = self._stock_scope().mapped("warehouse_id")
        if len(warehouse) == 1:
            vals["warehouse_id"] = warehouse.id
        return vals

    def _stock_free_quantities(self, products):
        """{product id: free quantity in the channel's scope}, in one grouped read of the quants.

        A product without quants in the scope is left out (its free quantity is 0).
        """
        scope = self._stock_scope()
        if not (scope and products):
            return {}
        Quant = self.env["stock.quant"].sudo().with_context(active_test=False)
        groups = Quant._read_group(
            [
                ("product_id", "in", products.ids),
                ("location_id", "child_of", scope.ids),
                ("location_id.usage", "=", "internal"),
            ],
            ["product_id"],
            ["quantity:sum", "reserved_quantity:sum"],
        )
        return {product.id: quantity - reserved for product, quantity, reserved in groups}

    def _stock_lines(self, mappings, send_all):
        """(the StockLine of each mapping to send, how many are left out as unchanged).

        A line is sent when its quantity differs from the one the store last
        accepted, or has never been accepted; with ``send_all`` every line is.
        """
        digits = self.env["decimal.precision"].precision_get(QUANTITY_PRECISION)
        free_quantities = self._stock_free_quantities(mappings.product_name)
        buffer, cap = self.stock_safety_buffer, self.stock_qty_cap
        lines, unchanged = [], 0
        for mapping in mappings:
            free = round(free_quantities.get(mapping.product_name.id, 0.0), digits)
            qty, adjustment = quantity_to_send(free, buffer, cap)
            changed = not self._stock_store_holds(mapping, qty, digits)
            if changed or send_all:
                reason = "changed" if changed else "full"
                lines.append(StockLine(mapping, free, qty, reason, adjustment))
            else:
                unchanged += 1
        return lines, unchanged

    @api.model
    def _stock_store_holds(self, mapping, qty, digits):
        """Whether the store accepted ``qty`` for the mapping as it maps now."""
        return bool(mapping.last_stock_sync) and round(qty, digits) == round(
            mapping.stock_accepted_qty, digits
        )

    def _stock_full_sync_due(self):
        """Whether the next scheduled export sends every line."""
        self.ensure_one()
        if not self.stock_full_sync_hours:
            return False
        due = self.stock_full_sync_at and self.stock_full_sync_at + datetime.timedelta(
            hours=self.stock_full_sync_hours
        )
        return not due or due <= channel_pacing.now()

    # Stock export

    def action_export_stock(self):
        with self._sync_recorded("stock"):
            summary = self._export_stock()
        text = _(
            "Stock lines pushed: %(pushed)s, failed: %(failed)s.",
            pushed=len(summary["pushed"]),
            failed=len(summary["failed"]),
        )
        if summary["run"].message:
            text = "%s\n%s" % (text, summary["run"].message)
        return self._notification(_("Export Stock"), text, not summary["failed"])

    def _export_stock(self, mappings=None, send_all=True):
        """Push the quantity of each mapped product, a batch of mappings per part of the run.

        Without ``send_all``, only the lines whose quantity differs from the one
        the store last accepted are sent. A refused line is recorded on its
        mapping and does not stop the others; a batch that could not be
        delivered at all, or a throttle, ends the run.
        """
        self.ensure_one()
        self._check_core_feature()
        self._channel_operation("sync_quantity")
        mappings = self.product_mapping_ids if mappings is None else mappings
        every_mapping = not (self.product_mapping_ids - mappings)
        summary = {
            "pushed": [],
            "failed": [],
            "unchanged": 0,
            "send_all": send_all,
            "run": self._sync_start("stock"),
        }
        started = channel_pacing.now()
        stopped = False
        for batch in slices(mappings, max(self.stock_batch_size, 1)):
            stopped = self._sync_over_budget(summary["run"]) or self._export_stock_batch(
                batch, summary
            )
            if stopped:
                break
        if send_all and every_mapping and not stopped:
            self.sudo().stock_full_sync_at = started
        self._sync_finish(summary["run"])
        return summary

    def _export_stock_batch(self, mappings, summary):
        """Push one batch of stock lines as a part of the summary's run; True if the run ends."""
        with self._sync_part(summary["run"]) as tally:
            lines, unchanged = self._stock_lines(mappings, summary.get("send_all", True))
            summary["unchanged"] = summary.get("unchanged", 0) + unchanged
            tally.counts["skus_unchanged"] += unchanged
            if lines:
                outcomes = self._push_stock_lines(lines, tally)
                held = {line.mapping.id for line in lines if line.reason == "full"}
                self._record_stock_outcomes(outcomes, summary, tally, held)
        return bool(tally.stop)

    def _push_stock_lines(self, lines, tally):
        """(mapping, quantity, error text or False) for each line the part dealt with."""
        push = self._channel_operation("sync_quantity")
        if callable(getattr(self, "_sync_quantities_%s" % self.channel, None)):
            mappings = self.env["channel.product.mappings"].browse(
                [line.mapping.id for line in lines]
            )
            try:
                return self._channel_operation("_sync_quantities")(
                    mappings, [line.qty for line in lines]
                )
            except UserError as error:
                tally.stop, tally.message = _("error"), error_text(error)
                return [(line.mapping, line.qty, tally.message) for line in lines]
        outcomes = []
        for line in lines:
            if tally.meter.halted():
                break
            try:
                push(line.mapping, line.qty)
            except UserError as error:
                outcomes.append((line.mapping, line.qty, error_text(error)))
                continue
            outcomes.append((line.mapping, line.qty, False))
        return outcomes

    def _record_stock_outcomes(self, outcomes, summary, tally, held):
        """Note each line's outcome on its mapping, in one write per distinct outcome.

        ``held`` are the ids of the mappings whose line sent the quantity the
        store already holds; accepted, with no refusal to clear, they are left
        unwritten, so a full resync writes only the mappings whose quantity changed.
        """
        Mappings = self.env["channel.product.mappings"]
        pushed = [(mapping, qty) for mapping, qty, error in outcomes if not error]
        refused = [
            (mapping, self._channel_scrub(error)) for mapping, _qty, error in outcomes if error
        ]
        now = channel_pacing.now()
        ids_by_qty = {}
        for mapping, qty in pushed:
            if mapping.id not in held or mapping.stock_sync_message:
                ids_by_qty.setdefault(qty, []).append(mapping.id)
        for qty, ids in ids_by_qty.items():
            Mappings.browse(ids).write(
                {"last_stock_sync": now, "stock_accepted_qty": qty, "stock_sync_message": False}
            )
        ids_by_message = {}
        for mapping, message in refused:
            ids_by_message.setdefault(message, []).append(mapping.id)
        for message, ids in ids_by_message.items():
            Mappings.browse(ids).write({"stock_sync_message": message})
        summary["pushed"] += pushed
        summary["failed"] += [(mapping.display_name, message) for mapping, message in refused]
        tally.counts["skus_pushed"] += len(pushed)
        tally.counts["skus_refused"] += len(refused)

    # The dry run

    def action_preview_stock_export(self):
        """List what the next scheduled export would send; the store is not called."""
        self.ensure_one()
        self._check_core_feature()
        preview = self._stock_preview(self._stock_full_sync_due())
        return {
            "type": "ir.actions.act_window",
            "name": _("Preview Stock Export"),
            "res_model": "channel.stock.preview",
            "res_id": preview.id,
            "view_mode": "form",
            "target": "new",
        }

    def _stock_preview(self, send_all):
        """A preview of the lines an export would send, read as the export reads them."""
        line_vals, unchanged = [], 0
        for batch in slices(self.product_mapping_ids, max(self.stock_batch_size, 1)):
            lines, left_out = self._stock_lines(batch, send_all)
            unchanged += left_out
            line_vals += [
                Command.create(
                    {
                        "mapping_id": line.mapping.id,
                        "default_code": line.mapping.product_name.default_code,
                        "store_variant_id": line.mapping.store_variant_id,
                        "accepted_qty": line.mapping.stock_accepted_qty,
                        "accepted_at": line.mapping.last_stock_sync,
                        "free_qty": line.free,
                        "qty": line.qty,
                        "reason": line.reason,
                        "adjustment": line.adjustment or False,
                    }
                )
                for line in lines
            ]
        return self.env["channel.stock.preview"].create(
            {
                "channel_id": self.id,
                "send_all": send_all,
                "unchanged_count": unchanged,
                "line_ids": line_vals,
            }
        )
