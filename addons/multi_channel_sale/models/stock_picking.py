from odoo import fields, models


class StockPicking(models.Model):
    _inherit = "stock.picking"

    channel_tracking_uploaded = fields.Boolean(
        "Tracking Sent to Channel",
        copy=False,
        help="Set once the tracking reference has been uploaded to the store the order came from.",
    )
