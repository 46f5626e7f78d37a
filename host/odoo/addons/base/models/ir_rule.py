"""Record rules: which records of a model a user may read, change, create or delete.

As in Odoo, the rules without groups (global) all hold, and of the rules of
groups, those of the user's groups widen one another: a record passes when it
matches every global rule and, if any group rule applies, one of them. The
superuser and ``sudo()`` pass every rule. A rule's domain is evaluated with
``user``, ``company_ids`` (the companies active in the context) and
``company_id`` (the current one).
"""

import time

from odoo import api, fields, models
from odoo.exceptions import AccessError
from odoo.osv import expression
from odoo.tools.safe_eval import safe_eval

MODES = ("read", "write", "create", "unlink")


class IrRule(models.Model):
    _name = "ir.rule"
    _description = "Record Rule"
    _order = "model_id, name, id"

    name = fields.Char(index=True)
    active = fields.Boolean(default=True)
    model_id = fields.Many2one(
        "ir.model", string="Model", required=True, index=True, ondelete="cascade"
    )
    groups = fields.Many2many("res.groups", "rule_group_rel", "rule_group_id", "group_id")
    domain_force = fields.Text(string="Domain")
    perm_read = fields.Boolean(string="Apply for Read", default=True)
    perm_write = fields.Boolean(string="Apply for Write", default=True)
    perm_create = fields.Boolean(string="Apply for Create", default=True)
    perm_unlink = fields.Boolean(string="Apply for Delete", default=True)

    @api.model
    def _eval_context(self):
        return {
            "user": self.env.user.with_context({}),
            "time": time,
            "company_ids": self.env.companies.ids,
            "company_id": self.env.company.id,
        }

    @api.model
    def _compute_domain(self, model_name, mode="read"):
        """The domain the user's records of ``model_name`` must match for ``mode``; [] for all."""
        if self.env.su:
            return []
        rules = self.sudo().search(
            [("model_id.model", "=", model_name), ("perm_" + mode, "=", True)]
        )
        if not rules:
            return []
        context = self._eval_context()
        user_groups = self.env.user.sudo().groups_id
        global_domains, group_domains = [], []
        for rule in rules:
            domain = safe_eval(rule.domain_force, context) if rule.domain_force else []
            if not rule.groups:
                global_domains.append(expression.normalize_domain(domain))
            elif rule.groups & user_groups:
                group_domains.append(expression.normalize_domain(domain))
        if group_domains:
            global_domains.append(expression.OR(group_domains))
        return expression.AND(global_domains)

    @api.model
    def _check(self, records, mode):
        """Refuse with ``AccessError`` when a record of ``records`` fails the rules of ``mode``."""
        domain = self._compute_domain(records._name, mode)
        if not domain:
            return
        ids = set(records._ids)
        allowed = set(
            records.sudo()
            .with_context(active_test=False)
            ._search(expression.AND([[("id", "in", list(ids))], domain]))
        )
        if ids - allowed:
            raise AccessError(
                "Due to security restrictions, you are not allowed to %s '%s' (%s) records.\n\n"
                "Records: %s\nUser: %s"
                % (
                    {"read": "access", "write": "modify", "create": "create"}.get(mode, "delete"),
                    records._description or records._name,
                    records._name,
                    ", ".join(str(rid) for rid in sorted(ids - allowed)),
                    self.env.uid,
                )
            )
