"""Sync runs of a channel: every operation is a run of metered parts; a throttled
part pauses the channel."""

import contextlib
import datetime

from odoo import _, fields, models
from odoo.exceptions import UserError

from .. import channel_pacing
from .channel_sync_run import SyncTally
from .multi_channel_sale import SCHEDULED_CONTEXT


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

    def _sync_start(self, operation):
        """A new run of ``operation``; refused while the store has paused the channel.

        The scheduled jobs mark their runs through the context key SCHEDULED_CONTEXT.
        """
        self._sync_refuse_if_paused()
        trigger = "scheduled" if self.env.context.get(SCHEDULED_CONTEXT) else "manual"
        return (
            self.env["channel.sync.run"]
            .sudo()
            .create(
                {
                    "channel_id": self.id,
                    "operation": operation,
                    "trigger": trigger,
                    "started_at": channel_pacing.now(),
                }
            )
        )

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

    @contextlib.contextmanager
    def _sync_part(self, run):
        """Meter one part of ``run``, pause the channel if it was throttled, record the part."""
        tally = SyncTally()
        with self._channel_metered() as meter:
            tally.meter = meter
            yield tally
        tally.counts["hub_calls"] += meter.calls
        tally.hub_seconds += meter.seconds
        if meter.throttle is not None:
            self._sync_throttled(meter.throttle, tally)
        run._add(tally)

    def _sync_throttled(self, throttle, tally):
        """Pause until the time the store named, else back off; the run ends with this part."""
        level = self.backoff_level
        until = throttle.retry_at
        if until is None:
            level += 1
            until = channel_pacing.now() + datetime.timedelta(
                seconds=channel_pacing.backoff_seconds(level)
            )
        self.sudo().write({"paused_until": until, "backoff_level": level})
        tally.paused = True
        tally.stop = _("paused by the hub")
        tally.message = _(
            "The hub answered %(status)s; it may be called again at %(time)s UTC.",
            status=throttle.status,
            time=fields.Datetime.to_string(until),
        )

    def _sync_finish(self, run):
        """Close ``run``; a run that reached the store and was not throttled resets the back-off."""
        run._finish()
        if run.outcome != "paused" and run.hub_calls and self.backoff_level:
            self.sudo().backoff_level = 0
        return run

    def action_view_sync_runs(self):
        self.ensure_one()
        action = self.env["ir.actions.act_window"]._for_xml_id(
            "multi_channel_sale.action_channel_sync_run"
        )
        action["domain"] = [("channel_id", "=", self.id)]
        action["context"] = {"default_channel_id": self.id}
        return action
