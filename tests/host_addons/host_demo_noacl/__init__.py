from odoo import fields, models


class Open(models.Model):
    _name = "host.demo.open"
    _description = "Model without access rules"

    name = fields.Char()
