{
    "name": "Products & Pricelists",
    "version": "1.2",
    "category": "Sales/Sales",
    "depends": ["base", "uom"],
    "description": """
This is the base module for managing products and pricelists in Odoo.
=====================================================================

Products support variants, different pricing methods, vendors information,
make to stock/order, different units of measure, packaging and properties.
""",
    "data": [
        "security/product_security.xml",
        "security/ir.model.access.csv",
        "data/product_data.xml",
        "views/product_template_views.xml",
        "views/product_views.xml",
    ],
    "installable": True,
    "license": "LGPL-3",
}
