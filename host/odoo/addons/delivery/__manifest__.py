{
    "name": "Delivery Costs",
    "version": "1.0",
    "category": "Inventory/Delivery",
    "description": """
Allows you to add delivery methods in sale orders.
==================================================
You can define your own carrier for prices.
The system is able to add and compute the shipping line.
""",
    "depends": ["sale"],
    "data": [
        "security/ir.model.access.csv",
        "data/delivery_data.xml",
        "views/delivery_carrier_views.xml",
        "views/sale_order_views.xml",
    ],
    "installable": True,
    "license": "LGPL-3",
}
