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
        help="Why the store refused the tracking, or left it unanswered, at the last upload.",
    )
