from odoo import api, fields, models


class CrmTeam(models.Model):
    _name = "crm.team"
    _description = "Sales Team"
    _order = "sequence ASC, create_date DESC, id DESC"

    name = fields.Char("Sales Team", required=True, translate=True)
    sequence = fields.Integer("Sequence", default=10)
    active = fields.Boolean(
        default=True,
        help="If the active field is set to false, it will allow you to hide the Sales Team "
        "without removing it.",
    )
    company_id = fields.Many2one(
        "res.company", string="Company", index=True, default=lambda self: self.env.company
    )
    user_id = fields.Many2one("res.users", string="Team Leader")
    member_ids = fields.Many2many(
        "res.users", "crm_team_member_rel", "crm_team_id", "user_id", string="Salespersons"
    )
    color = fields.Integer(string="Color Index", help="The color of the channel")

    @api.model
    def _get_default_team_id(self, user_id=False, domain=False):
        """The team of the user (as leader or member), else the first team there is."""
        user_id = user_id or self.env.uid
        team_domain = domain or []
        team = self.search(
            team_domain + ["|", ("user_id", "=", user_id), ("member_ids", "in", [user_id])], limit=1
        )
        if not team:
            team = self.search(team_domain, limit=1)
        return team
