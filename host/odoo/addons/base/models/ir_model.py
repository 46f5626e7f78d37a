from odoo import fields, models


class IrModel(models.Model):
    _name = "ir.model"
    _description = "Models"
    _order = "model"
    _rec_name = "name"

    name = fields.Char(string="Model Description", required=True, translate=True)
    model = fields.Char(default="x_", required=True, index=True)
    info = fields.Text(string="Information")
    state = fields.Selection([("manual", "Custom Object"), ("base", "Base Object")], default="base")
    transient = fields.Boolean(string="Transient Model")
    modules = fields.Char(string="In Apps")

    def _get(self, name):
        return self.sudo().search([("model", "=", name)], limit=1)

    def _get_id(self, name):
        return self._get(name).id
