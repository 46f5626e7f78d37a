"""The channel's company: the company of its orders, its stock and its records.

A channel belongs to one company (by default the user's current one). Its
imported orders are that company's, its stock comes by default from that
company's main warehouse, and the settings it hands to its orders and stock
export (pricelist, sales team, payment term, warehouse, stock locations) must be
that company's or shared by all companies. Its runs, mappings and import
problems carry its company, so that record rules keep a user of one company from
another company's channels and their records.
"""

from odoo import _, api, fields, models
from odoo.exceptions import ValidationError

# The settings whose records must be the channel company's (or shared).
COMPANY_SETTINGS = (
    "pricelist_name",
    "crm_team_id",
    "payment_term_id",
    "stock_warehouse_id",
    "stock_location_ids",
)


def shared_or_of(company):
    """The domain of the records (partners, products) that ``company``'s orders may
    use: those of no company, shared by all, and its own."""
    return [("company_id", "in", [False, company.id])]


class MultiChannelSale(models.Model):
    _inherit = "multi.channel.sale"

    company_id = fields.Many2one(
        "res.company",
        required=True,
        index=True,
        default=lambda self: self.env.company,
        help="The company of the channel's orders and stock; the pricelist, sales team, "
        "payment term, warehouse and stock locations must be this company's.",
    )

    @api.constrains("company_id", *COMPANY_SETTINGS)
    def _check_company_settings(self):
        for channel in self:
            for name in COMPANY_SETTINGS:
                for record in channel.sudo()[name]:
                    if record.company_id and record.company_id != channel.company_id:
                        raise ValidationError(
                            _(
                                "%(field)s %(record)s belongs to %(company)s, not to the "
                                "company of the channel %(channel)s, %(channel_company)s.",
                                field=channel._fields[name].string,
                                record=record.display_name,
                                company=record.company_id.name,
                                channel=channel.name,
                                channel_company=channel.company_id.name,
                            )
                        )

    @api.onchange("company_id")
    def _onchange_company_id_stock(self):
        self.stock_warehouse_id, self.stock_location_ids = self._company_stock(self.company_id)

    def _company_stock(self, company):
        """(warehouse, locations) of the channel moved to ``company``: its own where
        they are that company's (or shared), else the company's main warehouse and no
        locations."""
        warehouse = self.stock_warehouse_id
        if warehouse.company_id != company:
            warehouse = self._default_stock_warehouse(company)
        locations = self.stock_location_ids.filtered(
            lambda location: location.company_id in (company, company.browse())
        )
        return warehouse, locations
