from odoo import api, fields, models


class ChannelProductMappings(models.Model):
    """Which product variant a channel's store knows under which variant id."""

    _name = "channel.product.mappings"
    _description = "Channel Product Mapping"
    _order = "channel_id, store_variant_id, id"

    channel_id = fields.Many2one(
        "multi.channel.sale", required=True, ondelete="cascade", index=True
    )
    store_variant_id = fields.Char("Store Variant ID", index=True)
    product_name = fields.Many2one(
        "product.product", string="Product", required=True, ondelete="cascade"
    )
    default_code = fields.Char(related="product_name.default_code", string="Internal Reference")
    last_stock_sync = fields.Datetime("Last Stock Push", readonly=True, copy=False)
    stock_sync_message = fields.Text("Stock Push Problem", readonly=True, copy=False)

    _sql_constraints = [
        (
            "channel_store_variant_unique",
            "unique(channel_id, store_variant_id)",
            "A store variant can be mapped to only one product per channel.",
        ),
    ]

    @api.depends("store_variant_id", "product_name")
    def _compute_display_name(self):
        for mapping in self:
            mapping.display_name = "%s → %s" % (
                mapping.store_variant_id or "-",
                mapping.product_name.display_name or "",
            )
