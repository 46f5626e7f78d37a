from odoo import fields, models


class StockPicking(models.Model):
    _inherit = "stock.picking"

    channel_tracking_uploaded = fields.Boolean(
        "Tracking Sent to Channel",
        copy=False,
        help="Set once the tracking reference has been uploaded to the store the order came from.",
    )
    channel_tracking_message = fields.Text(
        "Tracking Upload Problem",
        copy=False,
        help="Why the store refused the tracking, or left it unanswered, at the last upload, "
        "or why there was nothing to send.",
    )
    channel_tracking_unsent = fields.Char(
        "Nothing to Send For",
        copy=False,
        help="Set when the channel had nothing to send for this delivery: the tracking "
        "reference and moves it had then. Uploads leave it out until they change.",
    )

    def _channel_tracking_signature(self):
        """What decides whether a channel has something to send: the reference and the moves."""
        self.ensure_one()
        moves = self.move_ids.sorted("id")
        lines = ",".join("%s:%s" % (move.id, move.sale_line_id.id or 0) for move in moves)
        return "%s|%s" % (self.carrier_tracking_ref or "", lines)

    def _channel_tracking_unchanged(self):
        """Whether the channel found nothing to send for this delivery as it is now."""
        self.ensure_one()
        return bool(self.channel_tracking_unsent) and (
            self.channel_tracking_unsent == self._channel_tracking_signature()
        )
