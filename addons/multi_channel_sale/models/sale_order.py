from odoo import api, fields, models


class SaleOrder(models.Model):
    _inherit = "sale.order"

    channel_mapping_ids = fields.One2many(
        "channel.order.mappings",
        "odoo_order_id",
        string="Channel Order Mappings",
        groups="sales_team.group_sale_salesman",
    )
    channel_mapping_id = fields.Many2one(
        "channel.order.mappings",
        "Channel Order Mapping",
        compute="_compute_channel_mapping_id",
        groups="sales_team.group_sale_salesman",
        help="The store order a sales channel imported as this sale order.",
    )
    channel_import_channel_id = fields.Many2one(
        "multi.channel.sale",
        related="channel_mapping_id.channel_id",
        string="Imported from Channel",
        groups="sales_team.group_sale_salesman",
    )
    channel_imported_at = fields.Datetime(
        related="channel_mapping_id.imported_at",
        string="Imported from the Channel On",
        groups="sales_team.group_sale_salesman",
    )
    channel_sync_run_id = fields.Many2one(
        "channel.sync.run",
        related="channel_mapping_id.run_id",
        string="Imported by Run",
        groups="sales_team.group_sale_salesman",
        help="The channel's sync run that imported this order; empty once the sync history "
        "no longer keeps it.",
    )

    @api.depends("channel_mapping_ids")
    def _compute_channel_mapping_id(self):
        for order in self:
            order.channel_mapping_id = order.channel_mapping_ids[:1]
