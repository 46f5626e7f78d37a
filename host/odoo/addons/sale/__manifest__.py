{
    "name": "Sales",
    "version": "1.2",
    "category": "Sales/Sales",
    "summary": "Sales internal machinery",
    "description": """
This module contains all the common features of Sales Management and eCommerce.
    """,
    "depends": ["sales_team", "account", "product"],
    "data": [
        "security/ir.model.access.csv",
        "data/ir_sequence_data.xml",
        "views/sale_order_views.xml",
        "views/sale_menus.xml",
    ],
    "installable": True,
    "license": "LGPL-3",
}
