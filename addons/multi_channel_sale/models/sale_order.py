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
        compute="_compute_channel_mapping",
        groups="sales_team.group_sale_salesman",
        help="The store order a sales channel imported as this sale order.",
    )
    channel_import_channel_id = fields.Many2one(
        "multi.channel.sale",
        "Imported from Channel",
        compute="_compute_channel_mapping",
        groups="sales_team.group_sale_salesman",
    )
    channel_imported_at = fields.Datetime(
        "Imported from the Channel On",
        compute="_compute_channel_mapping",
        groups="sales_team.group_sale_salesman",
    )
    channel_sync_run_id = fields.Many2one(
        "channel.sync.run",
        "Imported by Run",
        compute="_compute_channel_mapping",
        groups="sales_team.group_sale_salesman",
        help="The channel's sync run that imported this order; empty once the sync history "
        "no longer keeps it.",
    )

    @api.depends(
        "channel_mapping_ids.channel_id",
        "channel_mapping_ids.imported_at",
        "channel_mapping_ids.run_id",
    )
    def _compute_channel_mapping(self):
        for order in self:
            mapping = order.channel_mapping_ids[:1]
            order.channel_mapping_id = mapping
            order.channel_import_channel_id = mapping.channel_id
            order.channel_imported_at = mapping.imported_at
            order.channel_sync_run_id = mapping.run_id
