from odoo import models


class StockMove(models.Model):
    _inherit = "stock.move"

    def _get_new_picking_values(self):
        """The delivery order of a sale takes the carrier of the order."""
        vals = super()._get_new_picking_values()
        vals["carrier_id"] = self.mapped("group_id.sale_id.carrier_id")[:1].id
        return vals
