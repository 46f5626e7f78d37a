from odoo import api, fields, models


class Item(models.Model):
    _name = "host.demo.item"
    _description = "Demo Item"

    name = fields.Char(required=True)
    code = fields.Char(copy=False)
    qty = fields.Integer()
    line_ids = fields.One2many("host.demo.line", "item_id", copy=True)
    total = fields.Float(compute="_compute_total", store=True)

    @api.depends("line_ids.amount")
    def _compute_total(self):
        for item in self:
            item.total = sum(item.line_ids.mapped("amount"))


class Line(models.Model):
    _name = "host.demo.line"
    _description = "Demo Line"

    item_id = fields.Many2one("host.demo.item", required=True, ondelete="cascade")
    amount = fields.Float()
    note = fields.Char(copy=False)
