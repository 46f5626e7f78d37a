from odoo import api, fields, models


class IrActions(models.Model):
    _name = "ir.actions.actions"
    _description = "Actions"
    _table = "ir_actions"
    _order = "name"

    name = fields.Char(string="Action Name", required=True, translate=True)
    type = fields.Char(string="Action Type", required=True)
    xml_id = fields.Char(compute="_compute_xml_id", string="External ID")
    help = fields.Html(string="Action Description", translate=True)
    binding_model_id = fields.Many2one("ir.model", ondelete="cascade")
    binding_type = fields.Selection(
        [("action", "Action"), ("report", "Report")], required=True, default="action"
    )
    binding_view_types = fields.Char(default="list,form")

    def _compute_xml_id(self):
        external = self.get_external_id()
        for action in self:
            action.xml_id = external.get(action.id)

    @api.model
    def _for_xml_id(self, full_xml_id):
        """The action of that XML id as a dict of its values."""
        record = self.env.ref(full_xml_id)
        values = record.sudo().read()[0]
        values["type"] = record.type
        return values
