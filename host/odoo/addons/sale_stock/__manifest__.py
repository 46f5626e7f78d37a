{
    "name": "Sales and Warehouse Management",
    "version": "1.0",
    "category": "Hidden",
    "summary": "Quotation, Sales Orders, Delivery & Invoicing Control",
    "description": """
Manage sales quotations and orders
==================================

This module makes the link between the sales and warehouses management applications.
""",
    "depends": ["sale", "stock"],
    "data": [
        "security/ir.model.access.csv",
    ],
    "installable": True,
    "auto_install": True,
    "license": "LGPL-3",
}
