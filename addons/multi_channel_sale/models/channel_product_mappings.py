from odoo import api, fields, models


class ChannelProductMappings(models.Model):
    """Which product variant a channel's store knows under which variant id."""

    _name = "channel.product.mappings"
    _description = "Channel Product Mapping"
    _order = "channel_id, store_variant_id, id"

    channel_id = fields.Many2one(
        "multi.channel.sale", required=True, ondelete="cascade", index=True
    )
    # the channel's, stored for the record rules of multi-company databases
    company_id = fields.Many2one(
        "res.company", related="channel_id.company_id", store=True, index=True
    )
    store_variant_id = fields.Char("Store Variant ID", index=True)
    product_name = fields.Many2one(
        "product.product", string="Product", required=True, ondelete="cascade"
    )
    default_code = fields.Char(related="product_name.default_code", string="Internal Reference")
    last_stock_sync = fields.Datetime(
        "Quantity Accepted On",
        readonly=True,
        copy=False,
        help="When the store accepted the quantity it holds for this product. A full resync "
        "that sends the same quantity again leaves this date; the channel's Last Full Stock "
        "Export says when every line was last sent.",
    )
    stock_accepted_qty = fields.Float(
        "Quantity Last Accepted",
        digits="Product Unit of Measure",
        readonly=True,
        copy=False,
        help="The quantity the store last accepted; a scheduled export sends the product "
        "again only when its quantity differs from this.",
    )
    stock_sync_message = fields.Text("Stock Push Problem", readonly=True, copy=False)

    _sql_constraints = [
        (
            "channel_store_variant_unique",
            "unique(channel_id, store_variant_id)",
            "A store variant can be mapped to only one product per channel.",
        ),
    ]

    def write(self, vals):
        # What the store accepted was for the variant and product mapped then:
        # a mapping that now names another is sent again by the next export.
        if {"store_variant_id", "product_name"} & set(vals):
            vals = dict(vals, last_stock_sync=False, stock_accepted_qty=0.0)
        return super().write(vals)

    @api.depends("store_variant_id", "product_name")
    def _compute_display_name(self):
        for mapping in self:
            mapping.display_name = "%s → %s" % (
                mapping.store_variant_id or "-",
                mapping.product_name.display_name or "",
            )
