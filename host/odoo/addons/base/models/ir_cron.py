from odoo import api, fields, models


class IrCron(models.Model):
    """Scheduled actions: a server action run every interval, or on demand."""

    _name = "ir.cron"
    _description = "Scheduled Actions"
    _inherits = {"ir.actions.server": "ir_actions_server_id"}
    _order = "cron_name"

    ir_actions_server_id = fields.Many2one(
        "ir.actions.server", "Server action", delegate=True, ondelete="restrict", required=True
    )
    cron_name = fields.Char("Name", compute="_compute_cron_name", store=True)
    user_id = fields.Many2one(
        "res.users", string="Scheduler User", default=lambda self: self.env.user, required=True
    )
    active = fields.Boolean(default=True)
    interval_number = fields.Integer(default=1, help="Repeat every x.", required=True)
    interval_type = fields.Selection(
        [
            ("minutes", "Minutes"),
            ("hours", "Hours"),
            ("days", "Days"),
            ("weeks", "Weeks"),
            ("months", "Months"),
        ],
        string="Interval Unit",
        default="months",
        required=True,
    )
    numbercall = fields.Integer(string="Number of Calls", default=1)
    doall = fields.Boolean(string="Repeat Missed")
    nextcall = fields.Datetime(
        string="Next Execution Date", required=True, default=fields.Datetime.now
    )
    lastcall = fields.Datetime(string="Last Execution Date")
    priority = fields.Integer(default=5)

    @api.depends("ir_actions_server_id.name")
    def _compute_cron_name(self):
        for cron in self:
            cron.cron_name = cron.ir_actions_server_id.name

    @api.model_create_multi
    def create(self, vals_list):
        for vals in vals_list:
            vals["usage"] = "ir_cron"
        return super().create(vals_list)

    def method_direct_trigger(self):
        """Run the scheduled actions now, as their scheduler user."""
        self.check_access_rights("write")
        for cron in self:
            cron.with_user(cron.user_id).with_context(
                lastcall=cron.lastcall
            ).ir_actions_server_id.run()
            cron.lastcall = fields.Datetime.now()
        return True

    def _trigger(self, at=None):
        return self.env.get("ir.cron.trigger", True)
