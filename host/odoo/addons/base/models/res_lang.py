from odoo import api, fields, models


class Lang(models.Model):
    _name = "res.lang"
    _description = "Languages"
    _order = "active desc, name"

    name = fields.Char(required=True)
    code = fields.Char(string="Locale Code", required=True)
    iso_code = fields.Char(string="ISO code")
    url_code = fields.Char(string="URL Code")
    active = fields.Boolean()
    direction = fields.Selection(
        [("ltr", "Left-to-Right"), ("rtl", "Right-to-Left")], required=True, default="ltr"
    )
    date_format = fields.Char(required=True, default="%m/%d/%Y")
    time_format = fields.Char(required=True, default="%H:%M:%S")
    decimal_point = fields.Char(required=True, default=".")
    thousands_sep = fields.Char(default=",")

    @api.model
    def _activate_lang(self, code):
        """Activate the language of that code and return it (empty if unknown)."""
        lang = self.with_context(active_test=False).search([("code", "=", code)], limit=1)
        if lang and not lang.active:
            lang.active = True
        return lang

    @api.model
    def _lang_get(self, code):
        return self.with_context(active_test=True).search([("code", "=", code)], limit=1)

    @api.model
    def _lang_get_id(self, code):
        return self._lang_get(code).id

    @api.model
    def get_installed(self):
        return [(lang.code, lang.name) for lang in self.search([])]

    @api.model
    def _get_active_by(self, field):
        return {lang[field]: lang for lang in self.search([])}
