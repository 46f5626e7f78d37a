from odoo import fields, models


class Broken(models.Model):
    _name = "host.demo.broken"
    _description = "Points at a model nobody defines"

    other_id = fields.Many2one("host.demo.nowhere")
