from odoo import fields, models


class Country(models.Model):
    _name = "res.country"
    _description = "Country"
    _order = "name"

    name = fields.Char(string="Country Name", required=True, translate=True)
    code = fields.Char(string="Country Code", size=2)
    phone_code = fields.Integer(string="Country Calling Code")
    currency_id = fields.Many2one("res.currency", string="Currency")
    state_ids = fields.One2many("res.country.state", "country_id", string="States")


class CountryState(models.Model):
    _name = "res.country.state"
    _description = "Country state"
    _order = "code"

    country_id = fields.Many2one("res.country", string="Country", required=True)
    name = fields.Char(string="State Name", required=True)
    code = fields.Char(string="State Code", required=True)
