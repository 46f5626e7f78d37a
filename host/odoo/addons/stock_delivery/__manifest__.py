{
    "name": "Delivery - Stock",
    "version": "1.0",
    "category": "Inventory/Delivery",
    "summary": "Integrate Delivery into Stock",
    "description": """
Allows the carrier of a sales order to follow its delivery orders, with their tracking references.
""",
    "depends": ["sale_stock", "delivery"],
    "data": [
        "security/ir.model.access.csv",
        "views/stock_picking_views.xml",
    ],
    "installable": True,
    "auto_install": True,
    "license": "LGPL-3",
}
