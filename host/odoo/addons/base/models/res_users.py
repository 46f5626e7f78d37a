from odoo import api, fields, models
from odoo.exceptions import AccessError


class Users(models.Model):
    """Users are partners with a login, a company and groups (implied groups included)."""

    _name = "res.users"
    _description = "User"
    _inherits = {"res.partner": "partner_id"}
    _order = "login"

    partner_id = fields.Many2one(
        "res.partner", required=True, ondelete="restrict", auto_join=True, string="Related Partner"
    )
    login = fields.Char(required=True)
    password = fields.Char(copy=False)
    active = fields.Boolean(default=True)
    company_id = fields.Many2one(
        "res.company", string="Company", required=True, default=lambda self: self.env.company.id
    )
    company_ids = fields.Many2many(
        "res.company",
        "res_company_users_rel",
        "user_id",
        "cid",
        string="Companies",
        default=lambda self: self.env.company.ids,
    )
    groups_id = fields.Many2many(
        "res.groups",
        "res_groups_users_rel",
        "uid",
        "gid",
        string="Groups",
        default=lambda self: self._default_groups(),
    )
    share = fields.Boolean(compute="_compute_share", store=True, string="Share User")
    signature = fields.Html()

    _sql_constraints = [
        ("login_key", "UNIQUE (login)", "You can not have two users with the same login !")
    ]

    def _default_groups(self):
        group = self.env.ref("base.group_user", raise_if_not_found=False)
        return group.ids if group else []

    @api.depends("groups_id")
    def _compute_share(self):
        user_group = self.env.ref("base.group_user", raise_if_not_found=False)
        for user in self:
            user.share = not user_group or user_group not in user.groups_id

    @api.model_create_multi
    def create(self, vals_list):
        for vals in vals_list:
            login = vals.get("login")
            if login and self.sudo().with_context(active_test=False).search_count(
                [("login", "=", login)]
            ):
                raise AccessError("You can not have two users with the same login !")
        users = super().create(vals_list)
        users._add_implied_groups()
        for user in users:
            if user.partner_id.company_id != user.company_id:
                user.partner_id.sudo().write({"company_id": user.company_id.id})
        return users

    def write(self, vals):
        result = super().write(vals)
        if "groups_id" in vals:
            self._add_implied_groups()
        return result

    def _add_implied_groups(self):
        for user in self:
            groups = user.sudo().groups_id
            missing = groups.mapped("trans_implied_ids") - groups
            if missing:
                super(Users, user.sudo()).write({"groups_id": [(4, group.id) for group in missing]})

    def has_group(self, group_ext_id):
        """Whether the user belongs to the group of that XML id (implied groups count)."""
        uid = self.id if self else self.env.uid
        return self.env.registry.user_in_groups(self.env, uid, group_ext_id)

    _has_group = has_group

    def _is_superuser(self):
        self.ensure_one()
        return self.id == 1

    def _is_system(self):
        self.ensure_one()
        return self.has_group("base.group_system")

    def _is_admin(self):
        self.ensure_one()
        return self._is_superuser() or self.has_group("base.group_erp_manager")

    def _is_public(self):
        self.ensure_one()
        return self.has_group("base.group_public")

    def _is_internal(self):
        self.ensure_one()
        return not self.sudo().share

    def context_get(self):
        user = self.env.user
        return {"lang": user.lang or "en_US", "tz": user.tz or False, "uid": user.id}
