{
    "name": "Invoicing",
    "version": "1.2",
    "summary": "Invoices & Payments",
    "category": "Accounting/Accounting",
    "depends": ["product"],
    "description": """
Invoicing & Payments
====================
""",
    "data": [
        "security/account_security.xml",
        "security/ir.model.access.csv",
        "data/account_payment_term_data.xml",
    ],
    "installable": True,
    "application": True,
    "license": "LGPL-3",
}
