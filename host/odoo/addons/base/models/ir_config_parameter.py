from odoo import api, fields, models


class IrConfigParameter(models.Model):
    """System parameters: text values by key."""

    _name = "ir.config_parameter"
    _description = "System Parameter"
    _rec_name = "key"
    _order = "key"

    key = fields.Char(required=True, index=True)
    value = fields.Text(required=True)

    @api.model
    def get_param(self, key, default=False):
        """The value of ``key``, or ``default`` when it is not set."""
        self.check_access_rights("read")
        param = self.sudo().search([("key", "=", key)], limit=1)
        return param.value if param else default

    @api.model
    def set_param(self, key, value):
        """Set ``key`` to ``value`` (a false value removes it); returns the previous value."""
        param = self.search([("key", "=", key)], limit=1)
        old = param.value if param else False
        if value is False or value is None:
            param.unlink()
        elif param:
            param.write({"value": str(value)})
        else:
            self.create({"key": key, "value": str(value)})
        return old
