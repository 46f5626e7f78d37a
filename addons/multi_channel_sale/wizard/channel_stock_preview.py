"""The dry run of a stock export: the lines it would send, and why, without calling the store."""

from odoo import fields, models

from ..models.multi_channel_sale_stock import ADJUSTMENTS, QUANTITY_PRECISION, SEND_REASONS


class ChannelStockPreview(models.TransientModel):
    _name = "channel.stock.preview"
    _description = "Stock Export Preview"

    channel_id = fields.Many2one("multi.channel.sale", required=True, ondelete="cascade")
    send_all = fields.Boolean(
        "Full Resync",
        readonly=True,
        help="The next scheduled export sends every line, not only those that changed.",
    )
    unchanged_count = fields.Integer(
        "Lines Unchanged",
        readonly=True,
        help="Lines whose quantity is the one the store last accepted; they are not sent.",
    )
    line_count = fields.Integer("Lines to Send", compute="_compute_line_count")
    line_ids = fields.One2many("channel.stock.preview.line", "preview_id", string="Lines")

    def _compute_line_count(self):
        for preview in self:
            preview.line_count = len(preview.line_ids)


class ChannelStockPreviewLine(models.TransientModel):
    _name = "channel.stock.preview.line"
    _description = "Stock Export Preview Line"
    _order = "id"

    preview_id = fields.Many2one(
        "channel.stock.preview", required=True, ondelete="cascade", index=True
    )
    mapping_id = fields.Many2one("channel.product.mappings", readonly=True)
    default_code = fields.Char("SKU", readonly=True)
    store_variant_id = fields.Char("Store Variant ID", readonly=True)
    accepted_qty = fields.Float("Quantity Last Accepted", digits=QUANTITY_PRECISION, readonly=True)
    accepted_at = fields.Datetime("Quantity Accepted On", readonly=True)
    free_qty = fields.Float("Free Quantity", digits=QUANTITY_PRECISION, readonly=True)
    qty = fields.Float("Quantity to Send", digits=QUANTITY_PRECISION, readonly=True)
    reason = fields.Selection(SEND_REASONS, "Sent Because", readonly=True)
    adjustment = fields.Selection(ADJUSTMENTS, "Adjusted", readonly=True)
