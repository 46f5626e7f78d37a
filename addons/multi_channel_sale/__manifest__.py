{
    "name": "Multi-Channel Sale",
    "version": "17.0.1.1.0",
    "category": "Sales/Sales",
    "summary": "Sales channels: connection test, order import, stock and tracking export",
    "depends": ["sale_management", "sale_stock", "stock_delivery"],
    "data": [
        "security/ir.model.access.csv",
        "data/ir_cron_data.xml",
        "views/channel_sync_run_views.xml",
        "views/multi_channel_sale_views.xml",
        "views/channel_mapping_views.xml",
        "wizard/channel_stock_preview_views.xml",
    ],
    "author": "Tarvo",
    "license": "LGPL-3",
    "application": True,
}
