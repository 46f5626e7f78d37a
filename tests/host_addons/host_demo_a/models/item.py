from odoo import _, api, fields, models
from odoo.exceptions import ValidationError


class Item(models.Model):
    _name = "host.demo.item"
    _description = "Demo Item"

    name = fields.Char(required=True, index=True)
    code = fields.Char(copy=False)
    qty = fields.Integer()
    state = fields.Selection([("draft", "Draft"), ("done", "Done")], default="draft")
    secret = fields.Char(groups="base.group_system")
    label = fields.Char(translate=True)
    partner_id = fields.Many2one("res.partner")
    tag_ids = fields.Many2many("res.partner", string="Tags")
    line_ids = fields.One2many("host.demo.line", "item_id", copy=True)
    total = fields.Float(compute="_compute_total", store=True)
    stamp = fields.Char(compute="_compute_stamp")
    partner_city = fields.Char(related="partner_id.city")

    _sql_constraints = [("code_unique", "unique(code)", "The code of an item must be unique.")]

    @api.depends("line_ids.amount")
    def _compute_total(self):
        for item in self:
            item.total = sum(item.line_ids.mapped("amount"))

    def _compute_stamp(self):
        value = self.env["ir.config_parameter"].sudo().get_param("host_demo.stamp", "none")
        for item in self:
            item.stamp = value

    @api.constrains("qty")
    def _check_qty(self):
        for item in self:
            if item.qty < 0:
                raise ValidationError("Quantity must not be negative")

    def describe(self):
        return _("Item %s", self.name)

    @api.model
    def _cron_count(self):
        self.env["ir.config_parameter"].sudo().set_param("host_demo.count", self.search_count([]))


class Line(models.Model):
    _name = "host.demo.line"
    _description = "Demo Line"

    item_id = fields.Many2one("host.demo.item", required=True, ondelete="cascade")
    amount = fields.Float(digits="Host Demo Amount")
    note = fields.Char(copy=False)
    item_state = fields.Selection(related="item_id.state", store=True)
    item_name = fields.Char(related="item_id.name")


DYNAMIC_ATTRS = {
    "__module__": __name__,
    "_name": "host.demo.dynamic",
    "_description": "Demo model built from a namespace",
    "name": fields.Char(),
}
DYNAMIC_ATTRS["early"] = fields.Char(string="Stored before the class is built")
Dynamic = type(models.Model)("Dynamic", (models.Model,), DYNAMIC_ATTRS)
Dynamic.late = fields.Char(string="Set after the class is built")
