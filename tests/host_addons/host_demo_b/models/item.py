from odoo import api, fields, models


class Item(models.Model):
    _inherit = "host.demo.item"

    extra = fields.Char()
    trace = fields.Char()
    name = fields.Char(string="Title")

    @api.model_create_multi
    def create(self, vals_list):
        vals_list = [dict(vals, trace=(vals.get("trace") or "") + "b") for vals in vals_list]
        return super().create(vals_list)

    def write(self, vals):
        if self.env.context.get("mark"):
            vals = dict(vals, extra="marked by %s" % self.env.context["mark"])
        return super().write(vals)
