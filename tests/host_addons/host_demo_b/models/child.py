from odoo import fields, models


class Child(models.Model):
    _name = "host.demo.child"
    _description = "Item by delegation"
    _inherits = {"host.demo.item": "item_id"}

    item_id = fields.Many2one("host.demo.item", required=True, ondelete="cascade")
    child_note = fields.Char()
