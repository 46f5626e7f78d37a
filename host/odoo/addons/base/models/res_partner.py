import pytz
from psycopg2.errors import CheckViolation

from odoo import api, fields, models


def _lang_get(self):
    return self.env["res.lang"].get_installed()


def _tz_get(self):
    return [(tz, tz) for tz in sorted(pytz.all_timezones)]


class Partner(models.Model):
    _name = "res.partner"
    _description = "Contact"
    _order = "complete_name ASC, id DESC"

    name = fields.Char(index=True)
    complete_name = fields.Char(compute="_compute_complete_name", store=True, index=True)
    ref = fields.Char(string="Reference", index=True)
    lang = fields.Selection(
        _lang_get, string="Language", default=lambda self: self.env.lang or "en_US"
    )
    tz = fields.Selection(
        _tz_get, string="Timezone", default=lambda self: self.env.context.get("tz")
    )
    user_id = fields.Many2one("res.users", string="Salesperson")
    vat = fields.Char(string="Tax ID", index=True)
    parent_id = fields.Many2one("res.partner", string="Related Company", index=True)
    child_ids = fields.One2many(
        "res.partner", "parent_id", string="Contact", domain=[("active", "=", True)]
    )
    commercial_partner_id = fields.Many2one(
        "res.partner",
        string="Commercial Entity",
        compute="_compute_commercial_partner",
        store=True,
        recursive=True,
    )
    website = fields.Char(string="Website Link")
    comment = fields.Html(string="Notes")
    active = fields.Boolean(default=True)
    type = fields.Selection(
        [
            ("contact", "Contact"),
            ("invoice", "Invoice Address"),
            ("delivery", "Delivery Address"),
            ("other", "Other Address"),
        ],
        string="Address Type",
        default="contact",
    )
    street = fields.Char()
    street2 = fields.Char()
    zip = fields.Char(change_default=True)
    city = fields.Char()
    state_id = fields.Many2one("res.country.state", string="State", ondelete="restrict")
    country_id = fields.Many2one("res.country", string="Country", ondelete="restrict")
    country_code = fields.Char(related="country_id.code", string="Country Code")
    email = fields.Char()
    phone = fields.Char()
    mobile = fields.Char()
    is_company = fields.Boolean(string="Is a Company", default=False)
    company_type = fields.Selection(
        [("person", "Individual"), ("company", "Company")],
        compute="_compute_company_type",
        inverse="_write_company_type",
    )
    company_id = fields.Many2one("res.company", string="Company", index=True)
    color = fields.Integer(string="Color Index", default=0)
    user_ids = fields.One2many("res.users", "partner_id", string="Users")
    function = fields.Char(string="Job Position")

    @api.depends("name", "parent_id.complete_name", "is_company")
    def _compute_complete_name(self):
        for partner in self:
            partner.complete_name = partner._display_name_text()

    def _display_name_text(self):
        if self.parent_id and not self.is_company and self.name:
            return "%s, %s" % (self.parent_id.complete_name or self.parent_id.name, self.name)
        return self.name or self.parent_id.name or ""

    @api.depends("complete_name")
    def _compute_display_name(self):
        for partner in self:
            partner.display_name = partner.complete_name or ""

    @api.depends("is_company", "parent_id.commercial_partner_id")
    def _compute_commercial_partner(self):
        for partner in self:
            if partner.is_company or not partner.parent_id:
                partner.commercial_partner_id = partner
            else:
                partner.commercial_partner_id = partner.parent_id.commercial_partner_id

    @api.depends("is_company")
    def _compute_company_type(self):
        for partner in self:
            partner.company_type = "company" if partner.is_company else "person"

    def _write_company_type(self):
        for partner in self:
            partner.is_company = partner.company_type == "company"

    @api.constrains("name", "type")
    def _check_name(self):
        for partner in self:
            if partner.type == "contact" and not partner.name:
                raise CheckViolation(
                    'new row for relation "res_partner" violates check constraint '
                    '"res_partner_check_name"'
                )

    def address_get(self, adr_pref=None):
        adr_pref = set(adr_pref or []) | {"contact"}
        result = {}
        for kind in adr_pref:
            found = self.child_ids.filtered(lambda child, kind=kind: child.type == kind)[:1]
            result[kind] = (found or self).id
        return result
