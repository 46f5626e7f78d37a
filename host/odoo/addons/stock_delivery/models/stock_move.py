from odoo import models


class StockMove(models.Model):
    _inherit = "stock.move"

    def _get_new_picking_values(self):
        vals = super()._get_new_picking_values()
        vals["carrier_id"] = self.group_id.sale_id.carrier_id.id
        return vals
