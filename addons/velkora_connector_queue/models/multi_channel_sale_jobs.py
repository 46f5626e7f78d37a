"""Scheduled runs of a Velkora channel as jobs, and hub faults inside a job."""

import functools
import hashlib
import json
import logging

from markupsafe import Markup

from odoo import _, models
from odoo.exceptions import UserError

from odoo.addons.multi_channel_sale import channel_pacing
from odoo.addons.multi_channel_sale.channel_contention import CONTENTION_ERRORS
from odoo.addons.multi_channel_sale.models.multi_channel_sale import error_text
from odoo.addons.queue_job.exception import FailedJobError, JobError, RetryableJobError
from odoo.addons.velkora_connector.models.multi_channel_sale import CHANNEL_KEY, CHANNEL_NAMESPACE

from .. import hub_faults
from .multi_channel_sale import IMPORT, JOB_CONTEXT, JOB_MAX_RETRIES, STOCK, TRACKING

_logger = logging.getLogger(__name__)


def _digest(value):
    text = json.dumps(value, sort_keys=True, default=str)
    return hashlib.sha1(text.encode("utf-8")).hexdigest()[:16]


class MultiChannelSale(models.Model):
    _inherit = "multi.channel.sale"

    # Scheduled runs: enqueue, unless the runner leaves this kind of job waiting.

    def _scheduled_import(self):
        """Enqueue the run's windows of pages, from where the last run stopped up to the
        page cap. The windows move the channel's next page on; until all of them have
        ended, nothing more is enqueued."""
        if not self._velkora_queue_runs(IMPORT):
            return super()._scheduled_import()
        if self._velkora_open_jobs(IMPORT):
            return
        request = self._import_request()
        window = self.queue_import_window
        start = max(self.import_next_page, 1)
        end = start + max(self.import_page_cap, 1)
        for first in range(start, end, window):
            count = min(window, end - first)
            ends_run = first + count == end
            description = _(
                "%(channel)s: import orders, pages %(first)s to %(last)s",
                channel=self.name,
                first=first,
                last=first + count - 1,
            )
            delayed = self._velkora_delay(IMPORT, [first, count, request], description)
            delayed._velkora_job_import_window(first, count, request, ends_run)

    def _scheduled_stock_export(self):
        if not self._velkora_queue_runs(STOCK):
            return super()._scheduled_stock_export()
        mappings = self.product_mapping_ids.sorted("id")
        size = self.queue_stock_batch
        # The jobs of a full resync together send every line; each job of any
        # other run sends only the lines of its batch that changed.
        send_all = self._stock_full_sync_due()
        if send_all:
            self.sudo().stock_full_sync_at = channel_pacing.now()
        for start in range(0, len(mappings), size):
            batch = mappings[start : start + size]
            description = _(
                "%(channel)s: push the stock of %(count)s products",
                channel=self.name,
                count=len(batch),
            )
            delayed = self._velkora_delay(STOCK, batch.ids, description)
            delayed._velkora_job_export_stock(batch.ids, send_all)

    def _scheduled_tracking_upload(self):
        if not self._velkora_queue_runs(TRACKING):
            return super()._scheduled_tracking_upload()
        pickings = self._tracking_pickings()
        orders = pickings.sale_id.sorted("id")
        size = self.queue_tracking_group
        for start in range(0, len(orders), size):
            group = orders[start : start + size]
            in_group = pickings.filtered(lambda picking, group=group: picking.sale_id in group)
            picking_ids = in_group.sorted("id").ids
            description = _(
                "%(channel)s: upload the tracking of %(count)s orders",
                channel=self.name,
                count=len(group),
            )
            delayed = self._velkora_delay(TRACKING, picking_ids, description)
            delayed._velkora_job_upload_tracking(picking_ids)

    def _velkora_queue_runs(self, operation):
        """Whether this channel's work of this kind goes to the job queue now."""
        if self.channel != CHANNEL_KEY:
            return False
        waiting = self._velkora_waiting_jobs(operation)
        if waiting:
            _logger.warning(
                "Channel %s: %s %s job(s) have waited more than %s minutes for the job runner; "
                "the scheduled job does the work itself",
                self.id,
                waiting,
                operation,
                self._velkora_wait_limit(),
            )
        return not waiting

    def _velkora_delay(self, operation, parts, description):
        return self.with_delay(
            description=description,
            identity_key=self._velkora_job_key(operation, parts),
            max_retries=JOB_MAX_RETRIES,
        )

    def _velkora_job_key(self, operation, parts):
        return self._velkora_key_prefix(operation) + _digest(parts)

    def _velkora_key_prefix(self, operation=None):
        """The start of the identity keys of this channel's jobs (of one kind)."""
        return "velkora:%s:%s" % (self.id, operation + ":" if operation else "")

    # The jobs

    def _velkora_job_import_window(self, first_page, page_count, request, ends_run=False):
        """Import one window of pages; the text of the outcome is the job's result.

        The window that ``ends_run`` holds the last page of its run: stopping
        there is the page cap, and the next run goes on after it. A window that
        reaches the end of the list sends the next run back to page 1.
        """
        channel = self._velkora_job_channel()
        summary = channel._import_page_window(first_page, page_count, ends_run, **request)
        if summary["error"]:
            raise FailedJobError(channel._channel_scrub(summary["error"]))
        if summary["end_of_list"] or summary["capped"]:
            channel._velkora_note_next_page(summary["next_page"])
        text = "%s\n%s" % (
            _(
                "Orders, pages %(first)s to %(last)s:",
                first=first_page,
                last=first_page + page_count - 1,
            ),
            self._import_message(summary),
        )
        if summary["imported"] or summary["skipped"] or summary["failed"]:
            channel._velkora_record_outcome(text)
        return text

    def _velkora_job_export_stock(self, mapping_ids, send_all=True):
        """Push the quantity of one batch of product mappings: all, or those that changed."""
        channel = self._velkora_job_channel()
        mappings = self.env["channel.product.mappings"].browse(mapping_ids).exists()
        summary = channel._export_stock(
            mappings.filtered(lambda m: m.channel_id == channel), send_all=send_all
        )
        channel._velkora_fail_on_refusals(summary)
        text = _("Stock lines pushed: %s.", len(summary["pushed"]))
        if summary["pushed"]:
            channel._velkora_record_outcome(text)
        return text

    def _velkora_job_upload_tracking(self, picking_ids):
        """Upload the tracking of one group of orders' pickings."""
        channel = self._velkora_job_channel()
        pickings = self.env["stock.picking"].browse(picking_ids).exists()
        summary = channel._upload_tracking(pickings)
        channel._velkora_fail_on_refusals(summary)
        text = _("Pickings uploaded: %s.", len(summary["uploaded"]))
        if summary["uploaded"]:
            channel._velkora_record_outcome("%s\n%s" % (text, ", ".join(summary["uploaded"])))
        return text

    def _velkora_note_next_page(self, page):
        """Note where the next import run starts, unless a concurrent job or run is
        writing the channel: its page is as good, since every page is read again once
        a run reaches the end of the list."""
        if self.import_next_page == page:
            return
        try:
            with self.env.cr.savepoint():
                self.sudo().import_next_page = page
        except CONTENTION_ERRORS:
            _logger.info("Channel %s: next import page left to a concurrent run", self.id)

    def _velkora_fail_on_refusals(self, summary):
        """Fail the job with the (name, reason) pairs the run refused, if any."""
        if summary["failed"]:
            refusals = "\n".join("%s: %s" % pair for pair in summary["failed"])
            raise FailedJobError(self._channel_scrub(refusals))

    def _velkora_job_channel(self):
        self.ensure_one()
        return self.with_context(**{JOB_CONTEXT: True})

    def _velkora_record_outcome(self, text):
        """Note the outcome of a job on the channel."""
        self._message_log(body=Markup("<br/>").join(text.splitlines()))

    # Hub faults inside a job

    def _channel_operation(self, prefix):
        operation = super()._channel_operation(prefix)
        if self.env.context.get(JOB_CONTEXT) and self.channel == CHANNEL_KEY:
            return functools.partial(self._velkora_job_call, operation)
        return operation

    def _velkora_job_call(self, operation, *args, **kwargs):
        """Run a channel operation; a fault that passes postpones the job.

        A refusal keeps its error, which the framework records as it does
        outside a job; the job then fails with it.
        """
        hub_faults.install(CHANNEL_NAMESPACE)
        with hub_faults.watching() as watch:
            try:
                return operation(*args, **kwargs)
            except UserError as error:
                fault = hub_faults.passing_fault(watch.last)
                if fault is None:
                    raise
                reason = self._channel_scrub(error_text(error))
        raise RetryableJobError(reason, seconds=fault.seconds)

    def _sync_refuse_paused(self):
        """In a job, a channel that the hub paused postpones the job until the pause ends."""
        if not self.env.context.get(JOB_CONTEXT):
            return super()._sync_refuse_paused()
        seconds = (self.paused_until - channel_pacing.now()).total_seconds()
        raise RetryableJobError(self._sync_pause_text(), seconds=max(int(seconds), 1))

    def _sync_error_ends_run(self, error):
        """A job's request to be run again, or to fail, is the job queue's, not one item's."""
        return isinstance(error, JobError) or super()._sync_error_ends_run(error)

    # Guards in the work itself
