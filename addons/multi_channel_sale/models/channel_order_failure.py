from odoo import fields, models


class ChannelOrderFailure(models.Model):
    """A store order that could not become a sale order, and why; cleared once imported."""

    _name = "channel.order.failure"
    _description = "Channel Order Import Problem"
    _order = "last_attempt desc, id desc"
    _rec_name = "store_order_id"

    channel_id = fields.Many2one(
        "multi.channel.sale", required=True, ondelete="cascade", index=True
    )
    store_order_id = fields.Char("Store Order ID", required=True, index=True)
    reason = fields.Text(required=True)
    attempts = fields.Integer(default=1)
    last_attempt = fields.Datetime(default=fields.Datetime.now)
    run_id = fields.Many2one(
        "channel.sync.run", string="Last Run", ondelete="set null", index=True, readonly=True
    )

    def _find(self, channel, store_order_id):
        return self.search(
            [
                ("channel_id", "=", channel.id),
                ("store_order_id", "=", channel._channel_scrub(store_order_id)),
            ],
            limit=1,
        )

    def _record(self, channel, store_order_id, reason, run=None):
        """Note why the order failed, in the run that tried it.

        The store's order id is kept as the channel may show it: an id that
        holds the channel's secret is kept with the secret hidden.
        """
        failure = self._find(channel, store_order_id)
        run_id = run.id if run else False
        if failure:
            failure.write(
                {
                    "reason": reason,
                    "attempts": failure.attempts + 1,
                    "last_attempt": fields.Datetime.now(),
                    "run_id": run_id,
                }
            )
            return failure
        return self.create(
            {
                "channel_id": channel.id,
                "store_order_id": channel._channel_scrub(store_order_id),
                "reason": reason,
                "run_id": run_id,
            }
        )

    def _clear(self, channel, store_order_id):
        self._find(channel, store_order_id).unlink()

    def _clear_all(self, channel, store_order_ids):
        if store_order_ids:
            self.search(
                [
                    ("channel_id", "=", channel.id),
                    ("store_order_id", "in", [channel._channel_scrub(i) for i in store_order_ids]),
                ]
            ).unlink()
