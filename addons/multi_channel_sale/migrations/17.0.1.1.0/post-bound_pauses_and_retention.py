"""Pauses and retentions stored before they had bounds, brought within them.

A hub could pause a channel for decades and a retention of a million days made
the daily purge fail for that channel; the new bounds hold for new values only,
so the stored ones are capped here once.
"""

import datetime

from odoo import SUPERUSER_ID, api

from odoo.addons.multi_channel_sale import channel_pacing
from odoo.addons.multi_channel_sale.models.multi_channel_sale import MAX_RETENTION_DAYS


def migrate(cr, version):
    env = api.Environment(cr, SUPERUSER_ID, {})
    channels = env["multi.channel.sale"].with_context(active_test=False)
    latest = channel_pacing.now() + datetime.timedelta(seconds=channel_pacing.MAX_PAUSE_SECONDS)
    channels.search([("paused_until", ">", latest)])._sync_write_pacing({"paused_until": latest})
    channels.search([("sync_run_retention_days", ">", MAX_RETENTION_DAYS)]).write(
        {"sync_run_retention_days": MAX_RETENTION_DAYS}
    )
    # a negative retention never purged anything: 0 keeps all, as it did
    channels.search([("sync_run_retention_days", "<", 0)]).write({"sync_run_retention_days": 0})
