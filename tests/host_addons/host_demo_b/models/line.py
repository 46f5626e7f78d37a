from odoo import api, models


class Line(models.Model):
    _inherit = "host.demo.line"

    @api.model
    def create(self, vals):
        vals = dict(vals, note=(vals.get("note") or "") + "+")
        return super().create(vals)
