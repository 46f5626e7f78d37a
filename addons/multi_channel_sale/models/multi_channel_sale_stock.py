"""Stock export: the free quantity of each mapped product, a batch of lines per part of a run."""

from odoo import _, fields, models
from odoo.exceptions import UserError

from .multi_channel_sale import error_text, slices


class MultiChannelSale(models.Model):
    _inherit = "multi.channel.sale"

    # Stock export

    def action_export_stock(self):
        summary = self._export_stock()
        text = _(
            "Stock lines pushed: %(pushed)s, failed: %(failed)s.",
            pushed=len(summary["pushed"]),
            failed=len(summary["failed"]),
        )
        if summary["run"].message:
            text = "%s\n%s" % (text, summary["run"].message)
        return self._notification(_("Export Stock"), text, not summary["failed"])

    def _export_stock(self, mappings=None):
        """Push the free quantity of each mapped product, a batch of lines per part of the run.

        A refused line is recorded on its mapping and does not stop the others; a
        batch that could not be delivered at all, or a throttle, ends the run.
        """
        self.ensure_one()
        self._check_core_feature()
        self._channel_operation("sync_quantity")
        mappings = self.product_mapping_ids if mappings is None else mappings
        summary = {"pushed": [], "failed": [], "run": self._sync_start("stock")}
        for batch in slices(mappings, max(self.stock_batch_size, 1)):
            if self._export_stock_batch(batch, summary):
                break
        self._sync_finish(summary["run"])
        return summary

    def _export_stock_batch(self, mappings, summary):
        """Push one batch of stock lines as a part of the summary's run; True if the run ends."""
        with self._sync_part(summary["run"]) as tally:
            outcomes = self._push_stock_lines(mappings, tally)
            self._record_stock_outcomes(outcomes, summary, tally)
        return bool(tally.stop)

    def _push_stock_lines(self, mappings, tally):
        """(mapping, quantity, error text or False) for each mapping the part dealt with."""
        push = self._channel_operation("sync_quantity")
        if callable(getattr(self, "_sync_quantities_%s" % self.channel, None)):
            try:
                return self._channel_operation("_sync_quantities")(mappings)
            except UserError as error:
                tally.stop, tally.message = _("error"), error_text(error)
                return [(mapping, 0.0, tally.message) for mapping in mappings]
        outcomes = []
        for mapping in mappings:
            if tally.meter.throttle is not None:
                break
            qty = mapping.product_name.free_qty
            try:
                push(mapping, qty)
            except UserError as error:
                outcomes.append((mapping, qty, error_text(error)))
                continue
            outcomes.append((mapping, qty, False))
        return outcomes

    def _record_stock_outcomes(self, outcomes, summary, tally):
        """Note each line's outcome on its mapping, in one write per distinct outcome."""
        Mappings = self.env["channel.product.mappings"]
        pushed = [(mapping, qty) for mapping, qty, error in outcomes if not error]
        refused = [
            (mapping, self._channel_scrub(error)) for mapping, _qty, error in outcomes if error
        ]
        Mappings.browse([mapping.id for mapping, _qty in pushed]).write(
            {"last_stock_sync": fields.Datetime.now(), "stock_sync_message": False}
        )
        ids_by_message = {}
        for mapping, message in refused:
            ids_by_message.setdefault(message, []).append(mapping.id)
        for message, ids in ids_by_message.items():
            Mappings.browse(ids).write({"stock_sync_message": message})
        summary["pushed"] += pushed
        summary["failed"] += [(mapping.display_name, message) for mapping, message in refused]
        tally.counts["skus_pushed"] += len(pushed)
        tally.counts["skus_refused"] += len(refused)
