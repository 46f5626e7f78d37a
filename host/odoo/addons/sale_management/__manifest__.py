{
    "name": "Sales",
    "version": "1.2",
    "category": "Sales/Sales",
    "summary": "From quotations to invoices",
    "description": """
Manage sales quotations and orders
==================================

This application allows you to manage your sales goals in an effective and efficient
manner by keeping track of all sales orders and history.
""",
    "depends": ["sale"],
    "data": [
        "security/ir.model.access.csv",
    ],
    "application": True,
    "installable": True,
    "license": "LGPL-3",
}
