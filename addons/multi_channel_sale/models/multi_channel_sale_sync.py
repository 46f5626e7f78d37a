"""Sync runs of a channel: every operation is a run of metered parts; a throttled
part pauses the channel.

A run is kept in the history whatever becomes of the transaction it works in:
each operation runs inside ``_sync_recorded``, which, when the operation fails,
rolls its work back and writes its runs again, failed, through a cursor of their
own (``channel.sync.run._keep``). A run is bounded: it ends when the channel's
time budget (``sync_run_budget_minutes``) is spent, and when the store throttles
or cannot be reached (see channel_pacing.py).
"""

import contextlib
import datetime
import logging

from odoo import _, fields, models
from odoo.exceptions import UserError

from .. import channel_pacing
from .channel_sync_run import RunJournal, SyncTally
from .multi_channel_sale import (
    PACING_TOKEN,
    PACING_WRITE,
    SCHEDULED_CONTEXT,
    TRIGGER_CONTEXT,
    error_text,
)

_logger = logging.getLogger(__name__)


class MultiChannelSale(models.Model):
    _inherit = "multi.channel.sale"

    # Sync runs: every operation is one run, made of parts.

    def _channel_metered(self):
        """A context manager yielding the meter of the channel type's calls during one part.

        Channel types that can count their calls and see a store's refusal
        override it; the framework's meter counts nothing.
        """
        return contextlib.nullcontext(channel_pacing.CallMeter())

    def _sync_paused(self):
        self.ensure_one()
        return bool(self.paused_until and self.paused_until > channel_pacing.now())

    def _sync_pause_text(self):
        return _(
            "The hub asked not to be called before %s UTC.",
            fields.Datetime.to_string(self.paused_until),
        )

    def _sync_trigger(self):
        """What started the runs of this environment: "manual", "scheduled" or "job".

        A job queue sets TRIGGER_CONTEXT in the job itself (it keeps few context
        keys of the caller); the scheduled jobs set SCHEDULED_CONTEXT.
        """
        trigger = self.env.context.get(TRIGGER_CONTEXT)
        if trigger in ("manual", "scheduled", "job"):
            return trigger
        return "scheduled" if self.env.context.get(SCHEDULED_CONTEXT) else "manual"

    def _sync_start(self, operation):
        """A new run of ``operation``; refused while the store has paused the channel."""
        self._sync_refuse_if_paused()
        return (
            self.env["channel.sync.run"]
            .sudo()
            .create(
                {
                    "channel_id": self.id,
                    "operation": operation,
                    "trigger": self._sync_trigger(),
                    "started_at": channel_pacing.now(),
                    "started_clock": channel_pacing.clock(),
                }
            )
        )

    @contextlib.contextmanager
    def _sync_recorded(self, operation):
        """Run the block as ``operation``; if it fails, its runs stay in the history, failed.

        The block's work is rolled back to a savepoint, and the runs it started
        are written again, with the error, through a cursor of their own: so a
        failed job, a job postponed to be tried again, or a scheduled run that
        broke appears in the history even after its transaction is rolled back.
        A block that failed before starting a run leaves one of ``operation``,
        unless it was started by hand and refused with a UserError, which its
        caller shows. Inside another such block, the outer one records.
        """
        self.ensure_one()
        with RunJournal.open() as journal:
            if journal is None:
                yield
                return
            try:
                with self.env.cr.savepoint():
                    yield
            except Exception as error:
                try:
                    self._sync_keep_failed(journal, operation, error)
                except Exception:  # the operation's own error is the one to raise
                    _logger.exception("Channel %s: the failed run could not be recorded", self.id)
                raise

    def _sync_keep_failed(self, journal, operation, error):
        outcome = self._sync_failure_outcome(error)
        text = self._channel_scrub(error_text(error))
        stop = _("error") if outcome == "failed" else _("to be tried again")
        ended, clock = channel_pacing.now(), channel_pacing.clock()
        vals_list = [
            dict(
                values,
                outcome=outcome,
                message=text,
                stop_reason=values.get("stop_reason") or stop,
                rolled_back=True,
                ended_at=ended,
                duration=max(clock - (values.get("started_clock") or clock), 0.0),
            )
            for values in journal.runs.values()
            if values.get("channel_id") == self.id
        ]
        trigger = self._sync_trigger()
        if not vals_list and (trigger != "manual" or not isinstance(error, UserError)):
            vals_list = [
                {
                    "channel_id": self.id,
                    "operation": operation,
                    "trigger": trigger,
                    "started_at": journal.started_at,
                    "started_clock": journal.started_clock,
                    "ended_at": ended,
                    "duration": max(clock - journal.started_clock, 0.0),
                    "outcome": outcome,
                    "stop_reason": stop,
                    "message": text,
                    "rolled_back": True,
                }
            ]
        if vals_list:
            self.env["channel.sync.run"]._keep(self, vals_list)

    def _sync_failure_outcome(self, error):
        """The outcome of a run whose operation ended with ``error``; a job queue tells retries."""
        return "failed"

    def _sync_deadline(self, run):
        """When ``run``'s time budget is spent, as a ``channel_pacing.clock()`` value."""
        started = run.started_clock or channel_pacing.clock()
        return started + max(self.sync_run_budget_minutes, 1) * 60

    def _sync_refuse_if_paused(self):
        """Refuse while the store has paused the channel.

        Every way into a channel type's operations calls it: the framework's
        runs, and the operations themselves when they are called directly.
        """
        self.ensure_one()
        if self._sync_paused():
            self._sync_refuse_paused()

    def _sync_error_ends_run(self, error):
        """Whether an error raised for one item ends the whole run rather than that item.

        The framework ends an item alone; a job queue's request to run the job
        again, for example, must reach the queue.
        """
        return False

    def _sync_refuse_paused(self):
        """Refuse to start a run while the channel is paused; a job queue may postpone it."""
        # the channel's name before a text translated on its own
        raise UserError("%s: %s" % (self.name, self._sync_pause_text()))  # pylint: disable=translation-required

    def _sync_over_budget(self, run):
        """Whether ``run`` has spent its time budget; if so it is marked as stopped for it."""
        if channel_pacing.clock() < self._sync_deadline(run):
            return False
        run.write({"stop_reason": _("time budget spent"), "message": self._sync_budget_text()})
        return True

    def _sync_budget_text(self):
        return _(
            "The run took its whole budget of %s minutes and ended; the next run goes on.",
            self.sync_run_budget_minutes,
        )

    @contextlib.contextmanager
    def _sync_part(self, run):
        """Meter one part of ``run``, pause the channel if it was throttled, record the part.

        The part's meter says when to make no further call (``meter.halted()``):
        the store throttled, could not be reached, or the run's budget is spent;
        each ends the run after this part.
        """
        tally = SyncTally()
        with self._channel_metered() as meter:
            meter.deadline = self._sync_deadline(run)
            tally.meter = meter
            yield tally
        tally.counts["hub_calls"] += meter.calls
        tally.hub_seconds += meter.seconds
        if meter.throttle is not None:
            self._sync_throttled(meter.throttle, tally)
        elif meter.unreachable:
            self._sync_unreachable(tally)
        elif meter.out_of_time and not tally.stop:
            tally.stop, tally.message = _("time budget spent"), self._sync_budget_text()
        run._add(tally)

    def _sync_throttled(self, throttle, tally):
        """Pause until the time the store named, else back off; the run ends with this part."""
        until = self._sync_pause(throttle.retry_at)
        tally.paused = True
        tally.stop = _("paused by the hub")
        tally.message = _(
            "The hub answered %(status)s; it may be called again at %(time)s UTC.",
            status=throttle.status,
            time=fields.Datetime.to_string(until),
        )

    def _sync_unreachable(self, tally):
        """Calls in a row got no reply: back off as from a throttle; the run ends with this part."""
        until = self._sync_pause(None)
        tally.paused = True
        tally.stop = _("hub unreachable")
        tally.message = _(
            "%(count)s hub calls in a row got no reply (refused connection or timeout); "
            "the hub will be called again at %(time)s UTC.",
            count=channel_pacing.TRANSPORT_FAILURES_TO_STOP,
            time=fields.Datetime.to_string(until),
        )

    def _sync_pause(self, until):
        """Pause the channel until ``until``, or for the next back-off when it is None."""
        level = self.backoff_level
        if until is None:
            level += 1
            until = channel_pacing.now() + datetime.timedelta(
                seconds=channel_pacing.backoff_seconds(level)
            )
        self._sync_write_pacing({"paused_until": until, "backoff_level": level})
        return until

    def _sync_write_pacing(self, vals):
        """Write the pause fields, which only the framework may write."""
        self.sudo().with_context(**{PACING_WRITE: PACING_TOKEN}).write(vals)

    def action_resume_sync(self):
        """End the channel's pause now, for a user who may change the channel."""
        for channel in self:
            channel.check_access_rights("write")
            channel.check_access_rule("write")
            channel._sync_write_pacing({"paused_until": False, "backoff_level": 0})
        return True

    def _sync_finish(self, run):
        """Close ``run``; a run that reached the store and was not throttled resets the back-off."""
        run._finish()
        if run.outcome != "paused" and run.hub_calls and self.backoff_level:
            self._sync_write_pacing({"backoff_level": 0})
        return run

    def action_view_sync_runs(self):
        self.ensure_one()
        action = self.env["ir.actions.act_window"]._for_xml_id(
            "multi_channel_sale.action_channel_sync_run"
        )
        action["domain"] = [("channel_id", "=", self.id)]
        action["context"] = {"default_channel_id": self.id}
        return action
