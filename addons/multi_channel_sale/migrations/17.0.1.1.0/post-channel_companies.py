"""Channels of a company: each existing channel moved to the company its data names.

The upgrade gives every existing channel the default company (the one of the
user who upgrades) and the main warehouse of that company. A channel whose
pricelist, sales team or payment term is another company's, or whose imported
orders are all another company's, belongs to that company: it moves there, with
that company's main warehouse; its runs, mappings and import problems follow.
A channel whose settings name two companies stays, and the log says so.
"""

import logging

from odoo import SUPERUSER_ID, Command, api

_logger = logging.getLogger(__name__)
# The settings that were stored before channels had a company.
STORED_SETTINGS = ("pricelist_name", "crm_team_id", "payment_term_id")


def channel_company(channel):
    """The company ``channel``'s stored data names; None when it names none or several."""
    companies = channel.browse().company_id
    for name in STORED_SETTINGS:
        companies |= channel[name].company_id
    if not companies:
        companies = channel.order_mapping_ids.odoo_order_id.company_id
    if len(companies) > 1:
        _logger.warning(
            "The channel %s (id %s) names the companies %s; it stays in %s.",
            channel.name,
            channel.id,
            ", ".join(companies.mapped("name")),
            channel.company_id.name,
        )
        return None
    return companies or None


def migrate(cr, version):
    env = api.Environment(cr, SUPERUSER_ID, {})
    for channel in env["multi.channel.sale"].with_context(active_test=False).search([]):
        company = channel_company(channel)
        if company and company != channel.company_id:
            warehouse, locations = channel._company_stock(company)
            channel.write(
                {
                    "company_id": company.id,
                    "stock_warehouse_id": warehouse.id,
                    "stock_location_ids": [Command.set(locations.ids)],
                }
            )
