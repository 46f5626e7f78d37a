from odoo import api, fields, models


class StockPicking(models.Model):
    _inherit = "stock.picking"

    carrier_price = fields.Float(string="Shipping Cost")
    delivery_type = fields.Selection(related="carrier_id.delivery_type", readonly=True)
    carrier_id = fields.Many2one("delivery.carrier", string="Carrier", check_company=True)
    carrier_tracking_ref = fields.Char(string="Tracking Reference", copy=False)
    carrier_tracking_url = fields.Char(
        string="Tracking URL", compute="_compute_carrier_tracking_url"
    )

    @api.depends("carrier_id", "carrier_tracking_ref")
    def _compute_carrier_tracking_url(self):
        for picking in self:
            picking.carrier_tracking_url = (
                picking.carrier_id.get_tracking_link(picking) if picking.carrier_id else False
            )
