"""Tracking upload: the tracking reference of each delivered picking, a call each."""

from odoo import _, models
from odoo.exceptions import UserError

from .channel_sync_run import SyncTally
from .multi_channel_sale import error_text, slices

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
        lines += ["%s: %s" % pair for pair in summary["failed"]]
        return self._notification(_("Upload Tracking"), "\n".join(lines), not summary["failed"])

    def _tracking_pickings(self):
        """Delivered, not yet uploaded, tracked pickings of this channel's orders."""
        orders = self.order_mapping_ids.mapped("odoo_order_id")
        pickings = self.env["stock.picking"].search(
            [("sale_id", "in", orders.ids), ("state", "=", "done")]
        )
        return pickings.filtered(
            lambda p: (
                p.picking_type_code == "outgoing"
                and p.carrier_tracking_ref
                and not p.channel_tracking_uploaded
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
        upload = self._channel_operation("upload_tracking")
        pickings = self._tracking_pickings() if pickings is None else pickings
        summary = {"uploaded": [], "failed": [], "run": self._sync_start("tracking")}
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

    def _upload_tracking_group(self, upload, pickings, summary):
        """Upload a group of pickings, a call each, as a part of the run; True if the run ends."""
        with self._sync_part(summary["run"]) as tally:
            for picking in pickings:
                if tally.meter.throttle is not None:
                    break
                try:
                    upload(picking)
                except UserError as error:
                    reason = self._channel_scrub(error_text(error))
                    self._tracking_refused(picking, reason, summary)
                    tally.counts["orders_refused"] += 1
                    tally.message = reason
                    continue
                picking.write(
                    {"channel_tracking_uploaded": True, "channel_tracking_message": False}
                )
                summary["uploaded"].append(picking.name)
                tally.counts["orders_tracked"] += 1
        return bool(tally.stop)
