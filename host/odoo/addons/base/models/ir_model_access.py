from odoo import fields, models


class IrModelAccess(models.Model):
    """Operations a group may do on a model; a rule without group applies to everyone."""

    _name = "ir.model.access"
    _description = "Model Access"
    _order = "model_id, group_id, name, id"

    name = fields.Char(required=True, index=True)
    active = fields.Boolean(default=True)
    model_id = fields.Many2one(
        "ir.model", string="Model", required=True, index=True, ondelete="cascade"
    )
    group_id = fields.Many2one("res.groups", string="Group", ondelete="restrict", index=True)
    perm_read = fields.Boolean(string="Read Access")
    perm_write = fields.Boolean(string="Write Access")
    perm_create = fields.Boolean(string="Create Access")
    perm_unlink = fields.Boolean(string="Delete Access")

    def check(self, model, mode="read", raise_exception=True):
        return self.env[model].check_access_rights(mode, raise_exception=raise_exception)
