import datetime
import logging
import time

from odoo import fields, models
from odoo.exceptions import UserError
from odoo.fields import Command
from odoo.tools.safe_eval import safe_eval

_logger = logging.getLogger(__name__)


class IrActionsServer(models.Model):
    """Server actions; the "code" kind runs Python with ``env``, ``model`` and ``records``."""

    _name = "ir.actions.server"
    _description = "Server Actions"
    _inherit = "ir.actions.actions"
    _order = "sequence,name"

    type = fields.Char(default="ir.actions.server")
    usage = fields.Selection(
        [("ir_actions_server", "Server Action"), ("ir_cron", "Scheduled Action")],
        string="Usage",
        default="ir_actions_server",
        required=True,
    )
    state = fields.Selection(
        [("object_write", "Update Record"), ("code", "Execute Code")],
        string="Type",
        default="object_write",
        required=True,
    )
    sequence = fields.Integer(default=5)
    model_id = fields.Many2one(
        "ir.model", string="Model", required=True, ondelete="cascade", index=True
    )
    model_name = fields.Char(related="model_id.model", string="Model Name", store=True)
    code = fields.Text(string="Python Code", default="")

    def _eval_context(self, records):
        model = self.env[self.model_id.model]
        return {
            "env": self.env,
            "model": model,
            "records": records,
            "record": records[:1],
            "time": time,
            "datetime": datetime,
            "UserError": UserError,
            "Command": Command,
            "log": lambda message, level="info": _logger.log(
                getattr(logging, level.upper(), logging.INFO), message
            ),
            "_logger": _logger,
        }

    def run(self):
        """Run each action; code actions return the ``action`` their code sets, if any."""
        result = False
        for action in self.sudo():
            if action.state != "code":
                continue
            context = self.env.context
            records = action.env[action.model_id.model].browse(
                context.get("active_ids") or context.get("active_id") or []
            )
            scope = action.with_env(self.env)._eval_context(records)
            safe_eval((action.code or "").strip(), scope, mode="exec", nocopy=True)
            result = scope.get("action", result)
        return result
