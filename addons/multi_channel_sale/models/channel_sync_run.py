import collections
import datetime

from odoo import api, fields, models

from .. import channel_pacing

OPERATIONS = [
    ("import", "Order Import"),
    ("stock", "Stock Export"),
    ("tracking", "Tracking Upload"),
    ("connection", "Connection Test"),
]
COUNT_FIELDS = (
    "pages",
    "orders_fetched",
    "orders_imported",
    "orders_skipped",
    "orders_failed",
    "orders_retried",
    "orders_deferred",
    "skus_pushed",
    "skus_refused",
    "skus_unchanged",
    "orders_tracked",
    "orders_refused",
    "hub_calls",
)
FAILURE_COUNTS = ("orders_failed", "orders_deferred", "skus_refused", "orders_refused")


class SyncTally:
    """What one part of a run did (a page, a batch of stock lines, a group of pickings).

    ``counts`` adds up under the run's count fields; ``stop`` is the reason the
    run ends after this part ("" to go on), ``message`` why it failed, ``paused``
    whether the store asked for a pause, ``meter`` what the part's calls saw.
    """

    def __init__(self):
        self.meter = None
        self.counts = collections.Counter()
        self.hub_seconds = 0.0
        self.stop = ""
        self.message = ""
        self.paused = False


class ChannelSyncRun(models.Model):
    """One run of a channel operation: when, what it did, how many calls, why it stopped."""

    _name = "channel.sync.run"
    _description = "Channel Sync Run"
    _order = "started_at desc, id desc"

    channel_id = fields.Many2one(
        "multi.channel.sale", required=True, ondelete="cascade", index=True
    )
    operation = fields.Selection(OPERATIONS, required=True)
    trigger = fields.Selection(
        [("manual", "By Hand"), ("scheduled", "Scheduled")], default="manual", required=True
    )
    started_at = fields.Datetime("Started", required=True, index=True)
    ended_at = fields.Datetime("Ended")
    duration = fields.Float("Duration (s)", digits=(16, 3), group_operator="sum")
    outcome = fields.Selection(
        [
            ("running", "Running"),
            ("done", "Done"),
            ("partial", "Done with Problems"),
            ("failed", "Failed"),
            ("paused", "Paused by the Hub"),
            ("capped", "Page Cap Reached"),
        ],
        default="running",
        required=True,
    )
    pages = fields.Integer()
    orders_fetched = fields.Integer()
    orders_imported = fields.Integer()
    orders_skipped = fields.Integer("Orders Already Imported")
    orders_failed = fields.Integer()
    orders_retried = fields.Integer(
        help="Tries again of orders that a concurrent transaction's work on the same "
        "records stopped (a job queue retries the whole job).",
    )
    orders_deferred = fields.Integer(
        "Orders Left for the Next Run",
        help="Orders that a concurrent transaction stopped again when tried again; "
        "not failures: the next run imports them.",
    )
    skus_pushed = fields.Integer("SKUs Pushed")
    skus_refused = fields.Integer("SKUs Refused")
    skus_unchanged = fields.Integer(
        "SKUs Unchanged", help="Lines not sent: the store already has their quantity."
    )
    orders_tracked = fields.Integer()
    orders_refused = fields.Integer()
    hub_calls = fields.Integer()
    hub_seconds = fields.Float("Time in Hub Calls (s)", digits=(16, 3))
    stop_reason = fields.Char("Stopped Because")
    message = fields.Text("Failure")
    failure_ids = fields.One2many("channel.order.failure", "run_id", string="Import Problems")

    @api.depends("operation", "started_at")
    def _compute_display_name(self):
        labels = dict(self._fields["operation"]._description_selection(self.env))
        for run in self:
            run.display_name = "%s %s" % (
                labels.get(run.operation, ""),
                fields.Datetime.to_string(run.started_at) or "",
            )

    def _add(self, tally):
        """Add one part's counts to the run; its stop reason and message replace the run's."""
        self.ensure_one()
        vals = {name: self[name] + tally.counts[name] for name in COUNT_FIELDS}
        vals["hub_seconds"] = self.hub_seconds + tally.hub_seconds
        if tally.stop:
            vals["stop_reason"] = tally.stop
        if tally.message:
            vals["message"] = self.channel_id._channel_scrub(tally.message)
        if tally.paused:
            vals["outcome"] = "paused"
        self.write(vals)

    def _finish(self):
        self.ensure_one()
        ended = channel_pacing.now()
        self.write(
            {
                "ended_at": ended,
                "duration": (ended - self.started_at).total_seconds(),
                "outcome": self._final_outcome(),
            }
        )

    def _final_outcome(self):
        if self.outcome == "paused":
            return "paused"
        problems = any(self[name] for name in FAILURE_COUNTS)
        if self.message:
            done = self.orders_imported or self.skus_pushed or self.orders_tracked
            return "partial" if done else "failed"
        if problems:
            return "partial"
        return "capped" if self.outcome == "capped" else "done"

    @api.model
    def _purge(self):
        """Delete the runs each channel keeps no longer (a retention of 0 days keeps them all)."""
        channels = self.env["multi.channel.sale"].with_context(active_test=False)
        for channel in channels.search([("sync_run_retention_days", ">", 0)]):
            cutoff = channel_pacing.now() - datetime.timedelta(days=channel.sync_run_retention_days)
            self.search([("channel_id", "=", channel.id), ("started_at", "<", cutoff)]).unlink()
