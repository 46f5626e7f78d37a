{
    "name": "Multi-Channel Sale",
    "version": "17.0.1.0.0",
    "category": "Sales/Sales",
    "summary": "Sales channels: connection test, order import, stock and tracking export",
    "description": """
One record per sales channel. A channel type plugs in by registering its key
through get_channel() and get_core_feature_compatible_channels() and by
defining the operations named after that key: connect_<key>, import_<key>,
sync_quantity_<key> and upload_tracking_<key>. The framework calls them,
turns imported order objects into sale orders, pushes the free quantity of
mapped products and uploads the tracking references of delivered orders.
""",
    "depends": ["sale_management", "sale_stock", "stock_delivery"],
    "data": [
        "security/ir.model.access.csv",
        "data/ir_cron_data.xml",
        "views/channel_sync_run_views.xml",
        "views/multi_channel_sale_views.xml",
        "views/channel_mapping_views.xml",
        "wizard/channel_stock_preview_views.xml",
    ],
    "license": "LGPL-3",
    "installable": True,
    "application": True,
}
