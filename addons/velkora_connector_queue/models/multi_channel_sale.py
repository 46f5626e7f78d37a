"""The Velkora channel's scheduled work as jobs of the job queue.

A scheduled run of a Velkora channel enqueues its work instead of doing it:

- the order import, one job per window of pages, up to the channel's page cap;
- the stock export, one job per batch of product mappings;
- the tracking upload, one job per group of sale orders.

Each job runs in its own transaction and is all or nothing: a fault that
passes (rate limit, overloaded or unreachable hub) postpones it, a refusal
fails it with its reason; a finished job notes its outcome on the channel.
The identity key of a job keeps a second one from being enqueued while the
first waits, but not while it runs, and not across concurrent transactions;
so the work itself is guarded in the database:

- an order is imported under a transaction-level advisory lock on the channel
  and the hub order, and only after an insert probe into the unique index of
  the order mappings shows that no other transaction has imported it, also one
  that committed after this one's snapshot was taken;
- the product mappings of a stock batch and the pickings of a tracking group
  are locked (``FOR NO KEY UPDATE``) before anything is sent: rows locked by
  another transaction, or changed by one since this snapshot, postpone the job.

When a channel's jobs of one kind wait longer than the system parameter
``velkora_connector_queue.pending_minutes`` (15 by default) for the job runner,
the channel shows it and the scheduled run does that work itself.
"""

import base64
import datetime
import functools
import hashlib
import json
import logging

import psycopg2.errors
from markupsafe import Markup

from odoo import _, api, fields, models
from odoo.exceptions import UserError, ValidationError
from odoo.tools import SQL

from odoo.addons.multi_channel_sale import channel_pacing
from odoo.addons.multi_channel_sale.models.multi_channel_sale import error_text
from odoo.addons.queue_job.exception import FailedJobError, RetryableJobError
from odoo.addons.velkora_connector.models.multi_channel_sale import CHANNEL_KEY, CHANNEL_NAMESPACE

from .. import hub_faults

_logger = logging.getLogger(__name__)

IMPORT, STOCK, TRACKING = "import", "stock", "tracking"
JOB_CONTEXT = "velkora_queue_job"
JOB_MAX_RETRIES = 12
# A job that met rows locked by another transaction tries again after this.
BUSY_RETRY_SECONDS = 30
WAIT_LIMIT_PARAMETER = "velkora_connector_queue.pending_minutes"
DEFAULT_WAIT_MINUTES = 15
WAITING_STATES = ("pending", "enqueued")
_ROW_CONFLICTS = (psycopg2.errors.LockNotAvailable, psycopg2.errors.SerializationFailure)


def _digest(value):
    text = json.dumps(value, sort_keys=True, default=str)
    return hashlib.sha1(text.encode("utf-8")).hexdigest()[:16]


