from odoo import fields, models


class ChannelOrderMappings(models.Model):
    """Which store order became which sale order: an order is imported once per channel."""

    _name = "channel.order.mappings"
    _description = "Channel Order Mapping"
    _order = "id desc"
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
    # The mapping outlives a deleted sale order, so that the store order is not imported again.
    odoo_order_id = fields.Many2one("sale.order", string="Sale Order", ondelete="set null")
    imported_at = fields.Datetime("Imported On", default=fields.Datetime.now, readonly=True)
    # The sync history is purged after the channel's retention; the mapping stays.
    run_id = fields.Many2one(
        "channel.sync.run", string="Imported by Run", ondelete="set null", index=True, readonly=True
    )

    _sql_constraints = [
        (
            "channel_store_order_unique",
            "unique(channel_id, store_order_id)",
            "A store order can be imported only once per channel.",
        ),
    ]

    def _matching(self, channel, text):
        """The channel's mappings whose store order id or name is exactly ``text``."""
        return self.search(
            [
                ("channel_id", "=", channel.id),
                "|",
                ("store_order_id", "=", text),
                ("store_order_name", "=", text),
            ]
        )
