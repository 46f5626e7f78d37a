from odoo import api, fields, models

ACTION_MODELS = [
    ("ir.actions.act_window", "ir.actions.act_window"),
    ("ir.actions.server", "ir.actions.server"),
    ("ir.actions.actions", "ir.actions.actions"),
]


class IrUiMenu(models.Model):
    _name = "ir.ui.menu"
    _description = "Menu"
    _order = "sequence,id"
    _parent_name = "parent_id"

    name = fields.Char(string="Menu", required=True, translate=True)
    active = fields.Boolean(default=True)
    sequence = fields.Integer(default=10)
    child_id = fields.One2many("ir.ui.menu", "parent_id", string="Child IDs")
    parent_id = fields.Many2one("ir.ui.menu", string="Parent Menu", index=True, ondelete="restrict")
    groups_id = fields.Many2many(
        "res.groups", "ir_ui_menu_group_rel", "menu_id", "gid", string="Groups"
    )
    complete_name = fields.Char(string="Full Path", compute="_compute_complete_name")
    web_icon = fields.Char(string="Web Icon File")
    action = fields.Reference(selection=ACTION_MODELS)

    @api.depends("name", "parent_id.complete_name")
    def _compute_complete_name(self):
        for menu in self:
            menu.complete_name = (
                "%s/%s" % (menu.parent_id.complete_name, menu.name) if menu.parent_id else menu.name
            )
