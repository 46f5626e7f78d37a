from odoo import api, fields, models


class IrModelData(models.Model):
    """External identifiers (XML ids) ``module.name`` of records."""

    _name = "ir.model.data"
    _description = "Model Data"
    _order = "module, model, name"
    _rec_name = "name"

    name = fields.Char(string="External Identifier", required=True)
    complete_name = fields.Char(compute="_compute_complete_name")
    model = fields.Char(string="Model Name", required=True)
    module = fields.Char(default="", required=True)
    res_id = fields.Integer(string="Record ID")
    noupdate = fields.Boolean(string="Non Updatable", default=False)

    @api.depends("module", "name")
    def _compute_complete_name(self):
        for record in self:
            record.complete_name = "%s.%s" % (record.module, record.name)

    @api.model
    def _xmlid_lookup(self, xmlid):
        """(model, res_id) of an XML id; ``ValueError`` when it does not exist."""
        found = self.env.registry.xmlid_to_res(xmlid)
        if not found:
            raise ValueError("External ID not found in the system: %s" % xmlid)
        return found

    @api.model
    def _xmlid_to_res_id(self, xmlid, raise_if_not_found=False):
        found = self.env.registry.xmlid_to_res(xmlid)
        if not found:
            if raise_if_not_found:
                raise ValueError("External ID not found in the system: %s" % xmlid)
            return False
        return found[1]

    @api.model
    def check_object_reference(self, module, xml_id, raise_on_access_error=False):
        return self._xmlid_lookup("%s.%s" % (module, xml_id))
