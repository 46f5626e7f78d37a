import collections
import contextlib
import datetime
import logging
import threading

from odoo import SUPERUSER_ID, api, fields, models

from .. import channel_pacing

_logger = logging.getLogger(__name__)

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
TRIGGERS = [("manual", "By Hand"), ("scheduled", "Scheduled"), ("job", "Job Queue")]
# Fields of a run that a journal keeps, to write the run again after a rollback.
JOURNAL_FIELDS = (
    ("channel_id", "operation", "trigger", "started_at", "started_clock", "hub_seconds")
    + COUNT_FIELDS
    + ("stop_reason", "message", "outcome")
)

_journals = threading.local()


class RunJournal:
    """The runs started during one guarded operation, with their values as last written.

    The outermost guard of a thread opens it (``open`` returns None inside it);
    when the operation fails, its transaction or savepoint is rolled back, and
    the journal is what is left to write the runs again (see
    ``ChannelSyncRun._keep``).
    """

    def __init__(self):
        self.runs = {}
        self.started_at = channel_pacing.now()
        self.started_clock = channel_pacing.clock()

    @classmethod
    @contextlib.contextmanager
    def open(cls):
        if getattr(_journals, "current", None) is not None:
            yield None
            return
        _journals.current = journal = cls()
        try:
            yield journal
        finally:
            _journals.current = None

    @staticmethod
    def note(runs, vals):
        journal = getattr(_journals, "current", None)
        if journal is None:
            return
        kept = {name: value for name, value in vals.items() if name in JOURNAL_FIELDS}
        for run in runs:
            journal.runs.setdefault(run.id, {}).update(kept)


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
    # the channel's, stored for the record rules of multi-company databases
    company_id = fields.Many2one(
        "res.company", related="channel_id.company_id", store=True, index=True
    )
    operation = fields.Selection(OPERATIONS, required=True)
    trigger = fields.Selection(TRIGGERS, default="manual", required=True)
    started_at = fields.Datetime("Started", required=True, index=True)
    # the start to the microsecond (seconds since the epoch): what durations are measured from
    started_clock = fields.Float("Started (s since epoch)", digits=(16, 6), readonly=True)
    ended_at = fields.Datetime("Ended")
    duration = fields.Float("Duration (s)", digits=(16, 3), group_operator="sum")
    outcome = fields.Selection(
        [
            ("running", "Running"),
            ("done", "Done"),
            ("partial", "Done with Problems"),
            ("failed", "Failed"),
            ("paused", "Paused by the Hub"),
            ("retry", "Tried Again Later"),
            ("capped", "Page Cap Reached"),
        ],
        default="running",
        required=True,
    )
    rolled_back = fields.Boolean(
        "Changes Undone",
        help="The operation failed and its transaction was rolled back: what this run wrote "
        "in Odoo was undone, whatever its counts say the hub was told.",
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
    mapping_ids = fields.One2many("channel.order.mappings", "run_id", string="Imported Orders")

    @api.depends("operation", "started_at")
    def _compute_display_name(self):
        labels = dict(self._fields["operation"]._description_selection(self.env))
        for run in self:
            run.display_name = "%s %s" % (
                labels.get(run.operation, ""),
                fields.Datetime.to_string(run.started_at) or "",
            )

    @api.model_create_multi
    def create(self, vals_list):
        runs = super().create(vals_list)
        for run, vals in zip(runs, vals_list, strict=True):
            RunJournal.note(run, vals)
        return runs

    def write(self, vals):
        result = super().write(vals)
        RunJournal.note(self, vals)
        return result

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
        if self.started_clock:
            duration = channel_pacing.clock() - self.started_clock
        else:
            duration = (ended - self.started_at).total_seconds()
        self.write(
            {"ended_at": ended, "duration": max(duration, 0.0), "outcome": self._final_outcome()}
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
    def _keep(self, channel, vals_list):
        """Write these runs of ``channel`` through a cursor of their own, committed at once.

        So they outlive the rollback of the transaction whose work they
        describe. A channel that this transaction made and has not committed is
        not seen by another cursor: its runs are written here, and they go with
        it if it is rolled back.
        """
        with self.env.registry.cursor() as cr:
            env = api.Environment(cr, SUPERUSER_ID, {})
            if env["multi.channel.sale"].browse(channel.id).exists():
                env["channel.sync.run"].create(vals_list)
                return
        self.sudo().create(vals_list)

    @api.model
    def _purge(self):
        """Delete the runs each channel keeps no longer (a retention of 0 days keeps them all).

        Each channel's purge is a savepoint of its own: one that fails is logged
        and does not keep the others' old runs.
        """
        channels = self.env["multi.channel.sale"].with_context(active_test=False)
        for channel in channels.search([("sync_run_retention_days", ">", 0)]):
            try:
                with self.env.cr.savepoint():
                    self._purge_channel(channel)
            except Exception:  # one channel's purge must not stop the others'
                _logger.exception("Channel %s: the sync history could not be purged", channel.id)

    def _purge_channel(self, channel):
        cutoff = channel_pacing.now() - datetime.timedelta(days=channel.sync_run_retention_days)
        self.search([("channel_id", "=", channel.id), ("started_at", "<", cutoff)]).unlink()
