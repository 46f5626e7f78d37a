"""The Velkora channel's scheduled work as jobs of the job queue.

A scheduled run of a Velkora channel enqueues its work instead of doing it:

- the order import, one job per window of pages, from the page where the last
  run stopped up to the channel's page cap (none while its jobs are open);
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

This file holds the bridge's settings and the channel's view of its jobs; the
jobs themselves are in multi_channel_sale_jobs.py, the guards in their work in
multi_channel_sale_guards.py.
"""

import datetime

from odoo import _, api, fields, models
from odoo.exceptions import UserError, ValidationError

from odoo.addons.multi_channel_sale.models.multi_channel_sale import error_text
from odoo.addons.velkora_connector.models.multi_channel_sale import CHANNEL_KEY

IMPORT, STOCK, TRACKING = "import", "stock", "tracking"
JOB_CONTEXT = "velkora_queue_job"
JOB_MAX_RETRIES = 12
WAIT_LIMIT_PARAMETER = "velkora_connector_queue.pending_minutes"
DEFAULT_WAIT_MINUTES = 15
WAITING_STATES = ("pending", "enqueued")
FINISHED_STATES = ("done", "cancelled", "failed")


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

    def _velkora_open_jobs(self, operation=None):
        """How many of the channel's jobs (of one kind) have not finished yet."""
        domain = self._velkora_jobs(operation) + [("state", "not in", FINISHED_STATES)]
        return self.env["queue.job"].sudo().search_count(domain)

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
