"""Scheduled jobs: every connected channel of a type that supports them, unless paused."""

import logging

from odoo import api, models

from .multi_channel_sale import SCHEDULED_CONTEXT

_logger = logging.getLogger(__name__)


class MultiChannelSale(models.Model):
    _inherit = "multi.channel.sale"

    # Scheduled actions: every connected channel of a type that supports them,
    # unless its store has paused it.

    @api.model
    def _cron_channels(self):
        compatible = self.get_core_feature_compatible_channels()
        channels = self.search([("state", "=", "validate")])
        ready = self.browse()
        for channel in channels.filtered(lambda c: c.channel in compatible):
            if channel._sync_paused():
                _logger.info(
                    "Channel %s: skipped, paused until %s", channel.id, channel.paused_until
                )
                continue
            ready |= channel
        return ready

    @api.model
    def _cron_import_orders(self):
        self._cron_each(lambda channel: channel._scheduled_import())

    @api.model
    def _cron_export_stock(self):
        self._cron_each(lambda channel: channel._scheduled_stock_export())

    @api.model
    def _cron_upload_tracking(self):
        self._cron_each(lambda channel: channel._scheduled_tracking_upload())

    @api.model
    def _cron_purge_sync_runs(self):
        self.env["channel.sync.run"]._purge()

    # What a scheduled job does for one channel; an add-on may hand the work elsewhere.

    def _scheduled_import(self):
        return self._import_orders(**self._import_request())

    def _scheduled_stock_export(self):
        return self._export_stock(send_all=self._stock_full_sync_due())

    def _scheduled_tracking_upload(self):
        return self._upload_tracking()

    @api.model
    def _cron_each(self, run):
        for channel in self._cron_channels():
            try:
                with self.env.cr.savepoint():
                    run(channel.with_context(**{SCHEDULED_CONTEXT: True}))
            except Exception:  # one broken channel must not stop the others
                _logger.exception("Channel %s: scheduled job failed", channel.id)
