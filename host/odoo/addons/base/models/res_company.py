from odoo import api, fields, models


class Company(models.Model):
    _name = "res.company"
    _description = "Companies"
    _order = "sequence, name"

    name = fields.Char(string="Company Name", required=True)
    sequence = fields.Integer(default=10)
    parent_id = fields.Many2one("res.company", string="Parent Company", index=True)
    child_ids = fields.One2many("res.company", "parent_id", string="Branches")
    partner_id = fields.Many2one("res.partner", string="Partner", required=True)
    currency_id = fields.Many2one(
        "res.currency",
        string="Currency",
        required=True,
        default=lambda self: self._default_currency_id(),
    )
    user_ids = fields.Many2many(
        "res.users", "res_company_users_rel", "cid", "user_id", string="Accepted Users"
    )
    email = fields.Char(related="partner_id.email", readonly=False)
    phone = fields.Char(related="partner_id.phone", readonly=False)
    street = fields.Char(related="partner_id.street", readonly=False)
    city = fields.Char(related="partner_id.city", readonly=False)
    zip = fields.Char(related="partner_id.zip", readonly=False)
    country_id = fields.Many2one("res.country", related="partner_id.country_id", readonly=False)
    active = fields.Boolean(default=True)

    def _default_currency_id(self):
        return self.env.ref("base.USD", raise_if_not_found=False) or self.env[
            "res.currency"
        ].search([], limit=1)

    @api.model_create_multi
    def create(self, vals_list):
        for vals in vals_list:
            if not vals.get("partner_id"):
                partner = self.env["res.partner"].create(
                    {"name": vals.get("name"), "is_company": True}
                )
                vals["partner_id"] = partner.id
        companies = super().create(vals_list)
        for company in companies:
            company.partner_id.write({"company_id": company.id})
        return companies
