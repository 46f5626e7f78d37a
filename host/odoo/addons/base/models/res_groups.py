from odoo import api, fields, models


class Groups(models.Model):
    """Access groups; a user in a group is also in every group it implies."""

    _name = "res.groups"
    _description = "Access Groups"
    _order = "name"
    _rec_name = "full_name"

    name = fields.Char(required=True, translate=True)
    users = fields.Many2many("res.users", "res_groups_users_rel", "gid", "uid")
    category_id = fields.Many2one("ir.module.category", string="Application", index=True)
    full_name = fields.Char(compute="_compute_full_name")
    implied_ids = fields.Many2many(
        "res.groups",
        "res_groups_implied_rel",
        "gid",
        "hid",
        string="Inherits",
        help="Users of this group also get those groups",
    )
    trans_implied_ids = fields.Many2many(
        "res.groups", string="Transitively inherits", compute="_compute_trans_implied"
    )
    comment = fields.Text(translate=True)
    share = fields.Boolean(string="Share Group")
    color = fields.Integer(string="Color Index")

    @api.depends("category_id.name", "name")
    def _compute_full_name(self):
        for group in self:
            if group.category_id:
                group.full_name = "%s / %s" % (group.category_id.name, group.name)
            else:
                group.full_name = group.name

    @api.depends("implied_ids")
    def _compute_trans_implied(self):
        for group in self:
            found = self.browse()
            todo = group.implied_ids
            while todo:
                found |= todo
                todo = todo.implied_ids - found
            group.trans_implied_ids = found

    def write(self, vals):
        result = super().write(vals)
        if "implied_ids" in vals or "users" in vals:
            for group in self:
                implied = group.trans_implied_ids
                if implied and group.users:
                    group.users.write({"groups_id": [(4, other.id) for other in implied]})
        return result
