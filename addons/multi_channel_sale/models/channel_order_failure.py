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
    # the channel's, stored for the record rules of multi-company databases
    company_id = fields.Many2one(
        "res.company", related="channel_id.company_id", store=True, index=True
    )
    store_order_id = fields.Char("Store Order ID", required=True, index=True)
    store_order_name = fields.Char(index=True, readonly=True)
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

    def _matching(self, channel, text):
        """The channel's import problems whose store order id or name is exactly
        ``text``, compared as they are kept (the channel's secret hidden)."""
        shown = channel._channel_scrub(text)
        return self.search(
            [
                ("channel_id", "=", channel.id),
                "|",
                ("store_order_id", "=", shown),
                ("store_order_name", "=", shown),
            ]
        )

    def _record(self, channel, store_order_id, reason, run=None, name=""):
        """Note why the order failed, in the run that tried it.

        The store's order id and name are kept as the channel may show them: a
        text that holds the channel's secret is kept with the secret hidden.
        """
        failure = self._find(channel, store_order_id)
        vals = {
            "reason": reason,
            "run_id": run.id if run else False,
            "store_order_name": channel._channel_scrub(name),
        }
        if failure:
            failure.write(
                dict(vals, attempts=failure.attempts + 1, last_attempt=fields.Datetime.now())
            )
            return failure
        return self.create(
            dict(
                vals,
                channel_id=channel.id,
                store_order_id=channel._channel_scrub(store_order_id),
            )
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
