{
    "name": "Velkora Connector",
    "version": "17.0.1.0.3",
    "category": "Sales/Sales",
    "summary": "Velkora hub connectors, connector SKUs and product dimensions",
    "description": """
Connector records of the Velkora hub, the SKUs under which each connector knows
a product, batch and reference fields on orders, transfers and attachments, and
product dimensions held in metric and display units that follow each other.

The models come from the compiled module tarvo_base, built for CPython 3.11:
the add-on loads only on a Python 3.11 server (it refuses any other version
with a clear error when Odoo imports it).
""",
    "license": "LGPL-3",
    "depends": [
        "product",
        "uom",
        "sales_team",
        "sale_management",
        "sale_stock",
        "stock_delivery",
        "multi_channel_sale",
    ],
    "external_dependencies": {"python": ["tarvo_base"]},
    "data": [
        "security/ir.model.access.csv",
        "data/decimal_precision_data.xml",
        "views/velkora_connector_views.xml",
        "views/product_template_views.xml",
        "views/sale_order_views.xml",
        "views/stock_picking_views.xml",
        "views/ir_attachment_views.xml",
        "views/multi_channel_sale_views.xml",
    ],
    "installable": True,
    "application": False,
}
