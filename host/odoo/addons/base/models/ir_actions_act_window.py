from odoo import fields, models


class IrActionsActWindow(models.Model):
    _name = "ir.actions.act_window"
    _description = "Action Window"
    _inherit = "ir.actions.actions"
    _order = "name"

    type = fields.Char(default="ir.actions.act_window")
    view_id = fields.Many2one("ir.ui.view", string="View Ref.", ondelete="set null")
    domain = fields.Char(string="Domain Value")
    context = fields.Char(string="Context Value", default="{}", required=True)
    res_id = fields.Integer(string="Record ID")
    res_model = fields.Char(string="Destination Model", required=True)
    target = fields.Selection(
        [
            ("current", "Current Window"),
            ("new", "New Window"),
            ("inline", "Inline Edit"),
            ("fullscreen", "Full Screen"),
            ("main", "Main action of Current Window"),
        ],
        default="current",
        string="Target Window",
    )
    view_mode = fields.Char(required=True, default="tree,form")
    usage = fields.Char(string="Action Usage")
    limit = fields.Integer(default=80)
    search_view_id = fields.Many2one("ir.ui.view", string="Search View Ref.")
    filter = fields.Boolean()