class MultiChannelSale(models.Model):
    _name = "multi.channel.sale"
    _inherit = ["multi.channel.sale", "mail.thread"]

    queue_import_window = fields.Integer(
        "Pages per Import Job",
        default=5,
        help="An import run enqueues one job per this many pages, up to the page cap.",
    )
    queue_stock_batch = fields.Integer(
        "Products per Stock Job",
        default=50,
        help="A stock export enqueues one job per this many product mappings.",
    )
    queue_tracking_group = fields.Integer(
        "Orders per Tracking Job",
        default=50,
        help="A tracking upload enqueues one job per this many sale orders.",
    )
    queue_waiting_job_count = fields.Integer(
        "Jobs Waiting for the Runner", compute="_compute_queue_state"
    )
    queue_failed_job_count = fields.Integer("Failed Jobs", compute="_compute_queue_state")
    queue_warning = fields.Char(compute="_compute_queue_state")

    @api.constrains("queue_import_window", "queue_stock_batch", "queue_tracking_group")
    def _check_queue_sizes(self):
        for channel in self:
            if (
                min(
                    channel.queue_import_window,
                    channel.queue_stock_batch,
                    channel.queue_tracking_group,
                )
                < 1
            ):
                raise ValidationError(
                    _(
                        "The pages per import job, products per stock job and orders per "
                        "tracking job of channel %s must each be at least 1.",
                        channel.name,
                    )
                )

    # Scheduled runs: enqueue, unless the runner leaves this kind of job waiting.

    def _scheduled_import(self):
        if not self._velkora_queue_runs(IMPORT):
            return super()._scheduled_import()
        request = self._import_request()
        window = self.queue_import_window
        cap = max(self.import_page_cap, 1)
        for first in range(1, cap + 1, window):
            count = min(window, cap + 1 - first)
            description = _(
                "%(channel)s: import orders, pages %(first)s to %(last)s",
                channel=self.name,
                first=first,
                last=first + count - 1,
            )
            delayed = self._velkora_delay(IMPORT, [first, count, request], description)
            delayed._velkora_job_import_window(first, count, request)

    def _scheduled_stock_export(self):
        if not self._velkora_queue_runs(STOCK):
            return super()._scheduled_stock_export()
        mappings = self.product_mapping_ids.sorted("id")
        size = self.queue_stock_batch
        for start in range(0, len(mappings), size):
            batch = mappings[start : start + size]
            description = _(
                "%(channel)s: push the stock of %(count)s products",
                channel=self.name,
                count=len(batch),
            )
            self._velkora_delay(STOCK, batch.ids, description)._velkora_job_export_stock(batch.ids)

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

    def _velkora_job_import_window(self, first_page, page_count, request):
        """Import one window of pages; the text of the outcome is the job's result."""
        channel = self._velkora_job_channel()
        summary = channel._import_page_window(first_page, page_count, **request)
        if summary["error"]:
            raise FailedJobError(channel._velkora_hide_secrets(summary["error"]))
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

    def _velkora_job_export_stock(self, mapping_ids):
        """Push the free quantity of one batch of product mappings."""
        channel = self._velkora_job_channel()
        mappings = self.env["channel.product.mappings"].browse(mapping_ids).exists()
        summary = channel._export_stock(mappings.filtered(lambda m: m.channel_id == channel))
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

    def _velkora_fail_on_refusals(self, summary):
        """Fail the job with the (name, reason) pairs the run refused, if any."""
        if summary["failed"]:
            refusals = "\n".join("%s: %s" % pair for pair in summary["failed"])
            raise FailedJobError(self._velkora_hide_secrets(refusals))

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
                reason = self._velkora_hide_secrets(error_text(error))
        raise RetryableJobError(reason, seconds=fault.seconds)

    def _sync_refuse_paused(self):
        """In a job, a channel that the hub paused postpones the job until the pause ends."""
        if not self.env.context.get(JOB_CONTEXT):
            return super()._sync_refuse_paused()
        seconds = (self.paused_until - channel_pacing.now()).total_seconds()
        raise RetryableJobError(self._sync_pause_text(), seconds=max(int(seconds), 1))

    def _velkora_hide_secrets(self, text):
        key = self.sudo().velkora_api_key
        if not key:
            return text
        basic = "%s:%s" % (self.velkora_api_user or "", key)
        for secret in (_basic_token(basic, "utf-8"), _basic_token(basic, "latin-1"), key):
            if secret:
                text = text.replace(secret, "[hidden]")
        return text

    # Guards in the work itself

    def _import_order(self, order, key, seen, imported, summary):
        if self.channel != CHANNEL_KEY or not key or key in seen or key in imported:
            return super()._import_order(order, key, seen, imported, summary)
        if self._velkora_order_taken(key):
            seen.add(key)
            summary["skipped"].append((key, _("imported by a concurrent job")))
            return "orders_skipped"
        return super()._import_order(order, key, seen, imported, summary)

    def _velkora_order_taken(self, key):
        """Whether another transaction imported (or is importing) this hub order.

        The advisory lock, held until this transaction ends, makes a second
        importer of the order wait for the first. The probe inserts the order's
        mapping row and rolls it back at once: it finds a row committed after
        this transaction's snapshot, which no search sees, through the unique
        index ("could not serialize access"), and it finds a visible one too.
        """
        cr = self.env.cr
        cr.execute(
            "SELECT pg_advisory_xact_lock(hashtextextended(%s, 0))",
            ["velkora:%s:import:%s" % (self.id, key)],
        )
        try:
            with cr.savepoint(flush=False) as probe:
                cr.execute(
                    """INSERT INTO channel_order_mappings (channel_id, store_order_id)
                       VALUES (%s, %s)
                       ON CONFLICT (channel_id, store_order_id) DO NOTHING
                       RETURNING id""",
                    [self.id, key],
                    log_exceptions=False,
                )
                free = bool(cr.fetchall())
                probe.close(rollback=True)
        except psycopg2.errors.SerializationFailure:
            return True
        return not free

    def _export_stock(self, mappings=None):
        if self.channel != CHANNEL_KEY:
            return super()._export_stock(mappings)
        mappings = self.product_mapping_ids if mappings is None else mappings
        return super()._export_stock(self._velkora_lock_rows(mappings))

    def _upload_tracking(self, pickings=None):
        if self.channel != CHANNEL_KEY:
            return super()._upload_tracking(pickings)
        pickings = self._tracking_pickings() if pickings is None else pickings
        locked = self._velkora_lock_rows(pickings)
        return super()._upload_tracking(
            locked.filtered(lambda picking: not picking.channel_tracking_uploaded)
        )

    def _velkora_lock_rows(self, records):
        """The records, locked until this transaction ends.

        In a job, a row that another transaction holds or has changed since this
        snapshot postpones the job, which then starts from fresh data. Outside a
        job, such rows are left out: a job is working on them.
        """
        if not records:
            return records
        in_job = self.env.context.get(JOB_CONTEXT)
        query = SQL(
            "SELECT id FROM %s WHERE id = ANY(%s) ORDER BY id FOR NO KEY UPDATE %s",
            SQL.identifier(records._table),
            list(records.ids),
            SQL("NOWAIT") if in_job else SQL("SKIP LOCKED"),
        )
        cr = self.env.cr
        try:
            with cr.savepoint(flush=False):
                cr.execute(query, log_exceptions=False)
                locked = {row[0] for row in cr.fetchall()}
        except _ROW_CONFLICTS as error:
            if not in_job:
                return records.browse()
            raise RetryableJobError(
                _("Another transaction is working on these records: %s", error.pgerror),
                seconds=BUSY_RETRY_SECONDS,
            ) from None
        return records.filtered(lambda record: record.id in locked)

    # Jobs left waiting by a missing job runner

    @api.model
    def _velkora_wait_limit(self):
        value = self.env["ir.config_parameter"].sudo().get_param(WAIT_LIMIT_PARAMETER)
        if value in (None, False, ""):
            return DEFAULT_WAIT_MINUTES
        try:
            minutes = int(str(value).strip())
        except ValueError:
            minutes = 0
        if minutes < 1:
            raise UserError(
                _(
                    "The system parameter %(name)s must be a whole number of minutes, at least 1; "
                    "it is %(value)r.",
                    name=WAIT_LIMIT_PARAMETER,
                    value=value,
                )
            )
        return minutes

    def _velkora_jobs(self, operation=None):
        return [("identity_key", "=like", self._velkora_key_prefix(operation) + "%")]

    def _velkora_waiting_jobs(self, operation=None):
        """How many of the channel's jobs have been due for longer than the limit."""
        cutoff = fields.Datetime.now() - datetime.timedelta(minutes=self._velkora_wait_limit())
        domain = self._velkora_jobs(operation) + [
            ("state", "in", WAITING_STATES),
            "|",
            "&",
            ("eta", "=", False),
            ("date_created", "<", cutoff),
            ("eta", "<", cutoff),
        ]
        return self.env["queue.job"].sudo().search_count(domain)

    def _compute_queue_state(self):
        for channel in self:
            channel.queue_waiting_job_count = 0
            channel.queue_failed_job_count = 0
            channel.queue_warning = False
            if channel.channel != CHANNEL_KEY or not channel.id:
                continue
            jobs = channel.env["queue.job"].sudo()
            channel.queue_failed_job_count = jobs.search_count(
                channel._velkora_jobs() + [("state", "=", "failed")]
            )
            try:
                waiting = channel._velkora_waiting_jobs()
            except UserError as error:
                channel.queue_warning = error_text(error)
                continue
            channel.queue_waiting_job_count = waiting
            if waiting:
                channel.queue_warning = _(
                    "%(count)s job(s) of this channel have waited more than %(minutes)s minutes "
                    "for the job runner, so the scheduled jobs do this work themselves. Check that "
                    "Odoo runs with workers and server_wide_modules=web,queue_job.",
                    count=waiting,
                    minutes=channel._velkora_wait_limit(),
                )

    def action_view_queue_jobs(self):
        self.ensure_one()
        action = self.env["ir.actions.act_window"]._for_xml_id("queue_job.action_queue_job")
        action["domain"] = self._velkora_jobs()
        action["context"] = {}
        return action


def _basic_token(pair, codec):
    try:
        return base64.b64encode(pair.encode(codec)).decode("ascii")
    except UnicodeEncodeError:
        return ""
