"""Tracking upload: the tracking reference of each delivered picking, a call each.

A channel type may define ``_tracking_results_<key>(pickings)``, which sends
like ``upload_tracking_<key>`` and returns, for each picking it sent, a pair
(picking, (accepted, store's message)), or (picking, None) when the store's
reply does not answer that picking; a picking it had nothing to send for is
left out. The framework then judges each picking from the store's own result;
without it, a picking whose upload raises nothing counts as accepted.
"""

import logging

from odoo import _, models
from odoo.exceptions import UserError

from .channel_sync_run import SyncTally
from .multi_channel_sale import error_text, slices

_logger = logging.getLogger(__name__)

# Pickings whose tracking one part of a run uploads, a call each.
TRACKING_GROUP_SIZE = 50


class MultiChannelSale(models.Model):
    _inherit = "multi.channel.sale"

    # Tracking upload

    def action_upload_tracking(self):
        summary = self._upload_tracking()
        lines = [
            _(
                "Pickings uploaded: %(uploaded)s, refused: %(refused)s.",
                uploaded=len(summary["uploaded"]),
                refused=len(summary["failed"]),
            )
        ]
        if summary["unsent"]:
            lines.append(_("Nothing to send for: %s.", ", ".join(summary["unsent"])))
        lines += ["%s: %s" % pair for pair in summary["failed"]]
        return self._notification(_("Upload Tracking"), "\n".join(lines), not summary["failed"])

    def _tracking_pickings(self):
        """Delivered, not yet uploaded, tracked pickings of this channel's orders.

        A picking the channel had nothing to send for is left out until its
        tracking reference or its moves change.
        """
        orders = self.order_mapping_ids.mapped("odoo_order_id")
        pickings = self.env["stock.picking"].search(
            [("sale_id", "in", orders.ids), ("state", "=", "done")]
        )
        return pickings.filtered(
            lambda p: (
                p.picking_type_code == "outgoing"
                and p.carrier_tracking_ref
                and not p.channel_tracking_uploaded
                and not p._channel_tracking_unchanged()
            )
        )

    def _upload_tracking(self, pickings=None):
        """Upload the tracking of each picking in a call of its own, a group of pickings a part.

        The store's verdict on one order then decides that order alone: an
        accepted picking is marked uploaded and never sent again, a refused one
        keeps the reason and is sent again by the next run.
        """
        self.ensure_one()
        self._check_core_feature()
        upload = self._tracking_operation()
        pickings = self._tracking_pickings() if pickings is None else pickings
        summary = {"uploaded": [], "failed": [], "unsent": [], "run": self._sync_start("tracking")}
        if self._check_tracking_zone(pickings, summary):
            for group in slices(pickings, TRACKING_GROUP_SIZE):
                if self._upload_tracking_group(upload, group, summary):
                    break
        self._sync_finish(summary["run"])
        return summary

    def _check_tracking_zone(self, pickings, summary):
        """False, with every picking refused, when the channel cannot date what it sends."""
        try:
            self._channel_time_zone()
        except UserError as error:
            self._tracking_refused(pickings, error_text(error), summary)
            tally = SyncTally()
            tally.counts["orders_refused"] = len(pickings)
            tally.stop, tally.message = _("error"), error_text(error)
            summary["run"]._add(tally)
            return False
        return True

    @staticmethod
    def _tracking_refused(pickings, reason, summary):
        pickings.write({"channel_tracking_message": reason})
        summary["failed"] += [(picking.name, reason) for picking in pickings]

    def _tracking_operation(self):
        """A function of one picking giving its outcome: ("sent" | "refused" | "unsent", reason)."""
        upload = self._channel_operation("upload_tracking")
        if not callable(getattr(self, "_tracking_results_%s" % self.channel, None)):

            def send(picking):
                upload(picking)
                return "sent", False

            return send
        results = self._channel_operation("_tracking_results")

        def judge(picking):
            answers = results(picking)
            if not answers:
                return "unsent", _(
                    "Nothing to send: no move of this delivery belongs to a sale order line. "
                    "It is sent once its tracking reference or its moves change."
                )
            verdict = answers[0][1]
            if verdict is None:
                return "refused", _(
                    "The store gave no result for this delivery; the next run sends it again."
                )
            accepted, message = verdict
            if accepted:
                return "sent", False
            return "refused", message or _("The store refused it without giving a reason.")

        return judge

    def _upload_tracking_group(self, upload, pickings, summary):
        """Upload a group of pickings, a call each, as a part of the run; True if the run ends.

        An error in one picking ends that picking alone, with its reason: the
        pickings the store accepted before it stay marked.
        """
        with self._sync_part(summary["run"]) as tally:
            for picking in pickings:
                if tally.meter.throttle is not None:
                    break
                outcome, reason = self._upload_tracking_picking(upload, picking)
                if outcome == "sent":
                    picking.write(
                        {
                            "channel_tracking_uploaded": True,
                            "channel_tracking_message": False,
                            "channel_tracking_unsent": False,
                        }
                    )
                    summary["uploaded"].append(picking.name)
                    tally.counts["orders_tracked"] += 1
                    continue
                reason = self._channel_scrub(reason)
                if outcome == "unsent":
                    picking.write(
                        {
                            "channel_tracking_message": reason,
                            "channel_tracking_unsent": picking._channel_tracking_signature(),
                        }
                    )
                    summary["unsent"].append(picking.name)
                    continue
                self._tracking_refused(picking, reason, summary)
                tally.counts["orders_refused"] += 1
                tally.message = reason
        return bool(tally.stop)

    def _upload_tracking_picking(self, upload, picking):
        """The outcome of one picking; an error of any kind is that picking's refusal."""
        try:
            with self.env.cr.savepoint():
                return upload(picking)
        except UserError as error:
            return "refused", error_text(error)
        except Exception as error:  # one broken picking must not stop the others
            if self._sync_error_ends_run(error):
                raise
            _logger.info(
                "Channel %s: tracking of %s not sent: %s",
                self.id,
                picking.name,
                self._channel_scrub("%s: %s" % (type(error).__name__, error)),
            )
            return "refused", "%s: %s" % (type(error).__name__, error_text(error))
